#include "render/readingfield.h"

#include "render/scheme.h"

#include "render/stage.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cmath>

namespace ardevo {

namespace {

constexpr qreal fontSize = 40;

// The keypad's keys as the key-code table numbers them.
constexpr int keypadZero = 96;
constexpr int keypadMultiply = 106;
constexpr int keypadAdd = 107;
constexpr int keypadSubtract = 109;
constexpr int keypadDecimal = 110;
constexpr int keypadDivide = 111;

int qtKeyFor(QChar c)
{
    if (c.isDigit())
        return Qt::Key_0 + c.digitValue();
    if (c.isLetter() && c.unicode() < 128)
        return Qt::Key_A + (c.toUpper().unicode() - 'A');
    switch (c.unicode()) {
    case ' ': return Qt::Key_Space;
    case '.': return Qt::Key_Period;
    case ',': return Qt::Key_Comma;
    case '-': return Qt::Key_Minus;
    case '+': return Qt::Key_Plus;
    default: return Qt::Key_unknown;
    }
}

} // namespace

ReadingField::ReadingField(Stage *stage, const QRectF &rect, const QString &allowed, int maxLength)
    : StageField(stage, rect), m_allowed(expandAllowed(allowed))
{
    setObjectName(QStringLiteral("Stext"));
    // Every character that is not listed is refused as it is typed; an empty
    // list would refuse everything, which is what it says.
    const QString set = QRegularExpression::escape(m_allowed);
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(m_allowed.isEmpty() ? QStringLiteral("^$") : QStringLiteral("^[%1]*$").arg(set)),
        this));
    setMaxLength(maxLength);
    setInputMethodHints(hintsFor(m_allowed));
    setAlignment(Qt::AlignCenter);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);

    // A screen reader's insert and a script's setText skip the validator;
    // the field still refuses what may not be typed, whatever puts it in.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        QString t = text;
        int at = int(t.size());
        if (validator() && validator()->validate(t, at) == QValidator::Invalid) {
            setText(m_accepted);
            return;
        }
        m_accepted = text;
        emit changed();
    });
    lay();
}

ReadingField::~ReadingField() = default;

QString ReadingField::expandAllowed(const QString &allowed)
{
    QString out;
    for (int i = 0; i < allowed.size(); ++i) {
        const QChar c = allowed.at(i);
        if (i + 2 < allowed.size() && allowed.at(i + 1) == QLatin1Char('-') && allowed.at(i + 2) > c) {
            for (char16_t x = c.unicode(); x <= allowed.at(i + 2).unicode(); ++x)
                if (!out.contains(QChar(x)))
                    out += QChar(x);
            i += 2;
            continue;
        }
        if (!out.contains(c))
            out += c;
    }
    return out;
}

Qt::InputMethodHints ReadingField::hintsFor(const QString &allowed)
{
    // A phone's soft keyboard opens on its figures: bare digits where only
    // digits may be typed, digits with the point and the minus otherwise. A
    // reading is never a word: no suggestions, no capital at the start.
    const bool digitsOnly = !allowed.isEmpty() &&
                            std::all_of(allowed.begin(), allowed.end(), [](QChar c) { return c.isDigit(); });
    return (digitsOnly ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly) | Qt::ImhNoPredictiveText |
           Qt::ImhNoAutoUppercase;
}

int ReadingField::keyCodeFor(QChar c)
{
    if (c.isDigit() && c.unicode() < 128)
        return 48 + c.digitValue();
    if (c.isLetter() && c.unicode() < 128)
        return c.toUpper().unicode();
    switch (c.unicode()) {
    case ' ': return 32;
    case '*': return keypadMultiply;
    case '+': return 187;
    case ',': return 188;
    case '-': return 189;
    case '.': return 190;
    case '/': return 191;
    case ';': return 186;
    case '=': return 187;
    default: return 0;
    }
}

int ReadingField::keyCodeOf(const QKeyEvent *event)
{
    const int key = event->key();
    if (event->modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return keypadZero + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Period:
        case Qt::Key_Comma: return keypadDecimal;
        case Qt::Key_Minus: return keypadSubtract;
        case Qt::Key_Plus: return keypadAdd;
        case Qt::Key_Asterisk: return keypadMultiply;
        case Qt::Key_Slash: return keypadDivide;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Delete: return 46;
    default: break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 48 + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 65 + (key - Qt::Key_A);
    const QString text = event->text();
    return text.isEmpty() ? 0 : keyCodeFor(text.at(0));
}

void ReadingField::typeText(const QString &text)
{
    for (QChar c : text)
        typeKey(keyCodeFor(c), QString(c));
}

void ReadingField::typeKey(int keyCode, const QString &ch)
{
    focusIn();
    if (!ch.isEmpty()) {
        const bool keypad = keyCode >= keypadZero && keyCode <= keypadDivide;
        const int qtKey = qtKeyFor(ch.at(0));
        sendPress(qtKey, keypad ? Qt::KeypadModifier : Qt::NoModifier, ch);
    }
    emit keyReleased(keyCode);
}

void ReadingField::erase(int n)
{
    focusIn();
    end(false);
    for (int i = 0; i < n; ++i) {
        sendPress(Qt::Key_Backspace, Qt::NoModifier, QString());
        emit keyReleased(8);
    }
}

void ReadingField::sendPress(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text)
{
    // Through the widget's own key handling, so the allowed characters and
    // the length limit refuse exactly what they refuse for a real key.
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QCoreApplication::sendEvent(this, &press);
}

void ReadingField::focusIn()
{
    if (m_focused)
        return;
    setFocus(Qt::MouseFocusReason);
    if (!m_focused) {
        // A window that is not active (headless, or hidden under the step
        // index) delivers no focus event; the field still takes the touch.
        QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(this, &event);
    }
}

void ReadingField::focusOut()
{
    if (!m_focused)
        return;
    if (hasFocus())
        clearFocus();
    if (m_focused) {
        QFocusEvent event(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(this, &event);
    }
}

void ReadingField::keyPressEvent(QKeyEvent *event)
{
    QLineEdit::keyPressEvent(event);
    // Return is the field's Enter (returnPressed), not a key for the page
    // beneath: the line edit would hand it on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

void ReadingField::keyReleaseEvent(QKeyEvent *event)
{
    QLineEdit::keyReleaseEvent(event);
    if (event->isAutoRepeat())
        return;
    emit keyReleased(keyCodeOf(event));
}

void ReadingField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (m_focused)
        return;
    m_focused = true;
    // The focus its page gives the field when it shows readies it for the
    // keys, and a window coming back keeps the place it had: the technician
    // moving into the field (a touch, Tab) is what the page hears.
    if (event->reason() != Qt::OtherFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        emit focusGained();
}

void ReadingField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A window that merely goes inactive keeps the technician's place in the field.
    if (!m_focused || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    m_focused = false;
    emit focusLost();
}

void ReadingField::setTextColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    applyLook();
}

void ReadingField::applyLook(qreal scale)
{
    const int px = qMax(1, int(std::lround(fontSize * scale)));
    const int border = qMax(1, int(std::lround(3 * scale)));
    const int radius = qMax(1, int(std::lround(8 * scale)));
    setStyleSheet(QStringLiteral("QLineEdit { background: #ffffff; color: %1; border: %2px solid #1a1a1a;"
                                 " border-radius: %3px; padding: 0px; margin: 0px;"
                                 " font-family: \"Liberation Sans\"; font-weight: bold; font-size: %4px; }")
                      // In the sun a flagged reading is told by the page's words, not the red.
                      .arg(Scheme::current().sun() ? QColor(QRgb(Scheme::sunInk)).name() : m_color.name())
                      .arg(Scheme::current().sun() ? qMax(border, int(std::lround(4 * scale))) : border)
                      .arg(radius)
                      .arg(px));
}

} // namespace ardevo
