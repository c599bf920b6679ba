#include "core/readingvalue.h"

#include <QRegularExpression>
#include <limits>

namespace ardevo {

namespace {
QString withoutSpaces(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' '))
        ++from;
    while (to > from && text.at(to - 1) == QLatin1Char(' '))
        --to;
    return text.mid(from, to - from);
}
} // namespace

double readingValue(const QString &text)
{
    const QString t = withoutSpaces(text);
    if (t.isEmpty())
        return 0;
    // A minus sign, digits and at most one point, with a digit somewhere:
    // "5.", ".5" and "-.2" are numbers, ".", "-" and "1.2.3" are not.
    static const QRegularExpression number(QStringLiteral("^-?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    if (!number.match(t).hasMatch())
        return std::numeric_limits<double>::quiet_NaN();
    QString digits = t;
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    bool ok = false;
    const double v = digits.toDouble(&ok);
    return ok ? v : std::numeric_limits<double>::quiet_NaN();
}

} // namespace ardevo
