#include "account.h"

#include <QCryptographicHash>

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

Account::Account(const QString &user, const QString &password, std::optional<PasswordHash> passwordHash)
    : m_userDigest(digest(user.toUtf8())), m_passwordDigest(digest(password.toUtf8())), m_hash(std::move(passwordHash))
{
}

bool Account::matches(const QByteArray &user, const QByteArray &password) const
{
    const bool userOk = sameDigest(digest(user), m_userDigest);
    const bool passwordOk = passwordMatches(password);
    return userOk & passwordOk;
}

bool Account::passwordMatches(const QByteArray &password) const
{
    const QByteArray given = digest(password);
    if (!m_hash)
        return sameDigest(given, m_passwordDigest);
    {
        std::lock_guard lock(m_acceptedMutex);
        if (!m_acceptedDigest.isEmpty() && sameDigest(given, m_acceptedDigest))
            return true;
    }
    if (!m_hash->matches(password))
        return false;
    std::lock_guard lock(m_acceptedMutex);
    m_acceptedDigest = given;
    return true;
}

} // namespace ardevo
