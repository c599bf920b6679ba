#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace ardevo {

class Background;

// Reads a packaged file off the interface thread (as work of `workers`) and
// hands its bytes to `done` on the interface thread, or nothing when it
// cannot be read. The answer never arrives before the caller has returned,
// and never for a context that is gone by then; Background::settle() delivers
// the reads in flight.
class AssetReader {
public:
    using Done = std::function<void(std::optional<QByteArray> bytes)>;

    // A path relative to the packaged resources ("JSON/x.json"), or an
    // absolute path on disk.
    static void read(Background &workers, QObject *context, const QString &path, Done done);
    static QString resolve(const QString &path);
    // Where a packaged file that is not in the resources (a video,
    // "video/Voltaje.mp4") lives on disk: beside the program, in the
    // installed share folder, or in the source tree. Empty when it is nowhere.
    static QString onDisk(const QString &path);
};

} // namespace ardevo
