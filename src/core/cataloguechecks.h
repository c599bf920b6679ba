#pragma once
#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

namespace ardevo {

struct Catalogues;
struct ContentModel;

// The bytes of a packaged file, by its path under assets/ ("video/Voltaje.mp4",
// "art/Gastable.svg"), or nothing when the package lacks it.
using PackagedFileReader = std::function<std::optional<QByteArray>(const QString &path)>;

// Checks the catalogues against the documents and the packaged files, as far
// as no page needs to be made for it: every section is counted, and by pages
// of its kind; every lesson is counted under a lesson section, its video is
// there and as long as the catalogue says; every sheet's art is there, holds
// its sheet and close control and is drawn as its orientation says, and its
// menu is a page row; every parts list is there and is a JSON array, and
// every size it covers is an item of its line's model list. Each problem
// names the catalogue and the line of the entry.
QStringList checkCatalogues(const Catalogues &catalogues, const ContentModel &model,
                            const PackagedFileReader &read);

// The length of an MP4 file in seconds, from its movie header; nothing when
// the bytes hold none.
std::optional<double> mp4Seconds(const QByteArray &mp4);

} // namespace ardevo
