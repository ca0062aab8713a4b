#pragma once

#include "ui/Form.h"

#include <QPointer>

class DBGrid;
class DataSource;
class QPushButton;
class TdmHalvorn;

// "Select Defect": picks one of the project's fixed defects for a release note. Writes nothing.
class TfrmSelectDefect : public Form
{
    Q_OBJECT
public:
    TfrmSelectDefect(QWidget* owner, TdmHalvorn* dm);

    // The chosen defect's id and summary on OK over a row; -1 and an empty summary otherwise.
    static int PickFixedDefect(QWidget* owner, TdmHalvorn* dm, QString& summary);

    DataSource* dsDefects;
    DBGrid* dbgDefects;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void formShow() override;

private:
    // The current row's id and summary, or -1 and empty when there is none.
    int currentDefect(QString& summary) const;

    QPointer<TdmHalvorn> dm_;
};
