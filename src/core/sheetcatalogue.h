#pragma once
#include "core/sourceline.h"

#include <QList>
#include <QString>
#include <optional>

namespace ardevo {

class CatalogueFile;

// One reference sheet: a viewer class of its own name, its art, the sheet
// inside that art, how it is drawn, the menu button that opens it, how far
// it stands out past each viewport edge once it has eased back, and the
// frame rate it leaves when it closes.
struct Sheet {
    enum class Orientation { Upright, Turned }; // turned: read with the phone turned
    QString viewer;                             // the viewer class, a page name ("gaslinetable")
    QString file;                               // its art ("art/Gastable.svg")
    QString sheet;                              // the sheet inside the art ("gasChart")
    Orientation orientation = Orientation::Upright;
    QString menu;   // the page whose button opens it ("chartIndex")
    QString button; // that button ("gaslinebtn")
    qreal right = 0, top = 0, left = 0, bottom = 0;
    int closeRate = 0; // 0: the rate stays as it is
    SourceLine source;

    // The art symbol: the file's name without its folder and .svg.
    QString symbol() const;
};

// The reference sheets (catalogues/sheets.json), in the order the menus'
// documents came to list them. The app makes a viewer page for each and
// wires its menu button from here.
class SheetCatalogue {
public:
    static const SheetCatalogue &packaged();
    static std::optional<SheetCatalogue>
    fromJson(const QByteArray &json, QString *why,
             const QString &name = QStringLiteral("catalogues/sheets.json"));
    static std::optional<SheetCatalogue> read(const QString &path, QString *why);

    const QList<Sheet> &sheets() const { return m_sheets; }
    const Sheet *sheet(const QString &viewer) const;

private:
    friend class CatalogueFile;
    static std::optional<SheetCatalogue> from(const CatalogueFile &file, QString *why);
    QList<Sheet> m_sheets;
};

} // namespace ardevo
