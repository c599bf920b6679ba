// The floor for start-up: a bare QGraphicsView program built with the same
// compiler, flags and Qt, from process launch to its first painted frame.
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>

#include "firstframe.h"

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
    ardevo::bench::PaintWatch watch;
    view.viewport()->installEventFilter(&watch);
    view.show();
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents);
    return ardevo::bench::printSinceLaunch("firstframe_bare");
}
