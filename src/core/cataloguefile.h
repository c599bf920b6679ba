#pragma once
#include "core/sourceline.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>

namespace ardevo {

// One catalogue document (assets/catalogues/NAME.json): a JSON object whose
// arrays list entries, each an object. It keeps the line each entry starts
// on, so that every message about an entry names it as an editor finds it.
class CatalogueFile {
public:
    // `name` is how messages name the document ("catalogues/lessons.json").
    static std::optional<CatalogueFile> parse(const QByteArray &json, const QString &name, QString *why);
    static std::optional<CatalogueFile> read(const QString &path, const QString &name, QString *why);

    const QString &name() const { return m_name; }
    const QJsonObject &object() const { return m_object; }
    // The entries of a top-level array; an absent key gives none.
    QJsonArray entries(const QString &key) const { return m_object.value(key).toArray(); }
    // Where entry `index` of that array starts.
    SourceLine at(const QString &key, qsizetype index) const;

    // The packaged catalogues' folder in the resources.
    static QString packagedPath(const QString &file) { return QStringLiteral(":/catalogues/") + file; }
    // How messages name the file at `path`: a packaged one by its place
    // under assets/ ("catalogues/lessons.json"), any other by its path.
    static QString nameOf(const QString &path)
    {
        return path.startsWith(QLatin1String(":/")) ? path.mid(2) : path;
    }

    // What every catalogue class (one with a `from(const CatalogueFile &,
    // QString *why)`) reads alike: its document from text, from a file, and
    // the packaged one, read once; an unreadable packaged catalogue is a
    // fault of the package, logged as `what`, and leaves it empty.
    template <typename Catalogue>
    static std::optional<Catalogue> parseAs(const QByteArray &json, const QString &name, QString *why)
    {
        const auto file = parse(json, name, why);
        return file ? Catalogue::from(*file, why) : std::nullopt;
    }
    template <typename Catalogue>
    static std::optional<Catalogue> readAs(const QString &path, QString *why)
    {
        const auto file = read(path, nameOf(path), why);
        return file ? Catalogue::from(*file, why) : std::nullopt;
    }
    template <typename Catalogue>
    static const Catalogue &packagedAs(const QString &file, const char *what)
    {
        static const Catalogue catalogue = [&] {
            QString why;
            if (auto c = readAs<Catalogue>(packagedPath(file), &why))
                return *c;
            warn(what, why);
            return Catalogue();
        }();
        return catalogue;
    }

private:
    static void warn(const char *what, const QString &why);

    QString m_name;
    QJsonObject m_object;
    QHash<QString, QList<int>> m_lines; // array key -> line of each entry
};

} // namespace ardevo
