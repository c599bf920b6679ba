#pragma once
#include "render/stagefield.h"

#include <QColor>
#include <QLineEdit>

namespace ardevo {

// The native single-line entry of a reading page, laid over the stage at the
// page's rectangle. Created empty when its page is shown, released when the
// page leaves.
class ReadingField : public StageField<QLineEdit> {
    Q_OBJECT
public:
    // rect in window units; allowed: the characters that may be typed, listed
    // one by one ("0123456789. -"), where "a-b" between two characters stands
    // for the range ("0-9. -"); a '-' first or last is the minus sign itself.
    // maxLength: the length limit.
    ReadingField(Stage *stage, const QRectF &rect, const QString &allowed, int maxLength);
    ~ReadingField() override;

    // The main keyboard's key code for a character ('0'..'9' give 48..57).
    static int keyCodeFor(QChar c);
    // The key code of a key event, in the same table; the numeric keypad's
    // keys have codes of their own (its zero is 96).
    static int keyCodeOf(const QKeyEvent *event);

    // What a technician's keyboard does, for the scripted driver. Typing
    // needs the field to have focus, so typing into an unfocused field
    // focuses it first, as the technician's touch on the field would.
    void typeText(const QString &text);           // key by key, with keyCodeFor codes
    void typeKey(int keyCode, const QString &ch); // ch typed (if any), then a release with keyCode
    void erase(int n);                            // the delete key, n times
    void focusIn();                               // no effect when it already has focus
    void focusOut();                              // no effect when it has none

    // Blue when created; the page turns it red while it flags the reading.
    void setTextColor(const QColor &color);
    QColor textColor() const { return m_color; }
    static QColor blue() { return QColor(0, 0, 255); }
    static QColor red() { return QColor(255, 0, 0); }

    bool isFocused() const { return m_focused; }

    // Expands the "0-9" range form of the allowed characters.
    static QString expandAllowed(const QString &allowed);
    // What the field asks of the input method for its allowed characters (expanded).
    static Qt::InputMethodHints hintsFor(const QString &allowed);

signals:
    void changed();
    void keyReleased(int keyCode);
    // The technician moved into the field (not the page readying it).
    void focusGained();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    using StageField::applyLook;
    void applyLook(qreal scale) override;

private:
    void sendPress(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text);

    QString m_allowed;
    QString m_accepted; // the last text the field took
    QColor m_color = blue();
    bool m_focused = false;
};

} // namespace ardevo
