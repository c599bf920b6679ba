// The search's reading of words and its ranking, on a small fixture of
// entries shaped like the guide's.
#include "core/searchindex.h"
#include "core/searchtext.h"

#include <QTest>

using namespace ardevo;

namespace {

// The tests lean on which words the entries share, so a new or reworded entry can break checks far
// from it. Another text with "fusible", for instance, would break the count of two hits in the
// ranking test, and an entry holding both "title" and "gas" could give the grammar test a hit it
// forbids.
QList<SearchEntry> fixture()
{
    using K = SearchEntry::Kind;
    // Each row starts with the kind and the target that the tests compare, then the title. The
    // body is the last string, and the closing list holds codes or part numbers and stays empty
    // where an entry has none of its own. The second row names E05 only in its fourth value, which
    // sets it apart from the real code entry.
    return {
        {K::Code,
         "SFS9_one",
         "E05: sensor de temperatura de chimenea",
         "SFS con E05",
         "La pantalla muestra E05.",
         {"E05"}},
        {K::Step,
         "SFS9_one",
         "Revise el sensor de chimenea",
         "SFS con E05",
         "Corte la alimentación eléctrica. Mida la resistencia del sensor.",
         {}},
        {K::Step,
         "AGS3_seven",
         "Presión de gas de entrada",
         "AGS con ignición",
         "Conecte el manómetro al puerto de presión de entrada.",
         {}},
        {K::Part,
         "EPdwgSv#b4",
         "Fusible 3 A del tablero",
         "Solvanta, eléctrico",
         "Fusibles F1 y F2",
         {"472-3105"}},
        {K::Part,
         "EPdwgSv#b5",
         "Tablero de control",
         "Solvanta, eléctrico",
         "Incluye fusibles.",
         {"472-3188"}},
        {K::Sheet,
         "Gastable",
         "Tamaño de la línea de gas",
         "Tablas",
         "Propano, gas natural, pies, pulgadas.",
         {}},
        {K::Lesson,
         "video_resistance",
         "Resistencia",
         "Videos: cómo medir",
         "Cómo medir la resistencia de un termistor con el multímetro.",
         {}},
        {K::Kit,
         "EPdwgSv#kit2",
         "Juego de empaques del colector",
         "Solvanta, agua",
         "Empaque O-ring",
         {"KIT-22"}},
        {K::Step,
         "HLS7_two",
         "Interruptores de límite alto",
         "HLS con ignición",
         "Revise las luces del tablero.",
         {}},
    };
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name plus "_data"
// first to fill its table. The test body then runs once per row, so a renamed test must take its
// data slot along.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wordsAreReadAsATechnicianMeansThem_data();
    void wordsAreReadAsATechnicianMeansThem();
    void oneSlip_data();
    void oneSlip();
    void firstResult_data();
    void firstResult();
    void rankingPutsCodesThenTitlesThenBody();
    void matchedWordsAreTheIndexedOnes();
    void queriesCannotChangeTheQueryGrammar_data();
    void queriesCannotChangeTheQueryGrammar();

private:
    // Built once in initTestCase and shared by the tests that search. A hit carries only an entry
    // number, which has to be looked up in this same index.
    SearchIndex m_index;
};

// Qt Test calls this slot before the other tests and does not run them if it fails, so no search
// is tried on an index that was not built. The reason from build becomes the failure message.
void TestSearch::initTestCase()
{
    QString why;
    QVERIFY2(m_index.build(fixture(), &why), qPrintable(why));
}

void TestSearch::wordsAreReadAsATechnicianMeansThem_data()
{
    // The column names must match the QFETCH names in the test body, and the types must agree as
    // well. The expected terms are one string with single spaces between the words.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("terms");
    QTest::newRow("accents and case") << "PRESIÓN Eléctrica"
                                      << "presion electrica";
    // Accents are dropped but the tilde of ñ is not, so "año" does not turn into "ano".
    QTest::newRow("ñ stays a letter") << "Año"
                                      << "año";
    QTest::newRow("plural in s") << "fusibles tubos válvulas"
                                 << "fusible tubo valvula";
    // Here the whole "es" goes, after r, n and d, while "fusibles" in the row above loses only its
    // s. Taking "es" off every word would leave "fusibl", which no longer meets the singular.
    QTest::newRow("plural in es") << "interruptores presiones paredes"
                                  << "interruptor presion pared";
    QTest::newRow("plural in ces") << "luces"
                                   << "luz";
    // "gas" and "los" end in s like plurals but must stay whole.
    QTest::newRow("short words and codes stay") << "gas E05 F1 los"
                                                << "gas e05 f1 los";
    QTest::newRow("separators") << "472-3105/O-ring, (b4)"
                                << "472 3105 o ring b4";
}

void TestSearch::wordsAreReadAsATechnicianMeansThem()
{
    QFETCH(QString, text);
    QFETCH(QString, terms);
    QCOMPARE(searchtext::terms(text), terms);
    // Singular and plural meet.
    QCOMPARE(searchtext::terms(QStringLiteral("fusible")), searchtext::terms(QStringLiteral("fusibles")));
    // terms splits a part number at its dash into two words. The compact form is the same for a
    // space and a dash, so both spellings can be compared as one number.
    QCOMPARE(searchtext::compact(QStringLiteral("472 3105")),
             searchtext::compact(QStringLiteral("472-3105")));
}

void TestSearch::oneSlip_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("near");
    QTest::newRow("same") << "presion"
                          << "presion" << true;
    QTest::newRow("wrong letter") << "presion"
                                  << "presian" << true;
    QTest::newRow("missing letter") << "presion"
                                    << "preion" << true;
    QTest::newRow("extra letter") << "presion"
                                  << "pression" << true;
    // Besides the swap of r and e this pair also drops the s, which makes two slips and so is out
    // of reach.
    QTest::newRow("swapped neighbours") << "presion"
                                        << "perion" << false;
    // A swap of two neighbours alone counts as one slip, although two positions differ when the
    // words are compared letter by letter.
    QTest::newRow("swapped neighbours, same length") << "presion"
                                                     << "rpesion" << true;
    QTest::newRow("two letters wrong") << "presion"
                                       << "prasian" << false;
    QTest::newRow("two letters missing") << "presion"
                                         << "psion" << false;
}

void TestSearch::oneSlip()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, near);
    QCOMPARE(searchtext::withinOneEdit(a, b), near);
    // The answer must not depend on which word is the typed one: "preion" against "presion" lacks
    // a letter, and the other way round it has one too many.
    QCOMPARE(searchtext::withinOneEdit(b, a), near);
}

void TestSearch::firstResult_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("kind");
    QTest::newRow("a code typed exactly") << "E05"
                                          << "SFS9_one"
                                          << "code";
    QTest::newRow("a code in lower case") << "e05"
                                          << "SFS9_one"
                                          << "code";
    QTest::newRow("part number with its dash") << "472-3105"
                                               << "EPdwgSv#b4"
                                               << "part";
    // With no separator the query is the single word "4723105", while terms reads the indexed
    // number as "472" and "3105". Matching by words alone would miss it.
    QTest::newRow("part number without it") << "4723105"
                                            << "EPdwgSv#b4"
                                            << "part";
    // The first group alone would also fit 472-3188 on the other part, so the second one has to
    // count.
    QTest::newRow("part number spaced") << "472 3105"
                                        << "EPdwgSv#b4"
                                        << "part";
    QTest::newRow("a kit") << "kit-22"
                           << "EPdwgSv#kit2"
                           << "kit";
    QTest::newRow("without accents") << "presion gas"
                                     << "AGS3_seven"
                                     << "step";
    // The other part has "fusibles" in its body exactly as typed, yet the title match must win.
    QTest::newRow("plural of a title word") << "fusibles"
                                            << "EPdwgSv#b4"
                                            << "part";
    QTest::newRow("singular of a plural") << "interruptor limite"
                                          << "HLS7_two"
                                          << "step";
    // The sensor step also has "resistencia" in its body, but the lesson has it as its title and
    // must come first.
    QTest::newRow("one wrong letter") << "resistancia"
                                      << "video_resistance"
                                      << "lesson";
    // Both the code and the sensor step have "chimenea" in the title, so this row also fixes that
    // the code is listed ahead of the step.
    QTest::newRow("one missing letter") << "chimena"
                                        << "SFS9_one"
                                        << "code";
    QTest::newRow("one extra letter") << "tablerro control"
                                      << "EPdwgSv#b5"
                                      << "part";
    // The query is only the start of "manómetro", too far from the full word to pass as one slip,
    // so it has to match as a beginning.
    QTest::newRow("being typed") << "manóm"
                                 << "AGS3_seven"
                                 << "step";
    QTest::newRow("a sheet") << "propano"
                             << "Gastable"
                             << "sheet";
}

void TestSearch::firstResult()
{
    QFETCH(QString, query);
    QFETCH(QString, target);
    QFETCH(QString, kind);
    const QList<SearchHit> hits = m_index.find(query);
    // A failed check returns from the test here, so first() below is not reached with an empty
    // list.
    QVERIFY2(!hits.isEmpty(), qPrintable(query));
    const SearchEntry &first = m_index.entry(hits.first().entry);
    QCOMPARE(first.target, target);
    QCOMPARE(SearchIndex::kindName(first.kind), kind);
}

void TestSearch::rankingPutsCodesThenTitlesThenBody()
{
    // "fusible" is in the title of one part and the body of the other.
    const QList<SearchHit> fuse = m_index.find(QStringLiteral("fusible "));
    // The exact count also shows that no unrelated entry slips in, and it guards the two indexed
    // reads that follow.
    QCOMPARE(fuse.size(), 2);
    QCOMPARE(m_index.entry(fuse[0].entry).target, QStringLiteral("EPdwgSv#b4"));
    // A lower tier ranks higher: 0 for a code, 1 for a word in the title, 2 for a word in the
    // body.
    QCOMPARE(fuse[0].tier, 1);
    QCOMPARE(m_index.entry(fuse[1].entry).target, QStringLiteral("EPdwgSv#b5"));
    QCOMPARE(fuse[1].tier, 2);
    // The code entry comes before a step that only names the code.
    const QList<SearchHit> code = m_index.find(QStringLiteral("E05"));
    QCOMPARE(code[0].tier, 0);
    QCOMPARE(m_index.entry(code[0].entry).kind, SearchEntry::Kind::Code);
    // Nothing found is an empty list, not an error.
    QVERIFY(m_index.find(QStringLiteral("zzzzzz")).isEmpty());
    // Spaces alone hold no word, and the result must be empty rather than the whole index.
    QVERIFY(m_index.find(QStringLiteral("   ")).isEmpty());
}

void TestSearch::matchedWordsAreTheIndexedOnes()
{
    const QList<SearchHit> hits = m_index.find(QStringLiteral("presiones de entrada"));
    QVERIFY(!hits.isEmpty());
    QCOMPARE(m_index.entry(hits[0].entry).target, QStringLiteral("AGS3_seven"));
    // The typed word was "presiones" and the title has "Presión", but the hit reports the folded
    // singular that both are reduced to.
    QVERIFY(hits[0].matched.contains(QStringLiteral("presion")));
    QVERIFY(hits[0].matched.contains(QStringLiteral("entrada")));
}

void TestSearch::queriesCannotChangeTheQueryGrammar_data()
{
    // Each row uses a sign or word that full-text query languages give a meaning, such as an
    // unclosed quote, NOT, a column prefix, NEAR, or ^ and *.
    QTest::addColumn<QString>("query");
    QTest::newRow("quote") << "\"presion";
    QTest::newRow("operators") << "gas NOT presion";
    QTest::newRow("column filter") << "title:gas";
    QTest::newRow("near") << "NEAR(gas presion)";
    QTest::newRow("star and caret") << "^gas*";
}

void TestSearch::queriesCannotChangeTheQueryGrammar()
{
    // Whatever is typed is words: "NOT" is looked for as a word, never obeyed.
    QFETCH(QString, query);
    const QList<SearchHit> hits = m_index.find(query);
    // An empty result passes too, since these rows ask only that the search copes with the text
    // and that any hit points at a real entry.
    for (const SearchHit &h : hits)
        QVERIFY(h.entry >= 0 && h.entry < m_index.size());
    // Obeyed as an operator, this would return the gas-line sheet, which has "gas" but not
    // "presión". Read as three words it finds nothing, because no entry contains "not".
    QVERIFY(m_index.find(QStringLiteral("gas NOT presion")).isEmpty());
    // Obeyed, "title:gas" would find the gas-line sheet by its title.
    QVERIFY(m_index.find(QStringLiteral("title:gas")).isEmpty());
}

// The guiless main starts no graphical application, so the test can run without a display. The moc
// file is included after it because a Q_OBJECT class defined in a source file needs its generated
// code compiled in the same place.
QTEST_GUILESS_MAIN(TestSearch)
#include "tst_searchindex.moc"
