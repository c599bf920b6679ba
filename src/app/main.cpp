// Ardevo: the field-service guide. Without arguments it opens the guide in a
// window; --replay and --tour drive it headless for checks and pictures.
#include "app/driver.h"
#include "app/guide.h"
#include "app/guidesearch.h"
#include "app/tour.h"
#include "core/jobstore.h"
#include "render/fonts.h"
#include "render/scheme.h"
#include "runtime/memory.h"
#include "render/stage.h"
#include "report/reportdocument.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <optional>

using namespace ardevo;

int main(int argc, char *argv[])
{
    keepImageMemory();
    // The display is chosen before the command line can be parsed (that
    // needs the application): what runs headless, --help, --version and an
    // unknown option (an error to report, not a window) need none. Qt's own
    // options (-platform, -style) have one dash.
    bool offscreen = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        const auto given = [&a](const char *option) {
            return a == option || (a.startsWith(option) && a.at(int(qstrlen(option))) == '=');
        };
        if (given("--config") || given("--data"))
            continue;
        if (a.startsWith("--") || a == "-v" || a == "-h")
            offscreen = true;
    }
    const bool noDisplay = !offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
                           qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (offscreen || noDisplay)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ardevo"));
    QApplication::setApplicationVersion(QStringLiteral(ARDEVO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ardevo.Ardevo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Field-service guide for gas-fired heaters"));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Run the scenario in FILE headless; exit 0 when every expectation held."),
        QStringLiteral("FILE"));
    QCommandLineOption tour(
        QStringLiteral("tour"),
        QStringLiteral("Render every page to DIR/NAME.png and the writer's notes to DIR/writer-notes.txt."),
        QStringLiteral("DIR"));
    QCommandLineOption off(QStringLiteral("offscreen"),
                           QStringLiteral("Run without a display (with --tour or --replay)."));
    QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Usage report settings file."),
                              QStringLiteral("FILE"));
    QCommandLineOption data(QStringLiteral("data"),
                            QStringLiteral("Folder of the usage records and service reports (--tour and "
                                           "--replay: a throw-away one unless given)."),
                            QStringLiteral("DIR"));
    QCommandLineOption reportPdf(
        QStringLiteral("report-pdf"),
        QStringLiteral("Write the service report of the N-th newest job to FILE (given after N)."),
        QStringLiteral("N"));
    QCommandLineOption search(QStringLiteral("search"),
                              QStringLiteral("Print what the guide's search finds for QUERY, best first, one a line: "
                                             "KIND<TAB>TARGET<TAB>TITLE; exit 1 when nothing is found."),
                              QStringLiteral("QUERY"));
    QCommandLineOption scheme(QStringLiteral("scheme"),
                              QStringLiteral("Colours to draw in: normal, or sun (high contrast for full sun); "
                                             "instead of the one chosen in Ajustes."),
                              QStringLiteral("SCHEME"));
    QCommandLineOption text(QStringLiteral("text"),
                            QStringLiteral("Size of the words: normal, or large; instead of the one chosen in "
                                           "Ajustes."),
                            QStringLiteral("SIZE"));
    parser.addOptions({replay, tour, off, config, data, reportPdf, search, scheme, text});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("With --report-pdf: the PDF to write."),
                                 QStringLiteral("[FILE]"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // A bad command line is a usage error (2), said in one line; help and
    // version are answered by the parser itself. Only --report-pdf takes an
    // argument of its own.
    const bool parsed = parser.parse(QApplication::arguments());
    if (!parsed || (!parser.isSet(reportPdf) && !parser.positionalArguments().isEmpty())) {
        err << "ardevo: "
            << (parsed ? QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())
                       : parser.errorText())
            << "\nTry 'ardevo --help'.\n";
        return 2;
    }
    parser.process(app);
    // A pipe or a device would hold the guide at start until it ends.
    if (parser.isSet(config)) {
        const QFileInfo file(parser.value(config));
        if (file.exists() && !file.isFile()) {
            err << "ardevo: --config " << parser.value(config) << " is not a regular file\nTry 'ardevo --help'.\n";
            return 2;
        }
    }

    std::optional<Scheme::Colours> colours;
    std::optional<Scheme::TextSize> textSize;
    if (parser.isSet(scheme) && !(colours = Scheme::coloursNamed(parser.value(scheme)))) {
        err << "ardevo: --scheme is normal or sun, not '" << parser.value(scheme) << "'\nTry 'ardevo --help'.\n";
        return 2;
    }
    if (parser.isSet(text) && !(textSize = Scheme::textNamed(parser.value(text)))) {
        err << "ardevo: --text is normal or large, not '" << parser.value(text) << "'\nTry 'ardevo --help'.\n";
        return 2;
    }

    if (parser.isSet(search))
        return printSearch(parser.value(search));

    if (parser.isSet(reportPdf)) {
        bool ok = false;
        const int n = parser.value(reportPdf).toInt(&ok);
        if (!ok || n < 1 || parser.positionalArguments().size() != 1) {
            err << "usage: ardevo --report-pdf N FILE (N = 1 for the newest job)\n";
            return 2;
        }
        registerPackagedFonts();
        const JobStore store(parser.isSet(data) ? Guide::reportStoreIn(parser.value(data))
                                                : Guide::defaultReportStore());
        const std::optional<Job> job = store.newest(n);
        if (!job) {
            err << "no job " << n << ": the device keeps " << store.jobs().size() << "\n";
            return 1;
        }
        QString why;
        const QString file = parser.positionalArguments().first();
        if (!writeReportPdf(*job, file, &why)) {
            err << why << "\n";
            return 1;
        }
        out << "wrote " << file << "\n";
        return 0;
    }

    Guide::Options options;
    options.configPath = parser.value(config);
    options.colours = colours;
    options.textSize = textSize;
    const bool scripted = parser.isSet(replay) || parser.isSet(tour);
    options.manualTicks = scripted;
    options.manualTime = scripted;
    // A scripted run counts with a scripted clock: into the installation's
    // real records it would send made-up counts at the next period.
    std::optional<QTemporaryDir> throwAway;
    if (parser.isSet(data)) {
        options.dataFolder = parser.value(data);
    } else if (scripted) {
        throwAway.emplace();
        options.dataFolder = throwAway->path();
    }
    // Service reports live beside the usage records; the jobs a tour walks
    // are not the technician's, nor are the PDFs it saves.
    options.reportStore =
        options.dataFolder.isEmpty() ? Guide::defaultReportStore() : Guide::reportStoreIn(options.dataFolder);
    // The technician's Ajustes live with the rest of the installation's
    // state; a scripted run keeps its own, thrown away with it.
    options.choicesFile = options.dataFolder.isEmpty() ? TechnicianChoices::defaultFile()
                                                       : TechnicianChoices::fileIn(options.dataFolder);
    if (throwAway && parser.isSet(tour))
        options.documentsFolder = QDir(throwAway->path()).filePath(QStringLiteral("Documents"));
    Guide guide(options);
    if (scripted) {
        // Scripts speak window units: show the stage at its own size.
        guide.stage()->resize(int(Stage::width), int(Stage::height));
        guide.stage()->show();
        QApplication::processEvents();
        // The script's clock starts with the counter's, and every picture it
        // takes comes through the art cache, as in every run before it.
        guide.afterFirstFrame();
    }
    if (parser.isSet(tour)) {
        const QStringList files = renderTour(guide, parser.value(tour));
        out << "wrote " << files.size() << " pages to " << parser.value(tour) << "\n";
        if (!parser.isSet(replay))
            return files.isEmpty() ? 1 : 0;
    }
    if (parser.isSet(replay)) {
        QFile file(parser.value(replay));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << parser.value(replay) << "\n";
            return 2;
        }
        Driver driver(guide);
        const Driver::Result result = driver.run(QString::fromUtf8(file.readAll()));
        if (!result.ok) {
            err << parser.value(replay) << ":" << result.line << ": " << result.action << "\n"
                << "  found: " << result.message << "\n";
            return 1;
        }
        out << "all expectations held\n";
        return 0;
    }
    if (offscreen) {
        err << "ardevo: --offscreen needs --tour DIR or --replay FILE\n";
        return 2;
    }
    // Qt itself would stop the process here, with a core dump.
    if (noDisplay && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        err << "ardevo: no display to show the guide on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "--tour DIR renders the pages without one\n";
        return 1;
    }
    // Portrait, as tall as the screen allows.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const int h = int(screen->availableGeometry().height() * 0.92);
        guide.stage()->resize(int(h * Stage::width / Stage::height), h);
    }
    guide.stage()->show();
    return app.exec();
}
