// The floor for start-up: a bare QGraphicsView program built with the same
// compiler, flags and Qt, from process launch to its first painted frame.
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <chrono>
#include <cstdio>

namespace {
class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QGraphicsScene scene(0, 0, 640, 1096);
    scene.addRect(0, 90, 640, 941, QPen(Qt::NoPen), QColor(0xf2, 0xd0, 0x6b));
    scene.addSimpleText(QStringLiteral("Diagnóstico de fallas"))->setPos(40, 200);
    QGraphicsView view(&scene);
    view.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    view.resize(640, 1096);
    FirstPaint watch;
    view.viewport()->installEventFilter(&watch);
    view.show();
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents);
    const qint64 launched = qEnvironmentVariable("ARDEVO_BENCH_LAUNCHED_NS").toLongLong();
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    if (launched <= 0) {
        std::fprintf(stderr, "set ARDEVO_BENCH_LAUNCHED_NS to the launch time\n");
        return 2;
    }
    std::printf("firstframe_bare %.2f\n", double(now - launched) / 1e6);
    return 0;
}
