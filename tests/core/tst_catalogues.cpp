// The lesson, sheet and parts catalogues: what they refuse as read, and what
// the checks find when one disagrees with the documents or the files.
#include "core/cataloguechecks.h"
#include "core/catalogues.h"
#include "core/contentmodel.h"
#include "core/contentreader.h"

#include <QFile>
#include <QHash>
#include <QTest>
#include <QtEndian>
#include <functional>

using namespace ardevo;

namespace {

// An MP4 as far as its length goes: a file type box and a movie box whose
// header says `seconds` at a timescale of 1000 (version 0 or 1).
QByteArray mp4Of(double seconds, int version = 0)
{
    // Wraps a body in a box as MP4 lays it out: four bytes of big-endian size, four letters of
    // type, then the body. The size counts its own eight bytes of header too, so a 100-byte body
    // is written as 108. A reader that steps from box to box by these sizes would land in the
    // wrong place if the 8 were left out.
    auto box = [](const char *type, const QByteArray &body) {
        QByteArray size(4, 0);
        qToBigEndian<quint32>(quint32(body.size() + 8), size.data());
        return size + QByteArray(type) + body;
    };
    // A version 1 header keeps its two dates and its duration in 64 bits instead of 32, which
    // makes the body 112 bytes instead of 100 and moves the fields after the dates. The body
    // starts as zeros, so only the version, timescale and duration need writing.
    QByteArray mvhd(version == 1 ? 112 : 100, 0);
    mvhd[0] = char(version);
    // One byte of version and three of flags come first, then the two dates: 4 + 2 × 4 = 12 in
    // version 0, 4 + 2 × 8 = 20 in version 1. The duration follows the four bytes of timescale, at
    // 16 or 24.
    const int scaleAt = version == 1 ? 20 : 12;
    // With 1000 ticks to the second the duration is in milliseconds, so 30.5 seconds is stored as
    // 30500. What lies below a millisecond is cut off by the cast.
    qToBigEndian<quint32>(1000, mvhd.data() + scaleAt);
    if (version == 1)
        qToBigEndian<quint64>(quint64(seconds * 1000), mvhd.data() + 24);
    else
        qToBigEndian<quint32>(quint32(seconds * 1000), mvhd.data() + 16);
    // The movie header sits inside the movie box, so the inner box has to be complete before the
    // outer one can count its size.
    return box("ftyp", "isom\0\0\0\0isom") + box("moov", box("mvhd", mvhd));
}

// A small guide's worth of catalogues, documents and files that agree.
struct Fixture {
    // The checks name a section by its place in this list (section 1, section 2), so the order of
    // the two entries is part of what checksFindFaults expects. One is a procedure and one a
    // lesson, which gives the rows a section of the wrong kind to point at.
    QString sections = QStringLiteral(R"({"sections": [
  {"code": "FAM1", "key": "FAM1_", "kind": "procedure", "title": "Familia", "colour": "#102030"},
  {"code": "volta", "key": "volta", "kind": "lesson", "title": "Voltaje", "colour": "#203040"}
]})");
    // The entry begins on the second line of the text, and the expected messages say
    // lessons.json:2. A line break added above it would shift those numbers.
    QString lessons = QStringLiteral(R"({"lessons": [
  {"page": "video_voltage", "file": "video/v.mp4", "teaches": "Selector y puntas.", "length": "0:30",
   "section": "volta", "opener": {"page": "HowtoIndex", "button": "voltbtn"}}
]})");
    // The sheet ties three other parts of the fixture together: the art file in files, the element
    // gasChart inside that art, and the page chartIndex in documents. The fault rows break one of
    // these ties at a time. Its entry also has to stay on the second line.
    QString sheets = QStringLiteral(R"({"sheets": [
  {"viewer": "gaslinetable", "file": "art/Gas.svg", "sheet": "gasChart", "orientation": "upright",
   "opener": {"page": "chartIndex", "button": "gaslinebtn"},
   "standsOut": {"right": 0, "top": 6, "left": 0, "bottom": 6}, "closeRate": 12}
]})");
    QString parts = QStringLiteral(R"({
  "lines": [{"line": "Solvanta", "button": "t1", "models": "SVmodelList", "picture": "SvDwg"}],
  "groups": [{"group": "SV200", "line": "Solvanta", "designations": ["SV200N", "SV200P"]}],
  "lists": [{"file": "JSON/w.json", "line": "Solvanta", "system": "water", "sizes": {"b200": "SV200"},
             "drawing": "WaterParts"}]
})");
    // The counted row must come first: rows that prepend another one expect to find theirs at
    // fam1.page:1. The texts removed by the fault rows are repeated there word for word, line end
    // included, so a change here has to be made there as well.
    QString documents = QStringLiteral("counted FAM1_one | FAM1_\n"
                                       "page FAM1_one | f1txt | 1 · — · B |\n"
                                       "page chartIndex | chartindex | 1 · — · B | | class\n");
    // What the packaged files would hold, by path. The video runs 30.2 seconds against a catalogue
    // length of 0:30 and passes, while the 28.9 seconds of a fault row does not, so the two cases
    // bracket the difference that the check lets through.
    QHash<QString, QByteArray> files{
        {QStringLiteral("video/v.mp4"), mp4Of(30.2)},
        {QStringLiteral("art/Gas.svg"),
         "<svg><g id=\"container\"><rect id=\"metric\"/><g id=\"gasChart\"><g id=\"xout\"/></g></g></svg>"},
        {QStringLiteral("JSON/w.json"), "[[{\"keynum\": \"1\", \"quantity\": \"1\", \"part\": \"a\", "
                                        "\"partnum\": \"1\"}]]"},
        {QStringLiteral("art/SVmodelList.svg"),
         "<svg><rect id=\"b200.bg\"/><rect id=\"b200._press\"/></svg>"},
    };

    // The checks' findings, or why a catalogue was refused as read.
    QStringList problems() const
    {
        // The four readers write their reason to the same string. A fixture is meant to have one
        // fault at a time, so the reason can be handed on without saying which reader gave it.
        QString why;
        auto s = SectionCatalogue::fromJson(sections.toUtf8(), &why);
        auto l = LessonCatalogue::fromJson(lessons.toUtf8(), &why);
        auto h = SheetCatalogue::fromJson(sheets.toUtf8(), &why);
        auto p = PartsCatalogue::fromJson(parts.toUtf8(), &why);
        // The results are dereferenced just below, so a refused catalogue has to end here. The
        // prefix keeps a refusal from being mistaken for a finding of the checks.
        if (!s || !l || !h || !p)
            return {QStringLiteral("refused: ") + why};
        const Catalogues c{*s, *l, *h, *p};
        ContentModel model;
        ContentReader(model).read(documents, QStringLiteral("fam1.page"));
        // Errors in the documents are returned in place of findings, since checks against a
        // half-read model would report faults that are not the catalogues' own.
        if (!model.errors.isEmpty())
            return model.errors;
        // The catalogues go into the model before the checks compare the two, so the order of
        // these steps matters: the checks are given the model with the catalogues' entries
        // applied, not the documents alone.
        c.applyTo(model);
        // The lookup captures its own copy of the files, so it does not depend on the fixture
        // staying alive or unchanged.
        const QHash<QString, QByteArray> packaged = files;
        return checkCatalogues(c, model, [packaged](const QString &path) -> std::optional<QByteArray> {
            const auto it = packaged.constFind(path);
            // No value means that there is no such file, which is different from a file with
            // nothing in it. The "is missing" findings rest on that difference.
            return it == packaged.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
        });
    }
};

} // namespace

// Lets a std::function be the value of a data column, which QTest stores and fetches by its
// metatype. The macro specialises a template of Qt's own, so it has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(std::function<void(Fixture &)>)

class TestCatalogues : public QObject {
    Q_OBJECT
private slots:
    // The packaged catalogues read, and each entry knows its line.
    void packagedCatalogues()
    {
        // These are exact figures of the packaged files, so adding a lesson, a sheet or a parts
        // list means changing the numbers here along with the catalogue.
        const Catalogues &c = Catalogues::packaged();
        QCOMPARE(c.lessons.lessons().size(), 5);
        QCOMPARE(c.lessons.lessons().first().page, QStringLiteral("video_voltage"));
        QCOMPARE(c.lessons.lessons().first().source.text(), QStringLiteral("catalogues/lessons.json:4"));
        QCOMPARE(c.sheets.sheets().size(), 12);
        QCOMPARE(c.sheets.sheet(QStringLiteral("thermistortable"))->symbol(),
                 QStringLiteral("ThermistorChart"));
        QCOMPARE(c.sheets.sheet(QStringLiteral("thermistortable"))->left, 50.0);
        QCOMPARE(c.sheets.sheet(QStringLiteral("heatexchangertable"))->closeRate, 0);
        QCOMPARE(c.parts.lists().size(), 17);
        // There are more choices than lists because a list may serve several sizes: the 17 lists
        // give 24 choices, each found by its system and size. The cast gives both sides of the
        // comparison the same type.
        QCOMPARE(int(c.parts.choices().size()), 24);
        const PartsChoice *cb = c.parts.find(QStringLiteral("water"), QStringLiteral("b333CB"));
        QVERIFY(cb);
        QCOMPARE(cb->plist, QStringLiteral("JSON/CBwaterparts300Esp.json"));
        // A label joins a group's designations with en dashes, and groupOf goes the other way,
        // from the joined label back to the group's name. The two lines check one direction each.
        QCOMPARE(c.parts.label(cb->group), QStringLiteral("CB300N–CB300P"));
        QCOMPARE(c.parts.groupOf(QStringLiteral("CB175N–CB175P–CB200N–CB200P")), QStringLiteral("CB175_200"));
        // Every line of a catalogue file names the line its entry is on.
        QFile parts(QStringLiteral(":/catalogues/parts.json"));
        QVERIFY(parts.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = parts.readAll().split('\n');
        // Source lines count from 1 and the split list from 0, hence the subtraction. value()
        // returns an empty array when the number lies outside the file, so a wrong line fails the
        // comparison instead of reading past the end.
        for (const PartsListEntry &l : c.parts.lists())
            QVERIFY2(lines.value(l.source.line - 1).contains(l.file.toUtf8()), qPrintable(l.source.text()));
    }

    // Each row replaces one piece of the fixture's text and gives a part of the refusal it must
    // lead to. The piece has to match the fixture's spelling, quotes and spaces included.
    void refusedAsRead_data()
    {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("why");
        QTest::newRow("lesson length") << "lessons"
                                       << "\"0:30\""
                                       << "\"30 s\""
                                       << "fam:2: lesson video_voltage: length \"30 s\" is not m:ss";
        QTest::newRow("lesson file") << "lessons"
                                     << "video/v.mp4"
                                     << "v.avi"
                                     << "is not video/NAME.mp4";
        QTest::newRow("lesson opener") << "lessons"
                                       << "\"button\": \"voltbtn\""
                                       << "\"x\": 1"
                                       << "needs a page, a section and an opener";
        QTest::newRow("sheet orientation") << "sheets"
                                           << "upright"
                                           << "sideways"
                                           << "fam:2: sheet gaslinetable: orientation is neither";
        QTest::newRow("sheet offset") << "sheets"
                                      << "\"top\": 6"
                                      << "\"top\": -6"
                                      << "none below 0";
        // A missing offset is refused with the same words as a negative one; it is not quietly
        // taken as 0.
        QTest::newRow("sheet offsets missing") << "sheets"
                                               << "\"right\": 0, "
                                               << ""
                                               << "none below 0";
        QTest::newRow("sheet art") << "sheets"
                                   << "art/Gas.svg"
                                   << "Gas.png"
                                   << "is not art/NAME.svg";
        QTest::newRow("parts system") << "parts"
                                      << "\"water\""
                                      << "\"gas\""
                                      << "system is none of water, elec, burner";
        // The search text runs on into "designations" so that only the group's entry changes. The
        // same line name also stands in the lines and in the list, and changing those too would
        // leave them agreeing with each other.
        QTest::newRow("parts group of another line") << "parts"
                                                     << "\"line\": \"Solvanta\", \"designations\""
                                                     << "\"line\": \"Corbelle\", \"designations\""
                                                     << "group SV200 is of no line listed above";
        QTest::newRow("parts size without a group") << "parts"
                                                    << "{\"b200\": \"SV200\"}"
                                                    << "{\"b200\": \"SV999\"}"
                                                    << "size b200 names group SV999";
        // The second list has another file name but the same system and size. Water with b200
        // would then lead to two lists, and a choice must lead to one, so the later entry is the
        // one refused.
        QTest::newRow("parts pair twice") << "parts"
                                          << "\"drawing\": \"WaterParts\"}]"
                                          << "\"drawing\": \"WaterParts\"}, {\"file\": \"JSON/x.json\", "
                                             "\"line\": \"Solvanta\", \"system\": \"water\", \"sizes\": "
                                             "{\"b200\": \"SV200\"}, \"drawing\": \"WaterParts\"}]"
                                          << "JSON/x.json: water b200 is in another list already";
    }
    void refusedAsRead()
    {
        QFETCH(QString, catalogue);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, why);
        Fixture f;
        // A reference, so the replacement below changes the fixture's own text. A catalogue name
        // other than lessons or sheets means parts.
        QString &text = catalogue == "lessons" ? f.lessons : catalogue == "sheets" ? f.sheets : f.parts;
        // Stops a row whose text is no longer in the fixture. Without this the catalogue would be
        // read unchanged, and the failure would say nothing of the cause.
        QVERIFY(text.contains(from));
        text.replace(from, to);
        QString found;
        const QByteArray json = text.toUtf8();
        // The name "fam" is passed as the source, which is why the expected reasons begin with
        // fam:2 and not with the path of a packaged file.
        const bool read = catalogue == "lessons"  ? bool(LessonCatalogue::fromJson(json, &found, "fam"))
                          : catalogue == "sheets" ? bool(SheetCatalogue::fromJson(json, &found, "fam"))
                                                  : bool(PartsCatalogue::fromJson(json, &found, "fam"));
        QVERIFY(!read);
        QVERIFY2(found.contains(why), qPrintable(found));
    }

    void agreeingFixtureHasNoProblems()
    {
        // The ground for the fault rows: as the untouched fixture has no findings, a finding there
        // comes from the one change the row made.
        const QStringList problems = Fixture().problems();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    // Each fault of a catalogue against the documents or the files, and the
    // words (with the entry's line) that name it.
    void checksFindFaults_data()
    {
        QTest::addColumn<std::function<void(Fixture &)>>("fault");
        QTest::addColumn<QString>("problem");
        QTest::newRow("section counted by nobody") << std::function<void(Fixture &)>([](Fixture &f) {
            f.documents.remove("counted FAM1_one | FAM1_\n");
        }) << "catalogues/sections.json, section 1 (FAM1): no page is counted under FAM1_";
        QTest::newRow("lesson section counted by a document")
            << std::function<void(Fixture &)>(
                   [](Fixture &f) { f.documents.prepend("counted FAM1_two | volta\n"); })
            << "section 2 (volta): a lesson section counted by document pages (fam1.page:1)";
        // A lesson names its section by key, so FAM1_ is found, but it belongs to a procedure. The
        // row after this one uses a key that no section has, and gets another message.
        QTest::newRow("lesson under a procedure section")
            << std::function<void(Fixture &)>(
                   [](Fixture &f) { f.lessons.replace("\"section\": \"volta\"", "\"section\": \"FAM1_\""); })
            << "catalogues/lessons.json:2: lesson video_voltage: counted under FAM1_, which is no lesson "
               "section";
        QTest::newRow("lesson under no section") << std::function<void(Fixture &)>([](Fixture &f) {
            f.lessons.replace("\"section\": \"volta\"", "\"section\": \"volt\"");
        }) << "counted under volt, which is not one of the usage sections";
        QTest::newRow("lesson counted by a document too") << std::function<void(Fixture &)>([](Fixture &f) {
            f.documents.prepend("counted video_voltage | volta\n");
        }) << "lesson video_voltage: counted at fam1.page:1 as well";
        QTest::newRow("lesson video missing")
            << std::function<void(Fixture &)>([](Fixture &f) { f.files.remove("video/v.mp4"); })
            << "catalogues/lessons.json:2: lesson video_voltage: video/v.mp4 is missing";
        // The header is written as version 1 here, so the length check meets both layouts: the
        // fixture's own video uses version 0.
        QTest::newRow("lesson longer than its video")
            << std::function<void(Fixture &)>([](Fixture &f) { f.files["video/v.mp4"] = mp4Of(28.9, 1); })
            << "the catalogue says 0:30, video/v.mp4 runs 28.9 s";
        // The cut at 30 bytes falls inside the movie header, before its timescale, so there is no
        // length to compare.
        QTest::newRow("lesson video unreadable")
            << std::function<void(Fixture &)>([](Fixture &f) { f.files["video/v.mp4"] = mp4Of(30).left(30); })
            << "has no movie header";
        QTest::newRow("sheet art missing")
            << std::function<void(Fixture &)>([](Fixture &f) { f.files.remove("art/Gas.svg"); })
            << "catalogues/sheets.json:2: sheet gaslinetable: art/Gas.svg is missing";
        QTest::newRow("sheet without its close control") << std::function<void(Fixture &)>([](Fixture &f) {
            f.files["art/Gas.svg"].replace("id=\"xout\"", "id=\"close\"");
        }) << "art/Gas.svg has no element xout";
        QTest::newRow("sheet named otherwise in its art")
            << std::function<void(Fixture &)>([](Fixture &f) { f.sheets.replace("gasChart", "gasTable"); })
            << "art/Gas.svg has no element gasTable";
        // The art gains a quarter turn while the catalogue still says upright. The row after it
        // does the reverse, changing the catalogue and leaving the art, so the check is tried in
        // both directions.
        QTest::newRow("upright sheet drawn turned") << std::function<void(Fixture &)>([](Fixture &f) {
            f.files["art/Gas.svg"].replace("<g id=\"xout\"/>",
                                           "<g transform=\"rotate(90)\"/><g id=\"xout\"/>");
        }) << "art/Gas.svg is drawn turned, the catalogue says upright";
        QTest::newRow("turned sheet drawn upright")
            << std::function<void(Fixture &)>([](Fixture &f) { f.sheets.replace("upright", "turned"); })
            << "the catalogue says turned, art/Gas.svg has no quarter turn";
        QTest::newRow("sheet menu without a row") << std::function<void(Fixture &)>([](Fixture &f) {
            f.documents.remove("page chartIndex | chartindex | 1 · — · B | | class\n");
        }) << "sheet gaslinetable: its menu chartIndex is no page row";
        QTest::newRow("parts list missing")
            << std::function<void(Fixture &)>([](Fixture &f) { f.files.remove("JSON/w.json"); })
            << "catalogues/parts.json:4: JSON/w.json is missing";
        // Valid JSON, but an object where the list should be an array: parsing alone is not enough
        // to pass.
        QTest::newRow("parts list not an array")
            << std::function<void(Fixture &)>([](Fixture &f) { f.files["JSON/w.json"] = "{\"1\": []}"; })
            << "JSON/w.json is not a JSON array of entries";
        QTest::newRow("size not on the model list") << std::function<void(Fixture &)>([](Fixture &f) {
            f.files["art/SVmodelList.svg"].replace("b200", "b201");
        }) << "JSON/w.json: size b200 is no item of SVmodelList";
        QTest::newRow("group named by no list") << std::function<void(Fixture &)>([](Fixture &f) {
            f.parts.replace("\"designations\": [\"SV200N\", \"SV200P\"]}",
                            "\"designations\": [\"SV200N\", \"SV200P\"]}, {\"group\": \"SV333\", "
                            "\"line\": \"Solvanta\", \"designations\": [\"SV333N\"]}");
        }) << "catalogues/parts.json:3: group SV333 is named by no list";
    }
    void checksFindFaults()
    {
        QFETCH(std::function<void(Fixture &)>, fault);
        QFETCH(QString, problem);
        Fixture f;
        fault(f);
        const QStringList problems = f.problems();
        // Exactly one finding must hold the words: none means the check missed the fault, two that
        // it was reported twice. Other findings may stand beside it, as one change can upset more
        // than one check.
        QVERIFY2(problems.filter(problem).size() == 1, qPrintable(problems.join('\n')));
    }

    void mp4Lengths()
    {
        QCOMPARE(mp4Seconds(mp4Of(43)), std::optional<double>(43));
        QCOMPARE(mp4Seconds(mp4Of(30.5, 1)), std::optional<double>(30.5));
        QVERIFY(!mp4Seconds(QByteArray("not a video at all")));
        // Cut after the movie box has begun but before the timescale, so the reader must notice
        // that the data ends early and give no length.
        QVERIFY(!mp4Seconds(mp4Of(30).left(40)));
        // ASSETS is a string literal set by the build and joined to the path at compile time, so
        // this reads the file on disk, not a packaged resource.
        QFile packaged(QStringLiteral(ASSETS "/video/Voltaje.mp4"));
        QVERIFY(packaged.open(QIODevice::ReadOnly));
        QCOMPARE(mp4Seconds(packaged.readAll()), std::optional<double>(30));
    }
};

QTEST_GUILESS_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
