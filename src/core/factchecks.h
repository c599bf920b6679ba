#pragma once
#include "core/factbase.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ardevo {

// A quantity written in the guide's words: a number or a range, with its unit.
struct Quantity {
    double low = 0;
    double high = 0;
    bool ranged = false;
    QString unit;     // as written, canonical spelling: "V CA", "kΩ", "pulg. c.a.", "n.º", "juego"
    double tolerance; // half the last written digit, in the written unit
    qsizetype at = 0;
    qsizetype length = 0;
    QString written;
};

// Every quantity of a text: "108 a 132 V CA", "−0.2 pulg. c.a.", "9.0–11.0 kΩ",
// "n.º 41", "juego de 8", "cuatro tornillos".
QList<Quantity> quantitiesIn(const QString &text);

// What a text is about where its own words do not say: the models a parts
// list covers, the supply or gas a page's title names.
struct FactContext {
    QStringList models;
    QString supply;
    QString gas;
};

// Reads words against the fact base. A quantity whose words name a fact (a
// cue of the fact, for the heaters the words are about) must state that
// fact's value; a quantity in a unit the base holds every value of (volts,
// ohms, pressures, temperatures, amperes, torques, flows, ratings, tubes)
// must state one of them; a value that differs by supply voltage is given
// for both voltages unless the words say which one they mean.
class FactChecker {
public:
    explicit FactChecker(const FactBase &base);

    // The supply, gas and models the words name.
    FactContext contextOf(const QString &text) const;
    // Problems of one text, without a location. `around` lends its words to
    // the cues and the qualifiers (a sheet's row, a page's title).
    QStringList checkWords(const QString &text, const FactContext &context = {},
                           const QString &around = {}) const;
    // `text` states the fact `id` (a sheet's cell, a drawing's label).
    QStringList checkStated(const QString &text, const QString &id) const;

    const FactBase &base() const { return m_base; }

private:
    const FactBase &m_base;
};

// The words of a drawing (an SVG of assets/art, a frame of a how-to video):
// a text with data-fact="ID" states that fact; every other text is read by
// checkWords with its row for cues, and a data-model attribute on it or a
// group around it says which models it is about. Problems as "FILE:LINE: ...".
QStringList checkDrawingFacts(const QByteArray &svg, const QString &file, const FactChecker &checker);

// A parts list (assets/JSON): each row's description, for the models its
// file name covers; a part number the base knows carries the base's
// description. Problems as "FILE:LINE: ...".
QStringList checkPartsListFacts(const QByteArray &json, const QString &file, const FactChecker &checker);

// The models a parts list file covers, by its name ("CBwaterparts175Esp.json": CB175, CB200).
QStringList modelsOfPartsList(const QString &file, const FactBase &base);

} // namespace ardevo
