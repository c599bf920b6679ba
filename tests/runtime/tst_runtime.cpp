// What the guide runs on without drawing: modules loaded on first use, the
// lifecycle of its window, the memory of large images.
#include "runtime/lifecycle.h"
#include "runtime/modules.h"

#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using namespace ardevo;

class TestRuntime : public QObject {
    Q_OBJECT

private slots:
    // A module that is missing, or lacks its entry point, gives nothing and
    // says why; the guide goes on without what it would have done.
    void modulesThatCannotLoadGiveNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << "ardevo_nosuchmodule" << "ardevo_entry" << "not in";
        QTest::newRow("no such entry") << "ardevo_upload" << "ardevo_nosuchentry" << "libardevo_upload.so:";
    }
    void modulesThatCannotLoadGiveNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QFETCH(QString, said);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(said)));
        QCOMPARE(modules::entry(name.toLatin1().constData(), symbol.toLatin1().constData()), nullptr);
        // The module that is there, with its entry point, loads.
        QVERIFY(modules::entry("ardevo_upload", "ardevo_upload_channel"));
    }

    void losingFocusIsNotBackground()
    {
        QWidget window;
        Lifecycle life(&window);
        QSignalSpy background(&life, &Lifecycle::background);
        QSignalSpy activated(&life, &Lifecycle::activated);
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&window, &deactivate);
        QCOMPARE(background.count(), 0);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&window, &activate);
        QCOMPARE(activated.count(), 1);
    }

    // Images of a few megabytes come and go as the cache turns over: one made
    // after another was dropped reuses its memory (no page faults, no zeroing
    // by the kernel) instead of being mapped afresh, until the guide rests and
    // hands the memory back. Measured in a fresh
    // process: this one's thresholds have already been moved by what ran before.
    void droppedImageMemoryIsReused()
    {
#if defined(__GLIBC__)
        auto faultsOf = [](const QString &mode) {
            QProcess probe;
            probe.start(QStringLiteral(ARDEVO_MEMORY_PROBE), {mode});
            if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
                return -1L;
            return probe.readAllStandardOutput().trimmed().toLong();
        };
        const long kept = faultsOf(QStringLiteral("keep"));
        const long mapped = faultsOf(QStringLiteral("default"));
        const long returned = faultsOf(QStringLiteral("rest"));
        QVERIFY(kept >= 0 && mapped >= 0 && returned >= 0);
        // Mapped afresh, each block faults once per 4 KiB page (over 13,000 in
        // all); reused, only each one's growth is new (about 800).
        QVERIFY2(mapped > 8000, qPrintable(QString::number(mapped))); // the probe sees the difference
        QVERIFY2(kept < 2000, qPrintable(QString::number(kept)));
        // Once the guide rests, what it kept goes back to the system: the
        // next block is mapped afresh.
        QVERIFY2(returned > 8000, qPrintable(QString::number(returned)));
#else
        QSKIP("the C library keeps large blocks its own way");
#endif
    }
};

QTEST_MAIN(TestRuntime)
#include "tst_runtime.moc"
