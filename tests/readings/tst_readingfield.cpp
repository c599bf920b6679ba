/*
 * Checks the reading field on its own: which characters it keeps, what it signals for keys and
 * focus, how it looks and sits on the stage, and what it tells an input method. Rows that name a
 * page take the rectangle, allowed characters and length from the packaged documents, loaded once
 * for the run; the other tests write those settings out by hand. A fresh stage and field are built
 * for each run of a test, so no text, focus or signal count carries over from one to the next.
 */
#include <QGraphicsObject>

#include "core/readingsetup.h"
#include "render/readingfield.h"
#include "render/stage.h"
#include "shell/guidestate.h"

#include <memory>

#include <QInputMethodQueryEvent>
#include <QSignalSpy>
#include <QtTest>

using namespace ardevo;

// A slot ending in _data is not a test: it fills the rows for the slot of the same name, which
// then runs once per row. Both have to be declared among the private slots, or Qt Test does not
// find them.
class TestReadingField : public QObject {
    Q_OBJECT

    // The packaged documents, where the reading setups are written.
    std::unique_ptr<GuideState> m_state;
    // Needs initTestCase() to have run, since m_state is null before it. Callers check the pointer
    // with QVERIFY, which leaves the test function before a null one is used.
    const ReadingSetup *readingSetup(const QString &page) const { return m_state->content.reading(page); }

private slots:
    void initTestCase()
    {
        m_state = std::make_unique<GuideState>();
        m_state->load();
    }
    void cleanupTestCase() { m_state.reset(); }
    void typedText_data();
    void typedText();
    void keyCodes_data();
    void keyCodes();
    void eraseFromTheEnd();
    void focusSignalsOncePerChange();
    void typingFocusesTheField();
    void followsTheStageScale_data();
    void followsTheStageScale();
    void colourAndFont();
    void asksForAKeyboardOfFigures_data();
    void asksForAKeyboardOfFigures();
};

// What each page's field keeps of the same keystrokes: the allowed
// characters and the length limit refuse the rest as they are typed.
void TestReadingField::typedText_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    // Refused characters do not use up the length: the point, letter, space and minus of "7.a 2-5"
    // are dropped and all three digits still fit.
    QTest::newRow("thermistor digits only") << "THERM11_two"
                                            << "7.a 2-5"
                                            << "725";
    QTest::newRow("thermistor three at most") << "THERM12_two"
                                              << "06012"
                                              << "060";
    // The minus is refused, then 0, space and point fill the three places, so the 5 finds no room.
    QTest::newRow("voltage point and space") << "IGNIT16_four"
                                             << "-0 .5"
                                             << "0 .";
    QTest::newRow("gas pressure four long") << "IGNIT16_five"
                                            << "14.55"
                                            << "14.5";
    QTest::newRow("igniter voltage no minus") << "IGNIT16_eleven"
                                              << "-120"
                                              << "120";
    QTest::newRow("resistance three") << "IGNIT16_twentyeight"
                                      << "5000"
                                      << "500";
    // Minus and point count towards the length like digits, so -.25 stops at -.2.
    QTest::newRow("offset pressure minus") << "IGNIT16_twentynine"
                                           << "-.25"
                                           << "-.2";
    QTest::newRow("offset pressure letters") << "IGNIT16_twentynine"
                                             << "e-1"
                                             << "-1";
}

void TestReadingField::typedText()
{
    QFETCH(QString, page);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    const ReadingSetup *rules = readingSetup(page);
    QVERIFY(rules);
    // Declared before the field that is handed its address: locals are destroyed in reverse order,
    // so the field goes first.
    Stage stage;
    ReadingField field(&stage, rules->rect, rules->allowed, rules->maxLength);
    field.typeText(typed);
    QCOMPARE(field.text(), kept);
}

void TestReadingField::keyCodes_data()
{
    // The code tells which key was pressed and ch which character it brings. Both zeros type the
    // same 0 but must report 48 or 96, because the live check of IGNIT16_four picks its judging
    // length by that code.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("ch");
    QTest::addColumn<QString>("text");

    QTest::newRow("main zero") << 48 << "0"
                               << "0";
    QTest::newRow("keypad zero") << 96 << "0"
                                 << "0";
    QTest::newRow("keypad point") << 110 << "."
                                  << ".";
    // A key without a character leaves the text alone but still has to report its release.
    QTest::newRow("release only") << 16 << ""
                                  << "";
}

void TestReadingField::keyCodes()
{
    QFETCH(int, code);
    QFETCH(QString, ch);
    QFETCH(QString, text);
    Stage stage;
    ReadingField field(&stage, QRectF(0, 0, 100, 60), QStringLiteral("0-9 .-"), 3);
    // The spies are set up before the key is typed, since they record only what is sent after they
    // connect.
    QSignalSpy released(&field, &ReadingField::keyReleased);
    QSignalSpy changed(&field, &ReadingField::changed);
    field.typeKey(code, ch);
    QCOMPARE(field.text(), text);
    QCOMPARE(released.count(), 1);
    QCOMPARE(released.at(0).at(0).toInt(), code);
    // The release belongs to the key and the change to the text, so the row that keeps nothing
    // expects one release and no change.
    QCOMPARE(changed.count(), text.isEmpty() ? 0 : 1);
}

void TestReadingField::eraseFromTheEnd()
{
    Stage stage;
    ReadingField field(&stage, QRectF(0, 0, 100, 60), QStringLiteral("0-9"), 3);
    QSignalSpy released(&field, &ReadingField::keyReleased);
    field.typeText(QStringLiteral("123"));
    QCOMPARE(released.count(), 3);
    QCOMPARE(released.at(0).at(0).toInt(), ReadingField::keyCodeFor(QLatin1Char('1')));
    // With the cursor at the front an ordinary backspace would remove nothing. That 123 still
    // becomes 1 shows that erase() works from the end wherever the cursor stands.
    field.setCursorPosition(0);
    field.erase(2);
    QCOMPARE(field.text(), QStringLiteral("1"));
    // A delete key on an empty field still sends its release.
    field.erase(3);
    QCOMPARE(field.text(), QString());
    // Typing sent 3 releases, erase(2) sent 2 and erase(3) sent 3 although one character was left:
    // 3 + 2 + 3 = 8. The 8 compared next is the key code of the last release, not a count.
    QCOMPARE(released.count(), 8);
    QCOMPARE(released.last().at(0).toInt(), 8);
}

void TestReadingField::focusSignalsOncePerChange()
{
    Stage stage;
    ReadingField field(&stage, QRectF(0, 0, 100, 60), QStringLiteral("0-9"), 3);
    QSignalSpy gained(&field, &ReadingField::focusGained);
    QSignalSpy lost(&field, &ReadingField::focusLost);
    // Losing a focus the field has not yet had must send nothing.
    field.focusOut();
    QCOMPARE(lost.count(), 0);
    field.focusIn();
    field.focusIn();
    QCOMPARE(gained.count(), 1);
    QVERIFY(field.isFocused());
    field.focusOut();
    field.focusOut();
    QCOMPARE(lost.count(), 1);
    // After a real loss a new gain is reported again, so the limit is one signal per change and
    // not one per field.
    field.focusIn();
    QCOMPARE(gained.count(), 2);
}

void TestReadingField::typingFocusesTheField()
{
    Stage stage;
    ReadingField field(&stage, QRectF(0, 0, 100, 60), QStringLiteral("0-9"), 3);
    QSignalSpy gained(&field, &ReadingField::focusGained);
    // There is no focusIn() before this: the first character has to bring the focus, and the
    // second must not report it again.
    field.typeText(QStringLiteral("12"));
    QCOMPARE(gained.count(), 1);
    QVERIFY(field.isFocused());
}

void TestReadingField::followsTheStageScale_data()
{
    QTest::addColumn<QSize>("window");
    // Expected geometry is in window pixels. At half size y is 132.5 and the width 72.5, so the
    // whole numbers depend on rounding. In the wide window the height keeps the scale at 1 and
    // half of the 200 spare pixels lie on the left, which gives x = 360 + 100 = 460.
    QTest::addColumn<QRect>("expected");

    // The rectangle of IGNIT16_four, 360, 265, 145 x 60.
    QTest::newRow("full size") << QSize(640, 1096) << QRect(360, 265, 145, 60);
    QTest::newRow("half size") << QSize(320, 548) << QRect(180, 133, 72, 30);
    // A wider window letterboxes the stage; the field moves with it.
    QTest::newRow("wide window") << QSize(840, 1096) << QRect(460, 265, 145, 60);
}

void TestReadingField::followsTheStageScale()
{
    QFETCH(QSize, window);
    QFETCH(QRect, expected);
    Stage stage;
    stage.resize(window);
    stage.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage));
    // Created after the window has its size, so the first checks cover placement at creation and
    // the later resize covers following.
    ReadingField field(&stage, QRectF(360, 265, 145, 60), QStringLiteral("0-9"), 3);
    const QRect g = field.geometry();
    QVERIFY2(qAbs(g.x() - expected.x()) <= 1 && qAbs(g.y() - expected.y()) <= 1,
             qPrintable(QString("%1,%2").arg(g.x()).arg(g.y())));
    QVERIFY2(qAbs(g.width() - expected.width()) <= 1 && qAbs(g.height() - expected.height()) <= 1,
             qPrintable(QString("%1x%2").arg(g.width()).arg(g.height())));
    // Resized after creation: it follows.
    stage.resize(window * 2);
    // Retried because the new size may arrive through the event loop. The allowance doubles with
    // the size: the half-size row expects 2 x 72 = 144 where the exact width is 145.
    QTRY_VERIFY(qAbs(field.geometry().width() - expected.width() * 2) <= 2);
    QVERIFY(field.isVisible());
}

void TestReadingField::colourAndFont()
{
    Stage stage;
    stage.resize(640, 1096);
    ReadingField field(&stage, QRectF(0, 0, 100, 60), QStringLiteral("0-9"), 3);
    QCOMPARE(field.textColor(), QColor(0, 0, 255));
    QVERIFY(field.inputMethodHints() & Qt::ImhDigitsOnly);
    // This stage is not shown, so the style may not have reached the field yet; polishing applies
    // it before the font is read.
    field.ensurePolished();
    QVERIFY(field.font().bold());
    QCOMPARE(field.font().pixelSize(), 40);
    field.setTextColor(ReadingField::red());
    field.ensurePolished();
    // Reads the palette and not textColor(), so the colour must have reached what the widget draws
    // with.
    QCOMPARE(field.palette().color(QPalette::Text), QColor(255, 0, 0));
}

// What the field asks of a phone's soft keyboard, as the input method reads it.
void TestReadingField::asksForAKeyboardOfFigures_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("figures");
    QTest::newRow("thermistor: digits") << "THERM11_two" << int(Qt::ImhDigitsOnly);
    QTest::newRow("voltage: point and space") << "IGNIT16_four" << int(Qt::ImhFormattedNumbersOnly);
    QTest::newRow("offset pressure: minus") << "IGNIT16_twentynine" << int(Qt::ImhFormattedNumbersOnly);
}

void TestReadingField::asksForAKeyboardOfFigures()
{
    QFETCH(QString, page);
    QFETCH(int, figures);
    const ReadingSetup *rules = readingSetup(page);
    QVERIFY(rules);
    Stage stage;
    ReadingField field(&stage, rules->rect, rules->allowed, rules->maxLength);
    QInputMethodQueryEvent query(Qt::ImHints | Qt::ImEnabled);
    QCoreApplication::sendEvent(&field, &query);
    QVERIFY(query.value(Qt::ImEnabled).toBool());
    const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
    // The mask keeps just the two number hints, so a field that sets both, or neither, fails as
    // well as one that sets the wrong one.
    QCOMPARE(int(hints & (Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly)), figures);
    QVERIFY(hints & Qt::ImhNoPredictiveText);
    QVERIFY(hints & Qt::ImhNoAutoUppercase);
}

// Starts a full widget application, which the stage and field need. The moc include follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestReadingField)
#include "tst_readingfield.moc"
