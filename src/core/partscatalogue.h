#pragma once
#include "core/sourceline.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ardevo {

class CatalogueFile;

// A model group: the heater models one parts list and one title label
// cover, named by its code in the catalogue ("SV200", "CB175_200").
using ModelGroup = QString;

// One heater line as the parts index offers it.
struct PartsLine {
    QString line;    // "Solvanta", "Corbelle"
    QString button;  // its press area in the index's line chooser ("t1")
    QString models;  // its model list art ("SVmodelList")
    QString picture; // its picture on the index ("SvDwg")
    SourceLine source;
};

struct PartsGroup {
    ModelGroup group;
    QString line;
    QStringList designations; // in catalogue order
    SourceLine source;
};

// One packaged parts list: one line's list of one system for one or more
// sizes, shown on one drawing.
struct PartsListEntry {
    QString file; // relative to the packaged resources ("JSON/waterparts200Esp.json")
    QString line;
    QString system;                              // "water", "elec", "burner"
    QList<std::pair<QString, ModelGroup>> sizes; // size item -> the group its label names
    QString drawing;                             // the drawing view ("WaterParts")
    SourceLine source;
};

// What a (system, size) pair of the parts index leads to.
struct PartsChoice {
    QString system; // "water", "elec", "burner"
    QString model;  // a size item of the line's model list: "b200", "b333CB"...
    QString plist;  // the parts list, relative to the packaged resources
    ModelGroup group;
    QString drawing; // the drawing view that opens
    QString line;
};

// The parts catalogue (catalogues/parts.json): the lines, the model groups
// and the parts lists; which list, label and drawing each
// line/size/system choice leads to is read from it. The rows of the lists
// live in the lists' own files.
class PartsCatalogue {
public:
    static const PartsCatalogue &packaged();
    static std::optional<PartsCatalogue>
    fromJson(const QByteArray &json, QString *why,
             const QString &name = QStringLiteral("catalogues/parts.json"));
    static std::optional<PartsCatalogue> read(const QString &path, QString *why);

    const QList<PartsLine> &lines() const { return m_lines; }
    const QList<PartsGroup> &groups() const { return m_groups; }
    const QList<PartsListEntry> &lists() const { return m_lists; }
    // Every pair the pickers can make, in the order of the lists.
    const std::vector<PartsChoice> &choices() const { return m_choices; }
    const PartsChoice *find(const QString &system, const QString &model) const;
    const PartsGroup *group(const ModelGroup &code) const;
    const PartsLine *line(const QString &name) const;
    // A group's label: its designations joined by en dashes, no spaces;
    // empty for no group. groupOf() reads a label back.
    QString label(const ModelGroup &group) const;
    ModelGroup groupOf(const QString &label) const;

private:
    friend class CatalogueFile;
    static std::optional<PartsCatalogue> from(const CatalogueFile &file, QString *why);
    bool readLines(const CatalogueFile &file, QString *why);
    bool readGroups(const CatalogueFile &file, QString *why);
    bool readLists(const CatalogueFile &file, QString *why);
    QList<PartsLine> m_lines;
    QList<PartsGroup> m_groups;
    QList<PartsListEntry> m_lists;
    std::vector<PartsChoice> m_choices;
};

// The same for the packaged catalogue.
QString modelGroupLabel(const ModelGroup &group);
ModelGroup modelGroupOf(const QString &label);

// The packaged catalogue's pairs, and the one a pair names.
const std::vector<PartsChoice> &partsChoices();
const PartsChoice *findPartsChoice(const QString &system, const QString &model);

// Kit texts: "description, part# number" lines.
namespace kits {
QString line(const QString &description, const QString &number);
QString tubesheetORings(const ModelGroup &group);
QString flameholderKitNumber(const ModelGroup &group);
QString gasOrifices(const ModelGroup &group);
QString flameholdersSV();
QString flameholdersCB();
} // namespace kits

} // namespace ardevo
