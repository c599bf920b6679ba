#pragma once
#include "core/livecheck.h"
#include "core/readingsetup.h"
#include "procedures/entergate.h"
#include "shell/pageroles.h"
#include "shell/steppage.h"

#include <QPointer>

namespace ardevo {

class Button;
class Label;
class ReadingField;

// A step page that takes a typed reading. Every reading page is this class
// with its own ReadingSetup: the field is laid over the window at the page's
// rectangle when the page is shown and released when it leaves; the Enter
// control follows the page's policy; Enter judges the reading and acts on
// the outcome its rules give.
class ReadingPage : public StepPage, public ReadingHolder {
    Q_OBJECT
public:
    ReadingPage(GuideState &state, const ReadingSetup &rules, QGraphicsItem *parent = nullptr);
    ~ReadingPage() override;

    // The reading field while the page is on screen; nothing otherwise.
    ReadingField *Stext() override;
    ReadingField *field() const;
    const ReadingSetup &rules() const { return m_setup; }

    // What Enter does: reads the field, applies the page's test, acts on it.
    void takeReading();
    // Hands the way on to `target`; an overlay's forward control calls it
    // (IGNIT16_fourb leads to IGNIT16_thirty).
    void handOnTo(const QString &target);

    int numChars() const { return m_live.numChars; }
    int numCharLimit() const { return m_live.numCharLimit; }
    // How far the field slot of the words lies from the field's rectangle,
    // vertically, in window units: the words must put it where the field is.
    qreal slotMisfit() const { return m_slotMisfit; }

protected:
    void shown() override;
    void left() override;
    bool wiresItself(const QString &control) const override;

private:
    void layRow();
    void createField();
    void releaseField();
    // On a page of large words that scrolls, the field goes with its slot,
    // and is hidden while the slot is out of the window.
    void followSlot();
    void applyGate();
    void enterTapped();
    void enterByKey();
    void onChanged();
    void onKeyReleased(int keyCode);
    void onFocusLost();
    void onFocusGained();
    void apply(const LiveFeedback &feedback);
    void setMessage(const QString &text);
    void writeThermistor(bool flagged, double value);
    void logReading(bool flagged, double value);
    void showPartB();
    void addOverlay(const QString &name);
    Label *label(const QString &name) const;

    ReadingSetup m_setup; // its field moved where large words leave room for it
    EnterGate m_gate;
    LiveCheck m_live;
    QPointer<ReadingField> m_field;
    Button *m_enter = nullptr;
    QGraphicsObject *m_frame = nullptr;
    QRectF m_rowRect; // the field and its Enter control, page units
    qreal m_slotMisfit = 0;
    int m_overlays = 0;
};

} // namespace ardevo
