#pragma once
#include <QString>

namespace ardevo {

// Parts of the guide that link a large framework few runs need (the media
// player, the network) are modules of their own, loaded on first use: the
// framework is then not loaded, linked and initialised before the home
// screen. Modules are looked for beside the program (the build tree puts
// them there) and in the installed library folder, never in the working
// directory or a search path from the environment.
namespace modules {

// The entry point `symbol` of the module `name` (libNAME.so), loaded once and
// never unloaded (objects made by it live until the end); null when it cannot
// be loaded, and the log says where it looked.
void *entry(const char *name, const char *symbol);

// Programs built outside the guide's folder (tests, benchmarks) say where the
// modules are built.
void addSearchPath(const QString &folder);

} // namespace modules
} // namespace ardevo
