/*
 * Runs each sample through the fold for text and the fold for UTF-8 bytes and expects one result
 * from both. As a cross-check the test also folds the sample with Qt alone, so the expected
 * strings don't rest on TextFold's own tables or steps.
 */
#include "TestRegistry.h"

#include "data/engine/TextFold.h"

#include <QTest>

// The one folding, from text and from UTF-8 as a project file holds it: both give the same, and
// character by character gives what folding the whole text at once gives.
class TestTextFold : public QObject
{
    Q_OBJECT
private slots:
    void foldsAlikeFromTextAndUtf8_data();
    void foldsAlikeFromTextAndUtf8();
};

void TestTextFold::foldsAlikeFromTextAndUtf8_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ASCII") << QByteArray("Save AS_1") << "save as_1";
    // The literal is split before the E because a hex escape takes in every hex digit after it,
    // and \x89E would be read as one number.
    QTest::newRow("precomposed accents") << QByteArray("Cr\xc3\xa8me BR\xc3\x9bL\xc3\x89"
                                                       "E")
                                         << "creme brulee";
    QTest::newRow("decomposed accent") << QByteArray("Cre\xcc\x80me") << "creme";
    QTest::newRow("stacked marks in either order")
        << QByteArray("a\xcc\x81\xcc\xa3|a\xcc\xa3\xcc\x81") << "a|a";
    QTest::newRow("Hangul syllable into its letters")
        << QString::fromUtf16(u"\ud55c").toUtf8() << QString::fromUtf16(u"\u1112\u1161\u11ab");
    QTest::newRow("ligature, full width") << QString::fromUtf16(u"\ufb01\uff21").toUtf8() << "fia";
    // A capital sigma at the end of a word must give the ordinary small sigma, as the final form
    // does, or the two spellings would not match.
    QTest::newRow("final sigma") << QString::fromUtf16(u"\u039f\u0394\u039f\u03a3 \u03c2").toUtf8()
                                 << QString::fromUtf16(u"\u03bf\u03b4\u03bf\u03c3 \u03c3");
    QTest::newRow("variation selector")
        << QString::fromUtf16(u"\u2764\ufe0f").toUtf8() << QString::fromUtf16(u"\u2764");
    // This note decomposes into a note head and a combining stem. The stem is a spacing mark and
    // is dropped.
    QTest::newRow("mark outside the first plane")
        << QString::fromUcs4(U"\U0001D15F").toUtf8() << QString::fromUcs4(U"\U0001D158");
    QTest::newRow("emoji") << QString::fromUcs4(U"A\U0001F600").toUtf8() << QString::fromUcs4(U"a\U0001F600");
    QTest::newRow("bytes that are no UTF-8, as Qt reads them") << QByteArray("a\xff"
                                                                             "B\xc3")
                                                               << QString::fromUtf16(u"a\ufffdb\ufffd");
}

void TestTextFold::foldsAlikeFromTextAndUtf8()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, folded);
    QCOMPARE(TextFold::fold(QString::fromUtf8(utf8)), folded);
    QCOMPARE(TextFold::foldUtf8(utf8.constData(), utf8.size()), folded.toUtf8());
    // Folding the whole text at once: decomposed, without marks, case-folded.
    QString whole;
    // Goes by code points, since half of a surrogate pair has no mark category.
    for (const char32_t c : QString::fromUtf8(utf8).normalized(QString::NormalizationForm_KD).toUcs4()) {
        const QChar::Category k = QChar::category(c);
        if (k != QChar::Mark_NonSpacing && k != QChar::Mark_SpacingCombining && k != QChar::Mark_Enclosing)
            whole += QString::fromUcs4(&c, 1);
    }
    QCOMPARE(whole.toCaseFolded(), folded);
}

HV_TEST_CLASS(TestTextFold);
#include "tst_textfold.moc"
