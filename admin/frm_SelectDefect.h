#pragma once

#include "data/dataset/TextSearch.h"
#include "ui/Form.h"

#include <QPointer>

class DBGrid;
class DataSource;
class EditBox;
class QLabel;
class QPushButton;
class TdmHalvorn;

// "Select Defect": picks one of the project's fixed defects for a release note, or any defect as the
// other end of a link. Its find box moves to the first row that shows what is typed. Writes nothing.
class TfrmSelectDefect : public Form
{
    Q_OBJECT
public:
    enum class Scope { Fixed, All };
    TfrmSelectDefect(QWidget* owner, TdmHalvorn* dm, Scope scope = Scope::Fixed);

    // The chosen defect's id and summary on OK over a row; -1 and an empty summary otherwise.
    static int PickFixedDefect(QWidget* owner, TdmHalvorn* dm, QString& summary);
    // The same over every defect of the project.
    static int PickDefect(QWidget* owner, TdmHalvorn* dm, QString& summary);

    QLabel* lblFind;
    EditBox* txtFind;
    DataSource* dsDefects;
    DBGrid* dbgDefects;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void formShow() override;

private:
    // The current row's id and summary, or -1 and empty when there is none.
    int currentDefect(QString& summary) const;
    // To the row that shows the find box's text: from the first row (offset 0), or from the row after
    // (1) or before (-1) the current one.
    void findFrom(int offset, TextSearch::Direction direction);

    QPointer<TdmHalvorn> dm_;
    Scope scope_;
    TextSearch search_;
};
