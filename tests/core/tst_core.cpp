// The catalogues and periods every program of the guide reads.
#include "core/sectioncatalogue.h"
#include "core/usageperiods.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ardevo;

namespace {

// Puts the sections under the one key the reader looks for. An empty array gives a catalogue with
// a list but no entries, which is refused for another reason than a document with no list at all.
QByteArray catalogueWith(const QJsonArray &sections)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("sections"), sections}}).toJson();
}

// The defaults make a valid entry from a code and a key alone, so a fault row spells out just the
// fields up to the one it spoils.
QJsonObject section(const QString &code, const QString &key,
                    const QString &kind = QStringLiteral("procedure"),
                    const QString &title = QStringLiteral("Título"),
                    const QString &colour = QStringLiteral("#102030"))
{
    return {{QStringLiteral("code"), code},
            {QStringLiteral("key"), key},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("title"), title},
            {QStringLiteral("colour"), colour}};
}

} // namespace

// The section catalogue is tested as packaged, as refused and as served, and the usage periods by
// their boundaries and by the index found from a moment. The tests share no state and can run in
// any order.
class TestCore : public QObject {
    Q_OBJECT
private slots:
    void packagedSectionsAreTheGuidesFourteen();
    void catalogueFaults_data();
    void catalogueFaults();
    void servedCatalogueKeepsOrderAndTitles();
    void periodsReadTheSameTableInEveryZone_data();
    void periodsReadTheSameTableInEveryZone();
    void periodIndexAtTheBoundaries();
};

void TestCore::packagedSectionsAreTheGuidesFourteen()
{
    const SectionCatalogue &c = SectionCatalogue::packaged();
    // The order is compared as well as the names, so moving a section in the packaged catalogue
    // fails here.
    QCOMPARE(c.codes(), QStringList({"SFS9", "SFS10", "AGS2", "AGS3", "AFS1", "AFS4", "HLS6", "HLS7", "THERM",
                                     "volta", "resis", "conti", "man1m", "man2m"}));
    QCOMPARE(c.keys().first(), QStringLiteral("SFS9_"));
    QCOMPARE(c.at(c.indexOfCode(u"THERM")).kind, Section::Kind::Procedure);
    QCOMPARE(c.at(c.indexOfKey(u"man2m")).kind, Section::Kind::Lesson);
    // AFS1 is a code, and a lookup by key must not find it. Not found is -1, never an index that
    // at() could be given.
    QCOMPARE(c.indexOfKey(u"AFS1"), -1);
}

void TestCore::catalogueFaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("why");
    // The reason is left empty because the wording comes from the JSON parser. Any text starts
    // with an empty string, so for this row the test only asks that some reason was given.
    QTest::newRow("not JSON") << QByteArray("{\"sections\": [") << QString();
    QTest::newRow("no list") << QByteArray("{}") << QStringLiteral("no \"sections\" array");
    QTest::newRow("empty") << catalogueWith({}) << QStringLiteral("no sections");
    // A code becomes a column name in the receiver's tables.
    QTest::newRow("code with a quote")
        << catalogueWith({section("A\"B", "AB")}) << QStringLiteral("section 1: code");
    QTest::newRow("code with a space")
        << catalogueWith({section("A B", "AB")}) << QStringLiteral("section 1: code");
    QTest::newRow("empty key") << catalogueWith({section("AB", "")}) << QStringLiteral("section 1: key");
    QTest::newRow("unknown kind") << catalogueWith({section("AB", "AB", "video")})
                                  << QStringLiteral("section 1: kind");
    // A title of one space counts as no title.
    QTest::newRow("no title") << catalogueWith({section("AB", "AB", "lesson", " ")})
                              << QStringLiteral("section 1: no title");
    QTest::newRow("bad colour") << catalogueWith({section("AB", "AB", "lesson", "T", "red")})
                                << QStringLiteral("section 1: colour");
    // Codes that differ only in case are the same code here, as column names are in SQL. The fault
    // is laid to the second entry, the one that repeats.
    QTest::newRow("code twice, other case") << catalogueWith({section("AB", "AB"), section("ab", "ab")})
                                            << QStringLiteral("section 2: code or key given twice");
    // The codes differ and only the key is shared, so this row fails on the key alone.
    QTest::newRow("key twice") << catalogueWith({section("AB", "K"), section("CD", "K")})
                               << QStringLiteral("section 2: code or key given twice");
}

void TestCore::catalogueFaults()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, why);
    QString found;
    QVERIFY(!SectionCatalogue::fromJson(json, &found));
    QVERIFY2(!found.isEmpty(), "a refused catalogue says why");
    QVERIFY2(found.startsWith(why), qPrintable(found));
}

void TestCore::servedCatalogueKeepsOrderAndTitles()
{
    QString why;
    // ZZ is given before AA, so a catalogue that sorted its sections would be caught. The accent
    // in the title checks that the text comes through the JSON unharmed.
    const auto c = SectionCatalogue::fromJson(
        catalogueWith({section("ZZ", "ZZ_", "lesson", "Presión"), section("AA", "AA_")}), &why);
    QVERIFY2(c, qPrintable(why));
    // What is served is a bare array, without the "sections" object that the reader asks for, so
    // the served form cannot be read back as a catalogue.
    const QJsonArray served = QJsonDocument::fromJson(c->toJson()).array();
    QCOMPARE(served.size(), 2);
    QCOMPARE(served[0].toObject().value("code").toString(), QStringLiteral("ZZ"));
    QCOMPARE(served[0].toObject().value("title").toString(), QStringLiteral("Presión"));
    QCOMPARE(served[0].toObject().value("kind").toString(), QStringLiteral("lesson"));
    QCOMPARE(served[1].toObject().value("kind").toString(), QStringLiteral("procedure"));
    // The key is the app's business: the dashboard has no use for it.
    QVERIFY(!served[0].toObject().contains("key"));
}

void TestCore::periodsReadTheSameTableInEveryZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("Madrid") << QByteArray("Europe/Madrid");
    QTest::newRow("Mexico City") << QByteArray("America/Mexico_City");
}

void TestCore::periodsReadTheSameTableInEveryZone()
{
    // The app reads the table in the device's time, the receiver in the
    // dashboard's zone: the same wall-clock boundaries either way.
    QFETCH(QByteArray, zone);
    // Built without a zone, this one reads the table in the device's time.
    const UsagePeriods local;
    const UsagePeriods zoned{QTimeZone(zone)};
    // Forty periods reach well past the last entry of the table, so the repeating part is compared
    // too. Date and time are compared separately because the moments themselves differ between
    // zones.
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(zoned.boundary(i).date(), local.boundary(i).date());
        QCOMPARE(zoned.boundary(i).time(), local.boundary(i).time());
    }
    QCOMPARE(local.boundary(0), QDateTime(QDate(2025, 8, 4), QTime(0, 0)));
    QCOMPARE(local.boundary(7), QDateTime(QDate(2025, 11, 16), QTime(23, 0)));
    QCOMPARE(local.boundary(14), QDateTime(QDate(2026, 3, 1), QTime(23, 0)));
    // Past the table: every fifteen days at the same local hour.
    QCOMPARE(local.boundary(15), QDateTime(QDate(2026, 3, 16), QTime(23, 0)));
    // The clocks in Madrid go forward on 29 March 2026, between boundaries 15 and 16. The hour
    // stays at 23:00, so the fifteen days are counted on the calendar and not as 360 hours.
    QCOMPARE(zoned.boundary(16).time(), QTime(23, 0));
}

void TestCore::periodIndexAtTheBoundaries()
{
    const UsagePeriods p{QTimeZone("Europe/Madrid")};
    // A moment before the first boundary belongs to no period.
    QCOMPARE(p.indexOf(p.boundary(0).addSecs(-1)), -1);
    // The start of the table, its last entries with the first one past them, and two far out in
    // the repeating part, where an error of an hour or a day would have had room to add up.
    for (int i : {0, 1, 13, 14, 15, 30, 200}) {
        QCOMPARE(p.indexOf(p.boundary(i)), i);
        // A period includes its first second and ends just before the next boundary, so one second
        // less than boundary i + 1 is still period i.
        QCOMPARE(p.indexOf(p.boundary(i + 1).addSecs(-1)), i);
    }
    // The stored form is in UTC: boundary 16 is 31 March 2026 at 23:00 in Madrid, which is two
    // hours ahead by then, hence 21:00Z.
    QCOMPARE(UsagePeriods::stored(p.boundary(16)), QStringLiteral("2026-03-31T21:00:00Z"));
}

QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
