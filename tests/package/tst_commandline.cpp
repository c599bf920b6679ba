// The two programs' command lines as an operator meets them: --help and the
// manual pages list the same options, both value forms are taken, and a bad
// command line is a one-line message and status 2, never a crash, with or
// without a display.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The outcome of one child process. code has meaning only when crashed is false, so a test that
// reads it should look at crashed first.
struct Run {
    int code = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// Without a display, as on a server or in CI: nothing may depend on one.
Run run(const QString &program, const QStringList &args, const QString &home, int waitMs = 30000)
{
    // The child starts from the tester's own environment, so library paths and the like still
    // hold, and then loses or replaces the variables that could change a result.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The first three names could give the child a screen or a platform plugin. The last two could
    // hand it a configuration: with ARDEVO_RECEIVER_CONFIG set in the shell, the row "receiver
    // with no configuration" would not get its status 2.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ARDEVO_CONFIG", "ARDEVO_RECEIVER_CONFIG"})
        env.remove(QLatin1String(name));
    // Settings, data and runtime files are pointed below home, away from the tester's own account.
    // The config and data folders are not created here.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    // A child still running after waitMs is killed and waited for again, so that its exit status
    // can be read. On Unix a kill counts as an abnormal exit, so a hang reaches the tests as
    // crashed.
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.code = p.exitCode();
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The paths are compiled in by the build. A name other than "ardevo" gives the receiver, here and
// in manPage(), so a third program would need its own case in both.
QString program(const QString &name)
{
    return name == QLatin1String("ardevo") ? QStringLiteral(ARDEVO_PROGRAM)
                                           : QStringLiteral(RECEIVER_PROGRAM);
}

// The options of --help: its lines that start, two spaces in, with one.
QSet<QString> helpOptions(const QString &help)
{
    QSet<QString> options;
    // A line "  -h, --help  ..." gives both -h and --help; one that has a long form alone gives it
    // as the first capture. Description lines indented further do not match, because the third
    // character has to be a hyphen.
    static const QRegularExpression line(QStringLiteral("^  (-[^ ,]+)(?:, (--[^ ]+))?"),
                                         QRegularExpression::MultilineOption);
    for (auto m = line.globalMatch(help); m.hasNext();) {
        const auto match = m.next();
        // The second capture is empty for an option with one form. Without the test an empty
        // string would enter the set, and no manual page could match it.
        for (int i = 1; i <= 2; ++i)
            if (!match.captured(i).isEmpty())
                options << match.captured(i);
    }
    return options;
}

// The lines of a man(7) section, from its .SH to the next.
QStringList section(const QString &page, const QString &name)
{
    QStringList lines;
    bool in = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        // Quotes are dropped from the heading, so .SH OPTIONS and .SH "OPTIONS" compare alike. The
        // heading itself is not in the result, and a name that the page lacks gives an empty list.
        if (line.startsWith(QLatin1String(".SH ")))
            in = line.mid(4).remove(QLatin1Char('"')) == name;
        else if (in)
            lines << line;
    }
    return lines;
}

QSet<QString> optionsIn(const QString &roff)
{
    QSet<QString> options;
    // The lookbehind keeps the tail of a hyphenated word from counting: "report-pdf" gives
    // nothing, "--report-pdf" is taken whole. It also refuses an option set straight after a
    // letter, as in \fB--data, so the pages have to change fonts with macros.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
    QString text = roff;
    // Roff writes a literal hyphen as \- and the pattern knows plain ones, so this has to come
    // before the match.
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    for (auto m = option.globalMatch(text); m.hasNext();)
        options << m.next().captured();
    return options;
}

// A file that cannot be opened gives the same empty string as an empty file; the caller checks for
// that.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString manPage(const QString &name)
{
    return readFile(QStringLiteral(MAN_DIR "/") + name +
                    (name == QLatin1String("ardevo") ? QStringLiteral(".1") : QStringLiteral(".8")));
}

} // namespace

// The rows share one home folder, so what a program leaves there is still present for the rows
// after it.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, so no row runs a program when the temporary folder
    // could not be made.
    void init() { QVERIFY(m_home.isValid()); }

    void manPageListsTheOptionsOfHelp_data();
    void manPageListsTheOptionsOfHelp();
    void commandLines_data();
    void commandLines();
    void tourWithoutADisplay();

private:
    QTemporaryDir m_home;
};

void TestCommandLine::manPageListsTheOptionsOfHelp_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("ardevo(1)") << QStringLiteral("ardevo");
    QTest::newRow("ardevo-receiver(8)") << QStringLiteral("ardevo-receiver");
}

void TestCommandLine::manPageListsTheOptionsOfHelp()
{
    QFETCH(QString, name);
    const Run help = run(program(name), {QStringLiteral("--help")}, m_home.path());
    QCOMPARE(help.code, 0);
    const QSet<QString> fromHelp = helpOptions(help.out);
    // Guards the parsing itself: if the layout of --help changed and helpOptions() found nothing,
    // this fails with the whole help text, before any comparison of sets.
    QVERIFY2(fromHelp.contains(QStringLiteral("--config")), qPrintable(help.out));

    const QString page = manPage(name);
    QVERIFY2(!page.isEmpty(), "no manual page");
    // Each entry of OPTIONS is a .TP paragraph whose first line names it.
    QSet<QString> fromPage;
    const QStringList options = section(page, QStringLiteral("OPTIONS"));
    // Just the line after .TP is read, so options mentioned in a description do not count as
    // listed. The bound i + 1 keeps a .TP on the section's last line from reading past the end.
    for (qsizetype i = 0; i + 1 < options.size(); ++i)
        if (options[i] == QLatin1String(".TP"))
            fromPage += optionsIn(options[i + 1]);
    QCOMPARE(fromPage, fromHelp);

    // The synopsis names no option that is not there.
    QSet<QString> synopsis = optionsIn(section(page, QStringLiteral("SYNOPSIS")).join(QLatin1Char('\n')));
    QVERIFY2(synopsis.subtract(fromHelp).isEmpty(), qPrintable(QStringList(synopsis.values()).join(' ')));

    // The page is of this version.
    const Run version = run(program(name), {QStringLiteral("--version")}, m_home.path());
    QCOMPARE(version.code, 0);
    // The version is the last word of the output, which works for both "Ardevo" and
    // "ardevo-receiver" before it.
    const QString number = version.out.trimmed().section(QLatin1Char(' '), -1);
    QCOMPARE(number, QStringLiteral(ARDEVO_VERSION));
    QVERIFY2(page.contains(QRegularExpression(QStringLiteral("^\\.TH .*\"Ardevo %1\"").arg(number),
                                              QRegularExpression::MultilineOption)),
             "the .TH line names another version");
}

void TestCommandLine::commandLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // on standard error unless the code is 0

    // The values are streamed in the order of the addColumn() calls above; a new column needs its
    // place in both.
    const auto row = [](const char *tag, const char *name, const QStringList &args, int code,
                        const QString &said) {
        QTest::newRow(tag) << QString::fromLatin1(name) << args << code << said;
    };
    const QString nowhere = QStringLiteral("/nonexistent/receiver.ini");
    row("ardevo --help", "ardevo", QStringList{"--help"}, 0, "--report-pdf <N>");
    row("ardevo -h", "ardevo", QStringList{"-h"}, 0, "--replay <FILE>");
    row("ardevo --version", "ardevo", QStringList{"--version"}, 0, QStringLiteral("Ardevo " ARDEVO_VERSION));
    row("ardevo unknown option", "ardevo", QStringList{"--bogus"}, 2, "ardevo: Unknown option 'bogus'");
    row("ardevo value missing", "ardevo", QStringList{"--data"}, 2, "ardevo: Missing value after '--data'");
    row("ardevo stray argument", "ardevo", QStringList{"stray"}, 2, "ardevo: unexpected argument 'stray'");
    row("ardevo --report-pdf with no number", "ardevo", QStringList{"--report-pdf", "cero", "x.pdf"}, 2,
        "usage: ardevo --report-pdf N FILE");
    row("ardevo --offscreen alone", "ardevo", QStringList{"--offscreen"}, 2,
        "--offscreen needs --tour DIR or --replay FILE");
    // Both value forms: the job is looked for in the folder given after '='.
    row("ardevo --opt=VALUE", "ardevo", QStringList{"--report-pdf=1", "x.pdf", "--data=DATA"}, 1,
        "no job 1: the device keeps 0");
    // The same command with each value as a word of its own has to end in the same status and
    // message. commandLines() puts a real folder in place of DATA.
    row("ardevo --opt VALUE", "ardevo", QStringList{"--report-pdf", "1", "x.pdf", "--data", "DATA"}, 1,
        "no job 1: the device keeps 0");
    // No arguments means showing the guide, and run() has taken the display away. Status 1 marks a
    // well-formed command that could not be carried out, against 2 for a bad one.
    row("ardevo with no display", "ardevo", QStringList{}, 1, "ardevo: no display to show the guide on");
    row("ardevo --config naming a folder", "ardevo", QStringList{"--config=/tmp", "--replay=x"}, 2,
        "ardevo: --config /tmp is not a regular file");
    row("ardevo --replay of no file", "ardevo", QStringList{"--replay=/nonexistent.replay"}, 2,
        "cannot read /nonexistent.replay");
    row("ardevo --scheme of no scheme", "ardevo", QStringList{"--tour=T", "--scheme=dusk"}, 2,
        "ardevo: --scheme is normal or sun, not 'dusk'");
    row("ardevo --text of no size", "ardevo", QStringList{"--tour", "T", "--text", "huge"}, 2,
        "ardevo: --text is normal or large, not 'huge'");

    row("receiver --help", "ardevo-receiver", QStringList{"--help"}, 0, "--export-csv <FILE>");
    row("receiver --version", "ardevo-receiver", QStringList{"-v"}, 0,
        QStringLiteral("ardevo-receiver " ARDEVO_VERSION));
    row("receiver unknown option", "ardevo-receiver", QStringList{"--bogus"}, 2,
        "ardevo-receiver: Unknown option 'bogus'");
    row("receiver value missing", "ardevo-receiver", QStringList{"--config"}, 2,
        "ardevo-receiver: Missing value after '--config'");
    row("receiver stray argument", "ardevo-receiver", QStringList{"serve"}, 2,
        "ardevo-receiver: unexpected argument 'serve'");
    row("receiver with no configuration", "ardevo-receiver", QStringList{}, 2,
        "ardevo-receiver: no configuration: give --config FILE or set ARDEVO_RECEIVER_CONFIG");
    row("receiver --config=FILE", "ardevo-receiver", QStringList{"--config=" + nowhere}, 2,
        "no configuration file at " + nowhere);
    row("receiver --config FILE", "ardevo-receiver", QStringList{"--config", nowhere}, 2,
        "no configuration file at " + nowhere);
}

void TestCommandLine::commandLines()
{
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    // The replacement is case-sensitive, so in "--data=DATA" the option name stays and the value
    // becomes the jobs folder under home.
    for (QString &arg : args)
        arg.replace(QLatin1String("DATA"), m_home.filePath(QStringLiteral("jobs")));
    const Run r = run(program(name), args, m_home.path());
    // Checked before the status, because the exit code of a crashed process means nothing.
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QCOMPARE(r.code, code);
    const QString &stream = code == 0 ? r.out : r.err;
    QVERIFY2(stream.contains(said), qPrintable(r.out + r.err));
    // A message that opens with the program's name has to be followed by the hint. Rows whose text
    // starts otherwise, such as "usage: ..." or "--offscreen needs ...", are not held to it.
    if (code == 2 && said.startsWith(name + QLatin1Char(':')))
        QVERIFY2(r.err.contains(QStringLiteral("Try '%1 --help'.").arg(name)), qPrintable(r.err));
}

// Pictures of every page on a machine with no display at all, in the
// --opt=VALUE form: nothing about it may need one.
void TestCommandLine::tourWithoutADisplay()
{
    const QString dir = m_home.filePath(QStringLiteral("tour"));
    // Drawing the pages takes far longer than a bad option does, so the wait is ten minutes where
    // run() defaults to 30 seconds.
    const Run r = run(program(QStringLiteral("ardevo")), {QStringLiteral("--tour=") + dir}, m_home.path(), 600000);
    QVERIFY2(!r.crashed, qPrintable(r.err));
    QCOMPARE(r.code, 0);
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("^wrote (\\d+) pages to (.*)$"), QRegularExpression::MultilineOption)
            .match(r.out);
    QVERIFY2(said.hasMatch(), qPrintable(r.out + r.err));
    QCOMPARE(said.captured(2), dir);
    // The folder lies in this run's own temporary home, so the files counted are this tour's, and
    // their number has to equal the number announced.
    const QStringList pngs = QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files);
    QCOMPARE(pngs.size(), said.captured(1).toInt());
    QVERIFY2(pngs.contains(QStringLiteral("home.png")) && pngs.contains(QStringLiteral("THERM11_two.png")),
             qPrintable(pngs.join(' ')));
    // QFileInfo reports size 0 for a file that does not exist, so this one check covers both an
    // absent and an empty file.
    QVERIFY(QFileInfo(QDir(dir).filePath(QStringLiteral("writer-notes.txt"))).size() > 0);
}

// The test itself runs without a GUI application, since the programs it checks are separate
// processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
