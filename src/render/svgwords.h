#pragma once
#include "render/readable.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <memory>
#include <optional>

namespace ardevo {

// The words of an SVG drawing as a reader finds them: every <text> (and
// every <tspan> placed on a line of its own) with where it is drawn, its
// size and the named elements it lies in. Read when first asked for: only a
// screen reader and the names of controls need them.
class SvgWords {
public:
    struct Line {
        QString text;
        QRectF rect; // drawing units
        // Where the line reads: its rect with a turn of the text undone, so
        // that a sheet drawn turned a quarter is read in its own rows.
        QRectF order;
        qreal size = 0;
        bool bold = false;
        // Ids of the elements the text lies in, innermost first (its own id too).
        QStringList within;
        // aria-hidden="true" on the text or a group around it: drawn, never read.
        bool hidden = false;
        // The control (class "control") the words are drawn on, if any: they
        // name it and are not read as words of their own.
        QString control;
    };

    explicit SvgWords(QByteArray svg) : m_svg(std::move(svg)) {}

    const QList<Line> &lines() const;
    // The lines inside the element `id`, in document order.
    QList<Line> within(const QString &id) const;
    // The aria-label an element carries, if any.
    std::optional<QString> labelOf(const QString &id) const;

    // What a control drawn as the element `id` is called, and what it says
    // below that: its largest words are its name, the rest its description.
    // A lone letter or sign beside words is an icon ("i" in a circle) and
    // not read; an aria-label names the control outright.
    struct Naming {
        QString name, description;
    };
    Naming naming(const QString &id) const;

    // The words read as page text: the lines of `id` (or of the whole
    // drawing) as Words, in drawing units, the largest of at least 28
    // units as the heading.
    QList<Words> readable(const QString &id = QString()) const;

private:
    void parse() const;

    QByteArray m_svg;
    mutable bool m_parsed = false;
    mutable QList<Line> m_lines;
    mutable QList<QPair<QString, QString>> m_labels; // id -> aria-label
};

} // namespace ardevo
