#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace ardevo {

// A salted, slow hash of the account password, so that the configuration
// file does not hold the password itself:
//   pbkdf2-sha256$ITERATIONS$SALT$KEY   (salt and key in base64)
class PasswordHash {
public:
    static constexpr int kDefaultIterations = 200000;

    // Nothing when the text is not such a hash.
    static std::optional<PasswordHash> parse(const QString &text);
    // A fresh salt from the system's random source.
    static QString make(const QByteArray &password, int iterations = kDefaultIterations);

    // Constant time in the compared key, whatever the password.
    bool matches(const QByteArray &password) const;

private:
    int m_iterations = 0;
    QByteArray m_salt;
    QByteArray m_key;
};

} // namespace ardevo
