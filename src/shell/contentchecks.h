#pragma once
#include <QColor>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QStringList>

class QGraphicsItem;

namespace ardevo {

class FactChecker;
struct TextLayerSource;

// The guide's word rules, as written in assets/pages/glossary.terms: variants
// the pages must not use (with the term to use instead), and the imperative
// forms by which a line that asks for two actions is found.
struct TermRules {
    struct Avoid {
        QString variant; // lower case, matched as whole words
        QString use;
    };
    QList<Avoid> avoid;
    QSet<QString> imperatives; // lower case
    QStringList errors;

    static TermRules parse(const QString &text, const QString &sourceName);
    // The packaged rules, read once.
    static const TermRules &packaged();
};

// WCAG contrast ratio of two opaque colours, 1 to 21.
qreal contrastRatio(const QColor &a, const QColor &b);

// What a technician must be able to read on a laid-out page (page units, the
// page's origin at 0, 0; `bands` its panel bands). Every shown text is
// measured against the ground it is drawn on, taken from the rendered
// pixels, and must reach 4.5:1; every shown item lies at least 16 units
// inside its band, and no two shown items overlap. `at` prefixes messages.
QStringList checkLegibility(QGraphicsItem *root, const QList<QRectF> &bands, const QString &at);

// Words of a text layer that the glossary forbids.
QStringList checkTerms(const TextLayerSource &layer, const TermRules &rules);

// Lines of a text layer that state a fact differently from the fact base.
// The layer's title lends its supply voltage or gas to every line.
QStringList checkFacts(const TextLayerSource &layer, const FactChecker &checker);

// The words of an SVG drawing as they are drawn at `scale` window units per
// drawing unit: each text at least `minimumSize` units high, 4.5:1 against
// the ground around it (from the rendered pixels), not covered by the strokes
// drawn after it, and inside the drawing. `file` prefixes the messages with
// the text's line.
QStringList checkDrawingWords(const QByteArray &svg, const QString &file, qreal scale, qreal minimumSize);

// Lines that ask for more than one action: a list for the writer, not a failure.
// Two verbs joined by "o" offer a choice of one action and are not listed.
QStringList imperativeWarnings(const TextLayerSource &layer, const TermRules &rules);

} // namespace ardevo
