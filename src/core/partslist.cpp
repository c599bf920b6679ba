/*
 * Holds one drawing's parts rows and renders them as text by key number. take() receives the
 * file's bytes and parse() keeps them only if they are a JSON array; whatever the outcome,
 * loaded() is emitted, so a view waiting for it is not left hanging. Faults go to the diagnostic
 * log, and lookups in an empty list give zero or empty text.
 */
#include "core/partslist.h"

#include "core/log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace ardevo {

void PartsList::take(const QString &path, const std::optional<QByteArray> &bytes)
{
    // Set before the signal, so a slot that asks isLoaded() gets true; it means the attempt is
    // over, not that there are rows.
    m_loaded = true;
    if (!bytes)
        qCWarning(diag).noquote() << "no find file:" << path
                                  << "(cannot be read; the parts list stays empty)";
    else
        parse(path, *bytes);
    emit loaded();
}

void PartsList::parse(const QString &path, const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(diag).noquote() << "parts list" << path << "is not JSON:" << error.errorString()
                                  << "at offset" << error.offset << "(the parts list stays empty)";
        return;
    }
    if (!doc.isArray()) {
        qCWarning(diag).noquote() << "parts list" << path
                                  << "is not a JSON array (the parts list stays empty)";
        return;
    }
    m_entries = doc.array();
}

// "b4" gives 4, while a kit's button such as "bMKbtn" has no number after its first letter and
// gives 0, which no key uses.
int PartsList::keyOf(const QString &hotspot)
{
    bool ok = false;
    const int n = hotspot.mid(1).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

int PartsList::rowCount(int key) const
{
    if (key < 1 || key > m_entries.size())
        return 0;
    // Keys count from 1 and the array from 0. The count includes malformed rows, which text()
    // leaves out.
    const QJsonValue entry = m_entries.at(key - 1);
    return entry.isArray() ? int(entry.toArray().size()) : 0;
}

QString PartsList::text(int key, Layout layout) const
{
    if (key < 1 || key > m_entries.size() || !m_entries.at(key - 1).isArray())
        return {};
    QString out;
    for (const QJsonValue &value : m_entries.at(key - 1).toArray()) {
        const QJsonObject row = value.toObject();
        // A row needs exactly these four fields, so an extra one drops it too; keynum and quantity
        // must be strings although they are not shown.
        const bool wellFormed = value.isObject() && row.size() == 4 && row.value("keynum").isString() &&
                                row.value("quantity").isString() && row.value("part").isString() &&
                                row.value("partnum").isString();
        if (!wellFormed)
            continue;
        const QString part = row.value("part").toString();
        const QString number = row.value("partnum").toString();
        if (layout == Layout::OneLine)
            out += part + QStringLiteral(";  part# ") + number + QLatin1Char('\n');
        else
            out += part + QStringLiteral("\npart# ") + number + QLatin1Char('\n');
    }
    return out;
}

} // namespace ardevo
