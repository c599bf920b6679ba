#pragma once
#include <QHash>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <array>

class QGraphicsObject;

namespace ardevo {

// One row of a family table: a page, its text layer, its panels and its controls.
struct PageRow {
    QString name;
    QString textlayer;
    int n = 1;
    qreal t = 389, u = 266, v = 264;
    std::array<QString, 4> tints{QStringLiteral("Y"), QStringLiteral("Y"), QStringLiteral("Y"), QStringLiteral("Y")};
    QList<QPair<QString, QString>> controls; // control -> target, in table order
    bool wiringOnce = false;      // attached at creation, never detached
    bool wiringFirstShow = false; // built on first showing, never detached
    bool panelsEachShow = false;
    bool textEachShow = false;
    bool hasClass = false;        // behaviour written in C++, registered by name
    bool showsGoto = false;
    bool entry = false;           // opened from outside its document
    QString source;               // file and line, for messages
    bool isEndPage() const { return controls.isEmpty(); }
    QString targetOf(const QString &control) const;
};

// One drawing instruction of a text layer, as written in a content document.
struct ContentLine {
    QString kind; // title, p, bullet, safety, value, ask, note, picture, buttons, label, field, gap, popup, close, end
    QString text;
    QStringList args;
    int band = 1;
    bool bandTop = false;
    bool bandDark = false; // light words for a band over dark art
    int line = 0;
};

struct TextLayerSource {
    QString name;
    QList<ContentLine> lines;
    QString source;
    // Named children the layer will have, in order of appearance.
    QStringList namedChildren() const;
};

// The family tables and page words of every content document, parsed once.
class ContentLibrary {
public:
    static ContentLibrary &instance();

    // Loads every *.page document in the folder (the packaged one by default)
    // and registers a generic step page for every row without a class.
    void load(const QString &folder = QStringLiteral(":/pages"));
    // Parses one document's text; problems are collected in errors().
    void parse(const QString &text, const QString &sourceName);

    const PageRow *row(const QString &page) const;
    const PageRow *rowForTextLayer(const QString &textlayer) const;
    const TextLayerSource *textLayer(const QString &name) const;
    QList<PageRow> rows() const { return m_rows; }
    QStringList documents() const { return m_documents; }
    QStringList errors() const { return m_errors; }

    // The text layer laid into the given bands (page units). Named children
    // become controls, labels, fields and popups; unknown names log once.
    QGraphicsObject *buildTextLayer(const QString &name, const QList<QRectF> &bands) const;

    // Registers a generic step page for every row without a class that is
    // not registered yet (load() does this for the packaged documents).
    void registerRows();

private:
    QList<PageRow> m_rows;
    QHash<QString, int> m_rowIndex;
    QHash<QString, TextLayerSource> m_layers;
    QStringList m_documents;
    QStringList m_errors;
    bool m_loaded = false;
};

} // namespace ardevo
