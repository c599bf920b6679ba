/*
 * Makes and checks password hashes with OpenSSL's PBKDF2. make() draws a salt, derives a key and
 * writes both as text with the iteration count; parse() reads such text back, and matches()
 * repeats the derivation with the stored values. The password itself is not kept.
 */
#include "passwordhash.h"

#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ardevo {

namespace {

constexpr auto kScheme = "pbkdf2-sha256";

QByteArray derive(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    // The key length is chosen by the caller: 32 bytes for a new hash, the stored key's own length
    // for a check. A failure gives an empty array, which both callers test for through its size.
    QByteArray key(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), length,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        return {};
    return key;
}

} // namespace

std::optional<PasswordHash> PasswordHash::parse(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(kScheme))
        return std::nullopt;
    bool ok = false;
    PasswordHash h;
    h.m_iterations = parts[1].toInt(&ok);
    const auto decode = [](const QString &s) {
        return QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto salt = decode(parts[2]);
    const auto key = decode(parts[3]);
    // The minimum sizes matter to matches(), which compares just as many bytes as the stored key
    // has; an empty key would equal anything.
    if (!ok || h.m_iterations < 1000 || !salt || !key || salt.decoded.size() < 8 || key.decoded.size() < 16)
        return std::nullopt;
    h.m_salt = salt.decoded;
    h.m_key = key.decoded;
    return h;
}

QString PasswordHash::make(const QByteArray &password, int iterations)
{
    QByteArray salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        return {};
    const QByteArray key = derive(password, salt, iterations, 32);
    if (key.isEmpty())
        return {};
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(kScheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool PasswordHash::matches(const QByteArray &password) const
{
    // A failed derivation is empty and so differs in size from a parsed key, which has at least 16
    // bytes. The size test must come first, because CRYPTO_memcmp reads the same number of bytes
    // from both.
    const QByteArray key = derive(password, m_salt, m_iterations, int(m_key.size()));
    return key.size() == m_key.size() &&
           CRYPTO_memcmp(key.constData(), m_key.constData(), size_t(key.size())) == 0;
}

} // namespace ardevo
