#pragma once

#include "ui/Form.h"

class ActionList;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTextBrowser;
class TdmHalvorn;

// The Help window: how to work with Halvorn, the keys of every window, and About.
class TfrmHVHelp : public Form
{
    Q_OBJECT
public:
    // `mainActions` are the main window's, whose keys the table lists as they are set.
    TfrmHVHelp(QWidget* owner, TdmHalvorn* dataModule, const ActionList* mainActions);

    static void ShowHelpWindow(QWidget* owner, TdmHalvorn* dataModule, const ActionList* mainActions);

    // The program's version, as the build names it.
    static QString ProgramVersion();

    QTabWidget* pcHelp;
    QTextBrowser* memGuide;
    QTableWidget* tblShortcuts;
    QLabel* lblAbout;
    QPushButton* btnClose;

private:
    void fillShortcuts(const ActionList* mainActions);
    QString aboutText(TdmHalvorn* dataModule) const;
};
