#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

struct sqlite3;

namespace ardevo {

// One thing the search can find and open.
struct SearchEntry {
    enum class Kind { Step, Code, Sheet, Part, Kit, Lesson };
    Kind kind = Kind::Step;
    QString target; // the page, sheet or view it opens; a part: VIEW#KEY
    QString title;  // what the result says
    QString where;  // the family, sheet or drawing it lives in
    QString text;   // the rest of its words
    // What a technician types exactly: fault codes, part numbers, kit numbers.
    QStringList codes;
    // What opening it takes: the page, and what that page is given (the
    // parts list, size and system of a drawing, the hotspot to press).
    QString page;
    QVariantMap params;
};

struct SearchHit {
    qsizetype entry = -1;
    // 0 an exact code or part number, 1 a match in the title, 2 elsewhere.
    int tier = 2;
    double score = 0; // lower is better, within a tier
    // The indexed words that matched (searchtext::terms form), for highlighting.
    QStringList matched;
};

// The words a query looks for, as indexed (searchtext::terms form): each
// typed word with the indexed words one slip away from it, and the last
// word as typed so far, which starts longer ones.
struct QueryTerms {
    QStringList words;
    QString prefix;
    QString code; // the whole query, its separators taken out
    // Whether a word of a text (as written there) is one the query found.
    bool matches(const QString &word) const;
};

// A full-text index over the guide's entries: SQLite FTS5 in memory, holding
// only the index (the words stay in the documents they come from). It may be
// built on a worker and then queried on the interface thread: one thread at
// a time, never two at once.
class SearchIndex {
public:
    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    bool build(QList<SearchEntry> entries, QString *why);
    bool isBuilt() const { return m_built; }

    // Ranked: exact codes first, then titles, then the rest. The last word
    // of the query is taken as the start of a word while it is being typed.
    QList<SearchHit> find(const QString &query, int limit = 40) const;

    QueryTerms termsOf(const QString &query) const;

    qsizetype size() const { return m_entries.size(); }
    const SearchEntry &entry(qsizetype i) const { return m_entries.at(i); }

    static QString kindName(SearchEntry::Kind kind);

private:
    QStringList alternatives(const QString &term) const;
    static QStringList wanted(const QStringList &typed, bool typing);

    sqlite3 *m_db = nullptr;
    bool m_built = false;
    QList<SearchEntry> m_entries;
    QList<QSet<QString>> m_titleTerms;        // per entry: the terms of its title and place
    QHash<QString, QList<qsizetype>> m_codes; // compact code → entries
    QList<QString> m_vocabulary;              // every indexed term, for typing slips
};

} // namespace ardevo
