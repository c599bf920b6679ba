// The zoom-and-pan viewer as a technician feels it, drawn in software:
// the cost of opening a sheet (the tap on its menu button to the first
// painted frame) and of one drag frame (a pointer move to the painted frame)
// on the largest sheet at the largest zoom, in a phone-sized window.
#include "app/driver.h"
#include "app/guide.h"
#include "benchsupport.h"
#include "core/usagesink.h"
#include "render/frameclock.h"
#include "runtime/memory.h"
#include "render/stage.h"
#include "reference/sheetitem.h"
#include "reference/viewer.h"
#include "shell/shmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace ardevo;
using ardevo::bench::BenchGuide;
using ardevo::bench::percentile;

namespace {

void require(const QString &problem, const char *what)
{
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(problem));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    ardevo::keepImageMemory(); // as the guide does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A large phone by default; another window as WIDTHxHEIGHT.
    QSize window(1080, 1850);
    if (argc > 1) {
        const QStringList wh = QString::fromLocal8Bit(argv[1]).split(QLatin1Char('x'));
        if (wh.size() == 2)
            window = QSize(wh[0].toInt(), wh[1].toInt());
    }

    BenchGuide bench(window);
    Guide &guide = *bench.guide;
    Stage *stage = guide.stage();
    Driver driver(guide);
    require(driver.run(QStringLiteral("tap diagrambtn\ntap btn1\nexpect page chartIndex")).message,
            "chart menu");
    stage->viewport()->repaint();

    // Opening: the tap, the page made from its art, the first frame painted.
    const QString sheet = QStringLiteral("thermistortable");
    std::vector<double> opening;
    QElapsedTimer t;
    for (int i = 0; i < 30; ++i) {
        t.start();
        require(driver.step(QStringLiteral("tap thermistorbtn")), "open");
        stage->viewport()->repaint();
        opening.push_back(t.nsecsElapsed() / 1e6);
        require(driver.step(QStringLiteral("tap xout")), "close");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        stage->viewport()->repaint();
    }

    require(driver.run(QStringLiteral("tap thermistorbtn\npinch 3")).message, "zoom");
    guide.clock()->advance(Viewer::zoomSettleFrames);
    t.start();
    stage->viewport()->repaint(); // the sharp picture at 2.5 is drawn here, once
    const double sharpen = t.nsecsElapsed() / 1e6;
    auto *viewer = dynamic_cast<Viewer *>(guide.host()->current());
    if (!viewer || viewer->sheet()->scale() != Viewer::maxScale) {
        std::fprintf(stderr, "the sheet is not at its largest zoom\n");
        return 1;
    }

    // One drag: the finger goes round in a circle over the screen.
    auto send = [&](QEvent::Type type, QPointF at) {
        const QPointF local = stage->toWidget(at);
        QMouseEvent e(type, local, stage->viewport()->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(stage->viewport(), &e);
    };
    const QPointF centre(320, 548);
    send(QEvent::MouseButtonPress, centre);
    const int frames = 600;
    std::vector<double> drag;
    drag.reserve(frames);
    for (int i = 1; i <= frames; ++i) {
        const double a = i * 0.05;
        const QPointF at = centre + QPointF(std::cos(a) * 250 - 250, std::sin(a) * 400);
        t.start();
        send(QEvent::MouseMove, at);
        QCoreApplication::sendPostedEvents();
        stage->viewport()->repaint();
        drag.push_back(t.nsecsElapsed() / 1e6);
    }
    send(QEvent::MouseButtonRelease, centre);

    QTextStream out(stdout);
    out << "window " << window.width() << "x" << window.height() << ", " << sheet << " ("
        << viewer->sheet()->boundingRect().width() << " x " << viewer->sheet()->boundingRect().height()
        << " units), software raster\n";
    out << "opening a sheet, tap to first painted frame, " << opening.size() << " times: median "
        << QString::number(percentile(opening, 0.5), 'f', 1) << " ms, p95 "
        << QString::number(percentile(opening, 0.95), 'f', 1) << " ms\n";
    out << "sharp picture at scale 2.5, once the zoom rests: " << QString::number(sharpen, 'f', 1) << " ms\n";
    out << "drag frame at scale 2.5, pointer move to painted frame, " << frames << " frames: median "
        << QString::number(percentile(drag, 0.5), 'f', 2) << " ms, p95 "
        << QString::number(percentile(drag, 0.95), 'f', 2) << " ms (target < 8)\n";
    return 0;
}
