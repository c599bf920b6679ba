// ardevo-receiver: takes the app's usage reports over HTTPS, or exports the
// stored ones as CSV.
#include "receiverconfig.h"
#include "receiverserver.h"
#include "reportstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

using namespace ardevo;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ardevo-receiver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Usage report receiver"));
    parser.addHelpOption();
    const QCommandLineOption configOpt(QStringLiteral("config"),
                                       QStringLiteral("Configuration file (INI). Default: $ARDEVO_RECEIVER_CONFIG."),
                                       QStringLiteral("file"));
    const QCommandLineOption exportOpt(QStringLiteral("export-csv"),
                                       QStringLiteral("Write the stored reports as CSV to file ('-' for standard output) and exit."),
                                       QStringLiteral("file"));
    parser.addOption(configOpt);
    parser.addOption(exportOpt);
    parser.process(app);

    const QString configPath = parser.isSet(configOpt) ? parser.value(configOpt)
                                                       : qEnvironmentVariable("ARDEVO_RECEIVER_CONFIG");
    if (configPath.isEmpty()) {
        std::fprintf(stderr, "ardevo-receiver: give --config FILE\n");
        return 2;
    }
    QString error;
    const auto config = loadReceiverConfig(configPath, &error);
    if (!config) {
        std::fprintf(stderr, "ardevo-receiver: %s\n", qPrintable(error));
        return 2;
    }
    ReportStore store(*config);
    if (!store.open(&error)) {
        std::fprintf(stderr, "ardevo-receiver: %s\n", qPrintable(error));
        return 1;
    }

    if (parser.isSet(exportOpt)) {
        const QString target = parser.value(exportOpt);
        QFile out;
        const bool opened = target == QLatin1String("-") ? out.open(stdout, QIODevice::WriteOnly)
                                                         : (out.setFileName(target), out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!opened || !store.exportCsv(out, &error)) {
            std::fprintf(stderr, "ardevo-receiver: cannot export: %s\n",
                         qPrintable(opened ? error : out.errorString()));
            return 1;
        }
        return 0;
    }

    ReceiverServer server(*config, store);
    const quint16 port = server.listen(&error);
    if (port == 0) {
        std::fprintf(stderr, "ardevo-receiver: %s\n", qPrintable(error));
        return 1;
    }
    // Tests and service managers wait for this line.
    std::printf("ardevo-receiver listening on https://%s:%u\n",
                qPrintable(config->listenAddress.toString()), unsigned(port));
    std::fflush(stdout);
    return app.exec();
}
