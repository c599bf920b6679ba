/*
 * Plays a text script against a running guide and reports the first line that does not hold. run()
 * strips comments, hands each line to step(), then lets network, workers and event loop settle
 * before it looks at the outcome. step() picks a branch by the first word: a tap, raw pointer
 * events, text input, a clock or lifecycle call, or expect(), which compares the screen with the
 * wanted value. Throughout, an empty string means success and any other string is the message that
 * ends the run. Between actions the driver itself remembers only whether the left button is held.
 */
#include "app/driver.h"

#include "app/guide.h"
#include "core/log.h"
#include "core/timesource.h"
#include "shell/guidestate.h"
#include "render/control.h"
#include "render/display.h"
#include "render/frameclock.h"
#include "render/label.h"
#include "runtime/lifecycle.h"
#include "render/readingfield.h"
#include "render/stage.h"
#include "render/symbollibrary.h"
#include "render/textentry.h"
#include "shell/page.h"
#include "shell/pageregistry.h"
#include "shell/navigator.h"
#include "shell/shmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRegularExpression>

namespace ardevo {

namespace {
// Splits at the first space after trimming: "text title  Two words" gives "text" and leaves "title
// Two words" in rest. Spaces inside the remainder survive, which names and texts with spaces
// depend on. Without a space the whole string is the word and rest becomes empty.
QString firstWord(const QString &s, QString *rest)
{
    const QString t = s.trimmed();
    const int sp = t.indexOf(QLatin1Char(' '));
    if (rest)
        *rest = sp < 0 ? QString() : t.mid(sp + 1).trimmed();
    return sp < 0 ? t : t.left(sp);
}

// Writes a found text in the notation unescapeExpected() reads: a line break appears as \n and an
// empty text as "". A failure message thus stays on one line and can be compared directly with the
// script.
QString shown(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out.isEmpty() ? QStringLiteral("\"\"") : QLatin1Char('"') + out + QLatin1Char('"');
}
} // namespace

QString unescapeExpected(const QString &text)
{
    // Trimming comes before the quotes and the \n marks are handled, so spaces kept inside quotes,
    // and line breaks written as \n at either end, are not lost: " two" in quotes keeps its
    // leading space.
    QString t = text.trimmed();
    if (t == QLatin1String("\"\""))
        return {};
    // The size test leaves a lone quote character as it is; it both starts and ends with a quote
    // but encloses nothing.
    if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
        t = t.mid(1, t.size() - 2);
    t.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return t;
}

// Only a reference is kept, so the guide has to outlive the driver.
Driver::Driver(Guide &guide) : m_guide(guide) {}

QStringList Driver::actions()
{
    return {QStringLiteral("tap"),      QStringLiteral("back"),       QStringLiteral("home"),
            QStringLiteral("goto"),     QStringLiteral("open"),       QStringLiteral("type"),
            QStringLiteral("key"),      QStringLiteral("erase"),      QStringLiteral("focus"),
            QStringLiteral("pinch"),    QStringLiteral("drag"),       QStringLiteral("press"),
            QStringLiteral("move"),     QStringLiteral("release"),    QStringLiteral("tick"),
            QStringLiteral("activate"), QStringLiteral("background"), QStringLiteral("clock"),
            QStringLiteral("expect"),   QStringLiteral("shot"),       QStringLiteral("enter")};
}

Driver::Result Driver::run(const QString &script)
{
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // A comment starts at a "#" that opens the line or follows a space, so
        // that texts such as "part# 470-2140" can be expected as they stand.
        static const QRegularExpression comment(QStringLiteral("(^|\\s)#.*$"));
        // "tap next # go on" becomes "tap next". The cut is made before any quotes are looked at,
        // so a "#" after a space ends the line inside a quoted text too.
        line.remove(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // The outcome is held back until everything below has settled, so a failing line also
        // leaves the guide at rest before run() returns.
        const QString problem = step(line);
        m_guide.settleNetwork();
        // Files read and pictures drawn in the background arrive between two
        // actions, as they would between two taps.
        m_guide.state().workers.settle();
        yieldToEventLoop();
        if (!problem.isEmpty())
            return {false, i + 1, line, problem};
    }
    return {};
}

void Driver::yieldToEventLoop()
{
    // As between a technician's taps: queued events and repaints run, and the
    // pages that left the history are deleted, so a long script runs in flat
    // memory at the pace of a short one.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() does not by itself deliver deletions requested with deleteLater() from this
    // same loop level, so they are sent explicitly; nullptr means for all objects. Item pointers
    // taken from find() must therefore not be kept across this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Searches the roots in order and returns the first match, or nullptr. Hidden items are returned
// as well: tapItem() and expect() judge visibility themselves, and "expect hidden" could not work
// otherwise.
const QGraphicsObject *Driver::find(const QString &name) const
{
    // The index is taken to be the last root, so with three roots [a, b, index] the search order
    // becomes [index, a, b] while the index is open. A change to the order of screenRoots() has to
    // be matched here.
    QList<const QGraphicsItem *> roots = m_guide.host()->screenRoots();
    // The open index covers the page: a name on both is the index's.
    if (m_guide.host()->isIndexOpen())
        roots.prepend(roots.takeLast());
    for (const QGraphicsItem *root : std::as_const(roots)) {
        if (!root)
            continue;
        // A root can match by its own name, but only a name without a slash is compared this way;
        // everything else is left to findNamed().
        if (auto *obj = const_cast<QGraphicsItem *>(root)->toGraphicsObject();
            obj && obj->objectName() == name && !name.contains(QLatin1Char('/')))
            return obj;
        if (const QGraphicsObject *found = findNamed(root, name))
            return found;
    }
    return nullptr;
}

// Takes a point in stage coordinates, converts it to the viewport's and sends one left-button
// mouse event there. The result is always empty, so press, move and release succeed whatever lies
// under the point; tapItem() does its own check of what was hit.
QString Driver::pointer(int type, QPointF at)
{
    Stage *stage = m_guide.stage();
    const QPointF local = stage->toWidget(at);
    const auto t = QEvent::Type(type);
    // Updated before the event is built, since Qt's buttons() describes the state after the event:
    // a press already lists the left button as held, a release no longer does.
    if (t == QEvent::MouseButtonPress)
        m_buttonDown = true;
    else if (t == QEvent::MouseButtonRelease)
        m_buttonDown = false;
    // A move with no button down is the pointer passing over the screen.
    const Qt::MouseButtons buttons = m_buttonDown ? Qt::LeftButton : Qt::NoButton;
    // In Qt a move is caused by no button, so button() is NoButton even during a drag; the held
    // button shows in buttons() alone.
    const Qt::MouseButton button = t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(t, local, stage->viewport()->mapToGlobal(local), button, buttons, Qt::NoModifier);
    // sendEvent() delivers before it returns. tapItem() relies on this when it reads the stage's
    // last pressed control between press and release.
    QApplication::sendEvent(stage->viewport(), &event);
    return {};
}

namespace {
// The control a finger meets when it taps an item that is not a control
// itself: its first shown control, nearest first (a picker item's unnamed
// pressable part, a close box's button).
const Control *pressableChild(const QGraphicsObject *item)
{
    // Goes down one generation at a time, so a shown child wins over a shown grandchild, whichever
    // branch it is in. The starting item itself is not tested. A hidden control is passed over,
    // but its children still join the next level.
    QList<const QGraphicsItem *> level{item};
    while (!level.isEmpty()) {
        QList<const QGraphicsItem *> next;
        for (const QGraphicsItem *at : level) {
            for (const QGraphicsItem *child : at->childItems()) {
                auto *control =
                    qobject_cast<const Control *>(const_cast<QGraphicsItem *>(child)->toGraphicsObject());
                if (control && isShown(control))
                    return control;
                next << child;
            }
        }
        level = next;
    }
    return nullptr;
}

// Names what took a tap, for messages and the log. A null control means the press reached none; an
// unnamed one is described by the object it sits in.
QString describe(const QGraphicsObject *control)
{
    if (!control)
        return QStringLiteral("something that is not a control");
    if (!control->objectName().isEmpty())
        return control->objectName();
    const QGraphicsObject *owner = control->parentObject();
    return QStringLiteral("the pressable part of %1")
        .arg(owner ? owner->objectName() : QStringLiteral("an unnamed item"));
}
} // namespace

// Taps the middle of an item and checks that the intended control received the press. The item may
// be null, as when a control was not found, and is then reported as no control. Both events are
// sent before the check, so whatever covers the control has had a complete tap by the time the
// failure is returned.
QString Driver::tapItem(const QGraphicsObject *item, const QString &name)
{
    auto *control = qobject_cast<const Control *>(item);
    const bool throughChild = !control && item;
    if (throughChild)
        control = pressableChild(item);
    if (!control)
        return QStringLiteral("%1 is not a control and holds none").arg(name);
    if (!isShown(control))
        return QStringLiteral("%1 is hidden and cannot be tapped").arg(name);
    // On a page that scrolls, the technician first brings the control into view.
    for (QGraphicsItem *up = control->parentItem(); up; up = up->parentItem())
        if (auto *scroll = dynamic_cast<Scrollable *>(up->toGraphicsObject())) {
            // Only the nearest scrolling ancestor is moved. This has to come before the centre is
            // computed, because scrolling changes where the control lies in the scene.
            scroll->ensureVisible(control->mapRectToScene(control->boundingRect()));
            break;
        }
    const QPointF centre = control->mapToScene(control->boundingRect().center());
    Stage *stage = m_guide.stage();
    // Cleared first, so that a press which reaches no control cannot be credited to the one
    // pressed by an earlier tap.
    stage->clearLastPressed();
    pointer(QEvent::MouseButtonPress, centre);
    // Read before the release, whose handlers may act on the tap and change what is on screen.
    QGraphicsObject *took = stage->lastPressed();
    pointer(QEvent::MouseButtonRelease, centre);
    if (took != control)
        return QStringLiteral("%1 is covered; the tap landed on %2").arg(name, describe(took));
    if (throughChild)
        qCInfo(diag).noquote() << "tap" << name << "went to" << describe(took);
    return {};
}

TextEntry *Driver::textEntry(const QString &name) const
{
    // A page that left hides its entries before they go.
    for (TextEntry *entry : m_guide.stage()->findChildren<TextEntry *>(name))
        if (entry->isVisible())
            return entry;
    return nullptr;
}

QString Driver::tap(const QString &name)
{
    const QGraphicsObject *item = find(name);
    if (!item)
        return QStringLiteral("no %1 on screen").arg(name);
    return tapItem(item, name);
}

// Serves the four verbs step() sends here; whatever is not type, key or erase is treated as focus.
// All four fail when the current page has no reading field.
QString Driver::typeInto(const QString &verb, const QString &rest)
{
    SHMAIN *host = m_guide.host();
    const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    Page *page = host->current();
    ReadingField *field = host->readingField();
    if (!field)
        return QStringLiteral("not available: %1 has no reading field")
            .arg(page ? page->name() : QStringLiteral("the screen"));
    if (verb == QLatin1String("type")) {
        // Gets the remainder as written, inner spaces included. Unlike "enter", it does not
        // interpret quotes or \n marks.
        field->typeText(rest);
    } else if (verb == QLatin1String("key")) {
        bool ok = false;
        const int code = args.value(0).toInt(&ok);
        if (!ok)
            return QStringLiteral("key needs a key code");
        // "key 65 a" sends code 65 with the text "a"; with no second word the text is empty. The
        // code is read as a decimal number.
        field->typeKey(code, args.value(1));
    } else if (verb == QLatin1String("erase")) {
        bool ok = false;
        const int n = args.value(0).toInt(&ok);
        if (!ok || n < 0)
            return QStringLiteral("erase needs a count");
        field->erase(n);
    } else if (rest == QLatin1String("in")) {
        field->focusIn();
    } else if (rest == QLatin1String("out")) {
        field->focusOut();
    } else {
        return QStringLiteral("focus takes in or out");
    }
    return {};
}

// Compares the verb with each known action in turn and returns from the branch that matches. It
// does not settle workers or the event loop afterwards; run() does that, so a caller using step()
// directly has to call yieldToEventLoop() where it matters.
QString Driver::step(const QString &action)
{
    QString rest;
    const QString verb = firstWord(action, &rest);
    SHMAIN *host = m_guide.host();
    const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto number = [&](int i, bool *ok) { return args.value(i).toDouble(ok); };

    if (verb == QLatin1String("tap"))
        return rest.isEmpty() ? QStringLiteral("tap needs a name") : tap(rest);
    // Back, home and goto tap the real control instead of calling the navigator, so they fail when
    // that control is hidden or covered.
    if (verb == QLatin1String("back"))
        return tapItem(host->chromeControl(QStringLiteral("backbutton")), QStringLiteral("backbutton"));
    if (verb == QLatin1String("home"))
        return tapItem(host->chromeControl(QStringLiteral("homebutton")), QStringLiteral("homebutton"));
    if (verb == QLatin1String("goto"))
        return tapItem(host->chromeControl(QStringLiteral("go2btn")), QStringLiteral("go2btn"));
    if (verb == QLatin1String("wait")) {
        // Real time, for what runs beside the event loop (media decoding);
        // the loop keeps turning meanwhile, so nothing is slept away.
        bool ok = false;
        const int ms = args.value(0).toInt(&ok);
        if (!ok || ms < 0 || ms > 60000)
            return QStringLiteral("wait needs milliseconds, 0 to 60000");
        QElapsedTimer waited;
        waited.start();
        // processEvents() may return before its time is up, so the loop asks again with what
        // remains: for "wait 300", a return after 120 ms leaves 180.
        while (waited.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(ms - waited.elapsed()));
        return {};
    }
    if (verb == QLatin1String("open")) {
        // Goes straight to the navigator without a tap, so no control leading to the page has to
        // be on screen.
        if (!m_guide.navigator()->dothis(Route(rest), Cause::of(Cause::Kind::Named)))
            return QStringLiteral("not available: no page %1 in this build").arg(rest);
        return {};
    }
    if (verb == QLatin1String("type") || verb == QLatin1String("key") || verb == QLatin1String("erase") ||
        verb == QLatin1String("focus"))
        return typeInto(verb, rest);
    if (verb == QLatin1String("enter")) {
        QString text;
        const QString name = firstWord(rest, &text);
        TextEntry *entry = textEntry(name);
        if (!entry)
            return QStringLiteral("no text entry %1 on screen").arg(name);
        // The first word is the entry's name and the remainder its text, unescaped, so quotes can
        // keep outer spaces and \n gives a line break.
        entry->typeText(unescapeExpected(text));
        return {};
    }
    if (verb == QLatin1String("pinch")) {
        bool ok = false;
        const double f = number(0, &ok);
        if (!ok || f <= 0)
            return QStringLiteral("pinch needs a positive scale factor");
        if (!m_guide.stage()->pinch(f, QPointF(Stage::width / 2, Stage::height / 2)))
            return QStringLiteral("nothing under the screen centre zooms; the pinch went nowhere");
        return {};
    }
    if (verb == QLatin1String("drag")) {
        bool okx = false, oky = false;
        const double dx = number(0, &okx), dy = number(1, &oky);
        if (!okx || !oky)
            return QStringLiteral("drag needs DX DY");
        const QPointF start(Stage::width / 2, Stage::height / 2);
        pointer(QEvent::MouseButtonPress, start);
        // The way is cut into equal moves so that the page sees a drag under way, not one jump:
        // "drag 80 0" moves to 10, 20 and so on up to 80 right of the centre, then releases there.
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i)
            pointer(QEvent::MouseMove, start + QPointF(dx, dy) * (double(i) / steps));
        pointer(QEvent::MouseButtonRelease, start + QPointF(dx, dy));
        return {};
    }
    if (verb == QLatin1String("press") || verb == QLatin1String("move") || verb == QLatin1String("release")) {
        bool okx = false, oky = false;
        const double x = number(0, &okx), y = number(1, &oky);
        if (!okx || !oky)
            return verb + QStringLiteral(" needs X Y");
        const int type = verb == QLatin1String("press")  ? QEvent::MouseButtonPress
                         : verb == QLatin1String("move") ? QEvent::MouseMove
                                                         : QEvent::MouseButtonRelease;
        // The button state outlives the line, so "press 100 200", "move 140 200" and "release 140
        // 200" make one drag, with the guide settling after each when played by run().
        return pointer(type, QPointF(x, y));
    }
    if (verb == QLatin1String("tick")) {
        bool ok = false;
        // "tick" alone advances by one; "tick 0" is accepted.
        const int n = args.value(0, QStringLiteral("1")).toInt(&ok);
        if (!ok || n < 0)
            return QStringLiteral("tick needs a count");
        m_guide.clock()->advance(n);
        return {};
    }
    if (verb == QLatin1String("activate")) {
        m_guide.lifecycle()->simulateActivate();
        return {};
    }
    if (verb == QLatin1String("background")) {
        m_guide.lifecycle()->simulateBackground();
        return {};
    }
    if (verb == QLatin1String("clock")) {
        // simplified() reduces runs of spaces to one, so extra space between date and time does no
        // harm; the format itself is strict.
        const QDateTime t = QDateTime::fromString(rest.simplified(), QStringLiteral("yyyy-MM-dd HH:mm"));
        if (!t.isValid())
            return QStringLiteral("clock needs DATE TIME as 2025-09-10 08:00");
        // Manual time exists only when the guide was made with that option. The date is checked
        // first, so a malformed one is reported in either kind of run.
        if (!m_guide.manualTime())
            return QStringLiteral("not available: this run uses the system clock");
        m_guide.manualTime()->set(t);
        return {};
    }
    if (verb == QLatin1String("expect"))
        return expect(rest);
    if (verb == QLatin1String("shot")) {
        if (rest.isEmpty())
            return QStringLiteral("shot needs a file");
        // The picture shows the page as it rests, with what is drawn beside it.
        m_guide.state().workers.settle();
        // Taken at the stage's present scale. The whole remainder is the path, so it may contain
        // spaces, and the format is PNG whatever the extension.
        const QImage image = m_guide.stage()->grabStage(m_guide.stage()->stageScale());
        if (!image.save(rest, "PNG"))
            return QStringLiteral("could not write %1").arg(rest);
        return {};
    }
    return QStringLiteral("unknown action %1").arg(verb);
}

// The first word selects the check. Page, title, counter and rate compare the whole remainder; the
// others take its first word as an item name, which therefore cannot contain a space, and what
// follows as the wanted value.
QString Driver::expect(const QString &rest)
{
    QString tail;
    const QString what = firstWord(rest, &tail);
    SHMAIN *host = m_guide.host();
    if (what == QLatin1String("page")) {
        // With no current page the found name is empty, so "expect page" without a name holds just
        // then.
        const QString found = host->current() ? host->current()->name() : QString();
        return found == tail ? QString() : QStringLiteral("page is %1").arg(found);
    }
    if (what == QLatin1String("title")) {
        const QString found = host->navTitle();
        return found == unescapeExpected(tail) ? QString() : QStringLiteral("title is %1").arg(shown(found));
    }
    if (what == QLatin1String("counter")) {
        const int counter = m_guide.navigator()->counter();
        // Compared as text, not as a number: a counter of 3 matches "3" but not "03". The rate
        // below works the same way.
        return QString::number(counter) == tail ? QString() : QStringLiteral("counter is %1").arg(counter);
    }
    if (what == QLatin1String("rate")) {
        const int rate = m_guide.clock()->rate();
        return QString::number(rate) == tail ? QString() : QStringLiteral("rate is %1").arg(rate);
    }
    QString value;
    const QString name = firstWord(tail, &value);
    if (what == QLatin1String("visible") || what == QLatin1String("hidden")) {
        // Hidden is a state of something that exists: a name that is nowhere
        // on screen is a mistake of the scenario, not a hidden item.
        const QGraphicsObject *item = find(name);
        ReadingField *field = host->readingField();
        // The reading field is asked separately, by its own object name, and only when find() has
        // no item of that name.
        const bool isField = !item && field && field->objectName() == name;
        if (!item && !isField)
            return QStringLiteral("no %1 on screen, shown or hidden").arg(name);
        const bool visible = item ? isShown(item) : field->isVisible();
        // Holds when the wish and the fact agree: "hidden" with an invisible item compares false
        // with false and passes.
        if ((what == QLatin1String("visible")) == visible)
            return {};
        return QStringLiteral("%1 is %2")
            .arg(name, visible ? QStringLiteral("visible") : QStringLiteral("hidden"));
    }
    // Stricter than hidden: an item that exists but is not shown still fails, and the message says
    // which of the two it is.
    if (what == QLatin1String("absent")) {
        const QGraphicsObject *item = find(name);
        ReadingField *field = host->readingField();
        if (!item && !(field && field->objectName() == name))
            return {};
        return QStringLiteral("%1 is on screen (%2)")
            .arg(name, (item ? isShown(item) : field->isVisible()) ? QStringLiteral("visible")
                                                                   : QStringLiteral("hidden"));
    }
    if (what == QLatin1String("text")) {
        QString found;
        bool known = false;
        // Sources are tried in order: label or button, then the reading field, then a visible text
        // entry. An item of that name which is neither label nor button does not end the search.
        if (const QGraphicsObject *item = find(name)) {
            if (auto *label = qobject_cast<const Label *>(item)) {
                found = label->text();
                known = true;
            } else if (auto *button = qobject_cast<const Button *>(item)) {
                found = button->label();
                known = true;
            }
        }
        if (!known)
            if (ReadingField *field = host->readingField(); field && (field->objectName() == name)) {
                found = field->text();
                known = true;
            }
        if (!known)
            if (TextEntry *entry = textEntry(name)) {
                found = entry->text();
                known = true;
            }
        if (!known)
            return QStringLiteral("no text named %1 on screen").arg(name);
        return found == unescapeExpected(value) ? QString()
                                                : QStringLiteral("%1 shows %2").arg(name, shown(found));
    }
    // Opacity and scale, to two decimals.
    if (what == QLatin1String("alpha") || what == QLatin1String("scale")) {
        const QGraphicsObject *item = find(name);
        if (!item)
            return QStringLiteral("no %1 on screen").arg(name);
        bool ok = false;
        const double want = value.toDouble(&ok);
        if (!ok)
            return QStringLiteral("expect %1 needs a value").arg(what);
        // Items that must take presses while transparent say their alpha themselves.
        const QVariant meant = item->property("alpha");
        const qreal found = what != QLatin1String("alpha") ? item->scale()
                            : meant.isValid()              ? meant.toReal()
                                                           : item->opacity();
        // Both sides are rounded before comparing, so a found 0.504 meets a wanted 0.5 as "0.50",
        // while 0.506 becomes "0.51" and fails.
        const QString a = QString::number(found, 'f', 2), b = QString::number(want, 'f', 2);
        return a == b ? QString() : QStringLiteral("%1 %2 is %3").arg(name, what, a);
    }
    if (what == QLatin1String("pos")) {
        const QGraphicsObject *item = find(name);
        if (!item)
            return QStringLiteral("no %1 on screen").arg(name);
        const QStringList xy = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool okx = false, oky = false;
        const double x = xy.value(0).toDouble(&okx), y = xy.value(1).toDouble(&oky);
        if (xy.size() != 2 || !okx || !oky)
            return QStringLiteral("expect pos needs NAME X Y");
        // Positions in the parent, to one decimal, as the layouts give them.
        auto oneDecimal = [](double v) { return QString::number(v, 'f', 1); };
        // Relative to the parent, so scrolling or moving an ancestor does not change the result.
        // An item at x 12.04 matches a wanted 12, both being "12.0".
        const QString found = oneDecimal(item->x()) + QLatin1Char(' ') + oneDecimal(item->y());
        return found == oneDecimal(x) + QLatin1Char(' ') + oneDecimal(y)
                   ? QString()
                   : QStringLiteral("%1 is at %2").arg(name, found);
    }
    if (what == QLatin1String("state")) {
        const QGraphicsObject *item = find(name);
        if (!item)
            return QStringLiteral("no %1 on screen").arg(name);
        const auto *control = qobject_cast<const Control *>(item);
        if (!control)
            return QStringLiteral("%1 is not a control and has no labelled state").arg(name);
        // The value is everything after the name, so a state's label may contain spaces; case
        // counts.
        return control->state() == value ? QString()
                                         : QStringLiteral("%1 is in state %2").arg(name, control->state());
    }
    return QStringLiteral("unknown expectation %1").arg(what);
}

} // namespace ardevo
