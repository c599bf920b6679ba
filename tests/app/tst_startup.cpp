// What start-up leaves for after the first frame: the art cache starts
// keeping images and the usage store opens on the turn after it, the counts
// made before then reach the store all the same, and neither the network
// (nor its TLS backend) nor the media framework is loaded before a report is
// due or a video plays.
#include "app/guide.h"
#include "core/usagestore.h"
#include "core/usecounter.h"
#include "shell/guidestate.h"
#include "render/stage.h"
#include "shell/navigator.h"
#include "shell/shmain.h"
#include "waitfor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace ardevo;

namespace {

// Notes the first paint of the watched widget, and what held as it began.
struct PaintSeen : QObject {
    std::function<bool()> probe;
    bool painted = false;
    bool heldAtPaint = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !painted) {
            painted = true;
            heldAtPaint = probe();
        }
        return false;
    }
};

bool loaded(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString storePath() const { return m_dir->filePath(QStringLiteral("usage.sqlite")); }

    std::unique_ptr<Guide> makeGuide() const
    {
        Guide::Options o;
        o.manualTicks = true;
        o.manualTime = true;
        o.dataFolder = m_dir->path();
        o.configPath = m_dir->filePath(QStringLiteral("none.ini"));
        return std::make_unique<Guide>(o);
    }

    // The stored count of a section, -1 when the store holds none.
    int storedCount(const QString &section) const
    {
        if (!QFile::exists(storePath()))
            return -1;
        const UsageStore store(storePath());
        const auto json = store.value(UseCounter::recordA, QStringLiteral("storedDataArray"));
        if (!json)
            return -1;
        for (const QJsonValue &v : QJsonDocument::fromJson(json->toUtf8()).array())
            if (v.toObject().value(QLatin1String("name")).toString() == section)
                return v.toObject().value(QLatin1String("score")).toInt();
        return -1;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    // First, while nothing in this process has asked for TLS yet.
    void firstFrameWaitsForNoStoreTlsOrImages();
    void countsBeforeTheStoreOpensReachIt();
    void aRunEndedBeforeTheOpeningKeepsItsCounts();
};

void TestStartup::firstFrameWaitsForNoStoreTlsOrImages()
{
    const auto guide = makeGuide();
    PaintSeen seen;
    seen.probe = [&] {
        return !QFile::exists(storePath()) && !loaded("libqopensslbackend") && !guide->state().art.isEnabled() &&
               !loaded("libQt6Network") && !loaded("libQt6Multimedia");
    };
    guide->stage()->resize(int(Stage::width), int(Stage::height));
    guide->stage()->viewport()->installEventFilter(&seen);
    guide->stage()->show();
    QVERIFY(waitFor([&] { return seen.painted; }));
    QVERIFY(seen.heldAtPaint);
    // On the turn after the frame the store opens; still no TLS, no report being due.
    QVERIFY(waitFor([&] { return QFile::exists(storePath()); }));
    QVERIFY(!loaded("libqopensslbackend"));
    // The network and the media framework come with their modules, when a
    // report is due or a video plays.
    QVERIFY(!loaded("libQt6Network"));
    QVERIFY(!loaded("libQt6Multimedia"));
    QVERIFY(guide->state().art.isEnabled());
}

void TestStartup::countsBeforeTheStoreOpensReachIt()
{
    const auto guide = makeGuide();
    // Counted twice before the store is open: forward, then again after going back.
    QVERIFY(guide->navigator()->dothis(QStringLiteral("AFS1_one"), Cause::of(Cause::Kind::Named)));
    guide->navigator()->gobackto();
    QVERIFY(guide->navigator()->dothis(QStringLiteral("AFS1_one"), Cause::of(Cause::Kind::Named)));
    QVERIFY(!QFile::exists(storePath()));

    guide->stage()->resize(int(Stage::width), int(Stage::height));
    guide->stage()->show();
    QVERIFY(waitFor([&] { return storedCount(QStringLiteral("AFS1")) >= 0; }));
    QCOMPARE(storedCount(QStringLiteral("AFS1")), 2);
    // Once open, a count goes straight in.
    guide->navigator()->gobackto();
    QVERIFY(guide->navigator()->dothis(QStringLiteral("AFS1_one"), Cause::of(Cause::Kind::Named)));
    QCOMPARE(storedCount(QStringLiteral("AFS1")), 3);
}

void TestStartup::aRunEndedBeforeTheOpeningKeepsItsCounts()
{
    auto guide = makeGuide();
    QVERIFY(guide->navigator()->dothis(QStringLiteral("AFS4_one"), Cause::of(Cause::Kind::Named)));
    guide.reset();
    QCOMPARE(storedCount(QStringLiteral("AFS4")), 1);

    // A run that counted nothing before it ended makes no store at all.
    QVERIFY(QFile::remove(storePath()));
    makeGuide().reset();
    QVERIFY(!QFile::exists(storePath()));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
