#pragma once
#include "render/stagefield.h"

#include <QPlainTextEdit>

namespace ardevo {

// A free-text entry laid over the stage, like the reading field: any Unicode
// text, up to a length limit. One line (a serial number: line breaks become
// spaces) or several (notes), wrapped and scrolled inside its own rectangle,
// so nothing typed moves the page.
class TextEntry : public StageField<QPlainTextEdit> {
    Q_OBJECT
public:
    enum class Lines { One, Many };
    TextEntry(Stage *stage, const QRectF &rect, Lines lines, int maxLength, const QString &name);

    QString text() const { return toPlainText(); }
    void setText(const QString &text);
    int maxLength() const { return m_maxLength; }

    // For the scripted driver: what typing or pasting would insert.
    void typeText(const QString &text);

signals:
    void edited();
    // Return on a one-line entry: what was typed is done.
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void applyLook(qreal scale) override;

private:
    void limit();

    Lines m_lines;
    int m_maxLength;
    bool m_limiting = false;
};

} // namespace ardevo
