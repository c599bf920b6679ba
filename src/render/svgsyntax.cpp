/*
 * Turns two kinds of SVG attribute text into Qt values: the number at the start of a length, and a
 * transform list folded into one QTransform. Input that cannot be read does not stop the caller: a
 * length gives the caller's fallback, and an operation with too few arguments counts as the
 * identity.
 */
#include "render/svgsyntax.h"

#include <QRegularExpression>
#include <QtMath>

namespace ardevo {

qreal svgLength(QStringView v, qreal otherwise)
{
    v = v.trimmed();
    qsizetype end = 0;
    auto digits = [&] {
        const qsizetype from = end;
        while (end < v.size() && v[end].isDigit())
            ++end;
        return end > from;
    };
    if (end < v.size() && (v[end] == QLatin1Char('-') || v[end] == QLatin1Char('+')))
        ++end;
    bool any = digits();
    if (end < v.size() && v[end] == QLatin1Char('.')) {
        ++end;
        any = digits() || any;
    }
    if (!any)
        return otherwise;
    // Units such as "em" begin with an e too, so the letter counts as an exponent if digits follow
    // it. Otherwise the scan steps back to the mark, and "2em" gives 2.
    if (end + 1 < v.size() && (v[end] == QLatin1Char('e') || v[end] == QLatin1Char('E'))) {
        const qsizetype mark = end++;
        if (end < v.size() && (v[end] == QLatin1Char('-') || v[end] == QLatin1Char('+')))
            ++end;
        if (!digits())
            end = mark;
    }
    bool ok = false;
    const qreal value = v.first(end).toDouble(&ok);
    return ok ? value : otherwise;
}

QTransform svgTransform(QStringView list)
{
    static const QRegularExpression op(
        QStringLiteral("(matrix|translate|scale|rotate|skewX|skewY)\\s*\\(([^)]*)\\)"));
    static const QRegularExpression sep(QStringLiteral("[\\s,]+"));
    QTransform result;
    auto it = op.globalMatch(list);
    while (it.hasNext()) {
        const auto m = it.next();
        QList<qreal> a;
        for (const QString &n : m.captured(2).split(sep, Qt::SkipEmptyParts))
            a.append(n.toDouble());
        const QString name = m.captured(1);
        QTransform t;
        if (name == QLatin1String("matrix") && a.size() == 6)
            t = QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
        else if (name == QLatin1String("translate") && !a.isEmpty())
            t = QTransform::fromTranslate(a[0], a.value(1, 0));
        else if (name == QLatin1String("scale") && !a.isEmpty())
            t = QTransform::fromScale(a[0], a.value(1, a[0]));
        else if (name == QLatin1String("rotate") && !a.isEmpty()) {
            const qreal cx = a.value(1, 0), cy = a.value(2, 0);
            t.translate(cx, cy);
            t.rotate(a[0]);
            t.translate(-cx, -cy);
        } else if (name == QLatin1String("skewX") && !a.isEmpty())
            t.shear(qTan(qDegreesToRadians(a[0])), 0);
        else if (name == QLatin1String("skewY") && !a.isEmpty())
            t.shear(0, qTan(qDegreesToRadians(a[0])));
        // In Qt's row-vector order the left factor acts first, so each later operation goes on the
        // left. For "translate(10,0) scale(2)" the point x = 3 is scaled to 6, then moved to 16.
        result = t * result;
    }
    return result;
}

} // namespace ardevo
