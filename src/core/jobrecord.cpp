/*
 * Answers questions about a recorded job from its own lists, and words a reading's verdict and
 * limits in Spanish.
 */
#include "core/jobrecord.h"

namespace ardevo {

QString Job::conclusion() const
{
    // Searches from the newest entry back, so a pop-up looked at last doesn't count but a Back
    // entry does: steps A, B, then back to A conclude on A.
    for (auto it = steps.crbegin(); it != steps.crend(); ++it)
        if (it->kind != JobStep::Kind::Consulted)
            return it->heading.isEmpty() ? it->page : it->heading;
    return {};
}

QList<JobReading> Job::readingsOf(int seq) const
{
    QList<JobReading> out;
    for (const JobReading &r : readings)
        if (r.step == seq)
            out << r;
    return out;
}

QString verdictText(ReadingNote::Verdict v)
{
    switch (v) {
    case ReadingNote::Verdict::InRange: return QStringLiteral("Dentro del rango");
    case ReadingNote::Verdict::OutOfRange: return QStringLiteral("Fuera del rango");
    case ReadingNote::Verdict::NotANumber: return QStringLiteral("No es un número");
    }
    // Reached only by a number outside the enum, which a cast from a stored integer can produce.
    return {};
}

QString rangeText(const ReadingNote &note)
{
    const QString unit = note.unit.isEmpty() ? QString() : QLatin1Char(' ') + note.unit;
    // Six significant digits without trailing zeros: 9.0 prints as "9", 0.25 as "0.25".
    auto n = [](double v) { return QString::number(v, 'g', 6); };
    if (note.low && note.high)
        return QStringLiteral("%1 a %2%3").arg(n(*note.low), n(*note.high), unit);
    if (note.low)
        return QStringLiteral("%1%2 o más").arg(n(*note.low), unit);
    if (note.high)
        return QStringLiteral("hasta %1%2").arg(n(*note.high), unit);
    return QStringLiteral("—");
}

} // namespace ardevo
