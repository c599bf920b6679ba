#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace ardevo {

// One counted usage section: a troubleshooting family whose first page is
// counted, or a how-to lesson.
struct Section {
    enum class Kind { Procedure, Lesson };
    QString code; // the name in a report and in the receiver's tables ("SFS9")
    QString key;  // what a counted page or lesson is counted under ("SFS9_")
    Kind kind = Kind::Procedure;
    QString title;  // as the usage dashboard shows it
    QString colour; // the dashboard's colour for it, "#rrggbb"
    bool operator==(const Section &) const = default;
};

// The usage sections in the order every report lists them. The app, the
// receiver and the dashboard all read the packaged catalogue
// (catalogues/sections.json), so adding a section is a line there and
// nothing in the code knows how many there are.
class SectionCatalogue {
public:
    // The packaged catalogue, read once; an unreadable one is a fault of the
    // package, logged, and leaves the catalogue empty.
    static const SectionCatalogue &packaged();
    static std::optional<SectionCatalogue> fromJson(const QByteArray &json, QString *why);
    static std::optional<SectionCatalogue> read(const QString &path, QString *why);

    const QList<Section> &sections() const { return m_sections; }
    qsizetype size() const { return m_sections.size(); }
    const Section &at(qsizetype i) const { return m_sections.at(i); }
    // -1 when nothing matches.
    qsizetype indexOfCode(QStringView code) const;
    qsizetype indexOfKey(QStringView key) const;
    QStringList keys() const;
    QStringList codes() const;
    // As the receiver serves it to the dashboard: [{"code","title","kind","colour"}...].
    QByteArray toJson() const;

    static QString kindName(Section::Kind kind);

private:
    QList<Section> m_sections;
};

} // namespace ardevo
