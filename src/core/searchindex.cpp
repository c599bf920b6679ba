/*
 * Turns a list of guide entries into an in-memory full-text index and answers ranked queries over
 * it. build folds each entry's title, place and text through searchtext, writes them to an FTS5
 * table and fills side structures: the heading terms, the compact codes and the vocabulary. An
 * entry's position in m_entries ties these together, being also the table's rowid and the value
 * stored under a code. find looks up whole codes first, then runs an FTS5 query widened by typing
 * slips and by the unfinished last word, and sorts the rows by tier. It returns nothing until a
 * build has succeeded.
 */
#include "core/searchindex.h"

#include "core/log.h"
#include "core/searchtext.h"

#include <algorithm>
#include <sqlite3.h>

namespace ardevo {

namespace {

// Typing slips are only forgiven in words long enough that one letter
// cannot make another word: "gas" is not "gis".
constexpr qsizetype kSlipLength = 5;

QString quoted(const QString &term)
{
    // Terms are folded letters and digits: nothing in them can change the
    // query's grammar, and quoting keeps FTS5 keywords (AND, NOT) as words.
    return QLatin1Char('"') + term + QLatin1Char('"');
}

// A prepared statement that finalizes itself.
class Statement {
public:
    // A failed prepare leaves m_stmt null, so callers test the object before they bind or step;
    // finalizing null does nothing.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt *get() const { return m_stmt; }
    void bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, because utf8 is gone when bind returns
        // and the statement is stepped later.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(m_stmt, i, value); }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

QString errorOf(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace

SearchIndex::SearchIndex() = default;

SearchIndex::~SearchIndex()
{
    sqlite3_close(m_db);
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
    // Cleared before anything can fail, so that after a failed rebuild find gives no hits instead
    // of asking a missing or half-filled table.
    m_built = false;
    sqlite3_close(m_db);
    m_db = nullptr;
    // Its own handle, serialized by SQLite itself, so the thread that builds
    // it need not be the one that asks.
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        *why = m_db ? errorOf(m_db) : QStringLiteral("out of memory");
        return false;
    }
    // Contentless: the index keeps word positions and counts only.
    if (sqlite3_exec(m_db,
                     "CREATE VIRTUAL TABLE entries USING fts5(title, place, body, codes, content='', "
                     "tokenize='unicode61 remove_diacritics 2'); BEGIN",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        *why = errorOf(m_db);
        return false;
    }
    m_entries = std::move(entries);
    m_titleTerms.clear();
    m_codes.clear();
    QSet<QString> vocabulary;
    Statement insert(m_db, "INSERT INTO entries(rowid, title, place, body, codes) VALUES (?, ?, ?, ?, ?)");
    if (!insert) {
        *why = errorOf(m_db);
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
            // Two codes of one entry can compact to the same text and list it twice here; find
            // drops the repeat through its taken set.
            m_codes[c].append(i);
        }
        QSet<QString> heading;
        for (const QString &t : title.split(u' ', Qt::SkipEmptyParts))
            heading.insert(t);
        for (const QString &t : place.split(u' ', Qt::SkipEmptyParts))
            heading.insert(t);
        m_titleTerms.append(heading);
        // Compacted codes are not added: a part number enters only as the pieces its text has,
        // "472" and "3105" for "472-3105".
        for (const QString &part : {title, place, body})
            for (const QString &t : part.split(u' ', Qt::SkipEmptyParts))
                vocabulary.insert(t);
        // A stepped statement must be reset before its parameters can be bound again; on the first
        // round this changes nothing.
        sqlite3_reset(insert.get());
        insert.bind(1, qint64(i));
        insert.bind(2, title);
        insert.bind(3, place);
        insert.bind(4, body);
        // Stored compacted, so a number typed without separators is found before it is complete:
        // "47231" matches "4723105" as a prefix.
        insert.bind(5, codes.join(u' '));
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            *why = errorOf(m_db);
            return false;
        }
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        *why = errorOf(m_db);
        return false;
    }
    m_vocabulary = vocabulary.values();
    // A QSet has no fixed order; sorting makes alternatives list the slips of a word in the same
    // order on each run.
    std::sort(m_vocabulary.begin(), m_vocabulary.end());
    m_built = true;
    return true;
}

// A text's word may hold several, as in "gas/aire", and one match is enough. The singular is
// compared with the query's terms, but the prefix with the folded word before it is made singular,
// since the prefix was kept as typed.
bool QueryTerms::matches(const QString &word) const
{
    const QStringList folded = searchtext::words(word);
    for (const QString &w : folded) {
        const QString term = searchtext::singular(w);
        if (words.contains(term) || (!prefix.isEmpty() && w.startsWith(prefix)))
            return true;
    }
    return false;
}

// While typing, "presion de" keeps both words; with a space after it, "presion de " keeps only
// "presion". A query of nothing but little words comes back whole, so the result is empty only
// when typed is.
QStringList SearchIndex::wanted(const QStringList &typed, bool typing)
{
    // The little words go unless they are all there is, or the one still
    // being typed ("de" may become "descarga").
    QStringList kept;
    for (qsizetype i = 0; i < typed.size(); ++i)
        if (!searchtext::isLittleWord(typed[i]) || (typing && i == typed.size() - 1))
            kept << typed[i];
    return kept.isEmpty() ? typed : kept;
}

// Takes the words through the same steps as find (wanted, singular, alternatives, the typing
// test). The two must change together, or the highlighted words will no longer be the ones that
// brought the results.
QueryTerms SearchIndex::termsOf(const QString &query) const
{
    QueryTerms t;
    const bool typing = !query.isEmpty() && !query.back().isSpace();
    const QStringList typed = wanted(searchtext::words(query), typing);
    for (const QString &w : typed)
        t.words << alternatives(searchtext::singular(w));
    if (typing && !typed.isEmpty())
        t.prefix = typed.back();
    // A code typed whole however it is spaced: "4723105" names "472-3105".
    t.code = searchtext::compact(query);
    return t;
}

QStringList SearchIndex::alternatives(const QString &term) const
{
    QStringList alts{term};
    if (term.size() < kSlipLength)
        return alts;
    // Scans the whole vocabulary for each long word of a query; the length test is there to skip
    // most of the letter by letter comparisons. Only the typed term has to reach kSlipLength, so a
    // five-letter term can still meet a four-letter one.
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

    // Still being typed: the last word may be the start of a longer one.
    const bool typing = !query.isEmpty() && !query.back().isSpace();
    const QStringList typed = wanted(searchtext::words(query), typing);
    QStringList terms;
    for (const QString &w : typed)
        terms << searchtext::singular(w);
    // A query without a letter or digit ends here, and since its compact code is empty too, the
    // list is empty.
    if (terms.isEmpty())
        return hits.mid(0, limit);

    QStringList groups;
    QList<QStringList> termAlternatives;
    for (qsizetype t = 0; t < terms.size(); ++t) {
        QStringList alts = alternatives(terms[t]);
        QStringList group;
        for (const QString &a : alts)
            group << quoted(a);
        // "compres", on its way to "compresor", has the term "compre", which would miss it; the
        // added "compres"* finds it. For "gas compres" the query becomes ("gas") AND ("compre" OR
        // "compres"*), plus any slips of "compre".
        if (typing && t == terms.size() - 1) {
            // The word as typed so far, before it was made singular.
            group << quoted(typed.back()) + QLatin1Char('*');
        }
        groups << QLatin1Char('(') + group.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        termAlternatives << alts;
    }

    Statement select(m_db, "SELECT rowid, bm25(entries, 10.0, 4.0, 1.0, 20.0) FROM entries "
                           "WHERE entries MATCH ? ORDER BY rank LIMIT ?");
    if (!select) {
        qCWarning(diag) << "search:" << errorOf(m_db);
        return hits.mid(0, limit);
    }
    select.bind(1, groups.join(QStringLiteral(" AND ")));
    // Rows already taken as exact codes are skipped below, and the tier sort may lift a later row,
    // so more are fetched than are returned.
    select.bind(2, qint64(limit) * 2);
    const QString prefix = typing ? typed.back() : QString();
    QList<SearchHit> found;
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        const qsizetype i = sqlite3_column_int64(select.get(), 0);
        if (taken.contains(i) || i < 0 || i >= m_entries.size())
            continue;
        const QSet<QString> &heading = m_titleTerms[i];
        SearchHit hit{i, 1, sqlite3_column_double(select.get(), 1), {}};
        // A row stays in tier 1 only if every typed term, or one of its slips, is in the title or
        // place; a single term found elsewhere moves it to tier 2. The last term may also count by
        // prefix, "desc" for "descarga". Only heading words go into matched.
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
    // Stepping ended on an error rather than at the last row; the rows read so far are still
    // ranked and returned.
    if (step != SQLITE_DONE)
        qCWarning(diag) << "search:" << errorOf(m_db);
    // bm25 gives better matches lower numbers, so both tier and score sort upwards. The exact
    // codes are already in hits and stay ahead of all of these.
    std::stable_sort(found.begin(), found.end(), [](const SearchHit &a, const SearchHit &b) {
        return a.tier != b.tier ? a.tier < b.tier : a.score < b.score;
    });
    hits.append(found);
    return hits.mid(0, limit);
}

} // namespace ardevo
