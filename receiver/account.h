#pragma once
#include "passwordhash.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

namespace ardevo {

// One user name and password that a request must give, compared in constant
// time. With a hash the plain password is not used.
class Account {
public:
    enum class Check { Match, NoMatch, Busy };

    // At most slowChecks hash computations run at once; a login past that is
    // Busy, so a flood of guesses from many addresses cannot take every thread.
    Account(const QString &user, const QString &password,
            std::optional<PasswordHash> passwordHash = std::nullopt, int slowChecks = 2);

    // Both halves are always compared, so the time does not tell which one
    // was wrong. Control characters in either never match. Safe to call
    // from several threads at once.
    Check check(const QByteArray &user, const QByteArray &password) const;

private:
    Check passwordMatches(const QByteArray &password) const;

    QByteArray m_userDigest;
    QByteArray m_passwordDigest;
    std::optional<PasswordHash> m_hash;
    // Digest of the last password the slow hash accepted, so that steady
    // logins cost one fast digest each; wrong ones always pay the slow hash
    // (and are rate-limited before they get here).
    mutable std::mutex m_acceptedMutex;
    mutable QByteArray m_acceptedDigest;
    mutable std::atomic<int> m_slowFree;
};

} // namespace ardevo
