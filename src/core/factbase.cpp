/*
 * Reads a JSON document of heater data into a flat list of facts, each found by a dotted id, and
 * answers questions about them. fromJson() first gathers the models from their lines, then makes
 * facts from every model's fields, then adds the facts stated on their own, and gives up at the
 * first gap or clash it checks for. value() looks in that list first and otherwise works the
 * answer out from the tables and the document kept beside it. packaged() shares one base, read on
 * first use.
 */
#include "core/factbase.h"

#include "core/log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace ardevo {

namespace {

QString written(double v)
{
    // Pages write a minus sign and a decimal point, and no trailing zeros
    // beyond what the base holds.
    QString s = QString::number(v, 'g', 10);
    // Qt writes a hyphen for negative numbers; it is swapped for the true minus sign, so -3.5
    // becomes −3.5.
    if (s.startsWith(QLatin1Char('-')))
        s = QChar(0x2212) + s.mid(1);
    return s;
}

// Gives nothing for a shape it does not know, such as a boolean, a null or a list that mixes texts
// and numbers, and leaves it to the caller to report that.
std::optional<FactValue> valueOf(const QJsonValue &v)
{
    if (v.isDouble())
        return FactValue::number(v.toDouble());
    if (v.isString())
        return FactValue::text({v.toString()});
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        // Tested before the texts: exactly two numbers make a range, so [10, 20] runs from 10 to
        // 20. One number in a list, or three, end in nullopt below.
        if (a.size() == 2 && a[0].isDouble() && a[1].isDouble())
            return FactValue::range(a[0].toDouble(), a[1].toDouble());
        QStringList texts;
        for (const QJsonValue &e : a) {
            if (!e.isString())
                return std::nullopt;
            texts << e.toString();
        }
        return FactValue::text(texts);
    }
    return std::nullopt;
}

// Anything but an array gives an empty list, so an optional key may simply be left out.
QStringList stringsOf(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

// 12500 ohms reads "12.5", and 10000 keeps its zero as "10.0".
QString kilohms(int ohms)
{
    return QString::number(ohms / 1000.0, 'f', 1);
}

// A plain number is kept in low, so only a range looks at high. A range from 10 to 20 reads "10 a
// 20".
QString FactValue::spoken() const
{
    switch (kind) {
    case Kind::Number: return written(low);
    case Kind::Range: return written(low) + QStringLiteral(" a ") + written(high);
    case Kind::Text: return texts.join(QStringLiteral(", "));
    }
    return {};
}

const FactBase &FactBase::packaged()
{
    // The static is filled once, on the first call, and later calls get the same object. If
    // reading fails the reason is logged and an empty base is kept, so callers find no facts but
    // still hold a valid reference.
    static const FactBase base = [] {
        QFile f(QStringLiteral(":/facts/heaters.json"));
        QString why;
        std::optional<FactBase> read;
        if (f.open(QIODevice::ReadOnly))
            read = fromJson(f.readAll(), &why);
        else
            why = QStringLiteral("not packaged");
        if (!read) {
            qCWarning(diag).noquote() << "facts/heaters.json:" << why;
            return FactBase();
        }
        return *read;
    }();
    return base;
}

// why must point to a string, because every failure writes its reason through it. On success it is
// left as it was.
std::optional<FactBase> FactBase::fromJson(const QByteArray &json, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = error.errorString();
        return std::nullopt;
    }
    FactBase base;
    base.m_document = doc.object();
    const QJsonObject &root = base.m_document;

    const QJsonObject lines = root.value(QLatin1String("lines")).toObject();
    const QJsonObject fields = root.value(QLatin1String("fields")).toObject();
    const QJsonObject models = root.value(QLatin1String("models")).toObject();
    // Qt keeps the keys of a JSON object sorted, so lines come in key order, and models within a
    // line in the order the line lists them. That order carries over to the facts and to
    // modelsOf().
    for (auto l = lines.constBegin(); l != lines.constEnd(); ++l) {
        for (const QString &m : stringsOf(l.value().toObject().value(QLatin1String("models")))) {
            if (!models.contains(m)) {
                *why = QStringLiteral("line %1 names model %2, which has no entry").arg(l.key(), m);
                return std::nullopt;
            }
            base.m_models << m;
            base.m_modelLine.insert(m, l.key());
        }
    }
    for (const QString &m : base.m_models) {
        const QJsonObject model = models.value(m).toObject();
        for (auto f = fields.constBegin(); f != fields.constEnd(); ++f) {
            const QJsonObject field = f.value().toObject();
            const QJsonValue raw = model.value(f.key());
            // Undefined means the key is missing altogether. A null is present, so it passes here
            // and is refused by valueOf() below.
            if (raw.isUndefined()) {
                *why = QStringLiteral("model %1 has no %2").arg(m, f.key());
                return std::nullopt;
            }
            Fact fact;
            fact.model = m;
            fact.line = base.m_modelLine.value(m);
            fact.supply = field.value(QLatin1String("supply")).toString();
            fact.gas = field.value(QLatin1String("gas")).toString();
            fact.said = stringsOf(field.value(QLatin1String("said")));
            if (raw.isObject()) {
                // An orifice set: its drill and its count, each said its own way.
                const QJsonObject set = raw.toObject();
                // Both copies take the model, line, supply, gas and wording set above, so those
                // must be filled in before this point.
                Fact drill = fact, count = fact;
                drill.id = QStringLiteral("%1.%2.drill").arg(m, f.key());
                drill.unit = QStringLiteral("n.º");
                drill.value = FactValue::number(set.value(QLatin1String("drill")).toDouble());
                count.id = QStringLiteral("%1.%2.count").arg(m, f.key());
                count.unit = QStringLiteral("juego");
                count.value = FactValue::number(set.value(QLatin1String("count")).toDouble());
                base.m_facts << drill << count;
                continue;
            }
            const auto value = valueOf(raw);
            if (!value) {
                *why = QStringLiteral("model %1: %2 is neither a number, a range nor a text").arg(m, f.key());
                return std::nullopt;
            }
            fact.id = QStringLiteral("%1.%2").arg(m, f.key());
            fact.value = *value;
            fact.unit = field.value(QLatin1String("unit")).toString();
            fact.choices = stringsOf(field.value(QLatin1String("choices")));
            base.m_facts << fact;
        }
    }

    for (const QJsonValue &v : root.value(QLatin1String("facts")).toArray()) {
        const QJsonObject o = v.toObject();
        Fact fact;
        fact.id = o.value(QLatin1String("id")).toString();
        const auto value = valueOf(o.value(QLatin1String("value")));
        if (fact.id.isEmpty() || !value) {
            *why = QStringLiteral("fact %1 has no id or no value").arg(fact.id);
            return std::nullopt;
        }
        // The models' facts are already in the list, so a fact stated here cannot repeat one of
        // theirs either.
        if (base.fact(fact.id)) {
            *why = QStringLiteral("fact %1 is stated twice").arg(fact.id);
            return std::nullopt;
        }
        fact.value = *value;
        fact.unit = o.value(QLatin1String("unit")).toString();
        fact.said = stringsOf(o.value(QLatin1String("said")));
        fact.supply = o.value(QLatin1String("supply")).toString();
        fact.gas = o.value(QLatin1String("gas")).toString();
        fact.model = o.value(QLatin1String("model")).toString();
        fact.line = o.value(QLatin1String("line")).toString();
        base.m_facts << fact;
    }

    const QJsonObject thermistor = root.value(QLatin1String("thermistor")).toObject();
    // The table holds one resistance per degree from this first temperature on. With a first of
    // 50, the entry at index 2 belongs to 52.
    base.m_thermistorFirst = thermistor.value(QLatin1String("first")).toInt();
    for (const QJsonValue &v : thermistor.value(QLatin1String("ohms")).toArray())
        base.m_thermistorOhms << v.toInt();
    base.m_thermistorTolerance = thermistor.value(QLatin1String("tolerance")).toDouble();

    const QJsonObject parts = root.value(QLatin1String("parts")).toObject();
    for (auto p = parts.constBegin(); p != parts.constEnd(); ++p)
        if (p.key() != QLatin1String("about"))
            base.m_parts.insert(p.key(), p.value().toString());
    return base;
}

// The pointer leads into the base's own list, so it must not outlive the base.
const Fact *FactBase::fact(const QString &id) const
{
    for (const Fact &f : m_facts)
        if (f.id == id)
            return &f;
    return nullptr;
}

// Stated facts win over anything worked out below. An id that no rule can answer gives nullopt,
// never a zero in its place.
std::optional<FactValue> FactBase::value(const QString &id) const
{
    if (const Fact *f = fact(id))
        return f->value;
    // One end of a range: "SV200.flow.high".
    for (const char *end : {".low", ".high"}) {
        if (!id.endsWith(QLatin1String(end)))
            continue;
        // When there is no such range the search goes on, which ids like "thermistor.52.low" need:
        // they end the same way but are answered further down.
        const Fact *whole = fact(id.chopped(int(qstrlen(end))));
        if (whole && whole->value.kind == FactValue::Kind::Range)
            return FactValue::number(qstrcmp(end, ".low") == 0 ? whole->value.low : whole->value.high);
    }
    const QStringList part = id.split(QLatin1Char('.'));
    const QJsonObject &root = m_document;
    if (part.size() == 2 && m_modelLine.contains(part[0]) && part[1].startsWith(QLatin1String("flowAt"))) {
        // Water flow for a temperature rise: gpm = output ÷ (500 × rise).
        const double rise = part[1].mid(6).toDouble();
        const Fact *out = fact(part[0] + QStringLiteral(".output"));
        if (!out || rise <= 0)
            return std::nullopt;
        // Rounded to the nearest whole number, halves up. An output of 100000 and a rise of 30
        // give 100000 / 15000 = 6.67, so 7.
        return FactValue::number(std::floor(out->value.low / (500 * rise) + 0.5));
    }
    if (part.size() >= 2 && part[0] == QLatin1String("thermistor")) {
        bool ok = false;
        const int f = part[1].toInt(&ok);
        const int i = f - m_thermistorFirst;
        if (!ok || i < 0 || i >= m_thermistorOhms.size())
            return std::nullopt;
        const int r = m_thermistorOhms[i];
        // In tenths, so that a product ending in exactly a half goes up.
        const int tenths = int(std::lround(m_thermistorTolerance * 10));
        if (part.size() == 2)
            return FactValue::number(r);
        // Whole-number arithmetic, where adding 5 before dividing by 10 rounds to the nearest.
        // With 105 ohms and one tenth of tolerance, low is (945 + 5) / 10 = 95 and high is (1155 +
        // 5) / 10 = 116.
        if (part[2] == QLatin1String("low"))
            return FactValue::number((r * (10 - tenths) + 5) / 10);
        if (part[2] == QLatin1String("high"))
            return FactValue::number((r * (10 + tenths) + 5) / 10);
        return std::nullopt;
    }
    if (part.size() == 4 && part[0] == QLatin1String("gasline")) {
        const QJsonObject gas = root.value(QLatin1String("gasline")).toObject().value(part[1]).toObject();
        // The place of the size in "sizes" is the column to read in the row, so both lists must
        // keep the same order. An unknown size gives -1 and is refused below.
        const qsizetype column = stringsOf(gas.value(QLatin1String("sizes"))).indexOf(part[3]);
        const QJsonArray row = gas.value(QLatin1String("rows")).toObject().value(part[2]).toArray();
        if (column < 0 || column >= row.size())
            return std::nullopt;
        return FactValue::number(row[column].toDouble());
    }
    if (part.size() == 3 && part[0] == QLatin1String("drill")) {
        const QJsonValue v =
            root.value(QLatin1String("drills")).toObject().value(part[1]).toObject().value(part[2]);
        // A missing gauge or key ends up undefined through the chain, so this one test catches a
        // gap at any level.
        if (!v.isDouble())
            return std::nullopt;
        return FactValue::number(v.toDouble());
    }
    if (part.size() >= 2 && m_modelLine.contains(part[0])) {
        // What a model's entry holds beyond its fields: part numbers, an orifice kit.
        QJsonValue v = root.value(QLatin1String("models")).toObject().value(part[0]);
        // Goes one level down for each part of the id. A missing step turns into an empty object,
        // and valueOf() then answers nullopt.
        for (qsizetype i = 1; i < part.size(); ++i)
            v = v.toObject().value(part[i]);
        return valueOf(v);
    }
    return std::nullopt;
}

QStringList FactBase::modelsOf(const QString &line) const
{
    QStringList out;
    for (const QString &m : m_models)
        if (m_modelLine.value(m) == line)
            out << m;
    return out;
}

// An unknown model gives an empty string.
QString FactBase::lineOf(const QString &model) const
{
    return m_modelLine.value(model);
}

// Read from the kept document on each call; an unknown line falls through the empty objects to an
// empty name.
QString FactBase::lineName(const QString &line) const
{
    return m_document.value(QLatin1String("lines"))
        .toObject()
        .value(line)
        .toObject()
        .value(QLatin1String("name"))
        .toString();
}

QString FactBase::sizeOf(const QString &model) const
{
    return m_document.value(QLatin1String("models"))
        .toObject()
        .value(model)
        .toObject()
        .value(QLatin1String("size"))
        .toString();
}

} // namespace ardevo
