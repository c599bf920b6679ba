/*
 * Turns the INI file into a checked ReceiverConfig, or into one message that says why not.
 * loadReceiverConfig goes through the settings in order and stops at the first bad one; optional
 * keys that are absent mostly keep the defaults ReceiverConfig starts with. Some checks use values
 * read earlier, such as the dashboard's account against the app's, so their order matters. File
 * permissions only add warnings: one readableByOthers collects the facts about a file, the other
 * decides from those facts alone.
 */
#include "receiverconfig.h"

#include "passwordhash.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTimeZone>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ardevo {

namespace {

// The accounts in a group: its listed members and those whose own group it is.
std::vector<uid_t> groupMembers(gid_t gid)
{
    // Two sources are needed, because a group's member list does not usually name the accounts
    // that have it as their primary group. An account found in both appears twice;
    // readableByOthers drops the duplicate.
    std::vector<uid_t> members;
    std::vector<char> buffer(16384);
    group gr{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found) {
        // gr.gr_mem points into buffer, so the user lookups need a buffer of their own; sharing it
        // would overwrite the names while they are walked.
        std::vector<char> userBuffer(16384);
        for (char **name = gr.gr_mem; name && *name; ++name) {
            passwd pw{};
            passwd *user = nullptr;
            if (::getpwnam_r(*name, &pw, userBuffer.data(), userBuffer.size(), &user) == 0 && user)
                members.push_back(pw.pw_uid);
        }
    }
    ::setpwent();
    // The group entry is no longer needed, so buffer is used again. The position in the account
    // list is shared by the whole process, so two threads must not run this scan at once.
    passwd pw{};
    passwd *user = nullptr;
    while (::getpwent_r(&pw, buffer.data(), buffer.size(), &user) == 0 && user)
        if (pw.pw_gid == gid)
            members.push_back(pw.pw_uid);
    ::endpwent();
    return members;
}

bool readableByOthers(const QString &path)
{
    struct stat st {};
    // A file that cannot be examined gives no warning.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    SecretFile file{st.st_mode, st.st_uid, {}, ::geteuid()};
    // The members are looked up only when the group can read at all; the scan goes through every
    // account, and the decision ignores them otherwise.
    if (st.st_mode & S_IRGRP)
        file.groupMembers = groupMembers(st.st_gid);
    return readableByOthers(file);
}

} // namespace

// With mode 0640, owner root and the service's account as reader, a group of just that account
// gives false, and one more member gives true.
bool readableByOthers(const SecretFile &file)
{
    if (file.mode & S_IROTH)
        return true;
    if (!(file.mode & S_IRGRP))
        return false;
    // Root reads everything, so running as root tells nothing of which
    // account is the service's: the group may hold that one account.
    const bool root = file.reader == 0;
    // Distinct accounts besides the owner, and besides the reader unless that is root. Without the
    // duplicate check, an account found twice would count as two.
    std::vector<uid_t> others;
    for (uid_t member : file.groupMembers)
        if (member != file.owner && (root || member != file.reader) &&
            std::find(others.begin(), others.end(), member) == others.end())
            others.push_back(member);
    // Run as root, one such account is taken to be the service's and only a second one counts as
    // another reader; otherwise the first already does.
    return others.size() > (root ? 1u : 0u);
}

std::optional<ReceiverConfig> loadReceiverConfig(const QString &path, QString *error)
{
    // Lets each check set the message and return in one statement. The caller may pass a null
    // error.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // QSettings takes a missing file for an empty one and reports no error, so without this the
    // message would be about the TLS keys.
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("no configuration file at %1").arg(path));

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return fail(QStringLiteral("cannot read %1").arg(path));
    const QDir base = QFileInfo(path).absoluteDir();
    // Relative paths start at the configuration file's directory, not the working directory:
    // key.pem in /etc/receiver/receiver.ini is /etc/receiver/key.pem. An empty value stays empty,
    // so that callers can tell it is not set; absoluteFilePath would turn it into the directory.
    auto file = [&](const QString &key) {
        const QString v = ini.value(key).toString();
        return v.isEmpty() ? v : base.absoluteFilePath(v);
    };

    ReceiverConfig c;
    c.certificateFile = file(QStringLiteral("tls/certificate"));
    c.keyFile = file(QStringLiteral("tls/key"));
    if (c.certificateFile.isEmpty() || c.keyFile.isEmpty())
        return fail(QStringLiteral("tls/certificate and tls/key are required"));

    const QString address =
        ini.value(QStringLiteral("listen/address"), QStringLiteral("127.0.0.1")).toString();
    // Only a literal address is taken; host names are not resolved.
    if (!c.listenAddress.setAddress(address))
        return fail(QStringLiteral("listen/address is not an IP address: %1").arg(address));
    bool ok = false;
    // Text that is no number clears ok and is refused along with values out of range. 0 is
    // accepted.
    const int port = ini.value(QStringLiteral("listen/port"), c.port).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return fail(QStringLiteral("listen/port out of range"));
    c.port = quint16(port);

    c.accountUser = ini.value(QStringLiteral("account/username")).toString();
    c.accountPassword = ini.value(QStringLiteral("account/password")).toString();
    c.accountPasswordHash = ini.value(QStringLiteral("account/passwordHash")).toString();
    // An empty account would let anybody in.
    if (c.accountUser.isEmpty() || (c.accountPassword.isEmpty() && c.accountPasswordHash.isEmpty()))
        return fail(
            QStringLiteral("account/username and account/passwordHash (or account/password) are required"));
    // Parsed here only to check it, so that a damaged hash stops the start instead of showing up
    // at the first login.
    if (!c.accountPasswordHash.isEmpty() && !PasswordHash::parse(c.accountPasswordHash))
        return fail(QStringLiteral("account/passwordHash is not a hash made by --hash-password"));

    // The section is optional, but once it is there it must be complete; without it the dashboard
    // fields keep their defaults.
    if (ini.childGroups().contains(QStringLiteral("dashboard"))) {
        c.dashboardUser = ini.value(QStringLiteral("dashboard/username")).toString();
        c.dashboardPassword = ini.value(QStringLiteral("dashboard/password")).toString();
        c.dashboardPasswordHash = ini.value(QStringLiteral("dashboard/passwordHash")).toString();
        if (c.dashboardUser.isEmpty() || (c.dashboardPassword.isEmpty() && c.dashboardPasswordHash.isEmpty()))
            return fail(QStringLiteral(
                "dashboard/username and dashboard/passwordHash (or dashboard/password) are required"));
        // The app's password ships inside every installation; the dashboard
        // must not open with it.
        if (c.dashboardUser == c.accountUser)
            return fail(QStringLiteral("dashboard/username must not be the app's account"));
        if (!c.dashboardPasswordHash.isEmpty() && !PasswordHash::parse(c.dashboardPasswordHash))
            return fail(QStringLiteral("dashboard/passwordHash is not a hash made by --hash-password"));
        // Only plain passwords can be compared as text: a fresh salt makes two hashes of the same
        // password differ.
        if (c.dashboardPasswordHash.isEmpty() && !c.accountPassword.isEmpty() &&
            c.dashboardPassword == c.accountPassword)
            return fail(QStringLiteral("dashboard/password must not be the app's password"));
        c.dashboardTimeZone = ini.value(QStringLiteral("dashboard/timeZone")).toString();
        // An empty time zone is allowed and skips the check.
        if (!c.dashboardTimeZone.isEmpty() && !QTimeZone(c.dashboardTimeZone.toUtf8()).isValid())
            return fail(
                QStringLiteral("dashboard/timeZone is not a known time zone: %1").arg(c.dashboardTimeZone));
        // Unlike the certificate and key paths, this one is taken as written and not resolved
        // against the configuration's directory.
        c.chartLibraryFile =
            ini.value(QStringLiteral("dashboard/chartLibrary"), c.chartLibraryFile).toString();
    }

    // Upper-cased before the comparison, so "qpsql" works as well.
    c.dbDriver = ini.value(QStringLiteral("database/driver"), c.dbDriver).toString().toUpper();
    if (c.dbDriver != QLatin1String("QSQLITE") && c.dbDriver != QLatin1String("QPSQL"))
        return fail(QStringLiteral("database/driver must be QSQLITE or QPSQL"));
    c.dbPath = file(QStringLiteral("database/path"));
    if (c.dbPath.isEmpty())
        c.dbPath = base.absoluteFilePath(QStringLiteral("reports.sqlite"));
    c.dbHost = ini.value(QStringLiteral("database/host")).toString();
    c.dbPort = ini.value(QStringLiteral("database/port"), c.dbPort).toInt();
    c.dbName = ini.value(QStringLiteral("database/name")).toString();
    c.dbUser = ini.value(QStringLiteral("database/username")).toString();
    c.dbPassword = ini.value(QStringLiteral("database/password")).toString();
    if (c.dbDriver == QLatin1String("QPSQL") && c.dbName.isEmpty())
        return fail(QStringLiteral("database/name is required for QPSQL"));

    // Text that is not a number reads as 0, so the one test below refuses it together with zero
    // and negative values.
    const qlonglong limit =
        ini.value(QStringLiteral("limits/maxBodyBytes"), qlonglong(c.maxBodyBytes)).toLongLong();
    if (limit <= 0)
        return fail(QStringLiteral("limits/maxBodyBytes must be positive"));
    c.maxBodyBytes = qsizetype(limit);

    // One row for each whole-number setting: its key, the inclusive range, and where the value
    // goes. The targets point at locals and at fields of c, so both must outlive the loop.
    struct Bound {
        const char *key;
        int min, max;
        int *target;
    };
    // The table writes plain ints, so the durations pass through locals in whole seconds. They
    // start from the defaults, so an absent key changes nothing: 10000 ms is 10 here and is stored
    // back as 10 s after the loop.
    int handshake = int(c.handshakeTimeout.count() / 1000), header = int(c.headerTimeout.count() / 1000),
        body = int(c.bodyTimeout.count() / 1000), idle = int(c.idleTimeout.count() / 1000),
        refill = int(c.loginRefill.count() / 1000);
    // hardware_concurrency may return 0 when it cannot tell, which gives 2 threads; 16 cores give
    // 8. Set ahead of the loop, so that server/threads can replace it with anything from 1 to 256.
    c.threads = int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    const Bound bounds[] = {
        {"limits/handshakeTimeoutSecs", 1, 300, &handshake},
        {"limits/headerTimeoutSecs", 1, 300, &header},
        {"limits/bodyTimeoutSecs", 1, 300, &body},
        {"limits/idleTimeoutSecs", 1, 3600, &idle},
        {"limits/maxConnections", 1, 100000, &c.maxConnections},
        {"limits/maxConnectionsPerAddress", 1, 100000, &c.maxConnectionsPerAddress},
        {"limits/loginBurst", 1, 100000, &c.loginBurst},
        {"limits/loginRefillSecs", 1, 86400, &refill},
        {"server/threads", 1, 256, &c.threads},
    };
    for (const Bound &b : bounds) {
        const QString key = QLatin1String(b.key);
        if (!ini.contains(key))
            continue;
        // The whole text must be a number: "30" passes, "30s" and an empty value are refused.
        const int v = ini.value(key).toInt(&ok);
        if (!ok || v < b.min || v > b.max)
            return fail(
                QStringLiteral("%1 must be a whole number from %2 to %3").arg(key).arg(b.min).arg(b.max));
        *b.target = v;
    }
    using std::chrono::seconds;
    c.handshakeTimeout = seconds(handshake);
    c.headerTimeout = seconds(header);
    c.bodyTimeout = seconds(body);
    c.idleTimeout = seconds(idle);
    c.loginRefill = seconds(refill);

    // The store's own settings.
    if (const QString catalogue = file(QStringLiteral("catalogue/sections")); !catalogue.isEmpty()) {
        // A catalogue that is named but cannot be read is an error; there is no falling back to
        // the packaged one, which would hide the mistake.
        QString why;
        const auto sections = SectionCatalogue::read(catalogue, &why);
        if (!sections)
            return fail(QStringLiteral("catalogue/sections: %1").arg(why));
        c.sections = *sections;
    } else if (c.sections.size() == 0) {
        return fail(QStringLiteral("the packaged section catalogue cannot be read"));
    }
    // The same way through locals as above, but in milliseconds, so nothing is divided.
    int lockMs = int(c.dbLockTimeout.count()), statementMs = int(c.dbStatementTimeout.count()),
        idleMs = int(c.dbIdleInTransactionTimeout.count());
    const Bound storeBounds[] = {
        {"database/writers", 1, 64, &c.dbWriters},
        {"database/lockTimeoutMs", 100, 600000, &lockMs},
        {"database/statementTimeoutMs", 1000, 3600000, &statementMs},
        {"database/idleInTransactionTimeoutMs", 1000, 3600000, &idleMs},
    };
    for (const Bound &b : storeBounds) {
        const QString key = QLatin1String(b.key);
        if (!ini.contains(key))
            continue;
        const int v = ini.value(key).toInt(&ok);
        if (!ok || v < b.min || v > b.max)
            return fail(
                QStringLiteral("%1 must be a whole number from %2 to %3").arg(key).arg(b.min).arg(b.max));
        *b.target = v;
    }
    c.dbLockTimeout = std::chrono::milliseconds(lockMs);
    c.dbStatementTimeout = std::chrono::milliseconds(statementMs);
    c.dbIdleInTransactionTimeout = std::chrono::milliseconds(idleMs);
    // Behind a balancer, floods and memory.
    for (const QString &item : ini.value(QStringLiteral("balancer/addresses")).toStringList())
        for (const QString &entry : item.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString address = entry.section(QLatin1Char('/'), 0, 0);
            const bool network = entry.contains(QLatin1Char('/'));
            // parseSubnet reports a failure as prefix length -1. The entry is kept as its text,
            // not as the parsed address.
            if (network ? QHostAddress::parseSubnet(entry).second < 0 : QHostAddress(address).isNull())
                return fail(QStringLiteral("balancer/addresses: not an address or network: %1").arg(entry));
            c.balancers << entry;
        }
    if (ini.contains(QStringLiteral("limits/loginBurstPerAddress"))) {
        // The lower bound is the loginBurst in force, so this has to come after the table that may
        // change it.
        const int v = ini.value(QStringLiteral("limits/loginBurstPerAddress")).toInt(&ok);
        if (!ok || v < c.loginBurst || v > 1000000)
            return fail(QStringLiteral("limits/loginBurstPerAddress must be a whole number from loginBurst (%1) "
                                       "to 1000000")
                            .arg(c.loginBurst));
        c.loginBurstPerAddress = v;
    }
    // Matters when the key is absent: a loginBurst set above the default address limit raises that
    // limit too. Otherwise a single installation would meet the address limit before its own.
    c.loginBurstPerAddress = std::max(c.loginBurstPerAddress, c.loginBurst);
    if (ini.contains(QStringLiteral("limits/memoryBudgetMB"))) {
        const int v = ini.value(QStringLiteral("limits/memoryBudgetMB")).toInt(&ok);
        if (!ok || v < 1 || v > 65536)
            return fail(QStringLiteral("limits/memoryBudgetMB must be a whole number from 1 to 65536"));
        // Widened before the shift, since 65536 << 20 is 2^36 and does not fit an int. 64 gives
        // 67108864 bytes.
        c.memoryBudgetBytes = qsizetype(v) << 20;
    }

    // A group of the service alone may read them: that is how the package
    // hands the configuration to the service (root:ardevo-receiver 0640).
    if (readableByOthers(path))
        c.warnings << QStringLiteral("%1 can be read by other users; it holds the account "
                                     "(let only its owner and the service's own group read it: chmod 640)")
                          .arg(path);
    if (readableByOthers(c.keyFile))
        c.warnings << QStringLiteral("%1 can be read by other users; it is the TLS private key "
                                     "(let only its owner and the service's own group read it: chmod 640)")
                          .arg(c.keyFile);
    return c;
}

} // namespace ardevo
