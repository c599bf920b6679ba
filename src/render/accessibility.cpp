/*
 * Presents the stage, a graphics view, to screen readers as a window with a flat list of children.
 * A factory given to Qt makes an interface for the stage and for a control when Qt asks for one;
 * the stage's interface works out its children afresh from the reading order at each query.
 * Controls and fields are found through Qt's own lookup, while words, pictures and the last
 * announcement have no object in Qt, so the stage's interface registers theirs on demand, keeps
 * their ids and deletes them. Texts, states and places are read live from the items, and signals
 * from the stage, labels and controls are passed on as accessibility events.
 */
#include "render/accessibility.h"

#include "render/control.h"
#include "render/display.h"
#include "render/label.h"
#include "render/readingorder.h"
#include "render/spokenwords.h"
#include "render/stage.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHash>
#include <QPointer>

namespace ardevo {

namespace {

// Scene units become viewport pixels, then global ones, so the result follows the view's scale:
// 100 by 40 units on a stage shown at half size cover about 50 by 20 pixels. The viewport does the
// last step because mapFromScene answers in its coordinates.
QRect onScreen(const Stage *stage, const QRectF &sceneRect)
{
    if (!stage)
        return {};
    const QRect inView = stage->mapFromScene(sceneRect).boundingRect();
    return QRect(stage->viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

// Qt's lookup takes a non-const object, hence the cast. It keeps the interface it finds for an
// object, so repeated calls give the same pointer.
QAccessibleInterface *stageInterface(const Stage *stage)
{
    return stage ? QAccessible::queryAccessibleInterface(const_cast<Stage *>(stage)) : nullptr;
}

// A control as a button without children. It stores nothing of its own: name, state and place are
// asked of the control at each query, so they cannot go stale.
class AccessibleControl : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit AccessibleControl(Control *control) : QAccessibleObject(control) {}

    // The cast holds because the constructor takes nothing but a Control.
    Control *control() const { return static_cast<Control *>(object()); }

    QAccessibleInterface *parent() const override { return stageInterface(Stage::of(control())); }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return control()->accessibleName();
        case QAccessible::Description: return control()->accessibleDescription();
        default: return {};
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isShown(control());
        // An unarmed control stays in the tree and is still reported as focusable; it only reads
        // as disabled.
        s.disabled = !control()->isArmed();
        s.pressed = control()->state() == QLatin1String("down");
        s.focusable = true;
        s.focused = control()->hasFocus();
        return s;
    }
    QRect rect() const override
    {
        return onScreen(Stage::of(control()), control()->mapRectToScene(control()->focusRect()));
    }
    // Callers reach doAction only through this cast. The static_cast must come before the
    // conversion to void*: with two base classes the action part lies at another address than the
    // object itself, and a plain `this` would be read as the wrong type.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        // Press is the one action offered in actionNames; other names are ignored.
        if (action == pressAction())
            control()->activate();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

QString spoken(const Words &w)
{
    // The warning mark beside a safety line says "careful" to the eye; a
    // screen reader says it in words, first, as every reader reads a name.
    if (w.role == TextRole::Safety)
        return QStringLiteral("Atención: ") + w.text;
    return w.text;
}

// Something the stage shows that Qt has no object for: it lives on the
// stage's window, beside the page's other parts, and has no parts of its own.
class StageLeaf : public QAccessibleInterface {
public:
    explicit StageLeaf(Stage *stage) : m_stage(stage) {}
    // With no object behind it, Qt can neither find such a leaf by lookup nor drop it when an
    // object dies. It is known by its registered id alone, and its owner has to delete it.
    QObject *object() const override { return nullptr; }
    // Without an object Qt cannot work out the window itself, so it is given here.
    QWindow *window() const override { return m_stage ? m_stage->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return stageInterface(m_stage); }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

protected:
    // Becomes null when the stage goes, which isValid in the derived classes reports.
    QPointer<Stage> m_stage;
};

// A run of words on the stage, or a picture read as one: not an object of
// its own in Qt, so the stage makes one for it and keeps it while the
// display object that draws the words lives.
class AccessibleWords : public StageLeaf {
public:
    AccessibleWords(Stage *stage, QGraphicsObject *item, int index, bool picture)
        : StageLeaf(stage), m_item(item), m_index(index), m_picture(picture)
    {}

    // What the item draws now: a label may have changed its words since.
    Words words() const { return wordsOf(m_item, m_index, m_picture).value_or(Words{}); }
    // A picture takes up its item's whole bounds, a run of words only its own rectangle within the
    // item. Both are in item coordinates until mapped; an item that is gone gives an empty
    // rectangle.
    QRectF sceneRect() const
    {
        return m_item ? m_item->mapRectToScene(m_picture ? m_item->boundingRect() : words().rect) : QRectF();
    }

    bool isValid() const override { return m_item && m_stage; }
    QAccessible::Role role() const override
    {
        if (m_picture)
            return QAccessible::Graphic;
        return words().role == TextRole::Heading ? QAccessible::Heading : QAccessible::StaticText;
    }
    // The name is what is read out; the description adds what kind of line it is, for the three
    // roles that have one. A safety line is marked in both, by the prefix from spoken() and by its
    // description.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return spoken(words());
        if (t == QAccessible::Description) {
            switch (words().role) {
            case TextRole::Value: return QStringLiteral("Valor esperado");
            case TextRole::Question: return QStringLiteral("Pregunta");
            case TextRole::Safety: return QStringLiteral("Seguridad");
            default: return {};
            }
        }
        return {};
    }
    QRect rect() const override { return onScreen(m_stage, sceneRect()); }
    // The visible area is mapped back to the scene, so both rectangles are compared in scene units
    // whatever the view's scale. Touching that area is enough: a run half scrolled out does not
    // count as off screen.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        // A zoom or a scroll may have moved it out of the window.
        s.offscreen =
            m_stage &&
            !m_stage->mapToScene(m_stage->viewport()->rect()).boundingRect().intersects(sceneRect());
        return s;
    }

private:
    QPointer<QGraphicsObject> m_item;
    int m_index;
    bool m_picture;
};

// What the stage last said (a reading's verdict): a notification, which a
// screen reader speaks as soon as it shows.
class Announcement : public StageLeaf {
public:
    explicit Announcement(Stage *stage) : StageLeaf(stage) {}
    bool isValid() const override { return bool(m_stage); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    // Read from the stage at each query, so one interface serves every announcement in turn.
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && m_stage ? m_stage->lastAnnouncement() : QString();
    }
    // An announcement has no place of its own, so it reports the whole scene.
    QRect rect() const override { return m_stage ? onScreen(m_stage, m_stage->sceneRect()) : QRect(); }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }
};

// The window: a frame named after the page on screen, whose children are
// what the page shows in reading order, the chrome last, and what the
// stage last said.
class AccessibleStage : public QAccessibleWidget {
public:
    explicit AccessibleStage(Stage *stage) : QAccessibleWidget(stage, QAccessible::Window)
    {
        // A new title means a new page: the window's name changes, and so does its list of
        // children, which a client may have kept until told of the reorder.
        QObject::connect(stage, &Stage::pageTitleChanged, stage, [this] {
            QAccessibleEvent named(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&named);
            QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reordered);
        });
        // The same interface is used again for the next announcement, so the name change is sent
        // as well as the show: it tells a client that already knows the object that its text is
        // new.
        QObject::connect(stage, &Stage::announced, stage, [this] {
            QAccessibleInterface *said = announcement();
            QAccessibleEvent shown(said, QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&shown);
            QAccessibleEvent named(said, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&named);
        });
        QObject::connect(stage, &Stage::announcementForgotten, stage, [this] {
            QAccessibleEvent hidden(announcement(), QAccessible::ObjectHide);
            QAccessible::updateAccessibility(&hidden);
        });
        QObject::connect(stage, &Stage::focusMoved, stage, [](QObject *to) {
            // A field is a widget: Qt tells of its focus itself.
            if (auto *control = qobject_cast<Control *>(to)) {
                // Built from the control itself, so Qt finds the interface through its own lookup.
                // A null target fails the cast above and sends nothing.
                QAccessibleEvent focused(control, QAccessible::Focus);
                QAccessible::updateAccessibility(&focused);
            }
        });
    }
    // These interfaces were registered by hand and have no object whose end would make Qt remove
    // them, so they are deleted here by id.
    ~AccessibleStage() override
    {
        for (QAccessible::Id id : std::as_const(m_words))
            QAccessible::deleteAccessibleInterface(id);
        if (m_announcement)
            QAccessible::deleteAccessibleInterface(m_announcement);
    }

    Stage *stage() const { return static_cast<Stage *>(widget()); }

    int childCount() const override { return int(parts().size()) + (hasAnnouncement() ? 1 : 0); }
    // The announcement comes right after the parts: with five parts they are children 0 to 4 and
    // the announcement is child 5, making childCount 6. With nothing announced, index 5 gives
    // null. This order has to agree with childCount and indexOfChild.
    QAccessibleInterface *child(int index) const override
    {
        const QList<ScreenPart> all = parts();
        if (index == all.size() && hasAnnouncement())
            return announcement();
        return index >= 0 && index < all.size() ? interfaceOf(all[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        const QList<ScreenPart> all = parts();
        // Comparing pointers works because interfaceOf returns the same interface for a part as
        // long as its item lives; parts not asked for before get theirs made on the way.
        for (int i = 0; i < all.size(); ++i)
            if (interfaceOf(all[i]) == child)
                return i;
        // Looks the id up directly rather than through announcement(), so that asking for an index
        // does not create one. An id of 0 finds null, which cannot equal the child checked above.
        if (hasAnnouncement() && child == QAccessible::accessibleInterface(m_announcement))
            return int(all.size());
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point arrives in global pixels and the parts' rectangles are in scene units, so it
        // passes through the viewport into the scene. Where parts of the same pass overlap, the
        // first in reading order wins.
        const QPoint inView = stage()->viewport()->mapFromGlobal(QPoint(x, y));
        const QPointF at = stage()->mapToScene(inView);
        const QList<ScreenPart> all = parts();
        // A control is what a finger there would press; words lie under it.
        for (const ScreenPart &p : all)
            if (p.kind != ScreenPart::Kind::Words && p.kind != ScreenPart::Kind::Picture &&
                p.rect.contains(at))
                return interfaceOf(p);
        for (const ScreenPart &p : all)
            if (p.rect.contains(at))
                return interfaceOf(p);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return stage()->pageTitle().isEmpty() ? stage()->windowTitle() : stage()->pageTitle();
        return QAccessibleWidget::text(t);
    }

private:
    // Worked out at each call and never kept, so there is nothing to invalidate when the page
    // changes. Callers that need both the count and the items take the list once, so that the two
    // agree.
    QList<ScreenPart> parts() const { return readingOrder(*stage()); }
    bool hasAnnouncement() const { return !stage()->lastAnnouncement().isEmpty(); }

    // Made when first needed, then found again by its id, so events and child queries speak of the
    // same object.
    QAccessibleInterface *announcement() const
    {
        if (!m_announcement)
            m_announcement = QAccessible::registerAccessibleInterface(new Announcement(stage()));
        return QAccessible::accessibleInterface(m_announcement);
    }

    // Gives a part the same interface at each query, as clients tell objects apart by it. Controls
    // and fields are objects Qt keeps track of; words and pictures go through m_words. A label
    // with two runs gets two entries, index 0 and 1, but is watched once.
    QAccessibleInterface *interfaceOf(const ScreenPart &p) const
    {
        switch (p.kind) {
        case ScreenPart::Kind::Control: return QAccessible::queryAccessibleInterface(p.item.data());
        case ScreenPart::Kind::Field: return QAccessible::queryAccessibleInterface(p.field.data());
        case ScreenPart::Kind::Words:
        case ScreenPart::Kind::Picture: break;
        }
        QGraphicsObject *item = p.item.data();
        if (!item)
            return nullptr;
        const Key key{item, p.index};
        // A key not yet in the table gives 0, which stands for no interface and leads to a new one
        // below.
        QAccessible::Id id = m_words.value(key);
        QAccessibleInterface *iface = id ? QAccessible::accessibleInterface(id) : nullptr;
        if (!iface) {
            auto *words = new AccessibleWords(stage(), item, p.index, p.kind == ScreenPart::Kind::Picture);
            id = QAccessible::registerAccessibleInterface(words);
            m_words.insert(key, id);
            iface = words;
            watch(item);
        }
        return iface;
    }

    // The interfaces of an item's words go with the item; a label's change
    // of words is told.
    void watch(QGraphicsObject *item) const
    {
        // Called for each new run of an item; without this check a second run would connect the
        // signals again and every change would be told twice.
        if (m_watched.contains(item))
            return;
        m_watched.insert(item);
        // The item is already being destroyed, so its pointer serves only as an address to
        // compare. Its entries must go: a later item created at the same address would otherwise
        // find the old interfaces. The stage as context ends the connection with the stage.
        QObject::connect(item, &QObject::destroyed, stage(), [this, item] {
            m_watched.remove(item);
            for (auto it = m_words.begin(); it != m_words.end();) {
                if (it.key().item == item) {
                    QAccessible::deleteAccessibleInterface(it.value());
                    it = m_words.erase(it);
                } else {
                    ++it;
                }
            }
        });
        // The signal is not matched to a run, so a name change is sent for every run of the item
        // that has an interface.
        const auto told = [this, item] {
            for (auto it = m_words.cbegin(); it != m_words.cend(); ++it)
                if (it.key().item == item)
                    if (QAccessibleInterface *iface = QAccessible::accessibleInterface(it.value())) {
                        QAccessibleEvent named(iface, QAccessible::NameChanged);
                        QAccessible::updateAccessibility(&named);
                    }
        };
        // Only these two classes have a change of words passed on; for other items a client learns
        // of it when it asks again.
        if (auto *label = qobject_cast<Label *>(item))
            QObject::connect(label, &Label::textChanged, stage(), told);
        else if (auto *spoken = qobject_cast<SpokenWords *>(item))
            QObject::connect(spoken, &SpokenWords::textChanged, stage(), told);
    }

    // The pointer is used for identity and hashing only, never followed, since it may belong to an
    // item that is being destroyed.
    struct Key {
        const QObject *item;
        int index;
        bool operator==(const Key &o) const { return item == o.item && index == o.index; }
    };
    // Found by QHash through the key's type. It mixes the same two fields that operator==
    // compares, so equal keys hash alike.
    friend size_t qHash(const Key &k, size_t seed) { return qHashMulti(seed, k.item, k.index); }

    // Mutable because Qt's queries are const, yet they make and register interfaces as they go.
    mutable QHash<Key, QAccessible::Id> m_words;
    mutable QSet<const QObject *> m_watched;
    // 0 until the first announcement is asked for.
    mutable QAccessible::Id m_announcement = 0;
};

// Qt tries an object's own class name and then those of its base classes, so a class derived from
// Stage or Control gets here too. The names need their namespace, as the meta-object spells them.
// Null leaves the object to Qt's other factories.
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("ardevo::Stage"))
        if (auto *stage = qobject_cast<Stage *>(object))
            return new AccessibleStage(stage);
    if (className == QLatin1String("ardevo::Control"))
        if (auto *control = qobject_cast<Control *>(object)) {
            // Connected along with the interface, which Qt keeps for the control, so a change of
            // name is told once. A control nobody has asked about sends nothing.
            QObject::connect(control, &Control::accessibleNameChanged, control, [control] {
                QAccessibleEvent named(control, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&named);
            });
            return new AccessibleControl(control);
        }
    return nullptr;
}

} // namespace

// Call this before the first accessibility query: Qt keeps the interface it finds for an object,
// so a stage asked about earlier would stay an ordinary view. Later calls do nothing.
void installAccessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

} // namespace ardevo
