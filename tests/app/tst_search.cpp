// The guide's search over its real content, asked as a technician would
// type, through `ardevo --search` as scripts use it.
#include "app/guidesearch.h"
#include "core/catalogues.h"
#include "core/contentreader.h"
#include "core/searchindex.h"
#include "parts/drawinglayout.h"
#include "shell/guidestate.h"

#include <QProcess>
#include <QTest>

using namespace ardevo;

// Checks the guide's search in two ways. The query tests run the built program as a child process
// and judge it as a script would, by its exit status and its tab-separated lines. The last test
// starts no process: it loads the guide's state, builds the index from it and walks each entry, so
// it also covers entries that no query here reaches. The tests share no state, so their order does
// not matter.
class TestSearchCommand : public QObject {
    Q_OBJECT
private slots:
    void firstResult_data();
    void firstResult();
    void aKitNumberFindsTheKit();
    void nothingFoundExitsOne();
    void everyResultOpensSomething();
};

namespace {

// Status starts at -1, which matches neither status the tests expect: 0 for results, 1 for none.
struct Run {
    int status = -1;
    QStringList lines;
};

// The query goes in as a single argument without a shell, so "service system" stays one query and
// needs no quoting. The wait is bounded at 20 seconds.
Run search(const QString &query)
{
    QProcess p;
    p.start(QStringLiteral(ARDEVO_PROGRAM), {QStringLiteral("--search"), query});
    p.waitForFinished(20000);
    // Skipping empty parts drops the piece after the final newline, so no output gives an empty
    // list, which the test for no results relies on. Standard error is not read here.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

} // namespace

void TestSearchCommand::firstResult_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("target");
    QTest::newRow("a code on the display") << "E05"
                                           << "code"
                                           << "SFS9_one";
    QTest::newRow("the same in lower case") << "e06"
                                            << "code"
                                            << "SFS10_one";
    QTest::newRow("a light of the old board") << "TF"
                                              << "code"
                                              << "THERM12_one";
    QTest::newRow("a light in two words") << "service system"
                                          << "code"
                                          << "SS13_one";
    QTest::newRow("without accents") << "tuberia de gas"
                                     << "sheet"
                                     << "gaslinetable";
    QTest::newRow("with them") << "tubería de gas"
                               << "sheet"
                               << "gaslinetable";
    QTest::newRow("a plural") << "tableros de control"
                              << "part"
                              << "ElecPartsSV#b1";
    // This row and the next two are each one edit away from a Spanish word: "continuidd" lacks an
    // a, "resistencoa" has o for i, and "contiinuidad" doubles an i.
    QTest::newRow("a missing letter") << "continuidd"
                                      << "lesson"
                                      << "video_continuity";
    QTest::newRow("a wrong letter") << "resistencoa"
                                    << "lesson"
                                    << "video_resistance";
    QTest::newRow("an extra letter") << "contiinuidad"
                                     << "lesson"
                                     << "video_continuity";
    QTest::newRow("a part number") << "472-3100"
                                   << "part"
                                   << "ElecPartsSV#b1";
    QTest::newRow("the same without its dash") << "4723100"
                                               << "part"
                                               << "ElecPartsSV#b1";
    QTest::newRow("a kit by name") << "basic manifold kit"
                                   << "kit"
                                   << "WaterParts#bMKbtn";
}

void TestSearchCommand::firstResult()
{
    QFETCH(QString, query);
    QFETCH(QString, kind);
    QFETCH(QString, target);
    const Run run = search(query);
    QCOMPARE(run.status, 0);
    // This stops the test before first() is called on an empty list.
    QVERIFY(!run.lines.isEmpty());
    const QStringList first = run.lines.first().split(u'\t');
    // The fields are kind, target and title. An empty title still splits into three, so it needs
    // its own check below.
    QCOMPARE(first.size(), 3);
    QCOMPARE(first[0], kind);
    QCOMPARE(first[1], target);
    QVERIFY(!first[2].isEmpty());
}

void TestSearchCommand::aKitNumberFindsTheKit()
{
    // The list's row of the kit has the same number: both come first.
    const Run run = search(QStringLiteral("470 7701"));
    QCOMPARE(run.status, 0);
    QVERIFY(run.lines.size() >= 2);
    // Either order of the two passes, but the kit's line must match whole, title included.
    QVERIFY(run.lines.mid(0, 2).contains(QStringLiteral("kit\tWaterParts#bMKbtn\tBasic Manifold Kit")));
}

void TestSearchCommand::nothingFoundExitsOne()
{
    const Run run = search(QStringLiteral("xqzwv"));
    QCOMPARE(run.status, 1);
    QVERIFY(run.lines.isEmpty());
}

void TestSearchCommand::everyResultOpensSomething()
{
    // Every entry the guide indexes names a page its registry can make.
    GuideState state;
    state.load();
    SearchIndex index;
    QString why;
    QVERIFY2(index.build(guideSearchEntries(state.content.model(), state.catalogues), &why), qPrintable(why));
    // An empty index would pass the loop below without checking anything; this floor prevents
    // that.
    QVERIFY(index.size() > 300);
    QSet<SearchEntry::Kind> kinds;
    for (qsizetype i = 0; i < index.size(); ++i) {
        const SearchEntry &e = index.entry(i);
        kinds.insert(e.kind);
        // A drawing view is made for its list, not by name alone.
        const bool opens = e.kind == SearchEntry::Kind::Part || e.kind == SearchEntry::Kind::Kit
                               ? viewKindOf(e.page).has_value()
                               : state.registry.has(e.page);
        QVERIFY2(opens, qPrintable(e.page + QStringLiteral(" of ") + e.title));
        QVERIFY2(!e.title.isEmpty(), qPrintable(e.target));
    }
    // The set ignores repeats, so 6 means that six different kinds gave at least one entry.
    // Indexing a further kind means raising this number.
    QCOMPARE(kinds.size(), 6);
}

QTEST_MAIN(TestSearchCommand)
#include "tst_search.moc"
