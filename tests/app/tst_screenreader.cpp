// What a screen reader finds on every kind of page: the window a frame named
// after the page, the page's words in reading order with its safety lines
// marked, its controls as buttons named by their label alone, its fields as
// editable text with their names, the chrome last; and a reading's verdict
// said as it is judged. Each tree is printed, as a reader would walk it.
#include "guideharness.h"
#include "render/stage.h"
#include "shell/page.h"
#include "shell/shmain.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace ardevo;

namespace {

struct Node {
    QAccessible::Role role;
    QString name, description;
    bool disabled = false;
};

QList<Node> childrenOf(QAccessibleInterface *frame)
{
    QList<Node> out;
    for (int i = 0; i < frame->childCount(); ++i) {
        QAccessibleInterface *c = frame->child(i);
        if (!c)
            continue;
        out.append(
            {c->role(), c->text(QAccessible::Name), c->text(QAccessible::Description), bool(c->state().disabled)});
    }
    return out;
}

QString roleName(QAccessible::Role r)
{
    switch (r) {
    case QAccessible::Heading: return QStringLiteral("heading");
    case QAccessible::StaticText: return QStringLiteral("label");
    case QAccessible::Button: return QStringLiteral("push button");
    case QAccessible::EditableText: return QStringLiteral("text");
    case QAccessible::Graphic: return QStringLiteral("image");
    case QAccessible::Notification: return QStringLiteral("notification");
    default: return QString::number(int(r));
    }
}

QString listing(QAccessibleInterface *frame)
{
    QStringList lines{QStringLiteral("[frame] '%1'").arg(frame->text(QAccessible::Name))};
    for (const Node &n : childrenOf(frame))
        lines << QStringLiteral("  [%1] '%2'%3")
                     .arg(roleName(n.role), n.name,
                          n.description.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(n.description));
    return lines.join(QLatin1Char('\n'));
}

int indexOf(const QList<Node> &nodes, const QString &name, int from = 0)
{
    for (int i = from; i < nodes.size(); ++i)
        if (nodes[i].name == name)
            return i;
    return -1;
}

} // namespace

class TestScreenReader : public QObject, public GuideHarness {
    Q_OBJECT

    QTemporaryDir data;

    QAccessibleInterface *frame() const { return QAccessible::queryAccessibleInterface(guide->stage()); }
    QString page() const { return guide->host()->current() ? guide->host()->current()->name() : QString(); }

private slots:
    void init()
    {
        QVERIFY(data.isValid());
        start(QDir(data.path()).filePath(QStringLiteral("reports.sqlite")),
              QDir(data.path()).filePath(QStringLiteral("Documents")));
    }
    void cleanup() { stop(); }

    void everyPageKindReads_data();
    void everyPageKindReads();
    void stepPageInReadingOrder();
    void aTurnedSheetReadsInItsOwnRows();
    void aTitleChangeNamesTheWindow();
    void aVerdictIsSaid();
    void pressesByName();
};

void TestScreenReader::everyPageKindReads_data()
{
    QTest::addColumn<QString>("walk");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    // Words, buttons and fields that must be there, in this order.
    QTest::addColumn<QStringList>("inOrder");
    const QString toAfs = QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\n");
    QTest::newRow("home") << QString() << "splash_screen"
                          << "Ardevo"
                          << QStringList{"ARDEVO", "Diagnóstico de fallas", "Tablas y diagramas",
                                         "Sobre esta guía", "Ajustes"};
    QTest::newRow("ajustes") << "tap ajustesbtn"
                             << "Ajustes"
                             << "Ajustes"
                             << QStringList{"Modo sol", "Negro sobre blanco, para leer a pleno sol.",
                                            "Normal, elegido", "Sol", "Tamaño del texto", "Normal, elegido",
                                            "Grande", "Modo guantes", "Sin guantes, elegido", "Con guantes",
                                            "Inicio"};
    QTest::newRow("step") << toAfs + "tap openbtn"
                          << "AFS1_five"
                          << "Interruptor de Flujo de Aire"
                          << QStringList{"El AFS no cierra",
                                         "Atención: Corte la alimentación eléctrica.",
                                         "Ver conexiones",
                                         "¿Encontró una manguera mal conectada o dañada?",
                                         "Sí",
                                         "No",
                                         "Inicio",
                                         "Atrás",
                                         "Ir a"};
    QTest::newRow("reading") << "open THERM11_one\ntap nextbtn\ntype 72\ntap enterbtn"
                             << "THERM11_two"
                             << "Termistor"
                             << QStringList{"Resistencia esperada",
                                            "Temperatura del agua, en °F",
                                            "Enter",
                                            "10175",
                                            "12436",
                                            "¿La lectura está en ese rango?",
                                            "Sí",
                                            "No"};
    QTest::newRow("index") << toAfs + "goto\ntap AFS1"
                           << "AFS1_one"
                           << "Interruptor de Flujo de Aire"
                           << QStringList{"Ir a un paso", "Cerrar el índice", "AFS1",   "AGS2",
                                          "IGNIT16",      "Paso 1",           "Paso 12"};
    QTest::newRow("sheet") << "tap diagrambtn\ntap btn1\ntap gaslinebtn"
                           << "gaslinetable"
                           << "Tubería de gas" << QStringList{"Tubería de gas", "Cerrar", "Largo"};
    QTest::newRow("drawing") << "open PartsIndex\ntap t1\ntap b200\ntap water\ntap b4"
                             << "WaterParts"
                             << "SV200N–SV200P–SV200NC"
                             << QStringList{"Número 4", "Cerrar", "SV200N–SV200P–SV200NC",
                                            "Solvanta Heaters"};
    QTest::newRow("video") << "tap how2btn\ntap voltbtn"
                           << "video_voltage"
                           << "Voltaje CA y CC"
                           << QStringList{"Voltaje CA y CC", "Selector, puntas y valor normal en la bornera.",
                                          "Video en reproducción", "Pausa", "Atrás"};
    QTest::newRow("report list") << "tap btn1\nhome\ntap reportbtn"
                                 << "reportList"
                                 << "Informes de servicio"
                                 << QStringList{"Informes de servicio",
                                                "Toque un trabajo para ver su informe y guardarlo en PDF."};
    QTest::newRow("report view") << "tap btn1\ntap btn1\nhome\ntap reportbtn\ntap job1"
                                 << "reportView"
                                 << "Informe del 10/09/2025 08:00"
                                 << QStringList{"Número de serie del calentador (opcional)",
                                                "Número de serie del calentador",
                                                "Notas (opcional)",
                                                "Notas",
                                                "Guardar PDF",
                                                "Informe de servicio"};
}

// Every kind of page, as a reader walks it.
void TestScreenReader::everyPageKindReads()
{
    QFETCH(QString, walk);
    QFETCH(QString, page);
    QFETCH(QString, title);
    QFETCH(QStringList, inOrder);
    run(QStringLiteral("clock 2025-09-10 08:00\n") + walk);
    QVERIFY2(this->page().startsWith(page), qPrintable(this->page()));
    QAccessibleInterface *f = frame();
    QVERIFY(f);
    qInfo().noquote() << "\n" << listing(f);
    QCOMPARE(f->role(), QAccessible::Window);
    QVERIFY2(f->text(QAccessible::Name).startsWith(title), qPrintable(f->text(QAccessible::Name)));
    const QList<Node> nodes = childrenOf(f);
    QVERIFY(!nodes.isEmpty());
    int at = 0;
    for (const QString &name : inOrder) {
        const int found = indexOf(nodes, name, at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("'%1' not found after item %2").arg(name).arg(at)));
        at = found;
    }
    bool chrome = false;
    for (int i = 0; i < nodes.size(); ++i) {
        const Node &n = nodes[i];
        QVERIFY2(!n.name.trimmed().isEmpty(), qPrintable(QStringLiteral("item %1 has no name").arg(i)));
        if (n.role == QAccessible::Button) {
            // A label only: no icon's letter or cross, no internal name, no
            // subtitle run into it.
            static const QRegularExpression iconFirst(QStringLiteral("^\\S \\S"));
            QVERIFY2(!iconFirst.match(n.name).hasMatch() || n.name.startsWith(QLatin1String("Paso")),
                     qPrintable(n.name));
            QVERIFY2(n.name != QStringLiteral("✕") && !n.name.endsWith(QLatin1String("btn")),
                     qPrintable(n.name));
            QVERIFY2(n.description.isEmpty() || !n.name.contains(n.description), qPrintable(n.name));
        }
        // The chrome comes last: nothing of the page after Inicio.
        if (n.name == QLatin1String("Inicio") && n.role == QAccessible::Button)
            chrome = true;
        else if (chrome)
            QVERIFY2(QStringList({QStringLiteral("Atrás"), QStringLiteral("Buscar"), QStringLiteral("Ir a")}).contains(n.name) ||
                         n.role == QAccessible::StaticText || n.role == QAccessible::Notification,
                     qPrintable(n.name + " after the chrome"));
    }
}

// The step page a technician meets first in the air flow switch family,
// checked line by line: the order a reader hears it in.
void TestScreenReader::stepPageInReadingOrder()
{
    run(QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn"));
    QCOMPARE(page(), QStringLiteral("AFS1_one"));
    const QList<Node> nodes = childrenOf(frame());
    QStringList seen;
    for (const Node &n : nodes)
        seen << QStringLiteral("%1:%2").arg(roleName(n.role), n.name);
    qInfo().noquote() << "\n" << listing(frame());
    QVERIFY2(!nodes.isEmpty() && nodes.first().role == QAccessible::Heading, qPrintable(seen.join('\n')));
    // The question comes before its answers, and both before the chrome.
    int question = -1;
    for (int i = 0; i < nodes.size() && question < 0; ++i)
        if (nodes[i].description == QLatin1String("Pregunta"))
            question = i;
    QVERIFY2(question > 0, qPrintable(seen.join('\n')));
    const int home = indexOf(nodes, QStringLiteral("Inicio"));
    QVERIFY(home > question);
    for (int i = question + 1; i < home; ++i)
        if (nodes[i].role == QAccessible::Button)
            return;
    QFAIL(qPrintable("no answer between the question and the chrome:\n" + seen.join('\n')));
}

// The thermistor table lies turned a quarter on the screen: a reader hears
// it in the table's rows (a temperature, its nominal, minimum and maximum),
// its heading first, not in the screen's rows, which run down its columns.
void TestScreenReader::aTurnedSheetReadsInItsOwnRows()
{
    run(QStringLiteral("tap diagrambtn\ntap btn1\ntap thermistorbtn"));
    QCOMPARE(page(), QStringLiteral("thermistortable"));
    const QList<Node> nodes = childrenOf(frame());
    QStringList names;
    for (const Node &n : nodes)
        names << n.name;
    const qsizetype heading = names.indexOf(QStringLiteral("Termistor: resistencia en kΩ por temperatura del agua"));
    const qsizetype header = names.indexOf(QStringLiteral("°F"));
    QVERIFY2(heading >= 0 && header > heading, qPrintable(names.join(" | ")));
    QCOMPARE(names.mid(header, 4), (QStringList{"°F", "Nominal", "Mín.", "Máx."}));
    // Each temperature with its three values, whichever block of the table
    // it stands in.
    const QList<QStringList> rows{{"60", "15.3", "13.8", "16.8"}, {"61", "14.9", "13.4", "16.4"},
                                  {"76", "10.2", "9.2", "11.3"},  {"105", "5.2", "4.7", "5.7"}};
    for (const QStringList &row : rows) {
        const qsizetype at = names.indexOf(row.first());
        QVERIFY2(at > header, qPrintable(row.first() + ": " + names.join(" | ")));
        QCOMPARE(names.mid(at, 4), row);
    }
    QVERIFY(names.contains(QStringLiteral("Cerrar")));
}

// A new page renames the window, and the name is told.
void TestScreenReader::aTitleChangeNamesTheWindow()
{
    QCOMPARE(frame()->text(QAccessible::Name), QStringLiteral("Ardevo"));
    QSignalSpy renamed(guide->stage(), &Stage::pageTitleChanged);
    run(QStringLiteral("tap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap one26btn"));
    QCOMPARE(frame()->text(QAccessible::Name), QStringLiteral("Termistor"));
    QVERIFY(renamed.count() >= 1);
    QCOMPARE(guide->stage()->windowTitle(), QStringLiteral("Termistor — Ardevo"));
    // A pop-up without a title in the bar is named by its own heading.
    run(QStringLiteral(
        "home\ntap btn1\ntap btn1\ntap SHbtn\ntap newboardbtn\ntap AFSbtn\ntap openbtn\ntap tap1btn"));
    QCOMPARE(page(), QStringLiteral("Airtubeconnections"));
    QVERIFY2(!frame()->text(QAccessible::Name).isEmpty() && frame()->text(QAccessible::Name) != "Ardevo",
             qPrintable(frame()->text(QAccessible::Name)));
}

// Enter says what it judged: the reading, its verdict and its range, and on
// the thermistor page the window worked out; the last verdict stays readable
// as the frame's last child, on the reading's page and where the reading
// led, until the technician moves on.
void TestScreenReader::aVerdictIsSaid()
{
    QSignalSpy said(guide->stage(), &Stage::announced);
    run(QStringLiteral("open THERM11_one\ntap nextbtn\ntype 72\ntap enterbtn"));
    QCOMPARE(said.count(), 1);
    const QString verdict = said.first().first().toString();
    QVERIFY2(verdict.contains(QStringLiteral("72 °F")) &&
                 verdict.contains(QStringLiteral("Dentro del rango")) &&
                 verdict.contains(QStringLiteral("10175")),
             qPrintable(verdict));
    QAccessibleInterface *f = frame();
    QAccessibleInterface *last = f->child(f->childCount() - 1);
    QCOMPARE(last->role(), QAccessible::Notification);
    QCOMPARE(last->text(QAccessible::Name), verdict);
    run(QStringLiteral("erase 2\ntype 59\ntap enterbtn"));
    QVERIFY2(said.last().first().toString().contains(QStringLiteral("Fuera del rango")),
             qPrintable(said.last().first().toString()));
    const auto lastIsSaid = [this] {
        QAccessibleInterface *f = frame();
        QAccessibleInterface *c = f->childCount() ? f->child(f->childCount() - 1) : nullptr;
        return c && c->role() == QAccessible::Notification;
    };
    // Answered and moved on, the verdict is no longer read on the next page.
    run(QStringLiteral("tap nobtn"));
    QCOMPARE(page(), QStringLiteral("THERM11_five"));
    QVERIFY(!lastIsSaid());
    // Where the reading itself leads, its verdict says why.
    run(QStringLiteral("open IGNIT16_fourteen\ntype 100\ntap enterbtn"));
    QCOMPARE(page(), QStringLiteral("IGNIT16_twentyfive"));
    QVERIFY(lastIsSaid());
    QVERIFY2(frame()->child(frame()->childCount() - 1)->text(QAccessible::Name).contains(QStringLiteral("100")),
             qPrintable(frame()->child(frame()->childCount() - 1)->text(QAccessible::Name)));
    // An empty field on a page that asks for one says the page's prompt.
    run(QStringLiteral("open IGNIT16_three\nopen IGNIT16_four\ntap enterbtn"));
    QCOMPARE(said.last().first().toString(), QStringLiteral("You must enter a voltage here."));
}

// Found and pressed by the names a reader hears, the walk goes where the
// finger's would.
void TestScreenReader::pressesByName()
{
    const auto press = [this](const QString &name) {
        QAccessibleInterface *f = frame();
        for (int i = 0; i < f->childCount(); ++i) {
            QAccessibleInterface *c = f->child(i);
            if (c && c->role() == QAccessible::Button && c->text(QAccessible::Name) == name) {
                c->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                return true;
            }
        }
        return false;
    };
    QVERIFY(press(QStringLiteral("Diagnóstico de fallas")));
    QCOMPARE(page(), QStringLiteral("common_one"));
    QVERIFY(press(QStringLiteral("Solvanta")));
    QCOMPARE(page(), QStringLiteral("common_two"));
    QVERIFY(press(QStringLiteral("Atrás")) || press(QStringLiteral("Inicio")));
}

QTEST_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
