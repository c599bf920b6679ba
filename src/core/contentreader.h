#pragma once
#include "core/contentmodel.h"

namespace ardevo {

// Reads the text of content documents into a ContentModel: page rows, text
// layers, reading setups and the document-level lines. Every problem goes to
// the model's errors with its document and line; a faulty line is skipped.
class ContentReader {
public:
    explicit ContentReader(ContentModel &model) : m_model(model) {}

    void read(const QString &text, const QString &document);

    // Every *.page document of the folder, in name order, into the model.
    // It touches nothing shared, so it may run on any thread: the guide
    // reads its documents while the fonts go in.
    static void readFolder(const QString &folder, ContentModel &model);
    static ContentModel readFolder(const QString &folder);

private:
    struct Line {
        QString raw;
        QString keyword;
        QString rest;
        SourceLine at;
    };

    void error(const Line &line, const QString &what);

    // Document level.
    void readPage(const Line &line);
    void readText(const Line &line);
    void readReading(const Line &line);
    void readNavtitle(const Line &line);
    void readCounted(const Line &line);
    void readLater(const Line &line);
    void readIndex(const Line &line);
    bool readPanels(const Line &line, const QString &panels, PageRow &row);
    void readControls(const Line &line, const QString &column, PageRow &row);
    void readOptions(const Line &line, const QString &column, PageRow &row);

    // Inside a text layer.
    void readLayerLine(const Line &line);
    void readBand(const Line &line);
    void readButtons(const Line &line, ContentLine &out);

    // Inside a reading setup.
    void readSetupLine(const Line &line);
    bool readOutcome(const Line &line, ReadingOutcome &out);
    bool readRange(const Line &line, const QStringList &values, ReadingRange &out);

    ContentModel &m_model;
    enum class Block { None, Text, Reading };
    Block m_block = Block::None;
    QString m_layer;    // the text layer being read
    int m_reading = -1; // index of the reading setup being read
    int m_band = 1;
    bool m_bandTop = false;
    bool m_bandDark = false;
};

} // namespace ardevo
