#pragma once
#include "core/contentmodel.h"

#include <QRectF>

class QGraphicsObject;

namespace ardevo {

struct Catalogues;
class SymbolLibrary;

// The content documents of one guide (read once, core/contentreader.h) and
// the text layers built from them with the given art.
class ContentLibrary {
public:
    explicit ContentLibrary(SymbolLibrary &symbols) : m_symbols(symbols) {}
    ContentLibrary(const ContentLibrary &) = delete;
    ContentLibrary &operator=(const ContentLibrary &) = delete;

    // Reads every *.page document in the folder, once.
    void load(const QString &folder);
    // The same documents read into a model of their own, on any thread.
    static ContentModel read(const QString &folder);
    // Takes a model made by read() in place of load(), on a library that has
    // read nothing yet.
    void adopt(ContentModel model);
    // What the catalogues add to the documents (Catalogues::applyTo).
    void apply(const Catalogues &catalogues);
    // Reads one document's text; problems are collected in errors().
    void parse(const QString &text, const QString &sourceName);

    const ContentModel &model() const { return m_model; }
    const PageRow *row(const QString &page) const { return m_model.row(page); }
    const PageRow *rowForTextLayer(const QString &textlayer) const
    {
        return m_model.rowForTextLayer(textlayer);
    }
    const TextLayerSource *textLayer(const QString &name) const { return m_model.textLayer(name); }
    const ReadingSetup *reading(const QString &page) const { return m_model.reading(page); }
    QList<PageRow> rows() const { return m_model.rows; }
    QStringList documents() const { return m_model.documents; }
    QStringList errors() const { return m_model.errors; }

    // The nav-bar title of a family prefix, and the usage key of a counted page.
    QString navtitle(const QString &prefix) const { return m_model.navtitle(prefix); }
    QString usageKey(const QString &page) const { return m_model.usageKey(page); }

    // The keys the usage counter knows; every counted page must use one.
    void setUsageKeys(const QStringList &keys) { m_usageKeys = keys; }
    QStringList usageKeys() const { return m_usageKeys; }

    // The text layer laid into the given bands (page units). Named children
    // become controls, labels, fields and popups; unknown names log once.
    QGraphicsObject *buildTextLayer(const QString &name, const QList<QRectF> &bands) const;

private:
    SymbolLibrary &m_symbols;
    ContentModel m_model;
    QStringList m_usageKeys;
    bool m_loaded = false;
};

} // namespace ardevo
