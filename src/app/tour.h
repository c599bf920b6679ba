#pragma once
#include <QString>
#include <QStringList>

namespace ardevo {

class Guide;

// Renders every page the registry can create, reached through the host as a
// technician would reach it, to DIR/NAME.png. Returns the files written.
QStringList renderTour(Guide &guide, const QString &dir);

} // namespace ardevo
