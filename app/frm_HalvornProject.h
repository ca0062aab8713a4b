#pragma once

#include "ui/EditBox.h"
#include "ui/Form.h"

class ActionList;
class ComboList;
class QLabel;
class QPushButton;

// "Select Project": lists the registered projects (and the default project) and returns the chosen one.
class TfrmHalvornProject : public Form
{
    Q_OBJECT
public:
    explicit TfrmHalvornProject(QWidget* owner);

    // The chosen project's name, or empty when the dialog was cancelled.
    static QString SelectProject(QWidget* owner);

    const QString& ProjectName() const { return projectName_; }
    const QString& ProjectFileName() const { return projectFileName_; }

    QLabel* lblProjectName;
    ComboList* cbxProjectName;
    QLabel* lblProjectLocation;
    EditBox* txtProjectLocation;
    QPushButton* btnNew;
    QPushButton* btnAdd;
    QPushButton* btnOpen;
    QPushButton* btnCancel;
    ActionList* alMain;

    void LoadProjects();
    void cbxProjectNameChange();

private:
    void actNewExecute();
    void actAddExecute();
    void choose(const QString& name);

    QString projectName_;
    QString projectFileName_;
};
