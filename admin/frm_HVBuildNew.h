#pragma once

#include "ui/Form.h"

class ActionList;
class EditBox;
class QLabel;
class QPushButton;

// "Create New Build": asks for the number or description of a new build. Writes nothing itself.
class TfrmHVBuildNew : public Form
{
    Q_OBJECT
public:
    explicit TfrmHVBuildNew(QWidget* owner);

    // The modal result; on mrOk the number exactly as typed, otherwise an empty text.
    static int AskBuildNumber(QWidget* owner, QString& buildNumber);

    QLabel* Label2;
    QLabel* Label1;
    EditBox* txtBuildNumber;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    ActionList* alMain;

private:
    void actSaveUpdate();
    void actSaveExecute();
};
