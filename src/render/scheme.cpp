/*
 * Holds the one colour and text-size scheme the program draws with, and turns colours and SVG art
 * into their sun form. Outside the sun scheme, colours and art pass through unchanged. In it,
 * adapt reduces a colour to one of two by its luminance, and adaptSvg runs three text passes over
 * the art: paints, then control edges, then line widths. The order matters, as the later passes
 * look for the "#rrggbb" form the first one writes.
 */
#include "render/scheme.h"

#include <QRegularExpression>
#include <cmath>

namespace ardevo {

namespace {

// Built on first use. setCurrent assigns into this same object, so a reference kept from current()
// shows the new scheme too.
Scheme &held()
{
    static Scheme scheme;
    return scheme;
}

// Undoes the sRGB curve: 0..255 becomes linear light from 0 to 1, which the weights in luminance
// need.
qreal channel(int c)
{
    const qreal s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

const Scheme &Scheme::current()
{
    return held();
}

void Scheme::setCurrent(const Scheme &scheme)
{
    held() = scheme;
}

// Pure red (0.2126) lies above the middle and becomes sunPaper, pure blue (0.0722) below it and
// becomes sunInk. Transparency is kept, and an invalid colour comes back as it was.
QColor Scheme::adapt(const QColor &colour) const
{
    if (!sun() || !colour.isValid())
        return colour;
    // Above this luminance a colour has more contrast with black than with
    // white: words and grounds on opposite sides of it stay apart.
    constexpr qreal middle = 0.179;
    QColor out(QRgb(luminance(colour) > middle ? sunPaper : sunInk));
    out.setAlpha(colour.alpha());
    return out;
}

// Here dark describes the ground written on, not the ink: a dark ground gets the light ink.
QColor Scheme::ink(bool dark) const
{
    if (sun())
        return QColor(QRgb(dark ? sunPaper : sunInk));
    return dark ? QColor(Qt::white) : QColor(0x14, 0x14, 0x14);
}

QColor Scheme::window() const
{
    return sun() ? QColor(QRgb(sunInk)) : QColor(0x14, 0x28, 0x3c);
}

QByteArray Scheme::adaptSvg(const QByteArray &svg) const
{
    if (!sun())
        return svg;
    QString text = QString::fromUtf8(svg);
    static const QRegularExpression paint(
        QStringLiteral(R"re(\b(fill|stroke|stop-color)="(#[0-9a-fA-F]{3,6}|white|black)")re"));
    QString out;
    out.reserve(text.size());
    // Marks the end of what has been copied so far. Each pass starts it at 0 again and copies the
    // tail after its last match.
    qsizetype at = 0;
    for (auto it = paint.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(text).mid(at, m.capturedStart() - at);
        out += m.captured(1) + QStringLiteral("=\"") + adapt(QColor(m.captured(2))).name() + QLatin1Char('"');
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    // A control's body gets an edge opposite to its fill: on a pale ground
    // or a dark one, either the body or its edge stands out.
    static const QRegularExpression control(QStringLiteral(R"re(<g\b[^>]*class="control"[^>]*>\s*<rect\b[^>]*>)re"));
    // Matches only lowercase six-digit fills, the form QColor::name() wrote above. A body with
    // fill="none" gets no edge.
    static const QRegularExpression bodyFill(QStringLiteral(R"re(\bfill="(#[0-9a-f]{6})")re"));
    static const QRegularExpression bodyStroke(QStringLiteral(R"re(\s(stroke|stroke-width)="[^"]*")re"));
    QString edged;
    at = 0;
    for (auto it = control.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        QString element = m.captured(0);
        const auto f = bodyFill.match(element.mid(element.lastIndexOf(QLatin1String("<rect"))));
        if (f.hasMatch()) {
            const qsizetype rect = element.lastIndexOf(QLatin1String("<rect"));
            QString body = element.mid(rect);
            // The old stroke attributes must go first, since an attribute given twice makes the
            // XML malformed.
            body.remove(bodyStroke);
            const bool dark = QColor(f.captured(1)) == QColor(QRgb(sunInk));
            // 5 is the length of "<rect", so the edge becomes the first attributes.
            body.insert(5, QStringLiteral(" stroke=\"%1\" stroke-width=\"4\"")
                               .arg(QColor(QRgb(dark ? sunPaper : sunInk)).name()));
            element = element.left(rect) + body;
        }
        edged += QStringView(out).mid(at, m.capturedStart() - at);
        edged += element;
        at = m.capturedEnd();
    }
    edged += QStringView(out).mid(at);
    out = edged;
    // Lines without a fill of their own are the callouts' leaders and the
    // arrows: thicker, they hold up in glare.
    static const QRegularExpression line(QStringLiteral(R"re(<(path|line|polyline)\b[^>]*>)re"));
    static const QRegularExpression width(QStringLiteral(R"re(stroke-width="([0-9.]+)")re"));
    QString thick;
    thick.reserve(out.size());
    at = 0;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        QString element = m.captured(0);
        // Named white and black are "#" colours by now, so they count as filled; fill="none"
        // counts as a line.
        const bool filled = element.contains(QLatin1String("fill=\"#"));
        if (!filled) {
            const auto w = width.match(element);
            if (w.hasMatch()) {
                // Thin lines gain by the fixed step, thick ones by the factor: 1 becomes 3, 5
                // becomes 8.
                const qreal grown = qMax(w.captured(1).toDouble() * 1.6, w.captured(1).toDouble() + 2);
                element.replace(w.capturedStart(1), w.capturedLength(1), QString::number(grown, 'g', 3));
            }
        }
        thick += QStringView(out).mid(at, m.capturedStart() - at);
        thick += element;
        at = m.capturedEnd();
    }
    thick += QStringView(out).mid(at);
    return thick.toUtf8();
}

QString Scheme::key() const
{
    return nameOf(colours) + QLatin1Char('-') + nameOf(text);
}

// Names match exactly, case included. An unknown name gives nothing rather than Normal, so the
// caller can tell the two apart.
std::optional<Scheme::Colours> Scheme::coloursNamed(const QString &name)
{
    if (name == QLatin1String("normal"))
        return Colours::Normal;
    if (name == QLatin1String("sun"))
        return Colours::Sun;
    return std::nullopt;
}

std::optional<Scheme::TextSize> Scheme::textNamed(const QString &name)
{
    if (name == QLatin1String("normal"))
        return TextSize::Normal;
    if (name == QLatin1String("large"))
        return TextSize::Large;
    return std::nullopt;
}

} // namespace ardevo
