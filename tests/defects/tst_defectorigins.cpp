// The defect editor's header names where an imported defect came from, opens its web address, and lists
// the commits that referred to the defect; a defect entered here shows neither.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/project/DefectOrigins.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/DesktopOpener.h"
#include "ui/MessageDlg.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

using TestSupport::actionEnabled;
using TestSupport::runAction;

// The form is checked through its labels, button and action, and the address rule also by itself,
// so unusual schemes need no window or project.
class TestDefectOrigins : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row that slot adds, so the two names must change together.
    void headerShowsSourceAndCommits_data();
    void headerShowsSourceAndCommits();
    void openableAddresses_data();
    void openableAddresses();
};

void TestDefectOrigins::headerShowsSourceAndCommits_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a web address") << "https://bugs.example.org/show_bug.cgi?id=77" << true;
    // A well-formed URL that is still not for opening: the source label must show as usual while
    // the action stays disabled.
    QTest::newRow("a file") << "file:///etc/passwd" << false;
    // The test stores this empty text as a null SOURCE_URL_TXT, so the row stands for a source
    // without an address.
    QTest::newRow("none") << "" << false;
}

// An imported defect with commits beside one entered here; only a web address is opened.
void TestDefectOrigins::headerShowsSourceAndCommits()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    const int imported = fx.addDefect("Imported");
    const int entered = fx.addDefect("Entered here");
    // The source name carries markup on purpose, to prove that the label shows it as typed. ROW_ID
    // equals HV_DEFECT_ID because the row describes the defect itself.
    fx.exec("insert into HV_IMPORT_SOURCE (HV_DEFECT_ID, ROW_TABLE_TXT, ROW_ID, SOURCE_TXT, SOURCE_ID_TXT, "
            "SOURCE_URL_TXT) values (?, 'HV_DEFECT', ?, ?, '77', ?)",
            {imported, imported, QString("<b>tracker</b>"), url.isEmpty() ? QVariant() : QVariant(url)});
    fx.exec("insert into HV_COMMIT (HV_DEFECT_ID, COMMIT_HASH_TXT, COMMIT_ACTION_TXT) values (?, "
            "'0123456789abcdef0123456789abcdef01234567', 'REFERENCE'), (?, "
            "'fedcba9876543210fedcba9876543210fedcba98', 'FIX')",
            {imported, imported});
    TfrmHVDefect f(nullptr, fx.dm(), imported);
    f.show();
    QVERIFY(f.lblSource->isVisible() && f.lblCommits->isVisible());
    QCOMPARE(f.lblSource->text(), QString("<b>tracker</b>, id 77"));
    QCOMPARE(f.lblSource->textFormat(), Qt::PlainText);
    // Each hash is cut to its first ten digits, and only the commit stored as FIX gets a suffix; a
    // REFERENCE stands bare.
    QCOMPARE(f.lblCommits->text(), QString("0123456789, fedcba9876 (fix)"));
    QCOMPARE(actionEnabled(f.alMain, "actSourceOpen"), opens);
    QCOMPARE(f.btnSourceOpen->isEnabled(), opens);
    if (opens) {
        runAction(f.alMain, "actSourceOpen");
        // The list must hold this one address and nothing else, so a second opening would fail
        // here too.
        QCOMPARE(DesktopOpenerSeam::opened(), QStringList{url});
    }

    TfrmHVDefect other(nullptr, fx.dm(), entered);
    other.show();
    // Shows that the defect was really loaded; without this, an empty form would pass the checks
    // for hidden labels below.
    QCOMPARE(other.lblDefectID->text(), QString::number(entered));
    QVERIFY(!actionEnabled(other.alMain, "actSourceOpen"));
    // Still hidden once the actions have been brought up to date, as the window is seen.
    QVERIFY(!other.lblSource->isVisible() && !other.lblSourceCaption->isVisible() &&
            !other.btnSourceOpen->isVisible() && !other.lblCommits->isVisible());
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

void TestDefectOrigins::openableAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");
    QTest::newRow("https") << "https://forge.example/acme/widget/issues/1" << true;
    // Schemes are case-insensitive, so a comparison with lower-case text alone would wrongly
    // refuse this one.
    QTest::newRow("http, upper case") << "HTTP://bugs.example.org/1" << true;
    // The scheme is right but the host between the second and third slash is empty, so the scheme
    // alone must not decide.
    QTest::newRow("no host") << "https:///x" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("a program's scheme") << "ms-settings:" << false;
    QTest::newRow("a path") << "/etc/passwd" << false;
}

void TestDefectOrigins::openableAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, openable);
    QCOMPARE(DefectOrigins::isOpenableAddress(url), openable);
}

HV_TEST_CLASS(TestDefectOrigins);

#include "tst_defectorigins.moc"
