/*
 * Tests the grid against real datasets on temporary database files. Control runs both ways: moves,
 * edits, filters and closing in the dataset must show in the grid's rows, selection and row marks,
 * and clicks or keys in the grid must move the dataset. GridFixture builds the chain from file
 * through connection, dataset and source to the grid, and most tests start from its five rows. The
 * later tests cover what the user arranges, such as column order, widths and hidden columns, and
 * how that survives reopening or passes to another grid as a list of strings.
 */
#include "TestRegistry.h"
#include "TestSupport.h"
#include "UiSeams.h"
#include "data/project/dm_Halvorn.h" // TestSupport.h hands out the data module by value

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "ui/DBGrid.h"

#include <QAction>
#include <QHeaderView>
#include <QTest>
#include <memory>

namespace {

// A table of five things in a real database file, a dataset over it and a grid on a window.
struct GridFixture
{
    // With declareFields the dataset has lasting fields with labels, widths and a format; without
    // it the fields are made from the query when the dataset opens, and they go away when it
    // closes.
    GridFixture(bool declareFields = true)
    {
        const QString file = TestSupport::createDatabase(
            dir, QStringLiteral("grid.db"),
            QStringLiteral(
                "create table HV_THING (HV_THING_ID integer primary key autoincrement, "
                "THING_NAME_TXT varchar(30) not null, CREATE_DATETIME datetime, SECRET_TXT varchar(10));"
                "insert into HV_THING (THING_NAME_TXT, CREATE_DATETIME) values ('one', '2024-03-07 "
                "14:05:00');"
                "insert into HV_THING (THING_NAME_TXT, CREATE_DATETIME) values ('two', '2023-12-25 "
                "00:00:00');"
                "insert into HV_THING (THING_NAME_TXT) values ('three');"
                "insert into HV_THING (THING_NAME_TXT) values ('four');"
                "insert into HV_THING (THING_NAME_TXT) values ('five')"));
        connection.open(file);
        ds.setObjectName(QStringLiteral("qryHVThing"));
        ds.setWritableTable("HV_THING");
        ds.setSql(QStringLiteral("select * from HV_THING"));
        if (declareFields) {
            // Three characters are fewer than the title needs, which
            // showsVisibleFieldsWithLabelsWidthsAndFormats() uses to see the title win.
            ds.addField(QStringLiteral("HV_THING_ID"), FieldKind::AutoInc)
                .setDisplayLabel(QStringLiteral("Thing ID"))
                .setDisplayWidth(3);
            ds.addField(QStringLiteral("THING_NAME_TXT"), FieldKind::Text, 30)
                .setDisplayLabel(QStringLiteral("Thing Name"))
                .setDisplayWidth(28);
            ds.addField(QStringLiteral("CREATE_DATETIME"), FieldKind::DateTime)
                .setDisplayLabel(QStringLiteral("Created On"))
                .setDisplayWidth(10)
                .setDisplayFormat(QStringLiteral("mm/dd/yyyy"));
            // Part of the query but not visible, so the grid has three columns where the table has
            // four.
            ds.addField(QStringLiteral("SECRET_TXT"), FieldKind::Text, 10).setVisible(false);
        }
        // The dataset is open before the grid is attached, so the grid has to pick up rows and
        // position on its own instead of from an opening notice.
        ds.open();
        source.setDataSet(&ds);
        // The window owns the grid and deletes it, so the fixture keeps a plain pointer.
        grid = new DBGrid(&window);
        grid->setObjectName(QStringLiteral("dbgThings"));
        grid->resize(500, 300);
        grid->setDataSource(&source);
        window.resize(500, 300);
        window.show();
    }

    // Row and column are model indexes, both from 0. The column stays the same when the user drags
    // the titles into another order.
    QString cell(int row, int column) const { return grid->model()->index(row, column).data().toString(); }
    // The mark in front of a row, taken from the vertical header: a triangle for the current row,
    // "*" for a new one, "I" for one being edited and nothing for the others.
    QString indicator(int row) const { return grid->model()->headerData(row, Qt::Vertical).toString(); }
    // Goes through a real mouse event. The rectangle is in viewport coordinates, so the viewport
    // must receive it, and the row has to be scrolled into view for the click to land.
    void clickRow(int row) const
    {
        const QRect r = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }

    // The order of these members matters. They are destroyed from the last to the first, so window
    // and grid go before the source, the dataset and the connection, and the directory with the
    // file goes last.
    QTemporaryDir dir;
    Connection connection;
    Dataset ds{&connection};
    DataSource source;
    QWidget window;
    DBGrid* grid = nullptr;
};

} // namespace

// The tests that use GridFixture each build a new one, so changes to the rows never reach the next
// test.
class DBGridTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { UiSeams::install(); }
    void cleanup()
    {
        UiSeams::uninstall();
        QCOMPARE(UiSeams::leftoverWindows(), QStringList());
    }

    void showsVisibleFieldsWithLabelsWidthsAndFormats()
    {
        GridFixture f;
        QCOMPARE(f.grid->columnTitles(),
                 (QStringList{QStringLiteral("Thing ID"), QStringLiteral("Thing Name"),
                              QStringLiteral("Created On")}));
        QCOMPARE(f.grid->model()->rowCount(), 5);
        // A display width counts characters, and the width of "0" in the grid's font turns it into
        // pixels.
        const int charWidth = f.grid->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        const int nameWidth = f.grid->columnWidth(1);
        // Allows up to 16 pixels of margin on top of the 28 characters, since the margin depends
        // on the style.
        QVERIFY2(nameWidth >= 28 * charWidth && nameWidth <= 28 * charWidth + 16,
                 qPrintable(QString::number(nameWidth)));
        // Whatever the margin is, it must be the same for each column: taking off 10 characters
        // here and 28 there has to leave equal rests.
        QCOMPARE(f.grid->columnWidth(2) - 10 * charWidth, nameWidth - 28 * charWidth);
        // Three characters are narrower than the title: the title decides.
        const int titleWidth =
            f.grid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("Thing ID"));
        QVERIFY2(f.grid->columnWidth(0) >= titleWidth && 3 * charWidth < titleWidth,
                 qPrintable(QString::number(f.grid->columnWidth(0))));
        QCOMPARE(f.cell(0, 1), QStringLiteral("one"));
        // The stored value is 2024-03-07 14:05:00; the field's format drops the time and puts the
        // month first.
        QCOMPARE(f.cell(0, 2), QStringLiteral("03/07/2024"));
        QCOMPARE(f.cell(1, 2), QStringLiteral("12/25/2023"));
        // The third row was inserted without a date, and a null shows as an empty cell.
        QCOMPARE(f.cell(2, 2), QString());

        // Replaces the fields' own columns. The empty title falls back to the field's label, and
        // cell column 1 is now the date because positions follow this list.
        f.grid->setColumns({{QStringLiteral("THING_NAME_TXT"), QStringLiteral("Name"), 120},
                            {QStringLiteral("CREATE_DATETIME"), {}, 0}});
        QCOMPARE(f.grid->columnTitles(), (QStringList{QStringLiteral("Name"), QStringLiteral("Created On")}));
        QCOMPARE(f.grid->columnWidth(0), 120);
        QCOMPARE(f.cell(1, 1), QStringLiteral("12/25/2023"));
    }

    void gridIsReadOnlyWithWholeRowSelection()
    {
        GridFixture f;
        QCOMPARE(f.grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!(f.grid->model()->flags(f.grid->model()->index(0, 1)) & Qt::ItemIsEditable));
        QCOMPARE(f.grid->selectionBehavior(), QAbstractItemView::SelectRows);
        // Equal colours in both groups keep the chosen row recognisable when the focus is in
        // another window.
        const QPalette p = f.grid->palette();
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight),
                 p.color(QPalette::Active, QPalette::Highlight));
        f.grid->setFocus();
        // Ctrl+Delete must neither delete the row nor ask about it, so both the record count and
        // the list of boxes are checked.
        QTest::keyClick(f.grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(f.ds.recordCount(), 5);
        QVERIFY(MessageDlgSeam::shown().isEmpty());
        f.grid->setLocked(true);
        QVERIFY(!f.grid->isEnabled());
        f.grid->setLocked(false);
        QVERIFY(f.grid->isEnabled());
    }

    // Record numbers count from 1 and model rows from 0, so record 4 is row 3 and a click on row 1
    // gives record 2.
    void followsTheCurrentRowBothWays()
    {
        GridFixture f;
        QCOMPARE(f.grid->currentIndex().row(), 0);
        QCOMPARE(f.indicator(0), QStringLiteral("\u25B6"));

        f.ds.setRecNo(4);
        QCOMPARE(f.grid->currentIndex().row(), 3);
        // The new row must be selected and the old one released; moving the current index alone
        // would not show that.
        QVERIFY(f.grid->selectionModel()->isRowSelected(3, {}));
        QCOMPARE(f.grid->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(f.indicator(3), QStringLiteral("\u25B6"));
        QCOMPARE(f.indicator(0), QString());

        f.clickRow(1);
        QCOMPARE(f.ds.recNo(), 2);
        QCOMPARE(f.ds.fieldByName(QStringLiteral("THING_NAME_TXT")).asString(), QStringLiteral("two"));
        f.grid->setFocus();
        QTest::keyClick(f.grid, Qt::Key_Down);
        QCOMPARE(f.ds.recNo(), 3);
        // Ctrl+End goes to the last row, and the dataset has to follow a jump as well as a single
        // step.
        QTest::keyClick(f.grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(f.ds.recNo(), 5);
        f.ds.first();
        QCOMPARE(f.grid->currentIndex().row(), 0);
    }

    // Walks one grid through append, cancel, edit, post, delete, filter, close and reopen. Each
    // step builds on the rows the one before left.
    void followsRowsBeingAddedChangedAndRemoved()
    {
        GridFixture f;
        f.grid->setColumnWidth(1, 77); // the user's width survives the refreshes
        f.ds.setRecNo(2);
        // The new row is not posted yet, but it already has its place at the end as row 5 and is
        // the current one.
        f.ds.append();
        QCOMPARE(f.grid->model()->rowCount(), 6);
        QCOMPARE(f.grid->currentIndex().row(), 5);
        QCOMPARE(f.indicator(5), QStringLiteral("*"));
        f.ds.fieldByName(QStringLiteral("THING_NAME_TXT")).setAsString(QStringLiteral("six"));
        // A value shows as soon as the field is set, before any post.
        QCOMPARE(f.cell(5, 1), QStringLiteral("six"));
        f.ds.cancel();
        QCOMPARE(f.grid->model()->rowCount(), 5);
        // Cancelling takes the pending row away and returns to record 2, where the dataset stood
        // before append().
        QCOMPARE(f.grid->currentIndex().row(), 1);

        f.ds.edit();
        QCOMPARE(f.indicator(1), QStringLiteral("I"));
        f.ds.fieldByName(QStringLiteral("THING_NAME_TXT")).setAsString(QStringLiteral("TWO"));
        f.ds.post();
        QCOMPARE(f.cell(1, 1), QStringLiteral("TWO"));
        QCOMPARE(f.indicator(1), QStringLiteral("\u25B6"));

        // Which row becomes current after a delete is left to the dataset; the grid only has to
        // show the same one.
        f.ds.deleteRecord();
        QCOMPARE(f.grid->model()->rowCount(), 4);
        QCOMPARE(f.cell(f.grid->currentIndex().row(), 1),
                 f.ds.fieldByName(QStringLiteral("THING_NAME_TXT")).asString());

        // "FOUR" finds the row "four", so the filter ignores case.
        f.ds.setFilter(QStringLiteral("THING_NAME_TXT"), QStringLiteral("FOUR"));
        f.ds.setFiltered(true);
        QCOMPARE(f.grid->model()->rowCount(), 1);
        QCOMPARE(f.cell(0, 1), QStringLiteral("four"));
        f.ds.setFiltered(false);

        f.ds.close();
        QCOMPARE(f.grid->model()->rowCount(), 0);
        // Declared fields outlive closing, so the titles stay while the rows go.
        QCOMPARE(f.grid->columnTitles().size(), 3);
        f.ds.open();
        QCOMPARE(f.grid->model()->rowCount(), 4);
        // Reopening starts at the first row again, while the width of 77 set at the beginning is
        // still there.
        QCOMPARE(f.grid->currentIndex().row(), 0);
        QCOMPARE(f.grid->columnWidth(1), 77);
    }

    // Without declared fields the columns depend on objects that closing destroys, so the grid
    // must let go of them in time. SECRET_TXT appears here because nothing has hidden it.
    void fieldsMadeAtOpeningGoAwayWithTheDataset()
    {
        GridFixture f(false);
        QCOMPARE(f.grid->columnTitles(),
                 (QStringList{QStringLiteral("HV_THING_ID"), QStringLiteral("THING_NAME_TXT"),
                              QStringLiteral("CREATE_DATETIME"), QStringLiteral("SECRET_TXT")}));
        f.ds.close();
        QCOMPARE(f.grid->model()->columnCount(), 0);
        // Paints at once instead of at the next event, so a field still referred to after closing
        // would be touched here.
        f.grid->viewport()->repaint();
        f.ds.open();
        QCOMPARE(f.grid->model()->columnCount(), 4);
        QCOMPARE(f.cell(2, 1), QStringLiteral("three"));

        // A source with no dataset is a valid state and gives an empty grid, as does having no
        // source at all.
        DataSource other;
        f.grid->setDataSource(&other);
        QCOMPARE(f.grid->model()->rowCount(), 0);
        f.grid->setDataSource(nullptr);

        // A dataset freed before the grid (the data module goes before the main window's widgets).
        auto owned = std::make_unique<Dataset>(&f.connection);
        owned->setWritableTable("HV_THING");
        owned->setSql(QStringLiteral("select * from HV_THING"));
        owned->open();
        DataSource source;
        source.setDataSet(owned.get());
        f.grid->setDataSource(&source);
        QCOMPARE(f.grid->model()->columnCount(), 4);
        // The source still points to the dataset when it is destroyed; grid and source both have
        // to forget it, and columnField() then gives null for a column that no longer exists.
        owned.reset();
        QCOMPARE(f.grid->model()->columnCount(), 0);
        QCOMPARE(f.grid->columnField(0), nullptr);
        f.grid->viewport()->repaint();
    }

    // A click on another row makes the dataset post its pending change first. When the post fails
    // the move is refused, and the grid must return from the clicked row to the one being edited.
    void refusedMoveKeepsTheSelectionOnThePendingRow()
    {
        GridFixture f;
        f.ds.setRecNo(3);
        f.ds.edit();
        f.ds.fieldByName(QStringLiteral("THING_NAME_TXT")).clear(); // NOT NULL: cannot be posted
        f.clickRow(0);
        // Exactly one box: moving the selection back must not start a second attempt to post.
        QCOMPARE(MessageDlgSeam::shown().size(), 1);
        QCOMPARE(MessageDlgSeam::shown()[0].type, mtError);
        QCOMPARE(f.ds.state(), Dataset::Edit);
        QCOMPARE(f.ds.recNo(), 3);
        QCOMPARE(f.grid->currentIndex().row(), 2);
        // Drops the change that cannot be posted, so the fixture is taken down with nothing
        // pending.
        f.ds.cancel();
    }

    void usersArrangementOutlivesReopeningAndComesBack()
    {
        GridFixture f;
        f.grid->setColumnsMovable(true);
        QHeaderView* header = f.grid->horizontalHeader();
        // Lists the titles as seen on screen: it goes through the visual positions and asks the
        // header which column stands at each.
        auto shown = [](const DBGrid* grid) {
            QStringList titles;
            for (int v = 0; v < grid->horizontalHeader()->count(); ++v)
                titles << grid->columnTitles().value(grid->horizontalHeader()->logicalIndex(v));
            return titles;
        };
        // As a user drags: "Created On" to the front, "Thing Name" wider.
        header->moveSection(2, 0);
        // Sections are resized by their logical index, so 1 is still "Thing Name" although it now
        // stands last.
        header->resizeSection(1, 150);
        const QStringList arranged{"Created On", "Thing ID", "Thing Name"};
        QCOMPARE(shown(f.grid), arranged);
        // One entry per column, as field name, "=" and width, in the order on screen: the date
        // comes first, and the name last with 150.
        const QStringList layout = f.grid->columnLayout();
        QCOMPARE(layout.size(), 3);
        QCOMPARE(layout.first().section('=', 0, 0), "CREATE_DATETIME");
        QCOMPARE(layout.last(), "THING_NAME_TXT=150");

        f.ds.close();
        f.ds.open();
        QCOMPARE(shown(f.grid), arranged);
        QCOMPARE(f.grid->columnWidth(1), 150);

        // Handed to a new grid, with names that are no column and entries that are no layout.
        DBGrid again(&f.window);
        // The layout arrives before there is a source, so the grid must keep it until columns
        // exist. The three leading entries name an unknown field, lack a width and lack a name;
        // they must be passed over without shifting the rest.
        again.setColumnLayout(QStringList{"NO_SUCH_FIELD=40", "garbage", "=7"} + layout);
        again.setDataSource(&f.source);
        QCOMPARE(shown(&again), arranged);
        QCOMPARE(again.columnWidth(1), 150);
    }

    // The titles' context menu checks each column; what the user hides or shows outlives re-reading and
    // comes back through the layout, widths kept; the last column shown cannot be hidden.
    void columnChooserHidesAndShowsColumns()
    {
        GridFixture f;
        f.grid->setColumnsHiddenByDefault({QStringLiteral("CREATE_DATETIME")});
        f.grid->setColumnChooser(true);
        QHeaderView* header = f.grid->horizontalHeader();
        QCOMPARE(header->contextMenuPolicy(), Qt::ActionsContextMenu);
        // Writes each menu entry as title, "on" or "off", and a "!" when the entry is disabled, so
        // that one comparison covers all columns.
        auto checks = [](const DBGrid* grid) {
            QStringList out;
            for (const QAction* a : grid->horizontalHeader()->actions())
                out << QString("%1=%2%3").arg(a->text(), a->isChecked() ? "on" : "off",
                                              a->isEnabled() ? "" : "!");
            return out;
        };
        // The entries are found by object name, which is "actColumn" followed by the field's name.
        auto action = [](const DBGrid* grid, const char* name) {
            return grid->horizontalHeader()->findChild<QAction*>(QString::fromLatin1(name));
        };
        QCOMPARE(checks(f.grid), (QStringList{"Thing ID=on", "Thing Name=on", "Created On=off"}));
        QVERIFY(header->isSectionHidden(2));

        // Set before the column is hidden, so that the width has something to survive: Qt reports
        // 0 for a hidden section.
        header->resizeSection(0, 90);
        action(f.grid, "actColumnCREATE_DATETIME")->trigger();
        action(f.grid, "actColumnHV_THING_ID")->trigger();
        QVERIFY(!header->isSectionHidden(2));
        QVERIFY(header->isSectionHidden(0));
        f.ds.close();
        f.ds.open();
        QCOMPARE(checks(f.grid), (QStringList{"Thing ID=off", "Thing Name=on", "Created On=on"}));
        const QStringList layout = f.grid->columnLayout();
        // A minus marks a hidden column and the number keeps the width it had, so -90 means hidden
        // and 90 wide when shown again.
        QCOMPARE(layout.first(), "HV_THING_ID=-90");

        // A child of the window although it lives on the stack. It is declared after the fixture
        // and so destroyed first, which takes it off the window's list before the window deletes
        // its children.
        DBGrid again(&f.window);
        again.setColumnsHiddenByDefault({QStringLiteral("CREATE_DATETIME")});
        again.setColumnChooser(true);
        again.setColumnLayout(layout);
        again.setDataSource(&f.source);
        // "Created On" is on although it is hidden by default: what the layout says comes before
        // the default.
        QCOMPARE(checks(&again), (QStringList{"Thing ID=off", "Thing Name=on", "Created On=on"}));
        action(&again, "actColumnHV_THING_ID")->trigger();
        QCOMPARE(again.columnWidth(0), 90);

        // Down to one column: its check cannot be taken away.
        action(f.grid, "actColumnCREATE_DATETIME")->trigger();
        QCOMPARE(checks(f.grid), (QStringList{"Thing ID=off", "Thing Name=on!", "Created On=off"}));
        // The rule holds for calls from code too, not just for the disabled menu entry.
        f.grid->setColumnShown(QStringLiteral("THING_NAME_TXT"), false);
        QVERIFY(!header->isSectionHidden(1));
    }

    void stretchColumnTakesWhatTheOthersLeave()
    {
        GridFixture f;
        f.grid->setStretchColumn(QStringLiteral("HV_THING_ID"));
        QCoreApplication::processEvents();
        const QHeaderView* header = f.grid->horizontalHeader();
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
        // The sections fill the viewport exactly, leaving neither a gap nor a need to scroll
        // sideways.
        QCOMPARE(header->length(), f.grid->viewport()->width());
        // By display width the first column would be the narrower one, with 3 characters against
        // 10; only the stretching turns that round.
        QVERIFY(f.grid->columnWidth(0) > f.grid->columnWidth(2));
    }

    void largeDatasetOpensWithoutPerRowWork()
    {
        QTemporaryDir dir;
        // The recursive query makes all 100000 rows in a single statement, which keeps the set-up
        // short.
        const QString file = TestSupport::createDatabase(
            dir, QStringLiteral("big.db"),
            QStringLiteral("create table HV_ROW (HV_ROW_ID integer primary key, ROW_TXT varchar(20));"
                           "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                           "insert into HV_ROW select i, 'row ' || i from n"));
        Connection connection;
        connection.open(file);
        Dataset ds(&connection);
        ds.setWritableTable("HV_ROW");
        ds.setSql(QStringLiteral("select * from HV_ROW"));
        ds.open();
        DataSource source;
        source.setDataSet(&ds);
        QWidget window;
        auto* grid = new DBGrid(&window);
        grid->resize(400, 300);
        grid->setDataSource(&source);
        window.show();
        grid->viewport()->repaint();
        QCOMPARE(grid->model()->rowCount(), 100000);
        // No time is measured. A fixed row height is checked instead, because sizing rows to their
        // contents would make the header measure them.
        QCOMPARE(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        ds.last();
        // Jumping to the end proves that the far rows can be reached: index 99999 holds the row
        // numbered 100000, as the numbers start at 1.
        QCOMPARE(grid->currentIndex().row(), 99999);
        QCOMPARE(grid->model()->index(99999, 1).data().toString(), QStringLiteral("row 100000"));
    }
};

HV_TEST_CLASS(DBGridTest);
#include "tst_dbgrid.moc"
