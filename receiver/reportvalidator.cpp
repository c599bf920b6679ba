/*
 * Turns one request's content type and body into a Verdict: a status, a reason for the log and, on
 * 200, the parsed report. check() goes from cheap tests to costly ones (size, media type, form
 * decoding, login wait, password, then the report's own fields) and returns at the first refusal.
 * A refusal that sets no status keeps the Verdict's initial 400. parseForm() and parseScores()
 * give nullopt for malformed input, so check() never works on half-read data.
 */
#include "reportvalidator.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace ardevo {

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// application/x-www-form-urlencoded, strictly: a stray '%' or text that is
// not UTF-8 makes the whole body malformed rather than half-read.
std::optional<QHash<QString, QString>> parseForm(const QByteArray &body)
{
    QHash<QString, QString> fields;
    if (body.isEmpty())
        return fields;
    // An empty piece, as in "a=1&&b=2" or after a trailing '&', has an empty name and so refuses
    // the whole body below.
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // Only the first '=' separates: "a=b=c" is the name "a" with the value "b=c", and a pair
        // without '=' is a name with an empty value.
        QByteArray parts[2] = {eq < 0 ? pair : pair.left(eq), eq < 0 ? QByteArray() : pair.mid(eq + 1)};
        QString decoded[2];
        for (int k = 0; k < 2; ++k) {
            QByteArray &p = parts[k];
            for (qsizetype i = 0; i < p.size(); ++i)
                if (p[i] == '%' && (i + 2 >= p.size() || !isHex(p[i + 1]) || !isHex(p[i + 2])))
                    return std::nullopt;
            // Must come before the percent decoding, or an escaped plus would turn into a space as
            // well: "a%2Bb+c" has to give "a+b c".
            p.replace('+', ' ');
            // Stateless makes a sequence cut off at the end of the text an error instead of
            // something kept for a next call.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            decoded[k] = utf8(QByteArray::fromPercentEncoding(p));
            if (utf8.hasError())
                return std::nullopt;
        }
        if (decoded[0].isEmpty() || fields.contains(decoded[0]))
            return std::nullopt;
        fields.insert(decoded[0], decoded[1]);
    }
    return fields;
}

// The result has one count per catalogue section, in catalogue order whatever the order of the
// JSON: with three sections, a list naming only the second with 7 gives 0, 7, 0.
std::optional<std::vector<qint64>> parseScores(const QString &text, const SectionCatalogue &sections)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray arr = doc.array();
    // More entries than sections would have to hold an unknown or repeated name.
    if (arr.isEmpty() || arr.size() > sections.size())
        return std::nullopt;

    std::vector<qint64> scores(size_t(sections.size()), 0);
    std::vector<bool> seen(size_t(sections.size()), false);
    for (const QJsonValue &v : arr) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue name = o.value(QLatin1String("name"));
        const QJsonValue score = o.value(QLatin1String("score"));
        if (o.size() != 2 || !name.isString() || !score.isDouble())
            return std::nullopt;
        const double s = score.toDouble();
        // Up to 2^31 - 1 so the count fits any SQL integer column.
        if (!(s >= 0 && s <= 2147483647.0) || std::floor(s) != s)
            return std::nullopt;
        const qsizetype index = sections.indexOfCode(name.toString());
        if (index < 0 || seen[size_t(index)])
            return std::nullopt;
        // Kept apart from the scores because a listed score may itself be 0, and a second entry
        // for it must still be refused.
        seen[size_t(index)] = true;
        scores[size_t(index)] = qint64(s);
    }
    return scores;
}

} // namespace

ReportValidator::ReportValidator(QString user, QString password, qsizetype maxBodyBytes,
                                 SectionCatalogue sections, std::optional<PasswordHash> passwordHash,
                                 int slowChecks)
    : m_account(user, password, std::move(passwordHash), slowChecks), m_maxBody(maxBodyBytes),
      m_sections(std::move(sections))
{}

ReportValidator::Verdict ReportValidator::check(const QByteArray &contentType, const QByteArray &body,
                                                const LoginWait &loginWait) const
{
    Verdict v;
    if (body.size() > m_maxBody) {
        v.status = 413;
        v.reason = QStringLiteral("body of %1 bytes over the limit").arg(body.size());
        return v;
    }
    // Parameters such as "; charset=UTF-8" are cut off and case is ignored.
    const QByteArray media = contentType.split(';').first().trimmed().toLower();
    if (media != "application/x-www-form-urlencoded") {
        v.reason = QStringLiteral("not a form");
        return v;
    }
    const auto form = parseForm(body);
    if (!form) {
        v.reason = QStringLiteral("malformed form encoding");
        return v;
    }

    static const QRegularExpression ucodeShape(QStringLiteral("^[A-Za-z0-9]{5}AA$"));
    const QString ucode = form->value(QStringLiteral("Ucode"));
    // A Ucode of the wrong shape is not refused yet: loginWait is asked with an empty
    // installation, and the 400 comes only after the login has passed.
    if (ucodeShape.match(ucode).hasMatch())
        v.installation = ucode;
    // Past the burst even the right password waits: a guesser cannot tell.
    if (loginWait) {
        if (const int wait = loginWait(v.installation); wait > 0) {
            v.status = 429;
            v.reason = QStringLiteral("too many refused logins");
            v.retryAfter = wait;
            return v;
        }
    }

    const Account::Check account = m_account.check(form->value(QStringLiteral("username")).toUtf8(),
                                                   form->value(QStringLiteral("pwd")).toUtf8());
    if (account == Account::Check::Busy) {
        v.status = 503;
        v.reason = QStringLiteral("password checks busy");
        return v;
    }
    // value() gives an empty text for an absent field, so presence is tested separately from the
    // match.
    if (account != Account::Check::Match || !form->contains(QStringLiteral("username")) ||
        !form->contains(QStringLiteral("pwd"))) {
        v.status = 403;
        v.reason = QStringLiteral("unknown account");
        return v;
    }

    if (!form->contains(QStringLiteral("servername")) || !form->contains(QStringLiteral("db"))) {
        v.reason = QStringLiteral("form fields missing");
        return v;
    }
    if (v.installation.isEmpty()) {
        v.reason = QStringLiteral("malformed Ucode");
        return v;
    }
    const auto scores = parseScores(form->value(QStringLiteral("scoreData")), m_sections);
    if (!scores) {
        v.reason = QStringLiteral("malformed scoreData");
        return v;
    }
    static const QRegularExpression idShape(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    const QString reportId = form->value(QStringLiteral("reportId"));
    // Leaving reportId out is allowed, but sending it empty is not: the shape needs at least one
    // character.
    if (form->contains(QStringLiteral("reportId")) && !idShape.match(reportId).hasMatch()) {
        v.reason = QStringLiteral("malformed reportId");
        return v;
    }

    v.status = 200;
    v.report = UsageReport{ucode, reportId, *scores};
    return v;
}

} // namespace ardevo
