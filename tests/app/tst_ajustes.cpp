// Ajustes as a technician meets it: the choices change how every page is
// drawn and touched, survive a restart, and never reach the usage report;
// with gloves a tap lands on the control whose touch area it falls in, a
// drift of a few millimetres still taps, and no two touch areas overlap.
#include "app/driver.h"
#include "app/guide.h"
#include "core/usagestore.h"
#include "render/control.h"
#include "render/display.h"
#include "render/scheme.h"
#include "render/stage.h"
#include "shell/navigator.h"
#include "shell/page.h"
#include "shell/shmain.h"
#include "shell/steppage.h"
#include "render/dragscroll.h"
#include "recordingusage.h"

#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace ardevo;

Q_DECLARE_METATYPE(ardevo::Scheme)

class TestAjustes : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Guide> m_guide;
    std::unique_ptr<Driver> m_driver;
    RecordingUsage m_usage;

    QString choicesFile() const { return TechnicianChoices::fileIn(m_dir->path()); }

    void start(bool keepUsage = false)
    {
        Guide::Options o;
        o.manualTicks = true;
        o.manualTime = true;
        o.choicesFile = choicesFile();
        if (keepUsage)
            o.dataFolder = m_dir->path();
        else
            o.usage = &m_usage;
        m_guide = std::make_unique<Guide>(o);
        m_guide->stage()->resize(int(Stage::width), int(Stage::height));
        m_guide->stage()->show();
        QCoreApplication::processEvents();
        m_guide->afterFirstFrame();
        m_driver = std::make_unique<Driver>(*m_guide);
    }

    void stop()
    {
        m_driver.reset();
        m_guide.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void run(const QString &script)
    {
        const Driver::Result r = m_driver->run(script);
        QVERIFY2(r.ok, qPrintable(QStringLiteral("line %1: %2 -> %3").arg(r.line).arg(r.action, r.message)));
    }

    Button *button(const QString &name) const
    {
        return findNamed<Button>(m_guide->host()->current(), name);
    }

    // A press and a release on the stage's view, in window units, as a finger makes them.
    void tapAt(QPointF press, QPointF release)
    {
        QWidget *vp = m_guide->stage()->viewport();
        const QPoint a = m_guide->stage()->mapFromScene(press), b = m_guide->stage()->mapFromScene(release);
        QTest::mousePress(vp, Qt::LeftButton, {}, a);
        QTest::mouseMove(vp, b);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        Scheme::setCurrent(Scheme{});
        m_dir = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        stop();
        Scheme::setCurrent(Scheme{});
    }

    void eachChoiceRedrawsAndMarksItself_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::addColumn<Scheme>("scheme");
        QTest::newRow("sun") << "sunonbtn"
                             << "✓ Sol" << Scheme{Scheme::Colours::Sun, Scheme::TextSize::Normal, false};
        QTest::newRow("large") << "textlargebtn"
                               << "✓ Grande" << Scheme{Scheme::Colours::Normal, Scheme::TextSize::Large, false};
        QTest::newRow("gloves") << "glovesonbtn"
                                << "✓ Con guantes" << Scheme{Scheme::Colours::Normal, Scheme::TextSize::Normal, true};
    }

    void eachChoiceRedrawsAndMarksItself()
    {
        QFETCH(QString, control);
        QFETCH(QString, label);
        QFETCH(Scheme, scheme);
        start();
        run(QStringLiteral("tap ajustesbtn\nexpect page Ajustes\ntap ") + control + "\nexpect page Ajustes");
        QCOMPARE(Scheme::current(), scheme);
        Button *chosen = button(control);
        QVERIFY(chosen);
        QCOMPARE(chosen->label(), label);
        QVERIFY(chosen->accessibleName().endsWith(QLatin1String(", elegido")));
        // The page on screen and the home screen behind it are drawn the new way.
        const QImage shot = m_guide->stage()->grabStage();
        const QColor ground = shot.pixelColor(320, 90 + 4);
        if (scheme.sun())
            QCOMPARE(ground, QColor(Qt::white));
        else
            QVERIFY(ground != QColor(Qt::white));
        run(QStringLiteral("home\nexpect page splash_screen"));
        // The other of the pair is chosen again from a fresh Ajustes page.
        run(QStringLiteral("tap ajustesbtn"));
        QCOMPARE(button(control)->label(), label);
    }

    void choicesSurviveARestart()
    {
        start();
        run(QStringLiteral("tap ajustesbtn\ntap sunonbtn\ntap textlargebtn\ntap glovesonbtn\nhome"));
        const Scheme chosen{Scheme::Colours::Sun, Scheme::TextSize::Large, true};
        QCOMPARE(Scheme::current(), chosen);
        stop();
        // A new process starts from nothing but the file.
        Scheme::setCurrent(Scheme{});
        QVERIFY(QFile::exists(choicesFile()));
        start();
        QCOMPARE(Scheme::current(), chosen);
        run(QStringLiteral("tap ajustesbtn"));
        QCOMPARE(button(QStringLiteral("sunonbtn"))->label(), QStringLiteral("✓ Sol"));
        QCOMPARE(button(QStringLiteral("textlargebtn"))->label(), QStringLiteral("✓ Grande"));
        QCOMPARE(button(QStringLiteral("glovesonbtn"))->label(), QStringLiteral("✓ Con guantes"));
        // And back: the normal choices are kept as well.
        run(QStringLiteral("tap sunoffbtn\ntap textnormalbtn\ntap glovesoffbtn"));
        stop();
        Scheme::setCurrent(chosen);
        start();
        QCOMPARE(Scheme::current(), Scheme{});
    }

    void aBadFileStartsAsTheGuideComes()
    {
        QFile f(choicesFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ajustes]\nmodoSol=quizas\ntexto=enorme\nguantes=\n");
        f.close();
        start();
        QCOMPARE(Scheme::current(), Scheme{});
    }

    void choicesNeverReachTheUsageReport()
    {
        start(true);
        run(QStringLiteral("clock 2025-09-10 09:00\nopen AFS1_one\nhome\ntap ajustesbtn\ntap sunonbtn\n"
                           "tap textlargebtn\ntap glovesonbtn\nhome\nclock 2025-09-19 09:00\nactivate"));
        stop();
        // No receiver is set: the report waits in the outbox, as it would be sent.
        UsageStore store(m_dir->filePath(QStringLiteral("usage.sqlite")));
        const QList<UsageStore::QueuedReport> queued = store.queued();
        QCOMPARE(queued.size(), 1);
        QVERIFY2(queued.first().scoreData.contains(QLatin1String("AFS1")), qPrintable(queued.first().scoreData));
        QStringList everything{queued.first().ucode, queued.first().periodStart, queued.first().scoreData};
        for (const char *record : {"UCSO_A", "UCSO_B", "UCSO_C"})
            for (const QString &key : store.keys(QString::fromLatin1(record)))
                everything << key << store.value(QString::fromLatin1(record), key).value_or(QString());
        const QString all = everything.join(QLatin1Char('\n')).toLower();
        for (const char *word : {"ajust", "sol", "sun", "texto", "large", "grande", "guante", "glove"})
            QVERIFY2(!all.contains(QLatin1String(word)), word);
        // The choices are in their own file, beside it, and the usage file names none of them.
        QFile usage(m_dir->filePath(QStringLiteral("usage.sqlite")));
        QVERIFY(usage.open(QIODevice::ReadOnly));
        const QByteArray bytes = usage.readAll();
        QVERIFY(!bytes.contains("modoSol") && !bytes.contains("guantes"));
        QSettings kept(choicesFile(), QSettings::IniFormat);
        QCOMPARE(kept.value(QStringLiteral("ajustes/modoSol")).toBool(), true);
    }

    // A gloved finger rolls as it lifts; one that slides away has changed its mind.
    void glovedTapsDrift_data()
    {
        QTest::addColumn<bool>("gloves");
        QTest::addColumn<QPointF>("pressOffset"); // from the control's edge, millimetres
        QTest::addColumn<QPointF>("drift");       // millimetres
        QTest::addColumn<bool>("taps");
        QTest::newRow("bare, on it, still") << false << QPointF(0, 3) << QPointF(0, 0) << true;
        QTest::newRow("bare, on it, drifts off") << false << QPointF(0, 3) << QPointF(0, -5) << false;
        QTest::newRow("bare, beside it") << false << QPointF(0, -1) << QPointF(0, 0) << false;
        QTest::newRow("gloves, on it, drifts 5 mm off") << true << QPointF(0, 3) << QPointF(0, -5) << true;
        QTest::newRow("gloves, beside it in its touch area") << true << QPointF(0, -1) << QPointF(0, 0) << true;
        QTest::newRow("gloves, drifts 8 mm away") << true << QPointF(0, 3) << QPointF(0, -8) << false;
    }

    void glovedTapsDrift()
    {
        QFETCH(bool, gloves);
        QFETCH(QPointF, pressOffset);
        QFETCH(QPointF, drift);
        QFETCH(bool, taps);
        start();
        Scheme::setCurrent(Scheme{Scheme::Colours::Normal, Scheme::TextSize::Normal, gloves});
        // A phone 68 mm wide: 640 units across it.
        const qreal mm = 640.0 / 68;
        m_guide->stage()->setUnitsPerMillimetre(mm);
        run(QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\nexpect page AFS1_one"));
        Button *open = button(QStringLiteral("openbtn"));
        QVERIFY(open);
        const QRectF body = open->mapRectToScene(open->bodyRect());
        // Above the row of answers lies text, not a control.
        const QPointF press(body.center().x(), body.top() + pressOffset.y() * mm);
        tapAt(press, press + drift * mm);
        QCOMPARE(m_guide->host()->current()->name() == QLatin1String("AFS1_five"), taps);
    }

    // On a page of large words that scrolls, a gloved tap that rolls is
    // still a tap; a finger that moves further scrolls the page instead.
    void glovedTapsOnAPageThatScrolls_data()
    {
        QTest::addColumn<qreal>("drift"); // millimetres, downwards
        QTest::addColumn<bool>("taps");
        QTest::newRow("rolls 5 mm") << 5.0 << true;
        QTest::newRow("moves 10 mm") << 10.0 << false;
    }

    void glovedTapsOnAPageThatScrolls()
    {
        QFETCH(qreal, drift);
        QFETCH(bool, taps);
        start();
        Scheme::setCurrent(Scheme{Scheme::Colours::Normal, Scheme::TextSize::Large, true});
        const qreal mm = 640.0 / 68;
        m_guide->stage()->setUnitsPerMillimetre(mm);
        run(QStringLiteral("open AFS1_twelve"));
        auto *page = dynamic_cast<StepPage *>(m_guide->host()->current());
        QVERIFY(page && page->scroller());
        Button *yes = button(QStringLiteral("yesbtn"));
        QVERIFY(yes);
        page->scroller()->ensureVisible(yes->mapRectToScene(yes->bodyRect()));
        const QPointF at = yes->mapToScene(yes->bodyRect().center());
        tapAt(at, at + QPointF(0, drift * mm));
        QCOMPARE(m_guide->host()->current()->name() != QLatin1String("AFS1_twelve"), taps);
    }

    // On every kind of screen with close controls, the step index's included.
    void glovedTouchAreasNeverOverlap_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<bool>("reaches");
        QTest::newRow("home") << QString() << true;
        QTest::newRow("answers side by side") << "tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn" << true;
        QTest::newRow("step index")
            << "tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\ngoto\ntap SFS9" << false;
        QTest::newRow("Ajustes") << "tap ajustesbtn" << true;
        QTest::newRow("parts index") << "open PartsIndex\ntap t1" << true;
    }

    void glovedTouchAreasNeverOverlap()
    {
        QFETCH(QString, walk);
        QFETCH(bool, reaches);
        start();
        Scheme::setCurrent(Scheme{Scheme::Colours::Normal, Scheme::TextSize::Normal, true});
        const qreal mm = 640.0 / 68;
        m_guide->stage()->setUnitsPerMillimetre(mm);
        if (!walk.isEmpty())
            run(walk);
        const QList<Stage::TouchArea> areas = m_guide->stage()->touchAreas();
        QVERIFY(areas.size() > 2);
        for (int i = 0; i < areas.size(); ++i) {
            const QRectF own = areas[i].control->mapRectToScene(areas[i].control->focusRect());
            QVERIFY(areas[i].rect.contains(own));
            // The page's own controls reach the 12 mm a gloved finger needs; the
            // nav bar is 7 mm high at the window's edge, and the step index's
            // rows lie 5 mm apart, so theirs are as large as their neighbours allow.
            static const QStringList chrome{"homebutton", "backbutton", "searchbutton", "button"};
            if (reaches && !chrome.contains(areas[i].control->objectName()))
                QVERIFY2(areas[i].rect.width() >= 12 * mm - 0.5 && areas[i].rect.height() >= 12 * mm - 0.5,
                         qPrintable(areas[i].control->objectName()));
            for (int j = i + 1; j < areas.size(); ++j) {
                const QRectF common = areas[i].rect.intersected(areas[j].rect);
                QVERIFY2(common.width() < 0.01 || common.height() < 0.01,
                         qPrintable(areas[i].control->objectName() + " and " + areas[j].control->objectName()));
            }
        }
    }
};

QTEST_MAIN(TestAjustes)
#include "tst_ajustes.moc"
