#pragma once
#include "account.h"
#include "core/sectioncatalogue.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace ardevo {

struct UsageReport {
    QString ucode;
    QString reportId;                // empty when the sender gave none
    std::vector<qint64> scores; // one per section, in the order of the catalogue
};

// Decides what the receiver answers to one request body, before anything is
// stored. The database fields of the form are accepted and ignored: the
// receiver only ever writes to its own configured store.
class ReportValidator {
public:
    struct Verdict {
        int status = 400;
        QString reason; // for the receiver's log; never holds the password
        UsageReport report;
        // Whose login it was, for the limits on refused ones: the Ucode as
        // sent when it has the right shape, else empty.
        QString installation;
        int retryAfter = 0; // with 429
    };
    // Seconds the installation must wait before its next login, or 0.
    using LoginWait = std::function<int(const QString &installation)>;

    // With a hash, the plain password is not used. At most slowChecks hash
    // computations run at once; a request past that is answered 503, so a
    // flood of guesses from many addresses cannot take every thread.
    // scoreData may list any of the catalogue's sections, each once (an app
    // with an older catalogue lists fewer: the others count 0); a name the
    // catalogue does not have makes the report malformed.
    ReportValidator(QString user, QString password, qsizetype maxBodyBytes, SectionCatalogue sections,
                    std::optional<PasswordHash> passwordHash = std::nullopt, int slowChecks = 2);

    // Safe to call from several threads at once.
    // A wait from loginWait is answered 429 before the password is looked at.
    Verdict check(const QByteArray &contentType, const QByteArray &body, const LoginWait &loginWait = {}) const;

private:
    Account m_account;
    qsizetype m_maxBody;
    SectionCatalogue m_sections;
};

} // namespace ardevo
