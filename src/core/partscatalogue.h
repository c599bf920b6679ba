#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace ardevo {

// The catalogue data the program itself holds: which list, label and drawing
// each line/size/system choice leads to, and the texts of the kits. The rows
// of the parts lists live in the packaged JSON files.

enum class Line { Solvanta, Corbelle };

// One parts list and one title label cover a model group.
enum class ModelGroup { SV200, SV333, SV400, CB175_200, CB175, CB200, CB250, CB300, CB400, Unknown };

enum class ViewKind { WaterParts, ElecPartsSV, ElecPartsCB, BurnerPartsSV, BurnerPartsCB };

// The label of a group: its models' designations, in catalogue order,
// joined by en dashes with no spaces.
QString modelGroupLabel(ModelGroup group);
// The group a view was given, told by its label.
ModelGroup modelGroupOf(const QString &label);
QString lineName(Line line);
QString viewName(ViewKind kind);

struct PartsChoice {
    QString system; // "water", "elec", "burner"
    QString model;  // a size item of the line's model list: "b200", "b333CB"...
    QString plist;  // the parts list, relative to the packaged resources
    ModelGroup group;
    ViewKind view;
};

// Every pair the pickers can make, and only those.
const std::vector<PartsChoice> &partsChoices();
const PartsChoice *findPartsChoice(const QString &system, const QString &model);

// Kit texts: "description, part# number" lines.
namespace kits {
QString line(const QString &description, const QString &number);
QString tubesheetORings(ModelGroup group);
QString flameholderKitNumber(ModelGroup group);
QString gasOrifices(ModelGroup group);
QString flameholdersSV();
QString flameholdersCB();
} // namespace kits

} // namespace ardevo
