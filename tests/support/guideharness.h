#pragma once
// The whole guide on a manual clock and manual time, shown at its own size,
// with the scripted driver: what every page-level test starts from.
#include "app/driver.h"
#include "app/guide.h"
#include "render/stage.h"
#include "recordingusage.h"

#include <QtTest>
#include <memory>

class GuideHarness {
public:
    RecordingUsage usage;
    std::unique_ptr<ardevo::Guide> guide;
    std::unique_ptr<ardevo::Driver> driver;

    // With a report store (and a documents folder) the guide keeps service reports.
    void start(const QString &reportStore = {}, const QString &documents = {})
    {
        usage = RecordingUsage();
        ardevo::Guide::Options o;
        o.manualTicks = true;
        o.manualTime = true;
        o.usage = &usage;
        o.reportStore = reportStore;
        o.documentsFolder = documents;
        guide = std::make_unique<ardevo::Guide>(o);
        guide->stage()->resize(int(ardevo::Stage::width), int(ardevo::Stage::height));
        guide->stage()->show();
        driver = std::make_unique<ardevo::Driver>(*guide);
    }

    void stop()
    {
        driver.reset();
        guide.reset();
        // Pages leave the history with deleteLater; let that happen between tests.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs a scenario; a failed line fails the calling test with the line and what was found.
    void run(const QString &script)
    {
        const ardevo::Driver::Result r = driver->run(script);
        QVERIFY2(r.ok, qPrintable(QStringLiteral("line %1: %2 -> %3").arg(r.line).arg(r.action, r.message)));
    }
};
