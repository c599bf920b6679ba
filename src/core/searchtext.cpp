/*
 * Reduces Spanish text to the forms the search compares. words folds a text and cuts it at
 * anything but letters and digits, and terms and compact build on it: one makes each word singular
 * and joins them with spaces, the other joins them with nothing. Index and query must both pass
 * through these functions, since a form changed on one side only would no longer meet the other.
 */
#include "core/searchtext.h"

#include <QSet>

namespace ardevo::searchtext {

namespace {

bool isVowel(QChar c)
{
    return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u';
}

} // namespace

QString fold(const QString &text)
{
    // "ñ" is a letter of its own in Spanish ("año" is not "ano"); every other
    // mark goes with the decomposition.
    QString kept = text.toLower();
    kept.replace(u'ñ', u'\x1');
    const QString decomposed = kept.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out += c == u'\x1' ? u'ñ' : c;
    }
    return out;
}

QStringList words(const QString &text)
{
    QStringList list;
    // Folding comes before the cutting: a separate accent mark is not a letter and would split the
    // word in two.
    const QString folded = fold(text);
    QString word;
    for (QChar c : folded) {
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            list << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        list << word;
    return list;
}

// The rules need not give a real word, only the same one for both sides: "chasis" becomes "chasi"
// in the index and in the query alike. Short words are left alone so that "gas" does not turn into
// "ga".
QString singular(const QString &w)
{
    if (w.size() <= 3)
        return w;
    for (QChar c : w)
        if (c.isDigit())
            return w;
    if (!w.endsWith(u's'))
        return w;
    // luces, voces: the z of the singular
    if (w.endsWith(QLatin1String("ces")) && w.size() > 4)
        return w.left(w.size() - 3) + u'z';
    // interruptores, presiones, paredes, leyes: a singular that ends in a
    // consonant after a vowel takes "es"
    if (w.endsWith(QLatin1String("es")) && w.size() > 4 &&
        QStringLiteral("lrndy").contains(w.at(w.size() - 3)) && isVowel(w.at(w.size() - 4)))
        return w.left(w.size() - 2);
    // fusibles, voltajes, tubos, válvulas
    return w.left(w.size() - 1);
}

// Expects a folded word, so "qué" is found as "que", and one not yet made singular, since "las"
// and "los" are listed as they are.
bool isLittleWord(const QString &w)
{
    static const QSet<QString> little = {
        QStringLiteral("a"),   QStringLiteral("al"),   QStringLiteral("con"), QStringLiteral("de"),
        QStringLiteral("del"), QStringLiteral("el"),   QStringLiteral("en"),  QStringLiteral("es"),
        QStringLiteral("la"),  QStringLiteral("las"),  QStringLiteral("lo"),  QStringLiteral("los"),
        QStringLiteral("o"),   QStringLiteral("para"), QStringLiteral("por"), QStringLiteral("que"),
        QStringLiteral("se"),  QStringLiteral("sin"),  QStringLiteral("su"),  QStringLiteral("un"),
        QStringLiteral("una"), QStringLiteral("y"),
    };
    return little.contains(w);
}

QString terms(const QString &text)
{
    QStringList out;
    for (const QString &w : words(text))
        out << singular(w);
    return out.join(u' ');
}

QString compact(const QString &text)
{
    return words(text).join(QString());
}

bool withinOneEdit(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    const qsizetype la = a.size(), lb = b.size();
    if (la == lb) {
        qsizetype first = -1, count = 0;
        for (qsizetype i = 0; i < la; ++i) {
            if (a[i] != b[i]) {
                // Equal texts have already returned, so there is at least one difference and first
                // is set. Three or more can be neither one change nor one swap.
                if (++count > 2)
                    return false;
                if (first < 0)
                    first = i;
            }
        }
        if (count == 1)
            return true;
        // two neighbours swapped
        return first + 1 < la && a[first] == b[first + 1] && a[first + 1] == b[first];
    }
    if (qAbs(la - lb) != 1)
        return false;
    // Skips the common start, then drops one letter of the longer: "fusble" and "fusible" part at
    // 3, and "ble" equals "ble". If the extra letter is the last, both rests are empty and equal.
    const QStringView longer = la > lb ? a : b, shorter = la > lb ? b : a;
    qsizetype i = 0;
    while (i < shorter.size() && shorter[i] == longer[i])
        ++i;
    return shorter.mid(i) == longer.mid(i + 1);
}

} // namespace ardevo::searchtext
