#pragma once
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace ardevo {

// Ohms as the multimeter shows them on its 20 kΩ range: kilohms, one
// decimal, a point ("10.0").
QString kilohms(int ohms);

// A fact's value: a number, a range (low to high), or a text.
struct FactValue {
    enum class Kind { Number, Range, Text };
    Kind kind = Kind::Number;
    double low = 0;
    double high = 0;
    QStringList texts; // Text: the words, or a list of them ("2", "1 1/2")

    static FactValue number(double v) { return {Kind::Number, v, v, {}}; }
    static FactValue range(double a, double b) { return {Kind::Range, qMin(a, b), qMax(a, b), {}}; }
    static FactValue text(const QStringList &t) { return {Kind::Text, 0, 0, t}; }
    bool isNumeric() const { return kind != Kind::Text; }
    // As a page writes it: "20 a 28", "−0.2", "cobre".
    QString spoken() const;
};

// One statement of the fact base, with the words by which the guide names it
// and the heaters it belongs to (empty: every heater).
struct Fact {
    QString id; // "transformer.range", "SV333.tubes"
    FactValue value;
    QString unit; // as the pages write it: "V CA", "pulg. c.a.", "tubos"; empty for a text
    QStringList said;
    QString supply;      // "120", "240"
    QString gas;         // "natural", "propane"
    QString model;       // "SV333"
    QString line;        // "SV", "CB"
    QStringList choices; // a text fact: the words a page may use for it, this one among them
};

// Every technical fact the guide states about the heaters, read from the
// packaged document (facts/heaters.json): models and ratings, supply and
// transformer, fuses, blower, gas, orifices, set points, sensor windows,
// exchangers, torques and part numbers. Pages, sheets, drawings and parts
// lists are checked against it; the thermistor table and the how-to videos
// read their numbers from it.
class FactBase {
public:
    // The packaged document, read once; an unreadable one is a fault of the
    // package, logged, and leaves the base empty.
    static const FactBase &packaged();
    static std::optional<FactBase> fromJson(const QByteArray &json, QString *why);

    const QList<Fact> &facts() const { return m_facts; }
    const Fact *fact(const QString &id) const;
    // A stated fact, or one the base derives: "SV200.flowAt10" (gpm at a
    // 10 °F rise), "thermistor.77" (ohms), "thermistor.77.low"/".high",
    // "gasline.natural.60.1 1/4", "drill.41.inches", "SV333.orificeNatural.drill".
    std::optional<FactValue> value(const QString &id) const;

    QStringList models() const { return m_models; }
    QStringList modelsOf(const QString &line) const;
    QString lineOf(const QString &model) const;
    QString lineName(const QString &line) const;
    QString sizeOf(const QString &model) const;

    // The thermistor table: nominal ohms from `thermistorFirst()` °F in steps of one.
    int thermistorFirst() const { return m_thermistorFirst; }
    const QList<int> &thermistorOhms() const { return m_thermistorOhms; }
    double thermistorTolerance() const { return m_thermistorTolerance; }

    // Part numbers whose description carries a fact, with that description.
    const QMap<QString, QString> &parts() const { return m_parts; }

    // The whole document, for a reader with needs of its own (sheets, tests).
    const QJsonObject &document() const { return m_document; }

private:
    QJsonObject m_document;
    QList<Fact> m_facts;
    QStringList m_models;
    QMap<QString, QString> m_modelLine;
    int m_thermistorFirst = 0;
    QList<int> m_thermistorOhms;
    double m_thermistorTolerance = 0;
    QMap<QString, QString> m_parts;
};

} // namespace ardevo
