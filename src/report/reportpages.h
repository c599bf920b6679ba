#pragma once
#include "shell/page.h"

#include "render/textentry.h"

#include <QPointer>

namespace ardevo {

class Button;
class DragScroll;
class GuideState;
class JobStore;
class Label;
class TextEntry;

// The parameter of the report page's route: the job it shows.
struct OpenJob {
    qint64 id = 0;
};

// The jobs kept on the device, newest first; a job opens its report.
class ReportListPage : public Page {
    Q_OBJECT
public:
    explicit ReportListPage(GuideState &state);

protected:
    void shown() override;

private:
    void build();
    GuideState &m_state;
    DragScroll *m_scroll = nullptr;
};

// One job's report: the serial number and notes the technician may add,
// "Guardar PDF", and the report itself, scrolled by drag.
class ReportPage : public Page {
    Q_OBJECT
public:
    // `job` 0: a report no longer on the device.
    ReportPage(GuideState &state, qint64 job);
    ~ReportPage() override;

    TextEntry *serialField() const { return m_serial; }
    TextEntry *notesField() const { return m_notes; }
    // Writes the PDF to the documents folder and says where; the saved path
    // or nothing.
    QString savePdf();

protected:
    void shown() override;
    void left() override;

private:
    void buildBody();
    void storeEntries();
    void releaseFields();

    GuideState &m_state;
    JobStore *m_store = nullptr;
    qint64 m_job = 0;
    QString m_serialText, m_notesText;
    QPointer<TextEntry> m_serial, m_notes;
    Button *m_save = nullptr;
    Label *m_saved = nullptr;
    DragScroll *m_scroll = nullptr;
    QGraphicsTextItem *m_body = nullptr;
};

} // namespace ardevo
