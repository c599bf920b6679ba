#pragma once
#include <QList>
#include <QRectF>
#include <QString>

namespace ardevo {

// What a run of words is to a reader, as a screen reader gives it.
enum class TextRole {
    Plain,
    Heading,  // a page's or a sheet's title
    Question, // the question the buttons below answer
    Value,    // the value to expect
    Safety,   // a safety line: said with its warning
    Note,
    Decoration, // drawn for the eye only (a bullet's dot): never read
};

// A run of words a display object draws, where it draws it (item units).
struct Words {
    QString text;
    QRectF rect;
    TextRole role = TextRole::Plain;
    // Where it reads, when not where it lies (words drawn turned a quarter,
    // turned back; item units): their order follows this.
    QRectF order = {};
};

// A display object that draws words of its own (a label, SVG art, a sheet):
// what a screen reader reads of it, in the object's own order. Found on the
// stage by what the items are, so a new page is read without a list of its
// texts.
class Readable {
public:
    virtual ~Readable() = default;
    virtual QList<Words> words() const = 0;
    // A picture is read as one object, its words together in its name; a
    // sheet or a page's art line by line.
    virtual bool readsAsPicture() const { return false; }
};

} // namespace ardevo
