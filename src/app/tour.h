#pragma once
#include <QString>
#include <QStringList>

namespace ardevo {

class Guide;
class GuideState;

// Renders every page the registry can create, reached through the host as a
// technician would reach it, to DIR/NAME.png, and the writer's notes beside
// them. Returns the pictures written.
QStringList renderTour(Guide &guide, const QString &dir);

// DIR/writer-notes.txt: what the validation refuses and the lines that ask
// for more than one action, for whoever writes the pages. Returns how many
// notes it holds, -1 if it could not be written.
int writeWriterNotes(GuideState &state, const QString &dir);

} // namespace ardevo
