#pragma once
#include <QString>

namespace ardevo {

// What the guide keeps on the device is the technician's: a database file is
// made for its owner only (0600), in a folder for its owner only (0700), before
// SQLite makes it with its own mode; SQLite's -wal and -shm files follow the
// file's mode, and are set too if they exist. False when the folder or the
// file cannot be made.
bool preparePrivateFile(const QString &path);

} // namespace ardevo
