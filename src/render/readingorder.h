#pragma once
#include "render/readable.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

class QGraphicsItem;
class QGraphicsObject;
class QGraphicsScene;

namespace ardevo {

class Control;
class Stage;

// What the parts of the screen are to a reader: the page's own, the
// chrome around every page (read and reached after the page), or art
// that only names the guide (the logo: never read).
enum class ReadingGroup { Page, Chrome, Decoration };
// Marks an item and everything in it.
void setReadingGroup(QGraphicsItem *item, ReadingGroup group);
// An item that takes presses over what it covers without hiding it (a
// drag surface laid over a drawing): what lies beneath is still read.
void setSeenThrough(QGraphicsItem *item);

// One thing on screen as a reader meets it.
struct ScreenPart {
    enum class Kind {
        Control, // a control (item)
        Field,   // an entry laid over the stage (field)
        Words,   // a run of words drawn by a Readable (item, index)
        Picture, // a picture read as one (item): its words joined
    };
    Kind kind = Kind::Words;
    QPointer<QGraphicsObject> item;
    QPointer<QWidget> field;
    int index = 0;
    Words words; // Words and Picture
    QRectF rect; // scene (window) units
    bool chrome = false;
};

// Everything a technician can see and reach on the stage, in reading order:
// block by block as the display objects group it (a column is read before
// the one beside it), each block top to bottom and a row left to right, the
// chrome last. What lies under something that takes the finger (a pop-up
// card, the step index) is left out, as is what is hidden; what a clip or
// a zoom has moved out of sight is kept, as a finger could bring it back.
QList<ScreenPart> readingOrder(const Stage &stage);
// The controls (armed) and fields of readingOrder: what Tab goes through.
QList<ScreenPart> focusOrder(const Stage &stage);

// The words of a Words or Picture part as they are now (a label's text
// changes), in item units; nothing when the item no longer draws them.
std::optional<Words> wordsOf(const QGraphicsObject *item, int index, bool picture);

// Whether a finger at the item's centre would press it (nothing that takes
// presses lies over it). An item clipped out of sight counts where its
// clip shows.
bool isReachable(const QGraphicsItem *item);

} // namespace ardevo
