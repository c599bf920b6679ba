#pragma once
#include "core/partscatalogue.h"
#include "core/partslist.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace ardevo {

// The five drawing views; the catalogue's lists name them ("WaterParts").
enum class ViewKind { WaterParts, ElecPartsSV, ElecPartsCB, BurnerPartsSV, BurnerPartsCB };
QString viewName(ViewKind kind);
std::optional<ViewKind> viewKindOf(const QString &name);

// What tells the five drawing views apart: drawing, kits, special hotspots
// and the way their texts are set.
struct DrawingLayout {
    struct Text {
        qreal size;
        bool centred;
        qreal width; // 0: sized to its text, about its centre
        qreal letterSpacing = 0;
    };
    struct Kit {
        QString button;
        std::function<QString(const ModelGroup &)> overlay; // empty result: no overlay
        std::function<QString(const ModelGroup &)> text;
        std::optional<qreal> infoY; // where the info text moves, if it moves
    };
    struct Special {
        QString hotspot;
        std::function<QString(const ModelGroup &)> text;
        std::optional<qreal> infoY;
    };

    ViewKind kind;
    QString symbol;
    QStringList overlays;
    std::vector<Kit> kits;
    std::vector<Special> specials;
    PartsList::Layout rows;
    bool turned; // read with the device turned: texts a quarter turn clockwise
    Text title, subtitle, info;

    static const DrawingLayout &of(ViewKind kind);
};

} // namespace ardevo
