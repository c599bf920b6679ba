// ardevo-receiver: takes the app's usage reports over HTTPS, or exports the
// stored ones as CSV.
#include "passwordhash.h"
#include "receiverconfig.h"
#include "receiverserver.h"
#include "reportstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace ardevo;

namespace {

// One line from standard input, not echoed when it is a terminal.
std::string readPassword()
{
    // Echo is changed only when standard input is a terminal whose settings could be read. With a
    // pipe or a file the prompt, the change and the restore are all skipped.
    termios saved{};
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        // The prompt goes to standard error, so that standard output carries nothing but the hash
        // and can be redirected into a file.
        std::fprintf(stderr, "password: ");
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // At end of input the line stays empty, which main refuses as no password given.
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    // getline drops the '\n' but not the '\r' of a CRLF line; left in place it would become part
    // of the hashed password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

// Exit status 2 means that the command line, the password input or the configuration was wrong, 1
// that making the hash, opening the store, exporting or listening failed.
int main(int argc, char *argv[])
{
    // Whatever the receiver creates (its database above all) is its own.
    ::umask(077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ardevo-receiver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ARDEVO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Usage report receiver of the Ardevo guide"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption configOpt(
        QStringLiteral("config"),
        QStringLiteral("Configuration file (INI). Default: $ARDEVO_RECEIVER_CONFIG."),
        QStringLiteral("FILE"));
    const QCommandLineOption exportOpt(
        QStringLiteral("export-csv"),
        QStringLiteral("Write the stored reports as CSV to FILE ('-' for standard output) and exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption hashOpt(
        QStringLiteral("hash-password"),
        QStringLiteral(
            "Read a password from standard input and print the account/passwordHash value for it."));
    parser.addOption(configOpt);
    parser.addOption(exportOpt);
    parser.addOption(hashOpt);
    // A bad command line is a usage error (2), said in one line; help and
    // version are answered by the parser itself.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        // An empty error text here means the parsing went well and the other half of the condition
        // was true, so there is a first positional argument to name.
        const QString why =
            parser.errorText().isEmpty()
                ? QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first())
                : parser.errorText();
        std::fprintf(stderr, "ardevo-receiver: %s\nTry 'ardevo-receiver --help'.\n", qPrintable(why));
        return 2;
    }
    // parse() above only records the options; process() is what prints the help or version text
    // and exits, so nothing below runs for those.
    parser.process(app);

    // Comes before the configuration is looked up, because the hash is needed to write one.
    if (parser.isSet(hashOpt)) {
        const std::string password = readPassword();
        if (password.empty()) {
            std::fprintf(stderr, "ardevo-receiver: no password given\n");
            return 2;
        }
        const QString hash = PasswordHash::make(QByteArray::fromStdString(password));
        if (hash.isEmpty()) {
            std::fprintf(stderr, "ardevo-receiver: cannot make the hash\n");
            return 1;
        }
        std::printf("%s\n", qPrintable(hash));
        return 0;
    }

    // The option wins over the environment; an empty value from either is refused below.
    const QString configPath =
        parser.isSet(configOpt) ? parser.value(configOpt) : qEnvironmentVariable("ARDEVO_RECEIVER_CONFIG");
    if (configPath.isEmpty()) {
        std::fprintf(stderr, "ardevo-receiver: no configuration: give --config FILE or set "
                             "ARDEVO_RECEIVER_CONFIG\nTry 'ardevo-receiver --help'.\n");
        return 2;
    }
    QString error;
    const auto config = loadReceiverConfig(configPath, &error);
    if (!config) {
        std::fprintf(stderr, "ardevo-receiver: %s\n", qPrintable(error));
        return 2;
    }
    for (const QString &warning : config->warnings)
        std::fprintf(stderr, "ardevo-receiver: warning: %s\n", qPrintable(warning));

    // The threads started below inherit this: the signals that stop the
    // service are taken here, by sigwait, and nowhere else.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Must stay ahead of the store and the server, since a thread takes its mask when it is
    // created. A signal that arrives before sigwait stays pending and is taken there, so a stop
    // during start-up is not lost.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    ReportStore store(*config, parser.isSet(exportOpt) ? ReportStore::Use::Export : ReportStore::Use::Serve);
    if (!store.open(&error)) {
        std::fprintf(stderr, "ardevo-receiver: %s\n", qPrintable(error));
        return 1;
    }

    if (parser.isSet(exportOpt)) {
        const QString target = parser.value(exportOpt);
        QFile out;
        // The comma expression sets the name first and yields the result of open(). A file created
        // here gets its mode through the umask above.
        const bool opened =
            target == QLatin1String("-")
                ? out.open(stdout, QIODevice::WriteOnly)
                : (out.setFileName(target), out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // exportCsv is not called when the open failed, so error is empty then and the reason
        // comes from the QFile.
        if (!opened || !store.exportCsv(out, &error)) {
            std::fprintf(stderr, "ardevo-receiver: cannot export: %s\n",
                         qPrintable(opened ? error : out.errorString()));
            return 1;
        }
        return 0;
    }

    // Declared after the store, so that it is destroyed first when main returns, while the store
    // it was given still exists.
    ReceiverServer server(*config, store);
    // The configuration accepts listen/port 0, so the line below prints the port returned here,
    // not the configured one. A returned 0 is a failure.
    const quint16 port = server.listen(&error);
    if (port == 0) {
        std::fprintf(stderr, "ardevo-receiver: %s\n", qPrintable(error));
        return 1;
    }
    // Tests and service managers wait for this line.
    std::printf("ardevo-receiver listening on https://%s:%u\n", qPrintable(config->listenAddress.toString()),
                unsigned(port));
    // Standard output to a pipe or a file is buffered; without the flush the line would sit there
    // while sigwait blocks.
    std::fflush(stdout);

    int received = 0;
    // Blocks the main thread until one of the three signals comes. SIGHUP stops the service too;
    // it does not reload the configuration.
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "ardevo-receiver: stopping on signal %d\n", received);
    return 0;
}
