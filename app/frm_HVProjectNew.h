#pragma once

#include "ui/EditBox.h"
#include "ui/Form.h"

#include <QStringList>

class ActionList;
class DirectoryEdit;
class QLabel;
class QPushButton;

// "New Project": writes a new project database from the template, sets its administrator's initial
// password and registers the project.
class TfrmHVProjectNew : public Form
{
    Q_OBJECT
public:
    explicit TfrmHVProjectNew(QWidget* owner);

    // True with the new project's name as typed when a project was created.
    static bool AskNewProject(QWidget* owner, QString& projectName);

    const QString& ProjectName() const { return projectName_; }
    bool CheckEntries();
    bool CreateProject();
    QString NewDatabaseFileName() const;

    QLabel* lblProject;
    EditBox* txtProjectName;
    QLabel* lblLocation;
    DirectoryEdit* txtProjectLocation;
    QLabel* lblInitialPassword;
    EditBox* txtInitialPassword;
    QLabel* lblErrorCondition;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    ActionList* alMain;

private:
    void actSaveExecute();
    QString typedName() const;
    bool nameIsSafe() const;

    QStringList ExistingProjects;
    QString projectName_;
};
