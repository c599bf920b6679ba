// What a desktop user and a screen reader get: keys that do what the
// controls do, and every control named by its visible label.
#include "guideharness.h"
#include "render/control.h"
#include "render/display.h"
#include "render/stage.h"
#include "shell/page.h"
#include "shell/shmain.h"

#include <QAccessible>
#include <QtTest>

using namespace ardevo;

// Each test gets its own guide, since init starts one and cleanup stops it. A test walks to a page
// with the harness's script, sends a key or an accessibility action to the stage, then compares
// the name of the page that is showing.
class TestDesktop : public QObject, public GuideHarness {
    Q_OBJECT

    SHMAIN *host() const { return guide->host(); }
    // Empty when no page is current, so a comparison fails with a readable value instead of
    // dereferencing null.
    QString page() const { return host()->current() ? host()->current()->name() : QString(); }

private slots:
    void init() { start(); }
    void cleanup() { stop(); }

    void keys_data();
    void keys();
    void fullScreenToggles();
    void screenReaderNamesEveryControl();
    void screenReaderPressesAControl();
};

void TestDesktop::keys_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");
    // Keys and modifiers travel through the table as plain ints; keys() casts them back to their
    // Qt types.
    const int none = Qt::NoModifier, alt = Qt::AltModifier;
    // Three pages deep: back is shown and goes one page back.
    const QString deep = QStringLiteral("tap btn1\ntap btn1\ntap SHbtn");
    QTest::newRow("Escape goes back") << deep << int(Qt::Key_Escape) << none << "common_two";
    QTest::newRow("Alt+Left goes back") << deep << int(Qt::Key_Left) << alt << "common_two";
    // Same key and walk as the row above without Alt: the page must stay common_three, which shows
    // that the modifier is what counts.
    QTest::newRow("Left alone does nothing") << deep << int(Qt::Key_Left) << none << "common_three";
    QTest::newRow("Alt+Home goes home") << deep << int(Qt::Key_Home) << alt << "splash_screen";
    // Two pages deep the back control is hidden, so the key does nothing.
    QTest::newRow("Escape without back") << "tap btn1" << int(Qt::Key_Escape) << none << "common_one";
    // On the home screen there is nowhere to go.
    QTest::newRow("Alt+Home at home") << "" << int(Qt::Key_Home) << alt << "splash_screen";
}

void TestDesktop::keys()
{
    QFETCH(QString, walk);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);
    if (!walk.isEmpty())
        run(walk);
    // The key goes straight to the stage, whichever widget has the focus. keyClick delivers press
    // and release before it returns, so the page can be compared at once.
    QTest::keyClick(guide->stage(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(page(), after);
}

void TestDesktop::fullScreenToggles()
{
    QWidget *window = guide->stage()->window();
    // F11 is a toggle, so the checks below mean something only if the window does not start in
    // full screen.
    QVERIFY(!(window->windowState() & Qt::WindowFullScreen));
    QTest::keyClick(guide->stage(), Qt::Key_F11);
    QVERIFY(window->windowState() & Qt::WindowFullScreen);
    QTest::keyClick(guide->stage(), Qt::Key_F11);
    QVERIFY(!(window->windowState() & Qt::WindowFullScreen));
}

void TestDesktop::screenReaderNamesEveryControl()
{
    for (const QString &walk :
         {QString(), QStringLiteral("tap btn1"), QStringLiteral("tap btn1\ntap btn1")}) {
        // init has already started a guide, but every walk counts from the home screen. Without
        // the restart, the third walk would begin on common_one, where the second one ended.
        stop();
        start();
        if (!walk.isEmpty())
            run(walk);
        // Asked for after the restart, because the previous stage went with its guide.
        QAccessibleInterface *stage = QAccessible::queryAccessibleInterface(guide->stage());
        QVERIFY(stage);
        QStringList names;
        for (int i = 0; i < stage->childCount(); ++i) {
            QAccessibleInterface *c = stage->child(i);
            QVERIFY(c);
            // The tree must agree in both directions: each child names the stage as its parent,
            // and looking the child up gives back the index it came from.
            QCOMPARE(c->parent()->object(), guide->stage());
            QCOMPARE(stage->indexOfChild(c), i);
            if (c->role() != QAccessible::Button)
                continue;
            const QString name = c->text(QAccessible::Name);
            const QString id = c->object()->objectName();
            // The name is what the technician reads, never the internal id.
            QVERIFY2(!name.isEmpty() && name != id,
                     qPrintable(id + " on " + page() + " reads as '" + name + "'"));
            names << name;
        }
        // Without a minimum, a page that exposed no buttons would pass the loop unchecked.
        QVERIFY2(names.size() >= 2, qPrintable(walk));
        if (walk.isEmpty())
            QVERIFY2(names.contains(QStringLiteral("Diagnóstico de fallas")), qPrintable(names.join(" | ")));
    }
}

void TestDesktop::screenReaderPressesAControl()
{
    QAccessibleInterface *stage = QAccessible::queryAccessibleInterface(guide->stage());
    QAccessibleInterface *troubleshooting = nullptr;
    for (int i = 0; i < stage->childCount(); ++i) {
        QAccessibleInterface *c = stage->child(i);
        // Found by its internal id, so this test does not depend on the wording of the label.
        if (c->role() == QAccessible::Button && c->object()->objectName() == QLatin1String("btn1"))
            troubleshooting = c;
    }
    QVERIFY(troubleshooting);
    QAccessibleActionInterface *action = troubleshooting->actionInterface();
    QVERIFY(action);
    // Pressed through the accessibility interface alone, with no mouse or key event; it must lead
    // to the same page as "tap btn1" from home.
    action->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(page(), QStringLiteral("common_one"));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
