#pragma once
#include <QString>
#include <QStringList>

namespace ardevo {

// How the search reads words, the same way for what is indexed and what is
// typed: a technician's "presion" finds "presión", "fusibles" finds
// "fusible", and "472 3105" finds "472-3105".
namespace searchtext {

// Lower case, accents and other marks removed, "ñ" kept apart from "n".
QString fold(const QString &text);

// The words of a text, folded, in order; anything but letters and digits
// separates them.
QStringList words(const QString &text);

// The singular a Spanish plural comes from, close enough that both forms
// meet: "fusibles" → "fusible", "presiones" → "presion", "luces" → "luz".
// A word of three letters or fewer, or with a digit, stays as it is.
QString singular(const QString &foldedWord);

// The indexed form of a text: its words, folded and made singular, joined by
// spaces.
QString terms(const QString &text);

// A part number or code with every separator taken out, folded:
// "472-3105" and "472 3105" both give "4723105".
QString compact(const QString &text);

// The little words of Spanish ("de", "la", "con"): they join the words a
// technician looks for, and are no use to look for.
bool isLittleWord(const QString &foldedWord);

// True when a can be turned into b by one letter changed, left out, added,
// or two neighbours swapped.
bool withinOneEdit(QStringView a, QStringView b);

} // namespace searchtext
} // namespace ardevo
