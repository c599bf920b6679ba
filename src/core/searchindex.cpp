#include "core/searchindex.h"

#include "core/log.h"
#include "core/searchtext.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace ardevo {

namespace {

QAtomicInteger<quint32> indexCount;

// Typing slips are only forgiven in words long enough that one letter
// cannot make another word: "gas" is not "gis".
constexpr qsizetype kSlipLength = 5;

QString quoted(const QString &term)
{
    // Terms are folded letters and digits: nothing in them can change the
    // query's grammar, and quoting keeps FTS5 keywords (AND, NOT) as words.
    return QLatin1Char('"') + term + QLatin1Char('"');
}

} // namespace

SearchIndex::SearchIndex() : m_connection(QStringLiteral("ardevo-search-%1").arg(++indexCount)) {}

SearchIndex::~SearchIndex()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString SearchIndex::kindName(SearchEntry::Kind kind)
{
    switch (kind) {
    case SearchEntry::Kind::Step: return QStringLiteral("step");
    case SearchEntry::Kind::Code: return QStringLiteral("code");
    case SearchEntry::Kind::Sheet: return QStringLiteral("sheet");
    case SearchEntry::Kind::Part: return QStringLiteral("part");
    case SearchEntry::Kind::Kit: return QStringLiteral("kit");
    case SearchEntry::Kind::Lesson: return QStringLiteral("lesson");
    }
    return {};
}

bool SearchIndex::build(QList<SearchEntry> entries, QString *why)
{
    m_built = false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open()) {
        *why = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    // Contentless: the index keeps word positions and counts only.
    if (!q.exec(
            QStringLiteral("CREATE VIRTUAL TABLE entries USING fts5(title, place, body, codes, content='', "
                           "tokenize='unicode61 remove_diacritics 2')"))) {
        *why = q.lastError().text();
        return false;
    }
    m_entries = std::move(entries);
    m_titleTerms.clear();
    m_codes.clear();
    QSet<QString> vocabulary;
    db.transaction();
    if (!q.prepare(
            QStringLiteral("INSERT INTO entries(rowid, title, place, body, codes) VALUES (?, ?, ?, ?, ?)"))) {
        *why = q.lastError().text();
        return false;
    }
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const SearchEntry &e = m_entries[i];
        const QString title = searchtext::terms(e.title);
        const QString place = searchtext::terms(e.where);
        const QString body = searchtext::terms(e.text);
        QStringList codes;
        for (const QString &code : e.codes) {
            const QString c = searchtext::compact(code);
            if (c.isEmpty())
                continue;
            codes << c;
            m_codes[c].append(i);
        }
        QSet<QString> heading;
        for (const QString &t : title.split(u' ', Qt::SkipEmptyParts))
            heading.insert(t);
        for (const QString &t : place.split(u' ', Qt::SkipEmptyParts))
            heading.insert(t);
        m_titleTerms.append(heading);
        for (const QString &part : {title, place, body})
            for (const QString &t : part.split(u' ', Qt::SkipEmptyParts))
                vocabulary.insert(t);
        q.addBindValue(i);
        q.addBindValue(title);
        q.addBindValue(place);
        q.addBindValue(body);
        q.addBindValue(codes.join(u' '));
        if (!q.exec()) {
            *why = q.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        *why = db.lastError().text();
        return false;
    }
    m_vocabulary = vocabulary.values();
    std::sort(m_vocabulary.begin(), m_vocabulary.end());
    m_built = true;
    return true;
}

QStringList SearchIndex::alternatives(const QString &term) const
{
    QStringList alts{term};
    if (term.size() < kSlipLength)
        return alts;
    for (const QString &v : m_vocabulary) {
        if (v != term && qAbs(v.size() - term.size()) <= 1 && searchtext::withinOneEdit(v, term))
            alts << v;
    }
    return alts;
}

QList<SearchHit> SearchIndex::find(const QString &query, int limit) const
{
    QList<SearchHit> hits;
    if (!m_built)
        return hits;
    QSet<qsizetype> taken;

    // A code or part number typed whole comes first, however it is spaced.
    const QString code = searchtext::compact(query);
    if (!code.isEmpty()) {
        for (qsizetype i : m_codes.value(code)) {
            if (!taken.contains(i)) {
                taken.insert(i);
                hits.append({i, 0, 0, {}});
            }
        }
    }

    QStringList terms;
    for (const QString &w : searchtext::words(query))
        terms << searchtext::singular(w);
    if (terms.isEmpty())
        return hits.mid(0, limit);
    // Still being typed: the last word may be the start of a longer one.
    const bool typing = !query.isEmpty() && !query.back().isSpace();

    QStringList groups;
    QList<QStringList> termAlternatives;
    for (qsizetype t = 0; t < terms.size(); ++t) {
        QStringList alts = alternatives(terms[t]);
        QStringList group;
        for (const QString &a : alts)
            group << quoted(a);
        if (typing && t == terms.size() - 1) {
            // The word as typed so far, before it was made singular.
            const QString asTyped = searchtext::words(query).back();
            group << quoted(asTyped) + QLatin1Char('*');
        }
        groups << QLatin1Char('(') + group.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        termAlternatives << alts;
    }

    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT rowid, bm25(entries, 10.0, 4.0, 1.0, 20.0) FROM entries "
                             "WHERE entries MATCH ? ORDER BY rank LIMIT ?"));
    q.addBindValue(groups.join(QStringLiteral(" AND ")));
    q.addBindValue(limit * 2);
    if (!q.exec()) {
        qCWarning(diag) << "search:" << q.lastError().text();
        return hits.mid(0, limit);
    }
    const QString prefix = typing ? searchtext::words(query).back() : QString();
    QList<SearchHit> found;
    while (q.next()) {
        const qsizetype i = q.value(0).toLongLong();
        if (taken.contains(i) || i < 0 || i >= m_entries.size())
            continue;
        const QSet<QString> &heading = m_titleTerms[i];
        SearchHit hit{i, 1, q.value(1).toDouble(), {}};
        for (qsizetype t = 0; t < termAlternatives.size(); ++t) {
            bool inHeading = false;
            for (const QString &a : termAlternatives[t]) {
                if (heading.contains(a)) {
                    inHeading = true;
                    hit.matched << a;
                }
            }
            if (!inHeading && t == termAlternatives.size() - 1 && !prefix.isEmpty()) {
                for (const QString &h : heading) {
                    if (h.startsWith(prefix)) {
                        inHeading = true;
                        hit.matched << h;
                    }
                }
            }
            if (!inHeading)
                hit.tier = 2;
        }
        found.append(hit);
    }
    std::stable_sort(found.begin(), found.end(), [](const SearchHit &a, const SearchHit &b) {
        return a.tier != b.tier ? a.tier < b.tier : a.score < b.score;
    });
    hits.append(found);
    return hits.mid(0, limit);
}

} // namespace ardevo
