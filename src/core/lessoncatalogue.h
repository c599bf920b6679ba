#pragma once
#include "core/sourceline.h"

#include <QList>
#include <QString>
#include <optional>

namespace ardevo {

class CatalogueFile;

// One how-to lesson: a video page of its own, opened from a button of the
// how-to index, counted under its usage section. Its title is its section's
// (catalogues/sections.json), written once for the index and the dashboard.
struct Lesson {
    QString page;    // the video page ("video_voltage")
    QString file;    // the packaged video ("video/Voltaje.mp4")
    QString teaches; // what the index says it teaches
    QString length;  // "m:ss", as the index shows it
    QString section; // the usage key its showing is counted under ("volta")
    QString menu;    // the page whose button opens it ("HowtoIndex")
    QString button;  // that button ("voltbtn")
    SourceLine source;
};

// The how-to lessons in the order the index lists them
// (catalogues/lessons.json). The app makes their pages and counts them from
// here; the video tool draws the index from here.
class LessonCatalogue {
public:
    // The packaged catalogue, read once; an unreadable one is a fault of the
    // package, logged, and leaves the catalogue empty.
    static const LessonCatalogue &packaged();
    static std::optional<LessonCatalogue>
    fromJson(const QByteArray &json, QString *why,
             const QString &name = QStringLiteral("catalogues/lessons.json"));
    static std::optional<LessonCatalogue> read(const QString &path, QString *why);

    const QList<Lesson> &lessons() const { return m_lessons; }
    const Lesson *lesson(const QString &page) const;

private:
    friend class CatalogueFile;
    static std::optional<LessonCatalogue> from(const CatalogueFile &file, QString *why);
    QList<Lesson> m_lessons;
};

} // namespace ardevo
