/*
 * Turns a JSON document into its root object and a table of the lines its entries start on. read()
 * loads a file and hands the bytes to parse(), which scans for lines only after Qt has accepted
 * the text; at() later answers from that table. A failure returns nothing and writes a message to
 * *why, which must point to a string.
 */
#include "core/cataloguefile.h"

#include "core/log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace ardevo {

namespace {

// The line each object of each top-level array starts on. JSON that got
// this far has parsed, so only strings need care: a brace or a newline
// inside one is text.
QHash<QString, QList<int>> entryLines(const QByteArray &json)
{
    QHash<QString, QList<int>> lines;
    int line = 1;
    int depth = 0;
    QString key;   // the last string seen at depth 1: the member being read
    QString array; // the top-level array being read
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '\n') {
            ++line;
        } else if (c == '"') {
            QByteArray text;
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                // Steps over the escaped character too, so \" does not end the string.
                if (json[i] == '\\')
                    ++i;
                else
                    text += json[i];
                if (i < json.size() && json[i] == '\n')
                    ++line;
            }
            if (depth == 1)
                key = QString::fromUtf8(text);
            continue;
        } else if (c == '{' || c == '[') {
            // The root brace makes depth 1 and a member's array depth 2, so an entry's brace is
            // met at depth 2. Braces inside an entry are met deeper and add no line.
            if (depth == 1 && c == '[')
                array = key;
            else if (depth == 2 && c == '{' && !array.isEmpty())
                lines[array] << line;
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
            if (depth == 1)
                array.clear();
        }
    }
    return lines;
}

} // namespace

std::optional<CatalogueFile> CatalogueFile::parse(const QByteArray &json, const QString &name, QString *why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        const int line = int(json.left(error.offset).count('\n')) + 1;
        *why = QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(error.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *why = name + QStringLiteral(":1: not a JSON object");
        return std::nullopt;
    }
    CatalogueFile file;
    file.m_name = name;
    file.m_object = doc.object();
    file.m_lines = entryLines(json);
    return file;
}

std::optional<CatalogueFile> CatalogueFile::read(const QString &path, const QString &name, QString *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1: %2").arg(name, f.errorString());
        return std::nullopt;
    }
    return parse(f.readAll(), name, why);
}

void CatalogueFile::warn(const char *what, const QString &why)
{
    qCWarning(diag).noquote() << what << why;
}

SourceLine CatalogueFile::at(const QString &key, qsizetype index) const
{
    return {m_name, m_lines.value(key).value(index, 1)};
}

} // namespace ardevo
