// The fact base as one design, and the reading of words against it.
#include "core/factbase.h"
#include "core/factchecks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <cmath>

using namespace ardevo;

namespace {

// The tests read the one packaged base and change nothing in it. Those that need a faulty base
// build their own from JSON.
const FactBase &base()
{
    return FactBase::packaged();
}

// For a range this is the low end; a test that needs the other end takes the value itself. An id
// the base does not have gives NaN, for which <, <=, > and >= are false, so a misspelt id fails a
// check instead of passing as 0.
double numberOf(const QString &id)
{
    const auto v = base().value(id);
    return v ? v->low : std::nan("");
}

// The model's entry as written in the JSON, for what the tests compare with the facts derived from
// it. A name without an entry gives an empty object.
QJsonObject model(const QString &m)
{
    return base().document().value(QLatin1String("models")).toObject().value(m).toObject();
}

QString joined(const QStringList &l)
{
    return l.join(QLatin1Char('\n'));
}

} // namespace

// Three kinds of test stand together here: the base against itself, by the arithmetic that ties
// its figures; the packaged parts lists and art against the base; and the readers of words, cells,
// drawings and lists against sample texts. The figures in the sample texts are those of the
// packaged base, so changing a fact there means changing the rows that quote it.
class TestFacts : public QObject {
    Q_OBJECT
private slots:
    // The parts catalogue's files fix the sizes; the base covers exactly those.
    void modelsAreTheCataloguesSizes()
    {
        // The order counts: exchangersGrowWithTheModel goes through modelsOf and expects each
        // model to be no smaller than the one before.
        QCOMPARE(base().modelsOf(QStringLiteral("SV")), (QStringList{"SV200", "SV333", "SV400"}));
        QCOMPARE(base().modelsOf(QStringLiteral("CB")),
                 (QStringList{"CB175", "CB200", "CB250", "CB300", "CB400"}));
        QCOMPARE(base().lineName(QStringLiteral("CB")), QStringLiteral("Corbelle"));
        const QStringList lists = QDir(QStringLiteral(ARDEVO_ASSETS "/JSON")).entryList({"*.json"});
        QCOMPARE(lists.size(), 17);
        QSet<QString> covered;
        for (const QString &f : lists) {
            // The models come from the file's name alone. An empty answer would mean a list that
            // no model uses, so it fails with the name of the file.
            const QStringList models = modelsOfPartsList(f, base());
            QVERIFY2(!models.isEmpty(), qPrintable(f));
            for (const QString &m : models)
                covered.insert(m);
        }
        // Three models of one line and five of the other: with 8 in the set, no model is left
        // without a list.
        QCOMPARE(covered.size(), 8);
        // The name says 175, but the list serves two sizes, so the size in a file name is not
        // always the whole answer. The electrical list below has no size in its name and stands
        // for three models.
        QCOMPARE(modelsOfPartsList(QStringLiteral("CBwaterparts175Esp.json"), base()),
                 (QStringList{"CB175", "CB200"}));
        QCOMPARE(modelsOfPartsList(QStringLiteral("electricalpartsEsp.json"), base()).size(), 3);
    }

    // Ratings, water and air follow from the input as the sheets say they do.
    void ratingsFollowFromTheInput_data()
    {
        // One row for each model, so a failure names the model and the remaining ones are still
        // tried.
        QTest::addColumn<QString>("m");
        for (const QString &m : base().models())
            QTest::newRow(qPrintable(m)) << m;
    }

    void ratingsFollowFromTheInput()
    {
        QFETCH(QString, m);
        const double input = numberOf(m + ".input");
        const double output = numberOf(m + ".output");
        const double efficiency = base().document().value("efficiency").toDouble();
        // The output may be up to 1000 away from efficiency times input, which leaves room for the
        // rounding of a printed rating.
        QVERIFY2(std::abs(output - efficiency * input) <= 1000, qPrintable(QString::number(output)));
        const auto flow = base().value(m + ".flow");
        QVERIFY(flow && flow->kind == FactValue::Kind::Range);
        // A 20 °F rise at the least flow, 5 °F at the most (up to what the connections carry).
        QCOMPARE(flow->low, std::floor(output / (500 * 20) + 0.5));
        // The upper end is the smaller of two figures: the flow for a 5 °F rise and the limit that
        // the base holds for the whole range of models.
        const double most =
            std::min(base().document().value("maxFlow").toDouble(), std::floor(output / (500 * 5) + 0.5));
        QCOMPARE(flow->high, most);
        // The flow at a 20 °F rise is a fact of its own as well as the low end of the range, and
        // the two must not drift apart.
        QCOMPARE(numberOf(m + ".flowAt20"), flow->low);
        // Free area of the combustion air openings, square inches, rounded up.
        QCOMPARE(numberOf(m + ".airIndoor"), std::ceil(input / 1000));
        QCOMPARE(numberOf(m + ".airOutdoor"), std::ceil(input / 4000));
        QCOMPARE(numberOf(m + ".airHorizontal"), std::ceil(input / 2000));
        QCOMPARE(numberOf(m + ".airSingle"), std::ceil(input / 3000));
    }

    // Each model's orifice set carries its input; a bigger drill carries more, in
    // proportion to its area; a bigger model carries more gas.
    void orificeSetsCarryTheInput()
    {
        // The drills are keyed by their number as text, each with its diameter and what it carries
        // of one gas or of both.
        const QJsonObject drills = base().document().value("drills").toObject();
        for (const QString &gas : {QStringLiteral("natural"), QStringLiteral("propane")}) {
            const QString field = gas == "natural" ? "orificeNatural" : "orificePropane";
            // Zero means that no drill has been seen for this gas yet; the first one found sets
            // the figure that the others are held to.
            double perArea = 0;
            for (auto d = drills.begin(); d != drills.end(); ++d) {
                const QJsonObject o = d.value().toObject();
                // A drill without a figure for this gas is left out. Read as 0 it would spoil the
                // comparison.
                if (!o.contains(gas))
                    continue;
                // The flow through an orifice goes with its area, and the area with the square of
                // the diameter. The constant factor of the circle is left out because only the
                // ratio between drills is compared, to within 2 %.
                const double k = o.value(gas).toDouble() / std::pow(o.value("inches").toDouble(), 2);
                if (perArea == 0)
                    perArea = k;
                QVERIFY2(std::abs(k / perArea - 1) < 0.02, qPrintable(d.key()));
            }
            // If no drill carried this gas the loop above would have checked nothing, so this
            // makes sure that it found something.
            QVERIFY(perArea > 0);
            QMap<int, double> carried; // size: the most gas a model of that size carries
            for (const QString &m : base().models()) {
                const QJsonObject set = model(m).value(field).toObject();
                // The set holds the drill as a number and the table has it as text, so it is
                // turned into a string for the lookup.
                const QString drill = QString::number(set.value("drill").toInt());
                QVERIFY2(drills.value(drill).toObject().contains(gas), qPrintable(m + " " + drill));
                // The number of orifices times what one of them carries. It may differ from the
                // rated input by 3 %, since drills come in fixed sizes and orifices in whole
                // numbers.
                const double gasCarried =
                    set.value("count").toDouble() * drills.value(drill).toObject().value(gas).toDouble();
                const double input = numberOf(m + ".input");
                QVERIFY2(std::abs(gasCarried / input - 1) <= 0.03,
                         qPrintable(QStringLiteral("%1 %2: %3").arg(m, gas).arg(gasCarried)));
                const int size = base().sizeOf(m).toInt();
                // Both lines go into the same map, so two models may share a size. The larger
                // figure is kept for it, and the comparison below is between sizes, whatever the
                // line.
                carried.insert(size, std::max(carried.value(size), gasCarried));
                // The count is stated in the model's entry and also served as a fact under a
                // dotted id. This checks that the id leads to the same number.
                QCOMPARE(numberOf(m + "." + field + ".count"), set.value("count").toDouble());
            }
            double last = 0;
            // A QMap is walked in the order of its keys, here from the smallest size up. The
            // increase must be strict: two sizes that carry the same amount of gas fail.
            for (double g : carried) {
                QVERIFY(g > last);
                last = g;
            }
        }
    }

    // Within a line a bigger model has no fewer tubes and no weaker AFS closing.
    void exchangersGrowWithTheModel()
    {
        for (const QString &line : {QStringLiteral("SV"), QStringLiteral("CB")}) {
            // Reset for each line, so the last model of one is not compared with the first of the
            // next.
            double tubes = 0, closing = 0, volume = 0;
            for (const QString &m : base().modelsOf(line)) {
                QVERIFY(numberOf(m + ".tubes") >= tubes);
                // The closing values are negative pressures, so a stronger one is the lower number
                // and may only fall or stay from one model to the next. Starting at 0 also means
                // that a positive value fails at the first model.
                QVERIFY(numberOf(m + ".afsClosing") <= closing);
                QVERIFY(numberOf(m + ".waterVolume") >= volume);
                // The values are taken over after the comparisons. From here on tubes and closing
                // are those of the model at hand, which the checks of its parts below rely on.
                tubes = numberOf(m + ".tubes");
                closing = numberOf(m + ".afsClosing");
                volume = numberOf(m + ".waterVolume");
                // The clean reading is stronger than the closing, and the part is the closing's.
                const auto clean = base().value(m + ".afsClean");
                // The weakest clean reading is the high end of its range, the one nearest 0. If
                // that is still below the closing value, so is the rest of the range.
                QVERIFY(clean->high < closing);
                const QString afs = base().value(m + ".afs")->texts.value(0);
                // The part's description gives the pressure without a sign and with two decimals,
                // so −0.2 is looked for as 0.20.
                QVERIFY2(base().parts().value(afs).contains(QString::number(std::abs(closing), 'f', 2)),
                         qPrintable(afs));
                // The exchanger part says its own tube count and material.
                const QString exchanger =
                    base().parts().value(base().value(m + ".exchanger")->texts.value(0));
                // The text is put together from the base's own count and material, such as "13
                // tubos de cobre" for SV333, and looked for in the description of the exchanger's
                // part. Changing either fact without the part fails here.
                QVERIFY2(exchanger.contains(QStringLiteral("%1 tubos de %2")
                                                .arg(tubes)
                                                .arg(base().value(m + ".material")->texts.value(0))),
                         qPrintable(exchanger));
            }
        }
    }

    // The fuses carry their loads: F1 the heater's line current, F2 the transformer's secondary.
    void fusesCarryTheirLoads()
    {
        const double f1 = numberOf("fuse.F1"), f2 = numberOf("fuse.F2");
        for (const QString &m : base().models()) {
            // The fuse must be at least a quarter above the current. With F1 at 8 A, no model may
            // draw more than 6.4 A at 120 V.
            QVERIFY(numberOf(m + ".current120") * 1.25 <= f1);
            // The same load draws less current at the higher voltage. The blower is one part of
            // the whole, so on the same supply its current must be below the heater's.
            QVERIFY(numberOf(m + ".current240") < numberOf(m + ".current120"));
            QVERIFY(numberOf(m + ".blowerCurrent120") < numberOf(m + ".current120"));
        }
        // Power divided by voltage gives the current on the low-voltage side, which is held to the
        // same margin of a quarter.
        const double secondary = numberOf("transformer.power") / numberOf("transformer.output");
        QVERIFY(secondary * 1.25 <= f2);
        // Each line's catalogue names both fuses.
        for (const QString &line : {QStringLiteral("SV"), QStringLiteral("CB")})
            for (const char *fuse : {"fuse.F1", "fuse.F2"}) {
                // The loop does not stop at a match and a later one would overwrite it, but ids
                // are unique: a base that states a fact twice is refused on reading.
                bool found = false;
                for (const QJsonValue &v : base().document().value("facts").toArray())
                    if (v.toObject().value("id") == QLatin1String(fuse))
                        found = base().parts().contains(
                            v.toObject().value("parts").toObject().value(line).toString());
                QVERIFY2(found, fuse);
            }
    }

    // Every list names, for its line, the parts whose numbers the base holds for
    // that line's models: both fuses and the blower in the electrical lists, the
    // model's exchanger and gasket kit in the water lists, its orifice kits in
    // the burner lists.
    void listsCarryTheBasesParts()
    {
        const QJsonArray facts = base().document().value("facts").toArray();
        const QStringList lists = QDir(QStringLiteral(ARDEVO_ASSETS "/JSON")).entryList({"*.json"});
        for (const QString &name : lists) {
            QFile f(QStringLiteral(ARDEVO_ASSETS "/JSON/") + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            const QStringList models = modelsOfPartsList(name, base());
            // A list belongs to a single line, so its first model is enough to tell which.
            const QString line = base().lineOf(models.value(0));
            QStringList wanted;
            // The kind of list is read from its file name, and a name with neither word is taken
            // for a burner list. A list of a new kind would end up there and be asked for orifice
            // kits.
            if (name.contains("electrical")) {
                for (const QJsonValue &v : facts)
                    if (v.toObject().value("id").toString().startsWith("fuse.F"))
                        wanted << v.toObject().value("parts").toObject().value(line).toString();
                // For the electrical lists the models add their AFS part. Models that share a part
                // put it in the list twice, which only repeats the search.
                for (const QString &m : models)
                    wanted << base().value(m + ".afs")->texts.value(0);
            } else if (name.contains("water")) {
                for (const QString &m : models)
                    wanted << base().value(m + ".exchanger")->texts.value(0)
                           << base().value(m + ".gasketKit")->texts.value(0);
            } else {
                for (const QString &m : models)
                    wanted << base().value(m + ".orificeNatural.kit")->texts.value(0)
                           << base().value(m + ".orificePropane.kit")->texts.value(0);
            }
            for (const QString &number : wanted)
                QVERIFY2(text.contains(QStringLiteral("\"partnum\": \"%1\"").arg(number)),
                         qPrintable(QStringLiteral("%1 lacks %2").arg(name, number)));
        }
    }

    // Pipe capacity falls with length and rises with size; the sheet's example
    // picks the smallest pipe that carries the model.
    void gasLineTableIsOneTable()
    {
        const QJsonObject table = base().document().value("gasline").toObject();
        for (const QString &gas : {QStringLiteral("natural"), QStringLiteral("propane")}) {
            const QJsonObject g = table.value(gas).toObject();
            const QJsonObject rows = g.value("rows").toObject();
            QList<int> feet;
            // The lengths are keys of a JSON object and come sorted as text, where "100" stands
            // before "20". As numbers they can be put in order of length.
            for (const QString &k : rows.keys())
                feet << k.toInt();
            std::sort(feet.begin(), feet.end());
            for (int i = 0; i < feet.size(); ++i) {
                const QJsonArray row = rows.value(QString::number(feet[i])).toArray();
                // One capacity for each pipe size: the columns are matched to the sizes by
                // position alone, so a row that is short or long would shift its meaning.
                QCOMPARE(row.size(), g.value("sizes").toArray().size());
                for (int c = 1; c < row.size(); ++c)
                    QVERIFY(row[c].toDouble() > row[c - 1].toDouble());
                if (i > 0) {
                    // Each length is compared with the next shorter one, so the first row has
                    // nothing to be compared with.
                    const QJsonArray before = rows.value(QString::number(feet[i - 1])).toArray();
                    for (int c = 0; c < row.size(); ++c) {
                        QVERIFY(row[c].toDouble() < before[c].toDouble());
                        // Capacity goes as the length to the power −0.54, within the table's rounding.
                        const double expected =
                            before[c].toDouble() * std::pow(double(feet[i - 1]) / feet[i], 0.541);
                        QVERIFY2(
                            std::abs(row[c].toDouble() / expected - 1) < 0.04,
                            qPrintable(QStringLiteral("%1 %2 ft, column %3").arg(gas).arg(feet[i]).arg(c)));
                    }
                }
            }
        }
    }

    // The gas line sheet's example sizes the pipe by its own rows: the smallest
    // size that carries the example model's input.
    void gasLineExampleCarriesItsLoad()
    {
        QFile f(QStringLiteral(ARDEVO_ASSETS "/art/Gastable.svg"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(f.readAll());
        const QJsonObject table = base().document().value("gasline").toObject();
        const QJsonObject example = table.value("example").toObject();
        // The table is in thousands of BTU/h, the model's input in single ones.
        const double load = numberOf(example.value("model").toString() + ".input") / 1000;
        // The length stays text because it is used both as the key of the row and as a part of the
        // fact's id.
        const QString feet = example.value("feet").toString();
        for (const QString &gas : {QStringLiteral("natural"), QStringLiteral("propane")}) {
            const QJsonObject g = table.value(gas).toObject();
            const QJsonArray row = g.value("rows").toObject().value(feet).toArray();
            qsizetype pick = 0;
            // The capacities rise from column to column, as gasLineTableIsOneTable checks, so the
            // first one that reaches the load belongs to the smallest pipe that will do.
            while (pick < row.size() && row[pick].toDouble() < load)
                ++pick;
            // When no size is enough, pick ends one past the last column. That has to fail here,
            // before the size is looked up with it.
            QVERIFY(pick < row.size());
            const QString size = g.value("sizes").toArray().at(pick).toString();
            // An id is made of gas, length and size, such as gasline.propane.60.1. The art must
            // mark that very cell as the example of its gas, with the two attributes next to each
            // other and in this order, since the search is for plain text.
            const QString id =
                QStringLiteral("data-fact=\"gasline.%1.%2.%3\" data-example=\"%1\"").arg(gas, feet, size);
            QVERIFY2(svg.contains(id), qPrintable(id));
        }
    }

    void quantitiesAreRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read"); // low|high|unit per quantity, space separated
        QTest::newRow("range with its unit") << "Normal: 108 a 132 V CA"
                                             << "108|132|V CA";
        // Low and high go by value and not by the order of writing: −0.1 comes first in the text
        // but is the high end. The typographic minus sign is read like the plain one.
        QTest::newRow("minus signs and decimals") << "−0.1 a −0.3 pulg. c.a."
                                                  << "-0.3|-0.1|pulg. c.a.";
        QTest::newRow("typed shorthand") << "teclee -.2 pulg. c.a."
                                         << "-0.2|-0.2|pulg. c.a.";
        QTest::newRow("thousands with a space") << "400 000 BTU/h"
                                                << "400000|400000|BTU/h";
        // The bounds are compared as numbers printed anew, so 9.0 comes out as 9.
        QTest::newRow("en dash, kilohms") << "9.0–11.0 kΩ"
                                          << "9|11|kΩ";
        // The same "a" joins a range in the first row. Here the first number has a unit of its own
        // that differs from the second, so they stay two quantities.
        QTest::newRow("two quantities, not a range") << "20 V a 200 kΩ"
                                                     << "20|20|V 200|200|kΩ";
        // The unit may come before its number, as "n.º" and "juego de" do here.
        QTest::newRow("drill and set") << "Orificio n.º 41 (juego de 8)"
                                       << "41|41|n.º 8|8|juego";
        QTest::newRow("counted in words") << "Quite los cuatro tornillos"
                                          << "4|4|tornillos";
        QTest::newRow("entre ... y") << "entre 108 y 132 V CA"
                                     << "108|132|V CA";
        // Digits that belong to a name or a part number must not be read, or they would be checked
        // as if they were measurements.
        QTest::newRow("part numbers are no quantities") << "part# 472-3105, F1, SV200"
                                                        << "";
        QTest::newRow("a bare V") << "No llegan 24 V"
                                  << "24|24|V";
    }

    void quantitiesAreRead()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        QStringList got;
        // One string for each quantity, in the order of the text. A single value has the same
        // number as low and high.
        for (const Quantity &q : quantitiesIn(text))
            got << QStringLiteral("%1|%2|%3").arg(q.low).arg(q.high).arg(q.unit);
        QCOMPARE(got.join(' '), read);
    }

    // Words against the base: what names a fact differently, or no fact, or one supply only.
    void wordsAreReadAgainstTheBase_data()
    {
        // Each row gives the words, the models they are about and a piece of the expected finding;
        // an empty piece means that nothing may be found.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("models");
        QTest::addColumn<QString>("problem");
        QTest::newRow("transformer, the base's range") << "Salida del transformador: 20 a 28 V CA"
                                                       << ""
                                                       << "";
        QTest::newRow("transformer, a range of its own")
            << "Salida del transformador: 22 a 28 V CA"
            << ""
            << "differs from the fact base: transformer.range is 20 a 28 V CA";
        // The range is a true one, but for the other supply. The 240 V in the words decides which
        // of the blower's facts the numbers are held to.
        QTest::newRow("blower at 240 V given the 120 V range") << "Modelo de 240 V: ventilador 108 a 132 V CA"
                                                               << ""
                                                               << "blower.240 is 216 a 264 V CA";
        // The numbers are right and the words still fail, because they do not say that the value
        // holds for one supply only. The next row gives both supplies and passes.
        QTest::newRow("blower, one supply only") << "Conector del ventilador: 108 a 132 V CA"
                                                 << ""
                                                 << "is the 120 V value only";
        QTest::newRow("blower, both supplies") << "Ventilador: 120 V: 108 a 132 V CA · 240 V: 216 a 264 V CA"
                                               << ""
                                               << "";
        QTest::newRow("fuse of the line") << "Fusible F1: 8 A"
                                          << ""
                                          << "";
        QTest::newRow("fuse of the wrong size") << "Fusible F1: 3 A"
                                                << ""
                                                << "fuse.F1 is 8 A";
        // A tube count is only right or wrong for a model, so these rows name one: 13 is right for
        // SV333, and the 9 of the row below is not.
        QTest::newRow("tubes of a model") << "Intercambiador, 13 tubos de cobre"
                                          << "SV333"
                                          << "";
        QTest::newRow("tubes of another model") << "Intercambiador, 9 tubos de cobre"
                                                << "SV333"
                                                << "SV333.tubes is 13 tubos";
        QTest::newRow("material of the other line") << "Intercambiador, 8 tubos de cobre"
                                                    << "CB175"
                                                    << "CB175.material is cuproníquel";
        // A number that is near no fact is reported as well, so a new measurement has to enter the
        // base before a text can use it.
        QTest::newRow("a volt nobody stated") << "Mida 37 V CA"
                                              << ""
                                              << "is no fact of the base";
        QTest::newRow("thermistor window in kilohms") << "Ejemplo: a 77 °F, 9.0 a 11.0 kΩ"
                                                      << ""
                                                      << "";
        QTest::newRow("a zero reading is no fact") << "0 V CA = cerrado"
                                                   << ""
                                                   << "";
        QTest::newRow("orifices of the model") << "Orificio de gas natural n.º 41 (juego de 16)"
                                               << "SV400"
                                               << "";
        QTest::newRow("orifices of another model") << "Orificio de gas natural n.º 38 (juego de 15)"
                                                   << "SV400"
                                                   << "SV400.orificeNatural.drill is 41 n.º";
        // A number is read against the fact its words name most closely, not
        // against any fact that happens to share one cue with it.
        QTest::newRow("the motor's own cool-down") << "Deje enfriar el motor 30 minutos"
                                                   << ""
                                                   << "";
        QTest::newRow("another cool-down's minutes for the motor") << "Deje enfriar el motor 10 minutos"
                                                                   << ""
                                                                   << "blower.cooldown is 30 min";
        // The same ten minutes that are wrong for the motor are right here, as the words speak of
        // the drain.
        QTest::newRow("the drain's cool-down") << "Bomba en marcha 10 minutos: deje enfriar el colector"
                                               << ""
                                               << "";
        QTest::newRow("the line's words before its title's") << "Escala de 20 V"
                                                             << ""
                                                             << "";
        // One end of a range may be quoted by itself.
        QTest::newRow("end of a range") << "Más de 20 °F: pasa poca agua, el aumento es alto"
                                        << ""
                                        << "";
    }

    void wordsAreReadAgainstTheBase()
    {
        QFETCH(QString, text);
        QFETCH(QString, models);
        QFETCH(QString, problem);
        const FactChecker checker(base());
        FactContext context;
        // Without models the context stays as it is made. Several can be given with spaces between
        // them.
        if (!models.isEmpty())
            context.models = models.split(' ');
        const QStringList problems = checker.checkWords(text, context);
        if (problem.isEmpty())
            QVERIFY2(problems.isEmpty(), qPrintable(joined(problems)));
        else
            QVERIFY2(joined(problems).contains(problem), qPrintable(joined(problems)));
    }

    void statedCells_data()
    {
        // Unlike the words above, a stated cell names its fact by id, so the text is held to that
        // one fact without having to guess from its wording.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("sound");
        QTest::newRow("input") << "333 000"
                               << "SV333.input" << true;
        QTest::newRow("input wrong") << "330 000"
                                     << "SV333.input" << false;
        QTest::newRow("range cell") << "17 a 67"
                                    << "SV200.flow" << true;
        // Both ends count: this is a well-formed range that has neither end of the fact.
        QTest::newRow("range cell wrong") << "13 a 50"
                                          << "SV200.flow" << false;
        // The capital letter at the start of a cell does not matter: the base itself writes the
        // material in lower case.
        QTest::newRow("text cell") << "Cuproníquel"
                                   << "CB250.material" << true;
        QTest::newRow("thermistor nominal") << "9999"
                                            << "thermistor.77" << true;
        // A suffix on the id reaches one end of a fact's range, so a table can state the bounds in
        // cells of their own.
        QTest::newRow("thermistor bound") << "8999"
                                          << "thermistor.77.low" << true;
        QTest::newRow("pipe") << "434"
                              << "gasline.propane.60.1" << true;
        // An id the base does not know is a problem in itself, so a misspelt one cannot pass
        // unnoticed.
        QTest::newRow("unknown id") << "1"
                                    << "nothing.here" << false;
    }

    void statedCells()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        QFETCH(bool, sound);
        const QStringList problems = FactChecker(base()).checkStated(text, id);
        QCOMPARE(problems.isEmpty(), sound);
    }

    // A drawing or a parts list that states a fact its own way fails with file and line.
    void drawingsAndListsNameFileAndLine()
    {
        const FactChecker checker(base());
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 640 400\">\n"
                               "<text x=\"10\" y=\"40\" data-fact=\"SV333.tubes\">11</text>\n"
                               "<text x=\"10\" y=\"80\">Transformador</text>\n"
                               "<text x=\"200\" y=\"80\">22 a 28 V CA</text>\n"
                               "<g data-model=\"CB400\"><text x=\"10\" y=\"160\">16 tubos</text></g>\n"
                               "</svg>\n";
        const QStringList drawing = checkDrawingFacts(svg, "art/fixture.svg", checker);
        // The number is checked first, as a failure returns from the test before the entries are
        // read by index.
        QCOMPARE(drawing.size(), 2);
        QVERIFY2(drawing[0].startsWith("art/fixture.svg:2: ") && drawing[0].contains("SV333.tubes is 13"),
                 qPrintable(drawing[0]));
        QVERIFY2(drawing[1].startsWith("art/fixture.svg:4: ") && drawing[1].contains("transformer.range"),
                 qPrintable(drawing[1]));

        const QByteArray list = "[\n [\n  {\n   \"keynum\": \"1\",\n   \"quantity\": \"1\",\n"
                                "   \"part\": \"Intercambiador de calor completo, 11 tubos de cobre\",\n"
                                "   \"partnum\": \"472-2002\"\n  }\n ]\n]\n";
        const QStringList rows = checkPartsListFacts(list, "JSON/waterparts333Esp.json", checker);
        QVERIFY2(rows.size() == 2, qPrintable(joined(rows)));
        QVERIFY2(rows[0].startsWith("JSON/waterparts333Esp.json:6: ") &&
                     rows[0].contains("SV333.tubes is 13"),
                 qPrintable(rows[0]));
        QVERIFY2(rows[1].startsWith("JSON/waterparts333Esp.json:7: 472-2002 is \"Intercambiador de calor "
                                    "completo, 13 tubos de cobre\""),
                 qPrintable(rows[1]));
    }

    // A document that is not the base's shape is refused, and says why.
    void malformedBaseIsRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("why");
        // As each text contains the empty one, this row only asks that there is a reason, whatever
        // the parser's wording.
        QTest::newRow("not JSON") << QByteArray("{") << "";
        // The line lists a model that the models object does not have. Read without complaint, it
        // would be named by modelsOf and have no facts.
        QTest::newRow("a line's model without entry")
            << QByteArray(R"({"lines": {"SV": {"models": ["SV999"]}}, "models": {}})") << "SV999";
        // Refused even though the entries could be told apart by value: with two values for one
        // id, which of them a lookup returned would depend on the order.
        QTest::newRow("a fact twice")
            << QByteArray(R"({"facts": [{"id": "a", "value": 1}, {"id": "a", "value": 2}]})")
            << "stated twice";
        QTest::newRow("a fact without value") << QByteArray(R"({"facts": [{"id": "a"}]})") << "no value";
    }

    void malformedBaseIsRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, why);
        QString reason;
        // No base may come back from such a document, and the reason must be filled in as well,
        // since it is all that a caller can show.
        QVERIFY(!FactBase::fromJson(json, &reason));
        QVERIFY2(!reason.isEmpty() && reason.contains(why), qPrintable(reason));
    }
};

QTEST_MAIN(TestFacts)
#include "tst_facts.moc"
