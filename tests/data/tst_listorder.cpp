// The defect list's rows put in order in memory, and found in the order they are shown.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/ReadingOrder.h"
#include "data/dataset/TextSearch.h"
#include "data/engine/DatabaseError.h"
#include "data/project/dm_Halvorn.h"

#include <QLocale>
#include <QTest>
#include <numeric>
#include <random>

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

QStringList column(const Dataset& list, const char* name)
{
    QStringList out;
    const Field& f = list.fieldByName(name);
    for (int i = 0; i < list.recordCount(); ++i)
        out << list.valueAt(i, f).toString();
    return out;
}

// The default locale for one test.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// Ranks as a plain sort by the collator gives them.
std::vector<quint32> collatorRanks(const ReadingOrder& order, const QStringList& texts)
{
    std::vector<quint32> index(size_t(texts.size()));
    std::iota(index.begin(), index.end(), 0u);
    std::stable_sort(index.begin(), index.end(),
                     [&](quint32 a, quint32 b) { return order.compare(texts[a], texts[b]) < 0; });
    std::vector<quint32> ranks(index.size());
    quint32 rank = 0;
    for (size_t i = 0; i < index.size(); ++i) {
        if (i == 0 || order.compare(texts[index[i - 1]], texts[index[i]]) != 0)
            ++rank;
        ranks[index[i]] = rank;
    }
    return ranks;
}

} // namespace

class TestListOrder : public QObject
{
    Q_OBJECT
private slots:
    void sortAndFind();
    void findAmongManySharedTexts();
    void findInALongList();
    void readingOrder_data();
    void readingOrder();
    void manyTextsRankAsTheCollatorSorts_data();
    void manyTextsRankAsTheCollatorSorts();
    void severalKeysAndChangedRows();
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

// Short texts and days are held once per field in the find index, numbered per row in one or two bytes:
// past 255 distinct ones the numbers take two bytes and must still name the right text; a filter hides
// rows the index still holds.
void TestListOrder::findAmongManySharedTexts()
{
    Seams seams;
    ProjectFixture fx;
    fx.exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < 299) "
            "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_STATUS_CODE, CREATE_DATETIME) "
            "select 's' || i || 'x', case i % 2 when 1 then 'OPEN' else 'NEW' end, "
            "printf('2026-%02d-01 10:00:00', 1 + i % 12) from n");
    Dataset& list = *fx.dm()->OpenDefectList("select * from HV_DEFECT_VIEW");
    const Field& summary = list.fieldByName("DEFECT_SUMMARY_TXT");
    const Field& created = list.fieldByName("CREATE_DATETIME");
    TextSearch search;
    search.setFields({&summary, &created}, &list.fieldByName("HV_DEFECT_ID"));
    const auto found = [&](const QString& text, int from = 0) {
        const int row =
            search.find(list, text, from, TextSearch::Direction::Forward, TextSearch::Numbers::AsText);
        return row < 0 ? QString() : list.valueAt(row, summary).toString();
    };
    QCOMPARE(found("S299X"), QStringLiteral("s299x"));
    QCOMPARE(found("s7x"), QStringLiteral("s7x"));
    QVERIFY(list.locate("DEFECT_SUMMARY_TXT", "s11x"));
    const QString december = list.displayTextAt(list.recNo() - 1, created);
    QVERIFY(!december.isEmpty());
    QCOMPARE(found(december), QStringLiteral("s11x"));
    QCOMPARE(found("nothing"), QString());

    list.setFilter("DEFECT_STATUS_CODE", "OPEN");
    list.setFiltered(true);
    QCOMPARE(list.recordCount(), 150);
    QCOMPARE(found("s298x"), QString());
    QCOMPARE(found("s297x"), QStringLiteral("s297x"));
}

// A long list's index is built by several threads, each on a run of rows, then joined: texts, codes and
// days first met in a later run still find their rows, and a row's number finds it.
void TestListOrder::findInALongList()
{
    Seams seams;
    ProjectFixture fx;
    fx.exec("with recursive n(i) as (select 0 union all select i + 1 from n where i < 99999) "
            "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_STATUS_CODE, CREATE_DATETIME) "
            "select case when i % 1000 = 0 then 'x' || (i / 1000) else 'row ' || i end, "
            "case when i < 90000 then 'NEW' else 'OPEN' end, "
            "strftime('%Y-%m-%d 10:00:00', '2026-01-01', '+' || (i / 1000) || ' days') from n");
    Dataset& list = *fx.dm()->OpenDefectList("select * from HV_DEFECT_VIEW");
    list.readAll();
    const Field& summary = list.fieldByName("DEFECT_SUMMARY_TXT");
    const Field& created = list.fieldByName("CREATE_DATETIME");
    TextSearch search;
    search.setFields(
        {&summary, &list.fieldByName("DEFECT_STATUS_CODE"), &created, &list.fieldByName("HV_DEFECT_ID")},
        &list.fieldByName("HV_DEFECT_ID"));
    const auto found = [&](const QString& text, int from = 0) {
        const int row =
            search.find(list, text, from, TextSearch::Direction::Forward, TextSearch::Numbers::AsText);
        return row < 0 ? QString() : list.valueAt(row, summary).toString();
    };
    QCOMPARE(list.recordCount(), 100000);
    QCOMPARE(found("X95"), QStringLiteral("x95"));
    QCOMPARE(found("x5"), QStringLiteral("x5"));
    QCOMPARE(found("x5", 6000), QStringLiteral("x50"));
    QCOMPARE(found("open"), QStringLiteral("x90"));
    QCOMPARE(found("row 77777"), QStringLiteral("row 77777"));
    QCOMPARE(found(list.displayTextAt(99999, created)), QStringLiteral("x99"));
    QCOMPARE(found(list.displayTextAt(40500, created), 50000), QStringLiteral("x40"));
    QCOMPARE(found("99999"), QStringLiteral("row 99998")); // its defect id, one above the row's number
    QCOMPARE(found("nothing"), QString());
}

void TestListOrder::readingOrder_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("accents with their letters")
        << "en_US" << QStringList{"Zoe", QStringLiteral("\u00d3lafur"), "oscar",
                                  "Eve", QStringLiteral("\u00c9mile"),  "adam"}
        << QStringList{"adam", QStringLiteral("\u00c9mile"), "Eve", QStringLiteral("\u00d3lafur"), "oscar",
                       "Zoe"};
    // Texts alike but for case keep the order they were read in.
    QTest::newRow("case alike") << "en_US" << QStringList{"beta", "Alpha", "BETA", "alpha"}
                                << QStringList{"Alpha", "alpha", "beta", "BETA"};
    QTest::newRow("an accent after its plain letter")
        << "en_US" << QStringList{QStringLiteral("r\u00e9sum\u00e9"), "resume", "Resume", "resumes"}
        << QStringList{"resume", "Resume", QStringLiteral("r\u00e9sum\u00e9"), "resumes"};
    QTest::newRow("digits before letters, not as numbers")
        << "en_US" << QStringList{"b", "9 lives", "10 items", "a"}
        << QStringList{"10 items", "9 lives", "a", "b"};
    // An unset locale reads as English, not by code points.
    QTest::newRow("C locale") << "C" << QStringList{"zebra", QStringLiteral("\u00c9clair"), "apple"}
                              << QStringList{"apple", QStringLiteral("\u00c9clair"), "zebra"};
    // Two letters that collate as one: ch comes after h in Czech.
    QTest::newRow("Czech ch") << "cs_CZ" << QStringList{"chata", "ivan", "hrad", "cena"}
                              << QStringList{"cena", "hrad", "chata", "ivan"};
    QTest::newRow("Swedish letters after z")
        << "sv_SE" << QStringList{QStringLiteral("\u00e4ngel"), "zebra", "apa"}
        << QStringList{"apa", "zebra", QStringLiteral("\u00e4ngel")};
}

// The list sorts its texts as the reader's locale orders them, both ways.
void TestListOrder::readingOrder()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, sorted);
    const DefaultLocale inLocale{QLocale(locale)};
    Seams seams;
    ProjectFixture fx;
    for (const QString& text : stored)
        fx.addDefect(text);
    Dataset& list = *fx.dm()->OpenDefectList("select * from HV_DEFECT_VIEW");
    list.setSortOrder({{"DEFECT_SUMMARY_TXT", false}});
    QCOMPARE(summaries(list), sorted);
    list.setSortOrder({{"DEFECT_SUMMARY_TXT", true}, {"HV_DEFECT_ID", false}});
    QStringList descending = summaries(list);
    std::reverse(descending.begin(), descending.end());
    const ReadingOrder order;
    for (int i = 1; i < descending.size(); ++i)
        QVERIFY2(order.compare(descending[i - 1], descending[i]) <= 0, qPrintable(descending.join('|')));
}

void TestListOrder::manyTextsRankAsTheCollatorSorts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("accentedPercent");
    QTest::newRow("ASCII, a few others placed among them") << 6000 << 3;
    QTest::newRow("mostly others, by sort keys") << 6000 << 60;
    QTest::newRow("few, by comparisons") << 300 << 50;
}

// However many texts and of whatever kind, the ranks are those that sorting by the collator gives.
void TestListOrder::manyTextsRankAsTheCollatorSorts()
{
    QFETCH(int, count);
    QFETCH(int, accentedPercent);
    const QStringList words{"apple",   "Apple", "APPLE", "zebra", "crash", "Crash on save",
                            "a-b",     "a b",   "ab",    "10",    "9",     "_x",
                            "(draft)", "x\ty",  "",      " lead", "trail "};
    const QStringList others{QStringLiteral("\u00c9clair"),
                             QStringLiteral("\u00e9clair"),
                             QStringLiteral("eclair"),
                             QStringLiteral("\U0001F600 smile"),
                             QStringLiteral("\u00d3lafur"),
                             QStringLiteral("na\u00efve"),
                             QStringLiteral("\u0421\u0435\u0440\u0433\u0435\u0439"),
                             QStringLiteral("stra\u00dfe")};
    std::mt19937 rng(7);
    QStringList texts;
    QSet<QString> seen;
    while (texts.size() < count) {
        const bool other = int(rng() % 100) < accentedPercent;
        QString t = other ? others[rng() % others.size()] : words[rng() % words.size()];
        t += words[rng() % words.size()];
        if (rng() % 2)
            t += QString::number(rng() % 50);
        if (!seen.contains(t)) {
            seen.insert(t);
            texts << t;
        }
    }
    std::vector<QByteArray> utf8;
    std::vector<std::string_view> views;
    for (const QString& t : texts)
        utf8.push_back(t.toUtf8());
    for (const QByteArray& b : utf8)
        views.emplace_back(b.constData(), size_t(b.size()));
    const ReadingOrder order;
    QCOMPARE(order.ranks(views), collatorRanks(order, texts));
}

// Up to three keys of texts, numbers and dates, each either way, none first ascending; a row whose value
// changes takes its place by the new value.
void TestListOrder::severalKeysAndChangedRows()
{
    Seams seams;
    ProjectFixture fx;
    const auto add = [&](const char* summary, const char* status, const QVariant& created) {
        return fx.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_STATUS_CODE, CREATE_DATETIME) "
                       "values (?, ?, ?)",
                       {summary, status, created});
    };
    add("one", "OPEN", "2024-03-01 10:00:00");
    add("two", "new", "2024-03-01 09:00:00");
    add("three", "OPEN", QVariant());
    add("four", "NEW", "2024-03-01 10:00:00");
    add("five", "OPEN", "2023-12-31 23:59:59");
    add("six", nullptr, "2024-01-01 00:00:00");
    Dataset list(fx.dm()->ADOCE());
    list.setSql("select * from HV_DEFECT");
    list.setWritableTable("HV_DEFECT");
    list.open();
    list.setSortOrder({{"DEFECT_STATUS_CODE", false}, {"CREATE_DATETIME", true}, {"HV_DEFECT_ID", true}});
    QCOMPARE(column(list, "DEFECT_SUMMARY_TXT"), (QStringList{"six", "four", "two", "one", "five", "three"}));
    list.setSortOrder({{"CREATE_DATETIME", false}, {"DEFECT_SUMMARY_TXT", false}});
    QCOMPARE(column(list, "DEFECT_SUMMARY_TXT"), (QStringList{"three", "five", "six", "two", "four", "one"}));

    // A summary no row held before, and a date: both sort by their new values at once.
    QVERIFY(list.locate("DEFECT_SUMMARY_TXT", "one"));
    list.edit();
    list.fieldByName("DEFECT_SUMMARY_TXT").setAsString(QStringLiteral("\u00e4lpha"));
    list.post();
    list.setSortOrder({{"DEFECT_SUMMARY_TXT", false}});
    QCOMPARE(column(list, "DEFECT_SUMMARY_TXT"),
             (QStringList{QStringLiteral("\u00e4lpha"), "five", "four", "six", "three", "two"}));
    QCOMPARE(list.fieldByName("DEFECT_SUMMARY_TXT").asString(), QStringLiteral("\u00e4lpha"));
    list.setSortOrder({{"CREATE_DATETIME", true}, {"HV_DEFECT_ID", false}});
    QVERIFY(list.locate("DEFECT_SUMMARY_TXT", "three"));
    list.edit();
    list.fieldByName("CREATE_DATETIME").setValue(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    list.post();
    list.setSortOrder({{"CREATE_DATETIME", true}});
    QCOMPARE(column(list, "DEFECT_SUMMARY_TXT").first(), QStringLiteral("three"));
}

HV_TEST_CLASS(TestListOrder);

#include "tst_listorder.moc"
