#pragma once

#include "data/dataset/TextSearch.h"

#include <QWidget>

class ActionList;
class DefectListPage;
class QLineEdit;
class QToolButton;

// The bar above the defect list that finds a defect by its id or by any text its row shows, as the user
// types; the window's find actions go on from the current row.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    FindBar(DefectListPage& page, ActionList& actions);

    // Shows the bar with its text selected, ready to type.
    void openBar();
    // Hides the bar and gives the focus back to the list.
    void closeBar();
    // Finds from the current row on (the one after it, or before it, when going on from a find), makes
    // the row found current and says in the status bar when there is none; false when nothing was found.
    bool FindText(const QString& text, bool fromNext, TextSearch::Direction direction);
    // Drops the index of shown texts (it is rebuilt at the next find).
    void forget();

    QLineEdit* txtFind;
    QToolButton* btnFindNext;
    QToolButton* btnFindPrevious;
    QToolButton* btnFindClose;

signals:
    // What the status bar should say; empty clears it.
    void message(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Typing follows only what the whole text finds: where it finds nothing, the row goes back to where
    // the typing began.
    void typed(const QString& text);

    DefectListPage& page_;
    TextSearch search_;
    int typingFrom_ = 0; // the row (1-based) where the typing began
    int lastFound_ = 0;  // the row the last find went to; another one means the user moved
};
