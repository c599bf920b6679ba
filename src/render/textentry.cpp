/*
 * Holds a free-text editor to one line or several and to a maximum length. Typing, pasting,
 * setText() and typeText() deal with line breaks on their own paths, but the changes they make all
 * end in the editor's textChanged signal, where limit() cuts the text before edited() goes out.
 */
#include "render/textentry.h"

#include "render/stage.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <cmath>

namespace ardevo {

namespace {
constexpr qreal fontSize = 26;
}

TextEntry::TextEntry(Stage *stage, const QRectF &rect, Lines lines, int maxLength, const QString &name)
    : StageField(stage, rect), m_lines(lines), m_maxLength(maxLength)
{
    setObjectName(name);
    setTabChangesFocus(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    if (m_lines == Lines::One) {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // A long word without spaces may break anywhere; with the horizontal bar off, its end
        // would otherwise run out of sight.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The cut comes first, so listeners to edited() read text that already fits. A cut is
        // itself a change, so edited() then goes out more than once.
        limit();
        emit edited();
    });
    lay();
}

void TextEntry::setText(const QString &text)
{
    setPlainText(m_lines == Lines::One ? QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) : text);
    moveCursor(QTextCursor::End);
}

void TextEntry::typeText(const QString &text)
{
    QString t = text;
    if (m_lines == Lines::One)
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Moving to the end also drops any selection, so the text is appended and replaces nothing.
    moveCursor(QTextCursor::End);
    insertPlainText(t);
}

void TextEntry::keyPressEvent(QKeyEvent *event)
{
    // One line takes no line break; Enter leaves the field.
    if (m_lines == Lines::One && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Focus goes first, so slots of submitted() find the field already left.
        clearFocus();
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextEntry::insertFromMimeData(const QMimeData *source)
{
    if (m_lines == Lines::One && source->hasText()) {
        insertPlainText(source->text().replace(QLatin1Char('\n'), QLatin1Char(' ')));
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void TextEntry::limit()
{
    if (m_limiting)
        return;
    const QString t = toPlainText();
    if (t.size() <= m_maxLength)
        return;
    // Cut at the limit without splitting a surrogate pair.
    qsizetype keep = m_maxLength;
    // Lengths count UTF-16 units. With a limit of 5, four letters and an emoji make 6 units; the
    // fifth is a high surrogate, so keep drops to 4 and the whole emoji goes.
    if (keep > 0 && t.at(keep - 1).isHighSurrogate())
        --keep;
    // setPlainText() fires textChanged, which calls limit() again; the flag makes that inner call
    // return at once.
    m_limiting = true;
    setPlainText(t.left(keep));
    moveCursor(QTextCursor::End);
    m_limiting = false;
}

void TextEntry::applyLook(qreal scale)
{
    // The floor of 1 keeps small scales from rounding to nothing: at 0.1 the border would be 0.3,
    // which rounds to 0.
    const int px = qMax(1, int(std::lround(fontSize * scale)));
    const int border = qMax(1, int(std::lround(3 * scale)));
    const int radius = qMax(1, int(std::lround(10 * scale)));
    const int pad = qMax(1, int(std::lround(8 * scale)));
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #ffffff; color: #14202c; border: %1px solid #24405e;"
                       " border-radius: %2px; padding: %3px %3px; font-family: \"Liberation Sans\";"
                       " font-size: %4px; }")
            .arg(border)
            .arg(radius)
            .arg(pad)
            .arg(px));
}

} // namespace ardevo
