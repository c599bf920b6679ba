#include "account.h"

#include <QCryptographicHash>
#include <algorithm>

namespace ardevo {

namespace {

QByteArray digest(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Same time whatever the input: both sides are fixed-length digests and
// every byte is looked at.
bool sameDigest(const QByteArray &a, const QByteArray &b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

Account::Account(const QString &user, const QString &password, std::optional<PasswordHash> passwordHash,
                 int slowChecks)
    : m_userDigest(digest(user.toUtf8())), m_passwordDigest(digest(password.toUtf8())),
      m_hash(std::move(passwordHash)), m_slowFree(std::max(1, slowChecks))
{}

Account::Check Account::check(const QByteArray &user, const QByteArray &password) const
{
    // Never part of a real login, and the password hash would not tell a
    // trailing NUL apart (HMAC pads its key with zeros).
    const auto control = [](const QByteArray &s) {
        return std::any_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
    };
    if (control(user) || control(password))
        return Check::NoMatch;
    const bool userOk = sameDigest(digest(user), m_userDigest);
    const Check p = passwordMatches(password);
    if (p == Check::Busy)
        return p;
    return userOk & (p == Check::Match) ? Check::Match : Check::NoMatch;
}

Account::Check Account::passwordMatches(const QByteArray &password) const
{
    const QByteArray given = digest(password);
    if (!m_hash)
        return sameDigest(given, m_passwordDigest) ? Check::Match : Check::NoMatch;
    {
        std::lock_guard lock(m_acceptedMutex);
        if (!m_acceptedDigest.isEmpty() && sameDigest(given, m_acceptedDigest))
            return Check::Match;
    }
    // fetch_sub returns the count before it: with two slots, three callers at once see 2, 1 and 0,
    // and the third gives its claim back.
    if (m_slowFree.fetch_sub(1) <= 0) {
        m_slowFree.fetch_add(1);
        return Check::Busy;
    }
    // No lock is held here, so remembered logins pass meanwhile.
    const bool matches = m_hash->matches(password);
    m_slowFree.fetch_add(1);
    if (!matches)
        return Check::NoMatch;
    std::lock_guard lock(m_acceptedMutex);
    m_acceptedDigest = given;
    return Check::Match;
}

} // namespace ardevo
