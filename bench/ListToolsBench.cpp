/*
 * Times sorting, searching and CSV export on a dataset that the caller has already opened, and
 * prints each figure beside its target. The sorts come first and close and reopen the list
 * themselves; the order is cleared after them, so the searches and the export run on the list
 * without sort keys. One TextSearch is shared by the searches: its first find builds the index,
 * and the later ones are timed with that index in place. The export is judged against openMs, the
 * opening time measured by the caller.
 */
#include "ListToolsBench.h"

#include "data/dataset/CsvExport.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/dataset/TextSearch.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Works on a copy, so the caller's order is kept. It needs at least one value, and for an even
// count it takes the upper of the middle two: of four values, the third smallest.
double median(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

template <typename F> double timeMs(F f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

void line(const char* label, const QString& value)
{
    std::printf("  %-38s %s\n", label, qPrintable(value));
}

// The caller keeps share and target in step, as one is the factor and the other its text. With 150
// ms against an open time of 100 ms and a share of 1.0 it prints 1.50x and MISSED.
QString versus(double ms, double openMs, double share, const char* target)
{
    return QStringLiteral("%1 ms = %2x the open time  [target <= %3: %4]")
        .arg(ms, 0, 'f', 1)
        .arg(ms / openMs, 0, 'f', 2)
        .arg(QLatin1String(target))
        .arg(ms <= share * openMs ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

} // namespace

void benchListTools(Dataset& list, double openMs, int runs)
{
    const int rows = list.recordCount();
    std::printf("List tools on the All list (%d rows; open: %.1f ms)\n", rows, openMs);
    // The columns the main window shows at first: the Links column waits until it is asked for.
    QList<const Field*> shown;
    // Without a LINKS field this is null, which no field in the loop equals, so every visible
    // field is taken.
    const Field* links = list.findField(QStringLiteral("LINKS"));
    for (int i = 0; i < list.fieldCount(); ++i)
        if (list.field(i)->visible() && list.field(i) != links)
            shown << list.field(i);

    // HV_DEFECT_ID as the second key settles ties, so rows with equal texts or dates still have
    // one definite order.
    const struct
    {
        const char* label;
        QList<TclsQueryDef::SortKey> keys;
    } sorts[] = {
        {"sort: Summary (text)", {{"DEFECT_SUMMARY_TXT", false}, {"HV_DEFECT_ID", false}}},
        {"sort: Priority desc. (looked up)", {{"PRIORITY_DESC", true}, {"HV_DEFECT_ID", false}}},
        {"sort: Found On (date)", {{"CREATE_DATETIME", false}, {"HV_DEFECT_ID", false}}},
        {"sort: Defect ID desc. (number)", {{"HV_DEFECT_ID", true}}},
    };
    // First after a read of the list, when the ranks of its texts are made; then again, with them made.
    for (const auto& s : sorts) {
        std::vector<double> first;
        std::vector<double> again;
        for (int r = 0; r < runs; ++r) {
            // The keys are cleared before the reopening, so that setting them falls inside the
            // timed call and not into the read.
            list.setSortOrder({});
            list.close();
            list.open();
            list.readAll(); // the read itself is timed above; here only the sort
            first.push_back(timeMs([&] { list.setSortOrder(s.keys); }));
            // Cleared again, so that the second timing also goes from no order to the full keys.
            list.setSortOrder({});
            again.push_back(timeMs([&] { list.setSortOrder(s.keys); }));
        }
        line(s.label, QStringLiteral("%1 ms first, %2 ms again  [target <= 300 ms: %3]")
                          .arg(median(first), 0, 'f', 1)
                          .arg(median(again), 0, 'f', 1)
                          .arg(median(first) <= 300 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    }
    list.setSortOrder({});

    TextSearch search;
    search.setFields(shown, list.findField(QStringLiteral("HV_DEFECT_ID")));
    const double index =
        timeMs([&] { search.find(list, QStringLiteral("warm"), 0, TextSearch::Direction::Forward); });
    line("find: first find, builds the index",
         QStringLiteral("%1 ms  [target <= 300 ms: %2]")
             .arg(index, 0, 'f', 1)
             .arg(index <= 300 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    if (links) {
        // A looked-up column reads another dataset as it goes, so with it shown one thread builds the index.
        TextSearch withLinks;
        withLinks.setFields(QList<const Field*>(shown) << links,
                            list.findField(QStringLiteral("HV_DEFECT_ID")));
        const double ms =
            timeMs([&] { withLinks.find(list, QStringLiteral("warm"), 0, TextSearch::Direction::Forward); });
        line("find: first find, Links column shown", QStringLiteral("%1 ms").arg(ms, 0, 'f', 1));
    }
    // Megabytes here are millions of bytes: an index of 85,000,000 bytes shows as 85.0 MB.
    const double indexMb = double(search.indexBytes()) / 1e6;
    line("find: the index's memory",
         QStringLiteral("%1 MB  [target <= 100 MB: %2]")
             .arg(indexMb, 0, 'f', 1)
             .arg(indexMb <= 100 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    const struct
    {
        const char* label;
        QString text;
        TextSearch::Direction direction;
    } finds[] = {
        {"find-next: not found (whole list)", QStringLiteral("no such words anywhere"),
         TextSearch::Direction::Forward},
        {"find-next: a rare text", QStringLiteral("team member 17"), TextSearch::Direction::Forward},
        {"find-next: a common text", QStringLiteral("crashes"), TextSearch::Direction::Forward},
        {"find-previous: not found", QStringLiteral("no such words anywhere"),
         TextSearch::Direction::Backward},
        {"find-previous: a common text", QStringLiteral("crashes"), TextSearch::Direction::Backward},
        {"find: a defect id (number)", QString::number(rows), TextSearch::Direction::Forward},
    };
    // Each text is searched at least five times, starting from the middle of the list. After a hit
    // the next search starts one row further on and wraps at the end: in a list of 1000 rows, a
    // hit in row 999 makes the next start 0. A miss leaves the start where it was.
    for (const auto& f : finds) {
        std::vector<double> ms;
        int from = rows / 2;
        for (int r = 0; r < std::max(runs, 5); ++r)
            ms.push_back(timeMs([&] {
                const int row = search.find(list, f.text, from, f.direction);
                if (row >= 0)
                    from = row + 1 < rows ? row + 1 : 0;
            }));
        const double m = median(ms);
        line(f.label, QStringLiteral("%1 ms  [target < 30 ms: %2]")
                          .arg(m, 0, 'f', 2)
                          .arg(m < 30 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    }
    search.clear();

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.csv"));
    QList<CsvExport::Column> columns;
    for (const Field* f : shown)
        columns.append({f, f->displayLabel()});
    std::vector<double> ms;
    // Each run writes to the same path in the temporary folder, and the size printed below is that
    // of the last one.
    for (int r = 0; r < runs; ++r)
        ms.push_back(timeMs([&] { CsvExport::write(list, columns, file); }));
    line("export to CSV", versus(median(ms), openMs, 1.0, "1x"));
    line("CSV file", QStringLiteral("%1 MB").arg(double(QFileInfo(file).size()) / 1e6, 0, 'f', 1));
}
