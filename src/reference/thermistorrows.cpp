// The rows of the thermistor sheet come from the same table the thermistor
// procedures judge a reading by, so the sheet and the pages never disagree.
#include "core/factbase.h"
#include "core/thermistortable.h"
#include "reference/sheetart.h"

#include <QStringList>
#include <QXmlStreamAttributes>

namespace ardevo {

namespace {

// A missing attribute reads as an empty string and gives an empty list, which the caller's checks
// catch. Runs of spaces are skipped, so "40  360" gives 40 and 360 with no zero between them.
QList<qreal> numbers(const QXmlStreamAttributes &a, const char *name)
{
    QList<qreal> out;
    for (const QString &s :
         a.value(QLatin1String(name)).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out << s.toDouble();
    return out;
}

// Blocks side by side (data-blocks: their left edges), each with the columns
// °F, nominal, lowest and highest (data-columns: their widths), rows from
// data-top every data-pitch units.
QString thermistorRows(const QXmlStreamAttributes &a)
{
    const QList<qreal> blocks = numbers(a, "data-blocks");
    const QList<qreal> columns = numbers(a, "data-columns");
    const qreal top = a.value(QLatin1String("data-top")).toDouble();
    const qreal pitch = a.value(QLatin1String("data-pitch")).toDouble();
    const qreal size = a.value(QLatin1String("data-size")).toDouble();
    // The block count is a divisor below and the cell loop indexes four widths, so a tag without
    // these attributes yields no markup.
    if (blocks.isEmpty() || columns.size() != 4 || pitch <= 0)
        return {};
    qreal width = 0;
    for (qreal c : columns)
        width += c;
    const int rows = ThermistorTable::last - ThermistorTable::first + 1;
    // Division rounded up, so the last block takes the shortfall: 10 rows in 3 blocks give 12 / 3
    // = 4, filled as 4, 4 and 2.
    const int perBlock = (rows + int(blocks.size()) - 1) / int(blocks.size());
    QString out;
    auto text = [&](qreal x, qreal y, const QString &s, bool bold) {
        out += QStringLiteral("<text x=\"%1\" y=\"%2\" font-family=\"Liberation Sans\" font-size=\"%3\"%4 "
                              "text-anchor=\"middle\" fill=\"#1a1a1a\">%5</text>")
                   .arg(x)
                   .arg(y)
                   .arg(size)
                   .arg(bold ? QStringLiteral(" font-weight=\"bold\"") : QString(), s);
    };
    for (int b = 0; b < blocks.size(); ++b) {
        const qreal left = blocks[b];
        const int first = b * perBlock;
        const int count = std::min(perBlock, rows - first);
        // Rounding up can use up the rows early: 6 rows in 5 blocks fill three blocks with 2 each,
        // and the other two get no frame.
        if (count <= 0)
            break;
        for (int i = 0; i < count; ++i) {
            const int f = ThermistorTable::first + first + i;
            const qreal y = top + i * pitch;
            // SVG paints in document order, so the shading has to be appended before the row's
            // text or it would cover it.
            if (i % 2)
                out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#eef2f5\"/>")
                           .arg(left)
                           .arg(y)
                           .arg(width)
                           .arg(pitch);
            // Relies on the table having a nominal value and bounds for every whole degree from
            // first to last.
            const auto bounds = ThermistorTable::bounds(f);
            // In kilohms, as the meter reads them on the 20 kΩ range the pages ask for.
            const QStringList cells{QString::number(f), kilohms(*ThermistorTable::nominal(f)),
                                    kilohms(bounds->first), kilohms(bounds->second)};
            qreal x = left;
            for (int c = 0; c < 4; ++c) {
                // SVG places text by its baseline, so it sits a little below the row's middle:
                // pitch 30 and size 20 give 15 + 7.2 units under the row's top.
                text(x + columns[c] / 2, y + pitch / 2 + size * 0.36, cells[c], c == 0);
                x += columns[c];
            }
        }
        const qreal height = count * pitch;
        // The frame also takes in the 40 units above the first row; the column lines below start
        // at the rows themselves.
        out += QStringLiteral(
                   "<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"none\" stroke=\"#1a1a1a\" "
                   "stroke-width=\"2\"/>")
                   .arg(left)
                   .arg(top - 40)
                   .arg(width)
                   .arg(height + 40);
        qreal x = left;
        // Three lines part four columns; the frame already draws the outer edges.
        for (int c = 0; c < 3; ++c) {
            x += columns[c];
            out +=
                QStringLiteral(
                    "<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#9aa5b1\" stroke-width=\"1.5\"/>")
                    .arg(x)
                    .arg(top)
                    .arg(top + height);
        }
    }
    return out;
}

// The initialiser does the work: the filler is registered during static initialisation, with no
// call from elsewhere.
const bool registered = SheetArt::addFiller(QStringLiteral("_thermistorrows"), thermistorRows);

} // namespace

} // namespace ardevo
