/*
 * Checks three small helpers: a blank test for texts, a text holder that yields an integer, and a
 * choice between two texts. For the first two, Qt Test runs the checking slot once per row filled
 * in by its _data slot, so a new case needs a new row only.
 */
#include "TestRegistry.h"

#include "data/project/unt_CommonTypes.h"
#include "data/unt_CommonFunctions.h"

#include <QTest>

class TestCommonHelpers : public QObject
{
    Q_OBJECT
private slots:
    void isBlank_data();
    void isBlank();
    void asInteger_data();
    void asInteger();
    void chooseText();
};

void TestCommonHelpers::isBlank_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("null") << QString() << true;
    QTest::newRow("blanks") << "    " << true;
    QTest::newRow("tabs and line breaks") << "\t\r\n\t" << true;
    QTest::newRow("other control characters") << QString("\x01\x1f ") << true;
    QTest::newRow("one visible character amid blanks") << "  x  " << false;
    QTest::newRow("visible character amid tabs and line breaks") << "\t\n.\r\n" << false;
    // U+00A0 lies above the plain space, so unlike tabs and control characters it counts as
    // visible.
    QTest::newRow("non-breaking space is not trimmed") << QString(QChar(0xA0)) << false;
}

void TestCommonHelpers::isBlank()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(IsBlank(text), blank);
}

void TestCommonHelpers::asInteger_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("integer");
    QTest::newRow("42") << "42" << 42;
    QTest::newRow("negative") << "-7" << -7;
    // Text that isn't wholly an integer gives 0, so callers can't tell "abc" from "0".
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("digits around a letter") << "4x2" << 0;
    QTest::newRow("decimal") << "4.5" << 0;
    QTest::newRow("beyond 32 bits") << "4294967296" << 0;
}

void TestCommonHelpers::asInteger()
{
    QFETCH(QString, value);
    QFETCH(int, integer);
    const TString s(value);
    // The holder keeps the text as given, even where AsInteger() finds no number.
    QCOMPARE(s.Value, value);
    QCOMPARE(s.AsInteger(), integer);
}

void TestCommonHelpers::chooseText()
{
    QCOMPARE(ChooseText(true, "Y", "N"), "Y");
    QCOMPARE(ChooseText(false, "Y", "N"), "N");
    QCOMPARE(ChooseText(false, "Y", "F"), "F");
}

HV_TEST_CLASS(TestCommonHelpers);

#include "tst_commonhelpers.moc"
