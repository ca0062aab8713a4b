// The defect list's rows put in order in memory, and found in the order they are shown.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/TextSearch.h"
#include "data/engine/DatabaseError.h"
#include "data/project/dm_Halvorn.h"

#include <QTest>

using TestSupport::ProjectFixture;
using TestSupport::Seams;

namespace {

QStringList summaries(const Dataset& list)
{
    QStringList out;
    const Field& f = list.fieldByName("DEFECT_SUMMARY_TXT");
    for (int i = 0; i < list.recordCount(); ++i)
        out << (list.valueAt(i, f).isNull() ? QStringLiteral("<null>") : list.valueAt(i, f).toString());
    return out;
}

} // namespace

class TestListOrder : public QObject
{
    Q_OBJECT
private slots:
    void sortAndFind();
};

// A new order keeps the current row current, puts texts in order without regard to case with none
// first (last, descending), and a find after it goes by the new order; an unknown column changes nothing.
void TestListOrder::sortAndFind()
{
    Seams seams;
    ProjectFixture fx;
    fx.addDefect("b crash");
    fx.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values (NULL)");
    fx.addDefect("A crash");
    fx.addDefect("c");
    Dataset& list = *fx.dm()->OpenDefectList("select * from HV_DEFECT_VIEW");
    const Field& summary = list.fieldByName("DEFECT_SUMMARY_TXT");
    TextSearch search;
    search.setFields({&summary}, &list.fieldByName("HV_DEFECT_ID"));
    QVERIFY(list.locate("DEFECT_SUMMARY_TXT", "A crash"));

    list.setSortOrder({{"DEFECT_SUMMARY_TXT", false}});
    QCOMPARE(summaries(list), (QStringList{"<null>", "A crash", "b crash", "c"}));
    QCOMPARE(summary.asString(), QStringLiteral("A crash"));
    QCOMPARE(search.find(list, "a crash", 0, TextSearch::Direction::Forward), 1);

    list.setSortOrder({{"DEFECT_SUMMARY_TXT", true}});
    QCOMPARE(summaries(list), (QStringList{"c", "b crash", "A crash", "<null>"}));
    QCOMPARE(summary.asString(), QStringLiteral("A crash"));
    QCOMPARE(search.find(list, "a crash", 0, TextSearch::Direction::Forward), 2);

    QVERIFY_THROWS_EXCEPTION(DatabaseError, list.setSortOrder({{"HV_DEFECT_ID", false}, {"NO_SUCH", false}}));
    QCOMPARE(list.sortOrder(), (QList<TclsQueryDef::SortKey>{{"DEFECT_SUMMARY_TXT", true}}));
    QCOMPARE(summaries(list), (QStringList{"c", "b crash", "A crash", "<null>"}));
}

HV_TEST_CLASS(TestListOrder);

#include "tst_listorder.moc"
