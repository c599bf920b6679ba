// A guide built on catalogues of the test's own: a section, a lesson or a
// list added by a catalogue line alone, and what the validation says when a
// catalogue and the pages disagree.
#include "app/driver.h"
#include "app/guide.h"
#include "core/catalogues.h"
#include "core/timesource.h"
#include "core/uploadchannel.h"
#include "core/usagestore.h"
#include "core/usecounter.h"
#include "render/stage.h"
#include "recordingusage.h"
#include "shell/guidestate.h"
#include "shell/shmain.h"
#include "shell/stepindex.h"
#include "shell/validation.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace ardevo;

namespace {

QJsonObject packagedJson(const QString &catalogue)
{
    QFile f(QStringLiteral(":/catalogues/%1.json").arg(catalogue));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// The packaged catalogue with `change` made to one of its arrays.
QByteArray changed(const QString &catalogue, const QString &array,
                   const std::function<void(QJsonArray &)> &change)
{
    QJsonObject o = packagedJson(catalogue);
    QJsonArray a = o.value(array).toArray();
    change(a);
    o.insert(array, a);
    return QJsonDocument(o).toJson();
}

QString document(const QString &file)
{
    QFile f(QStringLiteral(FIXTURES "/") + file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestCatalogueGuide : public QObject {
    Q_OBJECT

    std::unique_ptr<Guide> guide;
    std::unique_ptr<Driver> driver;

    void open(const Catalogues &catalogues, UsageSink *usage)
    {
        Guide::Options o;
        o.manualTicks = true;
        o.manualTime = true;
        o.usage = usage;
        o.catalogues = &catalogues;
        guide = std::make_unique<Guide>(o);
        guide->stage()->resize(int(Stage::width), int(Stage::height));
        guide->stage()->show();
        driver = std::make_unique<Driver>(*guide);
    }
    void run(const QString &script)
    {
        const Driver::Result r = driver->run(script);
        QVERIFY2(r.ok, qPrintable(QStringLiteral("line %1: %2 -> %3").arg(r.line).arg(r.action, r.message)));
    }

private slots:
    void cleanup()
    {
        driver.reset();
        guide.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A fifteenth section: its catalogue line and its family's document, and
    // nothing else. The family's first page is shown, counted under the new
    // section, and the count leaves in the outbox as the report's fifteenth
    // element.
    void newSectionCountedIntoTheOutbox()
    {
        QString why;
        const auto sections =
            SectionCatalogue::fromJson(changed("sections", "sections",
                                               [](QJsonArray &a) {
                                                   a.append(QJsonObject{{"code", "NEW15"},
                                                                        {"key", "NEW15"},
                                                                        {"kind", "procedure"},
                                                                        {"title", "Familia nueva"},
                                                                        {"colour", "#336699"}});
                                               }),
                                       &why);
        QVERIFY2(sections, qPrintable(why));
        Catalogues catalogues = Catalogues::packaged();
        catalogues.sections = *sections;

        QTemporaryDir data;
        ManualTime time(QDateTime(QDate(2025, 9, 10), QTime(8, 0)));
        SeededRandom random(3);
        UseCounter counter(catalogues.sections, std::make_unique<UsageStore>(data.filePath("usage.sqlite")),
                           nullptr, time, random);
        open(catalogues, &counter);
        guide->state().addDocument(document("newsection.page"), QStringLiteral("newsection.page"));
        const QStringList problems = validateDocuments(guide->state(), {QStringLiteral("newsection.page")});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

        run("open NEW15_one\nexpect page NEW15_one\nexpect title Familia\\nnueva\ntap yesbtn\nexpect page "
            "NEW15_two");
        QCOMPARE(counter.sections().size(), 15);
        QCOMPARE(counter.sections().last(), (UseCounter::Section{1, QStringLiteral("NEW15")}));
        // The step index lists it with the others, by its number: after
        // BLOW14, before IGNIT16.
        QCOMPARE(guide->stepIndex()->families().size(), 15);
        QCOMPARE(guide->stepIndex()->families().at(13).family, QStringLiteral("NEW15"));
        QCOMPARE(guide->stepIndex()->families().at(14).family, QStringLiteral("IGNIT16"));
        run("home\ntap btn1\nopen NEW15_two\ngoto\ntap NEW15\ntap one\nexpect page NEW15_one");
        QCOMPARE(counter.sections().last().score, 2);

        // The period ends: the counts go to the outbox, fifteen of them.
        time.set(QDateTime(QDate(2025, 9, 19), QTime(9, 0)));
        counter.readCurrentData();
        const QList<UsageStore::QueuedReport> queued = counter.store().queued();
        QCOMPARE(queued.size(), 1);
        const QJsonArray report = QJsonDocument::fromJson(queued.first().scoreData.toUtf8()).array();
        QCOMPARE(report.size(), 15);
        QCOMPARE(report.at(14).toObject().value("name").toString(), QStringLiteral("NEW15"));
        QCOMPARE(report.at(14).toObject().value("score").toInt(), 2);
        for (int i = 0; i < 14; ++i)
            QCOMPARE(report.at(i).toObject().value("score").toInt(), 0);
    }

    // Without its catalogue line the same document is refused: the key
    // names no section.
    void newSectionNeedsItsCatalogueLine()
    {
        RecordingUsage usage;
        open(Catalogues::packaged(), &usage);
        guide->state().addDocument(document("newsection.page"), QStringLiteral("newsection.page"));
        const QStringList problems = validateDocuments(guide->state(), {QStringLiteral("newsection.page")});
        QVERIFY2(problems.filter("NEW15_one is counted under NEW15, which is not one of the usage sections")
                         .size() == 1,
                 qPrintable(problems.join('\n')));
    }

    // A lesson added by its catalogue line: its page exists, its index button
    // opens it, and it is counted under its section.
    void lessonFromItsCatalogueLine()
    {
        QString why;
        const auto lessons = LessonCatalogue::fromJson(
            changed("lessons", "lessons",
                    [](QJsonArray &a) {
                        QJsonObject o = a.first().toObject();
                        o.insert("page", "video_again");
                        o.insert("opener", QJsonObject{{"page", "HowtoIndex"}, {"button", "contbtn"}});
                        a.removeAt(1); // the continuity lesson gives its button up
                        a.append(o);
                    }),
            &why);
        QVERIFY2(lessons, qPrintable(why));
        Catalogues catalogues = Catalogues::packaged();
        catalogues.lessons = *lessons;
        RecordingUsage usage;
        open(catalogues, &usage);
        run("open HowtoIndex\ntap contbtn\nexpect page video_again\nexpect hidden homebutton");
        QCOMPARE(usage.keys, QStringList{QStringLiteral("volta")});
        QVERIFY(!guide->state().registry.has(QStringLiteral("video_continuity")));
        // The continuity section is now counted by nobody.
        QVERIFY2(validateCatalogues(guide->state()).filter("section 12 (conti): no page is counted").size() ==
                     1,
                 qPrintable(validateCatalogues(guide->state()).join('\n')));
    }

    // What only a made page shows: the validation makes the catalogues' pages.
    void validationMakesTheCataloguesPages_data()
    {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("problem");
        QTest::newRow("lesson button not on the index")
            << "lessons"
            << "catalogues/lessons.json:4: HowtoIndex has no named child nosuchbtn";
        QTest::newRow("parts list on a drawing no view draws")
            << "parts"
            << "JSON/waterparts200Esp.json names drawing GasParts, which no view draws";
        QTest::newRow("sheet with art of no sheet")
            << "sheets"
            << "catalogues/sheets.json:4: gaslinetable has no named child nosuchChart";
    }
    void validationMakesTheCataloguesPages()
    {
        QFETCH(QString, catalogue);
        QFETCH(QString, problem);
        Catalogues catalogues = Catalogues::packaged();
        QString why;
        if (catalogue == "lessons") {
            catalogues.lessons = *LessonCatalogue::fromJson(
                changed("lessons", "lessons",
                        [](QJsonArray &a) {
                            QJsonObject o = a.first().toObject();
                            o.insert("opener", QJsonObject{{"page", "HowtoIndex"}, {"button", "nosuchbtn"}});
                            a.replace(0, o);
                        }),
                &why);
        } else if (catalogue == "parts") {
            catalogues.parts = *PartsCatalogue::fromJson(changed("parts", "lists",
                                                                 [](QJsonArray &a) {
                                                                     QJsonObject o = a.first().toObject();
                                                                     o.insert("drawing", "GasParts");
                                                                     a.replace(0, o);
                                                                 }),
                                                         &why);
        } else {
            catalogues.sheets = *SheetCatalogue::fromJson(changed("sheets", "sheets",
                                                                  [](QJsonArray &a) {
                                                                      QJsonObject o = a.first().toObject();
                                                                      o.insert("sheet", "nosuchChart");
                                                                      a.replace(0, o);
                                                                  }),
                                                          &why);
        }
        QVERIFY2(why.isEmpty(), qPrintable(why));
        RecordingUsage usage;
        open(catalogues, &usage);
        const QStringList problems = validateCatalogues(guide->state());
        QVERIFY2(problems.filter(problem).size() == 1, qPrintable(problems.join('\n')));
    }
};

QTEST_MAIN(TestCatalogueGuide)
#include "tst_catalogueguide.moc"
