// The service report as a technician meets it: the record a walk leaves, the
// store under a killed process and at its cap, the list and report pages, and
// the PDF, read back with pdftotext.
#include "guideharness.h"

#include "app/guide.h"
#include "core/jobstore.h"
#include "core/thermistortable.h"
#include "render/display.h"
#include "render/control.h"
#include "render/label.h"
#include "render/stage.h"
#include "render/textentry.h"
#include "report/jobrecorder.h"
#include "report/reportdocument.h"
#include "report/reportpages.h"
#include "shell/guidestate.h"
#include "shell/shmain.h"

#include <QAccessible>
#include <QBuffer>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace ardevo;

namespace {

// What a page's own words call a control, as the technician reads it.
QString labelOf(const GuideState &state, const QString &page, const QString &control)
{
    // An unknown page, a page without a text layer and a control that no line names all end in an
    // empty string, so a caller needs no null checks.
    const PageRow *row = state.content.row(page);
    const TextLayerSource *layer = row ? state.content.textLayer(row->textlayer) : nullptr;
    if (!layer)
        return {};
    // The first button of that name wins. Its label still carries the source markup: the bold
    // marks go, and the two characters backslash and n become one space, which is the form the
    // recorder's answers are compared with.
    for (const ContentLine &l : layer->lines)
        for (const NamedButton &b : l.buttons)
            if (b.name == control)
                return QString(b.label)
                    .remove(QStringLiteral("**"))
                    .replace(QStringLiteral("\\n"), QStringLiteral(" "));
    return {};
}

QString titleOf(const GuideState &state, const QString &page)
{
    // Takes the first line of kind Title and strips the bold marks. Unlike labelOf it leaves a
    // written backslash-n alone.
    const PageRow *row = state.content.row(page);
    const TextLayerSource *layer = row ? state.content.textLayer(row->textlayer) : nullptr;
    if (layer)
        for (const ContentLine &l : layer->lines)
            if (l.kind == LineKind::Title)
                return QString(l.text).remove(QStringLiteral("**"));
    return {};
}

QStringList pagesOf(const Job &job)
{
    // Keeps repeats and consulted sheets, so a position in this list is also the index of that
    // step in job.steps. Several tests find a page here and then read the step at the same index.
    QStringList out;
    for (const JobStep &s : job.steps)
        out << s.page;
    return out;
}

// The text of the PDF; with `bodyOnly`, without each page's letterhead and
// footer (crop in points of the A4 page).
QString pdfText(const QString &file, bool bodyOnly = false)
{
    QProcess p;
    // The crop keeps the full width of 595 points and the height from 90 to 90 + 690 = 780, so the
    // top 90 points and what lies below 780 are left out.
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (bodyOnly)
        args << QStringLiteral("-x") << QStringLiteral("0") << QStringLiteral("-y") << QStringLiteral("90")
             << QStringLiteral("-W") << QStringLiteral("595") << QStringLiteral("-H")
             << QStringLiteral("690");
    // The last argument, a lone dash, makes pdftotext write to standard output instead of a file
    // beside the PDF.
    p.start(QStringLiteral("pdftotext"), args << file << QStringLiteral("-"));
    // A failed or timed-out run returns its error text instead of an empty string. A contains()
    // check on it then fails, and a test that prints the text shows the reason.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(30000);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    // -1 stands for a file pdfinfo could not read or a tool that did not run, which matches none
    // of the page counts the tests accept.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString squeezed(QString s)
{
    // Where pdftotext breaks a line depends on the layout, so long texts are compared without
    // whitespace. This also drops the form feed it puts between pages. Both sides of a comparison
    // have to go through here.
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

// The thermistor walk of a technician: a reading refused and taken again, a
// wrong answer taken back with the back button, and the end page.
const char *thermistorWalk =
    "tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap one26btn\ntap nextbtn\n"
    "clock 2025-09-10 08:10\ntype 110\ntap enterbtn\nerase 3\ntype 72\ntap enterbtn\n"
    "tap nobtn\nback\ntap yesbtn\ntap yesbtn\nexpect page THERM11_six\n";

} // namespace

// A typical test feeds the harness a script of taps and typed text, reads the job back with
// newest() and compares its steps, answers and readings with the guide's own content. Tests about
// the store's file or the command line build their own store or process beside the running guide.
// QtTest runs init and cleanup around each test and each data row, so a test must leave a guide
// that cleanup can stop.
class TestReport : public QObject {
    Q_OBJECT
    GuideHarness h;
    // One folder for the whole class. Between tests init removes just the store's files from it,
    // so saved PDFs and the folders a test makes stay until the end.
    QTemporaryDir dir;

    QString storePath() const { return dir.filePath(QStringLiteral("reports.sqlite")); }
    QString documents() const { return dir.filePath(QStringLiteral("Documentos")); }
    std::optional<Job> newest() const
    {
        // The flush comes before the read, so the tests do not depend on when the store writes by
        // itself. newest() counts from 1, the latest job.
        h.guide->reports()->flush();
        return h.guide->reports()->newest(1);
    }

    // The line that says where the PDF went stays above the report under it,
    // and names the file whole.
    static bool savedLineFits(QGraphicsItem *page)
    {
        auto *label = qobject_cast<Label *>(findNamed(page, QStringLiteral("saved")));
        const QGraphicsObject *report = findNamed(page, QStringLiteral("report"));
        if (!label || !report)
            return false;
        // Both edges are taken in scene coordinates, since the label and the report need not share
        // a parent. The drawn rectangle is measured because what matters is where the words end.
        const qreal bottom = label->mapRectToScene(label->drawnRect()).bottom();
        if (bottom > report->sceneBoundingRect().top()) {
            qWarning() << "saved line ends at" << bottom << "under the report's top"
                       << report->sceneBoundingRect().top() << label->text();
            return false;
        }
        // The name is made from the start of the job, 2025-09-10 08:00:00, so this helper fits
        // only tests that open the report of the thermistor walk.
        return label->text().endsWith(QStringLiteral("/informe_servicio_2025-09-10_08-00-00.pdf"));
    }

private slots:
    void initTestCase()
    {
        // Sends QStandardPaths to its test locations, away from the user's own data. It works for
        // this process alone, which is why the tests that start the program set the XDG variables
        // for it.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
    }
    void init()
    {
        // SQLite keeps recent writes in the -wal file and its index in -shm. The three belong
        // together, and they must be gone before start() opens the store, or jobs of the test
        // before could show up in this one.
        QFile::remove(storePath());
        QFile::remove(storePath() + QStringLiteral("-wal"));
        QFile::remove(storePath() + QStringLiteral("-shm"));
        h.start(storePath(), documents());
    }
    // Runs after a failed test too, so the store is let go before init deletes its files.
    void cleanup() { h.stop(); }

    void walkLeavesItsRecord()
    {
        // 110 is above the upper limit of 105 and is refused, "erase 3" clears its three digits,
        // and 72 lies between 60 and 105. The clock moves to 08:10 before the typing and to 08:30
        // before the job ends, so start, reading and end have times that can be told apart.
        h.run(QString::fromLatin1(thermistorWalk) + QStringLiteral("clock 2025-09-10 08:30\nhome"));
        const std::optional<Job> job = newest();
        QVERIFY(job);
        const GuideState &state = h.guide->state();
        // The first btn1 is pressed on the home screen and opens step 0, common_one. THERM11_two
        // is step 5, its "no" leads to THERM11_five as step 6, back makes step 7, and two "yes"
        // presses lead to step 9. The indices below follow from this order.
        QCOMPARE(pagesOf(*job),
                 (QStringList{QStringLiteral("common_one"), QStringLiteral("common_two"),
                              QStringLiteral("common_three"), QStringLiteral("common_four"),
                              QStringLiteral("THERM11_one"), QStringLiteral("THERM11_two"),
                              QStringLiteral("THERM11_five"), QStringLiteral("THERM11_two"),
                              QStringLiteral("THERM11_three"), QStringLiteral("THERM11_six")}));
        QList<JobStep::Kind> kinds;
        for (const JobStep &s : job->steps)
            kinds << s.kind;
        // The mark sits on the page returned to, step 7, and not on the page that was left. Going
        // back adds a step; the first visit and its answer stay in the record.
        QCOMPARE(kinds.count(JobStep::Kind::Back), 1);
        QCOMPARE(job->steps.at(7).kind, JobStep::Kind::Back);

        // The answer is the label of the control that led on; the end page has none.
        QCOMPARE(job->steps.at(0).answer,
                 labelOf(state, QStringLiteral("common_one"), QStringLiteral("btn1")));
        // The same page holds two answers: step 5 keeps the "no" that was taken back and step 7
        // has the "yes" that replaced it.
        QCOMPARE(job->steps.at(5).answer,
                 labelOf(state, QStringLiteral("THERM11_two"), QStringLiteral("nobtn")));
        QCOMPARE(job->steps.at(7).answer,
                 labelOf(state, QStringLiteral("THERM11_two"), QStringLiteral("yesbtn")));
        QVERIFY(job->steps.at(9).answer.isEmpty());
        QCOMPARE(job->steps.at(5).heading, titleOf(state, QStringLiteral("THERM11_two")));
        QVERIFY(!job->steps.at(5).question.isEmpty());
        QCOMPARE(job->steps.at(5).family, QStringLiteral("Termistor"));
        // The job's conclusion is the heading of its last step.
        QCOMPARE(job->conclusion(), titleOf(state, QStringLiteral("THERM11_six")));
        QCOMPARE(job->heater, HeaterLine::Solvanta);
        QVERIFY(!job->igniter);
        // The script sets no clock before the first tap, so this is the time the harness starts
        // with.
        QCOMPARE(job->started, QDateTime(QDate(2025, 9, 10), QTime(8, 0)));
        QCOMPARE(job->ended, QDateTime(QDate(2025, 9, 10), QTime(8, 30)));

        // Both readings, on the page they were taken on, with their verdicts.
        QCOMPARE(job->readings.size(), 2);
        // The refused reading is kept beside the accepted one, in the order they were entered.
        const ReadingNote &refused = job->readings.at(0).note;
        const ReadingNote &taken = job->readings.at(1).note;
        // A reading points to its step by seq, not by index. Both were typed on the first visit to
        // THERM11_two, so neither moves to step 7.
        QCOMPARE(job->readings.at(0).step, job->steps.at(5).seq);
        QCOMPARE(refused.text, QStringLiteral("110"));
        QCOMPARE(refused.unit, QStringLiteral("°F"));
        QCOMPARE(refused.verdict, ReadingNote::Verdict::OutOfRange);
        QVERIFY(refused.workedOut.isEmpty());
        QCOMPARE(taken.text, QStringLiteral("72"));
        QCOMPARE(taken.verdict, ReadingNote::Verdict::InRange);
        QCOMPARE(taken.low, std::optional<double>(60));
        QCOMPARE(taken.high, std::optional<double>(105));
        // The expected resistance window comes from the table itself, so a corrected table does
        // not break this test. The worked-out text has to name both ends of the window.
        const auto window = ThermistorTable::bounds(72);
        QVERIFY(window);
        QVERIFY2(taken.workedOut.contains(QString::number(window->first)) &&
                     taken.workedOut.contains(QString::number(window->second)),
                 qPrintable(taken.workedOut));
        QCOMPARE(job->readings.at(1).at, QDateTime(QDate(2025, 9, 10), QTime(8, 10)));
    }

    void popupsAreConsultedAndOnlyTheLeftPagesControlAnswers()
    {
        // The tube pop-up on the way, and a page reached by name (as the
        // step index reaches it): the control pressed last belongs to another
        // page and answers nothing.
        h.run(QStringLiteral(
            "tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\ntap openbtn\n"
            "tap tap1btn\nexpect page Airtubeconnections\nback\ntap yesbtn\nopen THERM11_one\nhome"));
        const std::optional<Job> job = newest();
        QVERIFY(job);
        const QStringList pages = pagesOf(*job);
        // indexOf gives -1 for a missing page, and 0 would leave no step before it. The check for
        // more than 0 covers both, because popup - 1 is read below.
        const int popup = int(pages.indexOf(QStringLiteral("Airtubeconnections")));
        QVERIFY(popup > 0);
        QCOMPARE(job->steps.at(popup).kind, JobStep::Kind::Consulted);
        QVERIFY(!job->steps.at(popup).heading.isEmpty());
        // Closing the pop-up is not a redone step.
        for (const JobStep &s : job->steps)
            QVERIFY2(s.kind != JobStep::Kind::Back, qPrintable(s.page));
        // The "yes" is pressed after the pop-up has closed, when the consulted step is already the
        // latest in the list. The answer still has to go to AFS1_five, the page that holds the
        // control.
        const JobStep &asked = job->steps.at(popup - 1);
        QCOMPARE(asked.page, QStringLiteral("AFS1_five"));
        QCOMPARE(asked.answer,
                 labelOf(h.guide->state(), QStringLiteral("AFS1_five"), QStringLiteral("yesbtn")));
        QCOMPARE(job->steps.last().page, QStringLiteral("THERM11_one"));
        // "open" leaves this page without a press. The last press was the "yes" on AFS1_five, and
        // it must not be carried over to the page that followed.
        QVERIFY(job->steps.at(job->steps.size() - 2).answer.isEmpty());
        QCOMPARE(job->conclusion(), titleOf(h.guide->state(), QStringLiteral("THERM11_one")));
    }

    // However the technician presses a control (finger, keyboard, screen
    // reader), the step it leaves is answered with that control's label: a
    // yes taken back with the back key and answered no by the screen reader
    // is a no.
    void answerIsTheControlPressedHoweverItIsPressed_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("pointer") << QStringLiteral("pointer");
        QTest::newRow("key") << QStringLiteral("key");
        QTest::newRow("screen reader") << QStringLiteral("screen reader");
    }
    void answerIsTheControlPressedHoweverItIsPressed()
    {
        QFETCH(QString, way);
        // The first "yes" is given by pointer in all three rows. Only the press after the way back
        // differs, so an answer left over from the first visit would show up as a "yes" here.
        h.run(QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\ntap openbtn\n"
                             "expect page AFS1_five\ntap yesbtn\nexpect page AFS1_six"));
        Stage *stage = h.guide->stage();
        QTest::keyClick(stage, Qt::Key_Escape);
        h.run(QStringLiteral("expect page AFS1_five"));
        // The driver hands out a const pointer, while setting the focus needs one that is not
        // const.
        auto *no = const_cast<Control *>(qobject_cast<const Control *>(h.driver->find(QStringLiteral("nobtn"))));
        QVERIFY(no);
        if (way == QLatin1String("pointer")) {
            h.run(QStringLiteral("tap nobtn"));
        } else if (way == QLatin1String("key")) {
            // A graphics item has the focus only while its window is active, so the test waits for
            // that first. Otherwise hasFocus() could fail, or Return could miss the button.
            stage->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(stage));
            no->setFocus(Qt::TabFocusReason);
            QVERIFY(no->hasFocus());
            QTest::keyClick(stage, Qt::Key_Return);
        } else {
            // The accessible action calls the control directly, with no mouse or key event, so an
            // answer noted in an event handler alone would be missed on this way.
            QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(no);
            QVERIFY(reader && reader->actionInterface());
            reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        h.run(QStringLiteral("expect page AFS1_seven\nhome"));
        const std::optional<Job> job = newest();
        QVERIFY(job);
        const QStringList pages = pagesOf(*job);
        QCOMPARE(pages.mid(pages.size() - 4),
                 (QStringList{QStringLiteral("AFS1_five"), QStringLiteral("AFS1_six"), QStringLiteral("AFS1_five"),
                              QStringLiteral("AFS1_seven")}));
        const GuideState &state = h.guide->state();
        // With the four last pages being five, six, five and seven, size - 4 is the first visit to
        // AFS1_five and size - 2 the return to it.
        const JobStep &first = job->steps.at(pages.size() - 4);
        const JobStep &again = job->steps.at(pages.size() - 2);
        QCOMPARE(first.answer, labelOf(state, QStringLiteral("AFS1_five"), QStringLiteral("yesbtn")));
        QCOMPARE(again.kind, JobStep::Kind::Back);
        QCOMPARE(again.answer, labelOf(state, QStringLiteral("AFS1_five"), QStringLiteral("nobtn")));
        // Guards the two comparisons above: if both labels were the same or both empty, they would
        // hold without proving which control was recorded.
        QVERIFY(again.answer != first.answer);
    }

    void aStepFoundBySearchIsAStepOfTheJob()
    {
        // From the home screen no job runs: a step opened from the search
        // starts one, and it is kept as a step; a sheet then opened from the
        // search is consulted, and the search page answers nothing.
        h.run(QStringLiteral("tap searchbtn\nenter query E05\ntap result1\nexpect page SFS9_one\n"
                             "tap searchbutton\nenter query tuberia de gas\ntap result1\n"
                             "expect page gaslinetable\ntap xout\nhome"));
        const std::optional<Job> job = newest();
        QVERIFY(job);
        // The job begins at the page that was found, so the search that led there from the home
        // screen is not its first step. That step is left by the search button, which does not
        // count as an answer.
        QCOMPARE(pagesOf(*job).first(), QStringLiteral("SFS9_one"));
        QCOMPARE(job->steps.first().kind, JobStep::Kind::Step);
        QVERIFY(job->steps.first().answer.isEmpty());
        bool sheet = false;
        for (const JobStep &step : job->steps) {
            // Page and kind have to match on the same step, and |= keeps the hit while the loop
            // goes on checking the headings of the other steps.
            sheet |= step.page == QLatin1String("gaslinetable") && step.kind == JobStep::Kind::Consulted;
            // What the report prints: the search and the result by the words
            // the technician saw, never a page's internal name.
            if (step.page == QLatin1String("searchPage"))
                QCOMPARE(step.heading, QStringLiteral("Buscar"));
            if (step.page == QLatin1String("gaslinetable"))
                QVERIFY2(!step.heading.isEmpty() && step.heading != step.page &&
                             step.heading.contains(QStringLiteral("Tubería de gas"), Qt::CaseInsensitive),
                         qPrintable(step.heading));
        }
        QVERIFY(sheet);
    }

    void igniterTypeIsPartOfAJobThatDependsOnIt()
    {
        // btn1 starts the job, so the jump to IGNIT16_twelve happens inside one. 45 lies below the
        // lower limit of 50 and is out of range, yet Enter still leads on to IGNIT16_twentytwo.
        h.run(QStringLiteral("tap btn1\ntap btn1\nopen IGNIT16_twelve\ntap spiralbtn\ntap nextbtn\n"
                             "type 45\ntap enterbtn\nexpect page IGNIT16_twentytwo\nhome"));
        const std::optional<Job> job = newest();
        QVERIFY(job);
        QCOMPARE(job->igniter, std::optional<IgniterType>(IgniterType::Spiral));
        QCOMPARE(job->readings.size(), 1);
        // The reading led on: it is the step's reading, not an answer "Enter".
        const JobReading &reading = job->readings.at(0);
        // The step is looked up by seq because that is what a reading stores. seq is a number of
        // its own and not a position in the list.
        for (const JobStep &s : job->steps)
            if (s.seq == reading.step) {
                QCOMPARE(s.page, reading.note.page);
                QVERIFY2(s.answer.isEmpty(), qPrintable(s.answer));
            }
        QCOMPARE(job->steps.last().page, QStringLiteral("IGNIT16_twentytwo"));
        QCOMPARE(job->readings.at(0).note.verdict, ReadingNote::Verdict::OutOfRange);
        QCOMPARE(job->readings.at(0).note.low, std::optional<double>(50));
        QCOMPARE(job->readings.at(0).note.high, std::optional<double>(500));
    }

    void everyJudgedEnterIsAReading_data()
    {
        // The verdict travels as an int and the enum is cast on both sides. In the row with -1
        // readings the verdict is a filler, since the test returns before it looks at it.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("readings"); // -1: Enter on an empty field asks again, no reading
        QTest::addColumn<int>("verdict");
        QTest::newRow("below the limit")
            << QStringLiteral("0.5") << 1 << int(ReadingNote::Verdict::OutOfRange);
        // The lower limit belongs to the range: 0.5 is out, 1 is in.
        QTest::newRow("the limit itself") << QStringLiteral("1") << 1 << int(ReadingNote::Verdict::InRange);
        QTest::newRow("a lone point passes, but is no number")
            << QStringLiteral(".") << 1 << int(ReadingNote::Verdict::NotANumber);
        QTest::newRow("empty field") << QString() << -1 << 0;
    }
    void everyJudgedEnterIsAReading()
    {
        QFETCH(QString, typed);
        QFETCH(int, readings);
        QFETCH(int, verdict);
        // For an empty text the "type" line is left out altogether, so Enter meets an untouched
        // field.
        h.run(QStringLiteral("tap btn1\nopen IGNIT16_four\n") +
              (typed.isEmpty() ? QString() : QStringLiteral("type ") + typed + QLatin1Char('\n')) +
              QStringLiteral("tap enterbtn\nhome"));
        const std::optional<Job> job = newest();
        QVERIFY(job);
        if (readings < 0) {
            QVERIFY(job->readings.isEmpty());
            return;
        }
        QCOMPARE(job->readings.size(), readings);
        const ReadingNote &note = job->readings.first().note;
        QCOMPARE(int(note.verdict), verdict);
        // The note keeps the text as typed, so a lone point is stored as "." next to its verdict.
        QCOMPARE(note.text, typed);
        QCOMPARE(note.unit, QStringLiteral("V CC"));
        QCOMPARE(note.low, std::optional<double>(1));
        // This page sets a lower limit and no upper one. The missing value is what makes
        // rangeText() write "1 V CC o más" and not a range with two ends.
        QVERIFY(!note.high);
        QCOMPARE(rangeText(note), QStringLiteral("1 V CC o más"));
    }

    void anOverlayIsAStepOfItsPage()
    {
        // The overlay a reading lays over its page is what the technician
        // reads next; its forward control answers it.
        h.run(QStringLiteral(
            "tap btn1\nopen IGNIT16_four\ntype 0.5\ntap enterbtn\nexpect visible IGNIT16_fourb\n"
            "tap nextbtn\nexpect page IGNIT16_thirty\nhome"));
        const std::optional<Job> job = newest();
        QVERIFY(job);
        const QStringList pages = pagesOf(*job);
        // 0.5 is below the limit of 1, so IGNIT16_fourb is laid over the page. It gets a step of
        // its own between the page under it and the page its forward control opens.
        QCOMPARE(pages.mid(pages.size() - 3),
                 (QStringList{QStringLiteral("IGNIT16_four"), QStringLiteral("IGNIT16_fourb"),
                              QStringLiteral("IGNIT16_thirty")}));
        const JobStep &overlay = job->steps.at(pages.size() - 2);
        QCOMPARE(overlay.heading, titleOf(h.guide->state(), QStringLiteral("IGNIT16_fourb")));
        QCOMPARE(overlay.answer,
                 labelOf(h.guide->state(), QStringLiteral("IGNIT16_fourb"), QStringLiteral("nextbtn")));
        // The reading belongs to the page it was typed on.
        QCOMPARE(job->readings.size(), 1);
        QCOMPARE(job->readings.first().step, job->steps.at(pages.size() - 3).seq);
    }

    void onlyTroubleshootingStartsAJob()
    {
        // The other home controls lead to pages that are no job.
        h.run(QStringLiteral(
            "tap diagrambtn\nhome\ntap how2btn\nhome\ntap reportbtn\nexpect page reportList\nhome"));
        // The flush makes sure that an empty list means no job was started, and not that one is
        // still waiting to be written.
        h.guide->reports()->flush();
        QVERIFY(h.guide->reports()->jobs().isEmpty());
        // A job left running when the app quits ends there.
        h.run(QStringLiteral("tap btn1"));
        // Stopping the guide must close the open job. The file is read through a second JobStore
        // only after that, so what is checked is what reached the disk.
        h.stop();
        JobStore store(storePath());
        const std::optional<Job> job = store.newest(1);
        QVERIFY(job);
        QVERIFY(job->ended.isValid());
        QCOMPARE(pagesOf(*job), QStringList{QStringLiteral("common_one")});
        // cleanup() stops the guide after this test as after the others, so one has to be running
        // again.
        h.start(storePath(), documents());
    }

    void aKilledProcessKeepsEveryAcknowledgedStep()
    {
        const QString path = dir.filePath(QStringLiteral("killed.sqlite"));
        QFile::remove(path);
        QProcess helper;
        // The helper is a program of its own because the test has to kill a process in the middle
        // of a job. Its path comes from the build through the macro.
        helper.start(QStringLiteral(REPORT_KILL_HELPER), {path});
        QVERIFY(helper.waitForStarted());
        const int steps = 25;
        for (int i = 1; i <= steps; ++i) {
            // One line goes out and one "ok" comes back before the next is sent. By the time of
            // the kill all 25 steps have been acknowledged, so the store owes every one of them.
            helper.write(QStringLiteral("step PAGE_%1\n").arg(i).toUtf8());
            QVERIFY(helper.waitForReadyRead(10000));
            QVERIFY(helper.readLine().startsWith("ok "));
        }
        // kill() gives the helper no chance to close its store. The crash exit confirms that it
        // died this way and did not end by itself, which would prove nothing.
        helper.kill();
        helper.waitForFinished();
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        JobStore store(path);
        const std::optional<Job> job = store.newest(1);
        QVERIFY(job);
        QCOMPARE(job->steps.size(), steps);
        for (int i = 0; i < steps; ++i)
            QCOMPARE(job->steps.at(i).page, QStringLiteral("PAGE_%1").arg(i + 1));
        // It died during the job: no end, and the last step is its conclusion.
        QVERIFY(!job->ended.isValid());
        QCOMPARE(job->conclusion(), QStringLiteral("Paso %1").arg(steps));
        // The summary the list shows and the full job have to name the same conclusion, here that
        // of step 25.
        QCOMPARE(store.jobs().first().conclusion, QStringLiteral("Paso %1").arg(steps));
    }

    void storeIsTheOwnersOnly()
    {
        QTemporaryDir dir;
        // Neither folder exists yet, so the store has to make them, and the permissions checked
        // below are those it chose. The local dir hides the member of the same name.
        const QString folder = dir.filePath(QStringLiteral("new/data"));
        const QString path = QDir(folder).filePath(QStringLiteral("reports.sqlite"));
        {
            // The inner scope closes the store before its file and folder are looked at.
            JobStore store(path);
            store.startJob(QDateTime::currentDateTime(), HeaterLine::Solvanta);
            QVERIFY(store.newest(1));
        }
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString &f : {path, folder}) {
            // One bit for group or others is enough to fail. The folder is checked as well, since
            // files that SQLite puts beside the database lie in it.
            QVERIFY2(!(QFile::permissions(f) & others), qPrintable(f + " is readable by others"));
            QVERIFY(QFile::permissions(f) & QFileDevice::ReadOwner);
        }
    }

    void keepsTheNewestTwoHundred()
    {
        JobStore &store = *h.guide->reports();
        const QDateTime t0(QDate(2025, 1, 1), QTime(7, 0));
        QList<qint64> ids;
        // Five jobs too many, an hour apart, so the order of the ids is also the order of the
        // start times. Indices 0 to 4 must go, and ids.at(5) becomes the oldest one kept.
        for (int i = 0; i < JobStore::keep + 5; ++i) {
            ids << store.startJob(t0.addSecs(3600 * i), HeaterLine::Corbelle);
            JobStep s;
            s.seq = 1;
            s.at = t0.addSecs(3600 * i);
            s.page = QStringLiteral("common_one");
            s.heading = QStringLiteral("Trabajo %1").arg(i);
            store.addStep(ids.last(), s);
        }
        const QList<JobSummary> jobs = store.jobs();
        QCOMPARE(jobs.size(), JobStore::keep);
        QCOMPARE(jobs.first().id, ids.last());
        QCOMPARE(jobs.last().id, ids.at(5));
        QCOMPARE(jobs.first().conclusion, QStringLiteral("Trabajo %1").arg(JobStore::keep + 4));
        // The job next to the edge: index 4 is the last one dropped. Seen from the other end,
        // newest(keep) is index 5 and one further finds nothing.
        QVERIFY(!store.job(ids.at(4)));
        QCOMPARE(store.newest(JobStore::keep)->id, ids.at(5));
        QVERIFY(!store.newest(JobStore::keep + 1));
    }

    // A documents folder too deep for the room beside the button is named by
    // its last part; the file's name stays whole.
    void aDeepFolderIsShortenedOnTheSavedLine()
    {
        // The documents folder is handed over at start, so the guide that init started has to make
        // way for one with the deep path.
        h.stop();
        const QString deep = dir.filePath(QStringLiteral("una/carpeta/muy/honda/de/documentos/del/taller/"
                                                         "de/servicio/tecnico/Documentos"));
        h.start(storePath(), deep);
        h.run(QString::fromLatin1(thermistorWalk) +
              QStringLiteral("home\ntap reportbtn\ntap job1\nexpect page reportView"));
        auto *page = qobject_cast<ReportPage *>(h.guide->host()->current());
        QVERIFY(page);
        // Nothing in this test creates the deep folders, so the file can exist afterwards only if
        // they were made on the way.
        const QString file = page->savePdf();
        QVERIFY(QFileInfo::exists(file));
        h.run(QStringLiteral("expect text saved \"Guardado en: …/Documentos/"
                             "informe_servicio_2025-09-10_08-00-00.pdf\""));
        QVERIFY(savedLineFits(page));
    }

    void listOpensAReportThatSavesAPdf()
    {
        h.run(QString::fromLatin1(thermistorWalk) + QStringLiteral("home"));
        // The second job starts a day later and so takes the first row, which pushes the
        // thermistor job down to job2.
        h.run(QStringLiteral("clock 2025-09-11 09:00\ntap btn1\ntap btn1\ntap SHbtn\nhome"));
        h.run(QStringLiteral("tap reportbtn\nexpect page reportList\nexpect title \"\"\nexpect visible "
                             "job1\nexpect visible job2\n"
                             "tap job2\nexpect page reportView\n"
                             "enter serial SV-250-0042\nenter notes Cliente avisado.\\nVuelvo el jueves.\n"
                             "expect text serial SV-250-0042\n"));
        // Newest first: the second row is the thermistor job.
        auto *page = qobject_cast<ReportPage *>(h.guide->host()->current());
        QVERIFY(page);
        const QString file = page->savePdf();
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(QFileInfo(file).absolutePath(), QDir(documents()).absolutePath());
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("informe_servicio_2025-09-10_08-00-00.pdf"));
        h.run(QStringLiteral("expect text saved Guardado en: ") + QDir::toNativeSeparators(file));
        QVERIFY(savedLineFits(page));
        QVERIFY(h.usage.keys.isEmpty() || !h.usage.keys.contains(QStringLiteral("reportView")));
        // The counted keys are remembered here. Going back to the list, opening the report again
        // and going home must add none.
        const QStringList counted = h.usage.keys;

        // Back to the list, and the entries were kept.
        h.run(QStringLiteral(
            "back\nexpect page reportList\ntap job2\nexpect text serial SV-250-0042\n"
            "expect text notes \"Cliente avisado.\\nVuelvo el jueves.\"\nhome\nexpect page splash_screen"));
        QCOMPARE(h.usage.keys, counted);

        const QString text = pdfText(file);
        const GuideState &state = h.guide->state();
        // These are the words a reader looks for: both readings with unit and verdict, the range,
        // the typed notes, the mark on the step taken after going back, and the number 10, since
        // the walk has ten steps.
        for (const QString &want :
             {QStringLiteral("INFORME DE SERVICIO"), QStringLiteral("SV-250-0042"),
              QStringLiteral("Solvanta"), titleOf(state, QStringLiteral("THERM11_two")),
              titleOf(state, QStringLiteral("THERM11_six")), QStringLiteral("110 °F"),
              QStringLiteral("72 °F"), QStringLiteral("Fuera del rango"), QStringLiteral("Dentro del rango"),
              QStringLiteral("60 a 105 °F"), QStringLiteral("Vuelvo el jueves."), QStringLiteral("Atrás:"),
              QStringLiteral("10. ")})
            QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral(" not in:\n") + text));
        const auto window = ThermistorTable::bounds(72);
        QVERIFY(text.contains(QStringLiteral("%1 a %2 Ω").arg(window->first).arg(window->second)));
        // The steps in their order.
        QVERIFY(text.indexOf(titleOf(state, QStringLiteral("THERM11_one"))) <
                text.indexOf(titleOf(state, QStringLiteral("THERM11_two"))));
        QCOMPARE(pdfPages(file), 1);
    }

    void listScrollsByDragWithoutOpeningAJob()
    {
        JobStore &store = *h.guide->reports();
        // Twelve jobs on twelve days, 1 to 12 September, give a list long enough to be dragged by
        // more than 400 units.
        for (int i = 0; i < 12; ++i)
            store.startJob(QDateTime(QDate(2025, 9, 1 + i), QTime(8, 0)), HeaterLine::Solvanta);
        h.run(QStringLiteral("tap reportbtn\nexpect page reportList"));
        QGraphicsObject *list = findNamed(h.guide->host()->current(), QStringLiteral("scrolled"));
        QVERIFY(list);
        const qreal before = list->y();
        // The drag starts on a row and ends far from it: a scroll, not a tap.
        h.run(QStringLiteral("drag 0 -400\nexpect page reportList"));
        // The stage maps window units to whole pixels.
        QVERIFY2(qAbs(list->y() - (before - 400)) < 2, qPrintable(QString::number(list->y())));
        // Far more than the list can move, so it has to stop at its end. Together with the check
        // further down, the end lies more than 400 and less than 12 * 120 = 1440 units from the
        // start.
        h.run(QStringLiteral("drag 0 -5000\nexpect page reportList"));
        const qreal bottom = list->y();
        QVERIFY(bottom > before - 12 * 120);
        h.run(QStringLiteral("drag 0 9000"));
        // Dragged too far the other way, the list stops at exactly the place it started from, with
        // no rounding left over.
        QCOMPARE(list->y(), before);
        QVERIFY(bottom < before - 400);
        h.run(QStringLiteral("tap job1\nexpect page reportView"));
    }

    void anyTextIsStoredAndPrinted_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<bool>("printable"); // every character has a glyph in the packaged fonts
        QTest::newRow("accents and signs")
            << QStringLiteral("ÑÜ-ß/ø·№42")
            << QStringLiteral("Válvula «nueva»; 3½ vueltas — 20 °C, Ω ≥ 10 kΩ") << true;
        QTest::newRow("greek and cyrillic")
            << QStringLiteral("ΣΕΙΡΑ-Ж77") << QStringLiteral("Λάθος αισθητήρα. Замена платы.") << true;
        // These are stored and laid out like the other texts, but the words are not looked for in
        // the PDF, because the packaged fonts lack some of their glyphs.
        QTest::newRow("other scripts and emoji")
            << QStringLiteral("序列号😀") << QStringLiteral("مرحبا 你好 👍🏽 e\u0301") << false;
        QTest::newRow("one endless word")
            << QString(1500, QLatin1Char('7')) << QString(5000, QLatin1Char('x')) << true;
        // The words come to 10 * 9 + 90 * 10 + 600 * 11 = 7590 characters. Twice that and two line
        // breaks make notes of 15182 characters, which must still fit on four pages.
        QString words;
        for (int i = 0; i < 700; ++i)
            words += QStringLiteral("palabra%1 ").arg(i);
        QTest::newRow("thousands of characters, many lines")
            << QStringLiteral("  AB 12  ") << (words + QStringLiteral("\n\n") + words) << true;
    }
    void anyTextIsStoredAndPrinted()
    {
        QFETCH(QString, serial);
        QFETCH(QString, notes);
        QFETCH(bool, printable);
        h.run(QString::fromLatin1(thermistorWalk) + QStringLiteral("home\ntap reportbtn\ntap job1"));
        auto *page = qobject_cast<ReportPage *>(h.guide->host()->current());
        QVERIFY(page && page->serialField() && page->notesField());
        // The geometry is noted before the typing, because a text field might otherwise grow with
        // its content and cover its neighbours.
        const QRect serialRect = page->serialField()->geometry();
        const QRect notesRect = page->notesField()->geometry();
        // Typed straight into the field and not through a script line, so line breaks, quotes and
        // outer spaces arrive as they are.
        page->serialField()->typeText(serial);
        page->notesField()->typeText(notes);
        // Typed text never moves or grows the fields.
        QCOMPARE(page->serialField()->geometry(), serialRect);
        QCOMPARE(page->notesField()->geometry(), notesRect);
        const QString file = page->savePdf();
        QVERIFY(!file.isEmpty());

        const std::optional<Job> job = newest();
        QVERIFY(job);
        // Stored to the letter: the spaces around "AB 12" and the blank line in the notes have to
        // survive, even where the PDF lays them out differently.
        QCOMPARE(job->serial, serial);
        QCOMPARE(job->notes, notes);

        // Laid out within the page's width, whatever was typed.
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QPdfWriter device(&sink);
        device.setResolution(ReportLook::printDpi);
        // 174 mm in dots of the device: at 100 dpi this would be 174 * 100 / 25.4, about 685.
        const qreal width = 174 * ReportLook::printDpi / 25.4;
        auto doc = reportDocument(*job, ReportLook::print(), width, &device);
        // idealWidth() is the width the text really takes up. A word of 5000 letters that was not
        // broken would push it far past the page; the 1 allows for rounding.
        QVERIFY2(doc->idealWidth() <= width + 1, qPrintable(QString::number(doc->idealWidth())));

        // Notes that run over a page break would have a footer and a letterhead in their middle,
        // so just the body is read. The signature captions are taken out for the same reason, in
        // their squeezed form.
        const QString text = squeezed(pdfText(file, true))
                                 .remove(QStringLiteral("Firmadeltécnico"))
                                 .remove(QStringLiteral("Firmadelcliente"));
        // With REPORT_KEEP set, each row's PDF is copied out for a look by eye. QFile::copy() does
        // not replace an existing file, so old copies have to be deleted first.
        if (qEnvironmentVariableIsSet("REPORT_KEEP"))
            QFile::copy(file, QStringLiteral("/tmp/report_%1.pdf")
                                  .arg(QTest::currentDataTag())
                                  .replace(QLatin1Char(' '), QLatin1Char('_')));
        if (printable) {
            QVERIFY2(text.contains(squeezed(serial)), qPrintable(text.left(400)));
            QVERIFY2(text.contains(squeezed(notes)), qPrintable(text.left(400)));
        }
        QVERIFY(text.contains(squeezed(titleOf(h.guide->state(), QStringLiteral("THERM11_six")))));
        QVERIFY(pdfPages(file) >= 1 && pdfPages(file) <= 4);
    }

    void entryLimitKeepsCharactersWhole()
    {
        // The limit counts UTF-16 units, and the emoji takes two: 4 + 2 = 6 is more than 5. It is
        // left out whole, where cutting at 5 would leave half a surrogate pair.
        TextEntry entry(nullptr, QRectF(0, 0, 100, 40), TextEntry::Lines::One, 5, QStringLiteral("e"));
        entry.typeText(QStringLiteral("abcd😀"));
        QCOMPARE(entry.text(), QStringLiteral("abcd"));
        // A field of one line turns a line break into a space, so a pasted text keeps its words
        // apart.
        entry.setText(QStringLiteral("a\nb"));
        QCOMPARE(entry.text(), QStringLiteral("a b"));
        // The line break counts too: "ab" and the break are 3, which leaves room for the 5
        // characters "cdefg".
        TextEntry notes(nullptr, QRectF(0, 0, 100, 40), TextEntry::Lines::Many, 8, QStringLiteral("n"));
        notes.typeText(QStringLiteral("ab\ncdefghij"));
        QCOMPARE(notes.text(), QStringLiteral("ab\ncdefg"));
    }

    // The list says when the jobs cannot be kept past this run, and only then.
    void listSaysWhenNothingCanBeKept()
    {
        h.run("tap reportbtn\nexpect absent memorynote\nhome");
        h.stop();
        // A plain file stands where the store's folder would have to be. No folder can be made
        // under it, whatever rights the user running the test has.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Has to come before start(), which gives the warning. QtTest also fails the test if the
        // announced message does not come.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("reports: .* cannot be written")));
        h.start(QDir(blocker.fileName()).filePath(QStringLiteral("reports.sqlite")), documents());
        // The note shows even while the list is still empty. A job made in this run is listed and
        // can be opened all the same; it just does not outlast the run.
        h.run("tap reportbtn\nexpect visible memorynote\nexpect visible empty\nhome\n"
              "tap btn1\ntap btn1\ntap SHbtn\nhome\ntap reportbtn\nexpect visible memorynote\n"
              "expect visible job1\ntap job1\nexpect page reportView");
    }

    // One bad write over the header of reports.sqlite, then three runs that
    // each make a job: the file is set aside, the jobs behind the header go
    // on, every later job is listed, and the command line writes the newest.
    void damagedStoreKeepsEveryLaterJob()
    {
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        const QString store = QDir(data).filePath(QStringLiteral("reports.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(STORE_FIXTURES "/reports.sqlite"), store));
        // QFile::copy() takes over the permissions of its source, so a fixture that is read-only
        // would leave a store nobody could write to.
        QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            QFile f(store);
            // ReadWrite leaves the rest of the file in place, where WriteOnly alone would cut it
            // to nothing. The 100 bytes written are the length of SQLite's file header.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray noise(100, Qt::Uninitialized);
            // A fixed seed gives the same damage in each run of the test.
            QRandomGenerator random(24);
            for (char &c : noise)
                c = char(random.bounded(256));
            f.write(noise);
        }
        QFile script(home.filePath(QStringLiteral("job.replay")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\nhome\n");
        script.close();
        // Runs the real program with its data, settings and display turned away from the user's
        // own, and returns its exit code. ARDEVO_CONFIG names a file that does not exist.
        auto run = [&](const QStringList &args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("xdg")));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("ARDEVO_CONFIG"), home.filePath(QStringLiteral("none.ini")));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(ARDEVO_PROGRAM), args);
            p.waitForFinished(60000);
            return p.exitCode();
        };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(run({QStringLiteral("--offscreen"), QStringLiteral("--data"), data,
                          QStringLiteral("--replay"), script.fileName()}),
                     0);
        // One file set aside after three runs: the first run dealt with the damage, and the two
        // after it found a store they could use.
        QCOMPARE(QDir(data).entryList({QStringLiteral("reports.sqlite.damaged-*")}).size(), 1);
        const QString out = home.filePath(QStringLiteral("informe.pdf"));
        QCOMPARE(
            run({QStringLiteral("--data"), data, QStringLiteral("--report-pdf"), QStringLiteral("1"), out}),
            0);
        QVERIFY(pdfText(out).contains(QStringLiteral("Falla AFS")));
        JobStore kept(store);
        // The four jobs of the fixture outlive the damaged header, and each of the three runs adds
        // one.
        QCOMPARE(kept.jobs().size(), 4 + 3);
        QCOMPARE(kept.keeping(), Keeping::OnDisk);
    }

    void commandLineWritesTheNthNewest()
    {
        QTemporaryDir home;
        // This is the place the program looks in by itself when XDG_DATA_HOME is the data folder
        // below and no --data is given, so it finds the jobs written here.
        const QString appData = home.filePath(QStringLiteral("data/Ardevo"));
        {
            JobStore store(QDir(appData).filePath(QStringLiteral("reports.sqlite")));
            // Each job starts a day after the one before, so the third is the newest and
            // "Conclusión 2" belongs to the second newest. The scope closes the store before the
            // program opens it.
            for (int i = 0; i < 3; ++i) {
                const qint64 id = store.startJob(QDateTime(QDate(2025, 9, 10 + i), QTime(8, 0)),
                                                 HeaterLine::Corbelle);
                JobStep s;
                s.seq = 1;
                s.at = QDateTime(QDate(2025, 9, 10 + i), QTime(8, 5));
                s.page = QStringLiteral("AFS1_eight");
                s.heading = QStringLiteral("Conclusión %1").arg(i + 1);
                store.addStep(id, s);
            }
        }
        auto run = [&](const QStringList &args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(ARDEVO_PROGRAM), args);
            p.waitForFinished(60000);
            return p.exitCode();
        };
        // Nothing here makes the folder "oficina", so the command has to create it for the PDF.
        const QString out = home.filePath(QStringLiteral("oficina/informe.pdf"));
        QCOMPARE(run({QStringLiteral("--report-pdf"), QStringLiteral("2"), out}), 0);
        QVERIFY(pdfText(out).contains(QStringLiteral("Conclusión 2")));
        // There are three jobs, so a fourth does not exist: exit code 1 and no file left behind. A
        // number that cannot be read is a different failure, code 2.
        QCOMPARE(run({QStringLiteral("--report-pdf"), QStringLiteral("4"),
                      home.filePath(QStringLiteral("no.pdf"))}),
                 1);
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("no.pdf"))));
        QCOMPARE(run({QStringLiteral("--report-pdf"), QStringLiteral("cero"), out}), 2);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the output of moc has to be included below.
// Without it the program does not link.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
