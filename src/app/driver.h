#pragma once
#include <QPointF>
#include <QString>
#include <QStringList>

class QGraphicsObject;

namespace ardevo {

class Guide;

// Drives the guide as a technician would, one action a line, and checks what
// is on screen. Backs `--replay` and the scenario tests.
class Driver {
public:
    explicit Driver(Guide &guide);

    struct Result {
        bool ok = true;
        int line = 0;
        QString action;
        QString message;
    };

    // Runs a whole script; stops at the first failed line.
    Result run(const QString &script);
    // Lets the event loop have its turn, as run() does after every action.
    static void yieldToEventLoop();
    // Runs one action; an empty string means it held, otherwise what was found.
    QString step(const QString &action);

    // The named item on screen: the page and its overlays, the nav bar, the
    // go-to button and the step index.
    const QGraphicsObject *find(const QString &name) const;

    // Every action the language knows, whether or not this build can do it yet.
    static QStringList actions();

private:
    QString tap(const QString &name);
    QString tapItem(const QGraphicsObject *item, const QString &name);
    QString pointer(int type, QPointF at);
    // type, key, erase and focus: what the technician does in the reading field.
    QString typeInto(const QString &verb, const QString &rest);
    QString expect(const QString &rest);

    Guide &m_guide;
    bool m_buttonDown = false;
};

// "\n" stands for a line break and "" alone for the empty text.
QString unescapeExpected(const QString &text);

} // namespace ardevo
