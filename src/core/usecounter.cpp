#include "core/usecounter.h"

#include "core/log.h"
#include "core/timesource.h"
#include "core/uploadchannel.h"
#include "core/usageperiods.h"
#include "core/usagestore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace ardevo {

namespace {
const QString kNPSTime = QStringLiteral("storedNPSTime");
const QString kFirstDate = QStringLiteral("storedFirstDate");
const QString kDataArray = QStringLiteral("storedDataArray");
const QString kRetained = QStringLiteral("retainedDataArray");
const QString kUserID = QStringLiteral("storedUserID");

QList<UseCounter::Section> freshSections(const SectionCatalogue &catalogue)
{
    QList<UseCounter::Section> list;
    for (const ardevo::Section &s : catalogue.sections())
        list.append({0, s.code});
    return list;
}
} // namespace

UseCounter::UseCounter(std::unique_ptr<UsageStore> store,
                       std::unique_ptr<UploadChannel> uploader, TimeSource &time, RandomSource &random,
                       QObject *parent)
    : UseCounter(SectionCatalogue::packaged(), std::move(store), std::move(uploader), time, random, parent)
{}

UseCounter::UseCounter(const SectionCatalogue &catalogue, std::unique_ptr<UsageStore> store,
                       std::unique_ptr<UploadChannel> uploader, TimeSource &time, RandomSource &random,
                       QObject *parent)
    : QObject(parent), m_catalogue(catalogue), sectionArray(freshSections(catalogue)),
      m_store(std::move(store)), m_uploader(std::move(uploader)), m_time(time), m_random(random)
{
    const std::optional<QString> stored = m_store->value(recordC, kUserID);
    if (!stored || !isUserCode(*stored)) {
        makeAcodes(QStringLiteral("u"));
        m_store->begin();
        if (stored) {
            // The receiver refuses every report under such a code, for good:
            // a new one replaces it, on the reports still queued too.
            qCWarning(diag).noquote()
                << QStringLiteral("usage store: the stored user code \"%1\" is not a user "
                                  "code; made a new one")
                       .arg(*stored);
            m_store->recodeQueued(*stored, userIDcode);
        }
        m_store->put(recordC, kUserID, userIDcode);
        m_store->commit();
    }
    restoreCounts();
    if (m_store->value(recordA, kFirstDate))
        readCurrentData();
    else
        createInitData();
}

UseCounter::~UseCounter()
{
    // The report in flight needs the uploader's network manager to abort cleanly;
    // it stays in the outbox and goes again next run.
    delete m_inFlight.data();
}

QString UseCounter::stamp(const QDateTime &t)
{
    return t.toString(Qt::ISODateWithMs);
}

QString UseCounter::sectionJson() const
{
    // Written out by hand to keep each element's members in the documented
    // order, {"score":n,"name":"..."}; QJsonObject would sort them.
    QString json = QStringLiteral("[");
    for (qsizetype i = 0; i < sectionArray.size(); ++i) {
        if (i > 0)
            json += QLatin1Char(',');
        json += QStringLiteral("{\"score\":%1,\"name\":\"%2\"}")
                    .arg(sectionArray[i].score)
                    .arg(sectionArray[i].name);
    }
    json += QLatin1Char(']');
    return json;
}

void UseCounter::restoreCounts()
{
    sectionArray = freshSections(m_catalogue);
    const auto stored = m_store->value(recordA, kDataArray);
    if (!stored)
        return;
    // Matched by name, so counts survive a catalogue that gained a section;
    // one that lost a section drops only that section's count.
    const QJsonArray arr = QJsonDocument::fromJson(stored->toUtf8()).array();
    bool readable = !arr.isEmpty();
    for (qsizetype i = 0; readable && i < arr.size(); ++i) {
        const QJsonObject o = arr[i].toObject();
        const double score = o.value(QLatin1String("score")).toDouble(-1);
        readable = score >= 0 && score <= std::numeric_limits<int>::max() && std::floor(score) == score;
        const qsizetype at = m_catalogue.indexOfCode(o.value(QLatin1String("name")).toString());
        if (readable && at >= 0)
            sectionArray[at].score = int(score);
        else if (readable)
            qCWarning(diag) << "usage store: a stored count names no section:"
                            << o.value(QLatin1String("name"));
    }
    if (!readable) {
        qCWarning(diag) << "usage store: stored counts unreadable, starting from zero";
        sectionArray = freshSections(m_catalogue);
    }
}

QString UseCounter::userCode() const
{
    return m_store->value(recordC, kUserID).value_or(userIDcode);
}

QDateTime UseCounter::storedNextSendTime() const
{
    const QString v = m_store->value(recordA, kNPSTime).value_or(QString());
    return v.isEmpty() ? QDateTime() : QDateTime::fromString(v, Qt::ISODateWithMs);
}

int UseCounter::queuedReports() const
{
    return int(m_store->queued().size());
}

void UseCounter::UseUpdate(const QString &key)
{
    const qsizetype i = m_catalogue.indexOfKey(key);
    if (i >= 0)
        ++sectionArray[i].score;
    m_store->put(recordA, kDataArray, sectionJson());
}

void UseCounter::readCurrentData()
{
    const QDateTime now = m_time.now();
    const QDateTime next = storedNextSendTime();
    // An empty or unreadable next-send time counts as already passed.
    if (!next.isValid() || next < now)
        sendData();
    flushOutbox();
}

void UseCounter::sendData()
{
    int total = 0;
    for (const Section &s : std::as_const(sectionArray))
        total += s.score;
    if (total == 0)
        return;

    const QString json = sectionJson();
    const QDateTime started =
        QDateTime::fromString(m_store->value(recordA, kFirstDate).value_or(QString()), Qt::ISODateWithMs);
    const QString periodStart =
        started.isValid() ? started.toString(QStringLiteral("yyyyMMddTHHmmss")) : QStringLiteral("0");

    // Queuing the report and recycling the period land together: a kill in
    // between can neither lose these counts nor send them twice.
    m_store->begin();
    const qint64 seq = m_store->enqueue(userCode(), periodStart, json);
    dataRecycle();
    if (!m_store->commit()) {
        restoreCounts();
        return;
    }
    emit reportQueued(UsageStore::QueuedReport{seq, userCode(), periodStart, json}.reportId());
}

void UseCounter::dataRecycle()
{
    m_store->begin();
    m_store->put(recordB, kRetained, sectionJson());
    m_store->clearRecord(recordA);
    for (Section &s : sectionArray)
        s.score = 0;
    createInitData();
    m_store->commit();
}

void UseCounter::createInitData()
{
    const QDateTime now = m_time.now();
    // Strictly between two boundaries: exactly on one, no next-send time is
    // found and the last one found in this run stays.
    const UsagePeriods periods;
    const int i = periods.indexOf(now);
    if (i >= 0 && periods.boundary(i) < now)
        NPSTime = periods.boundary(i + 1);
    m_store->begin();
    m_store->put(recordA, kNPSTime, NPSTime.isValid() ? stamp(NPSTime) : QString());
    m_store->put(recordA, kFirstDate, stamp(now));
    m_store->put(recordA, kDataArray, sectionJson());
    m_store->commit();
}

bool UseCounter::isUserCode(const QString &code)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9A-Za-z]{5}AA$"));
    return shape.match(code).hasMatch();
}

QString UseCounter::makeAcodes(const QString &kind)
{
    QString code;
    for (int n = 0; n < 5; ++n) {
        const double r = m_random.next();
        int c = 48 + int(std::floor(100.0 * r + 0.5));
        if (c > 122)
            c -= 75;
        if (c > 57 && c < 65)
            c += 8;
        if (c > 90 && c < 97)
            c += 7;
        code += QChar(c);
    }
    code += QStringLiteral("AA");
    if (kind == QLatin1String("u"))
        userIDcode = code;
    return code;
}

void UseCounter::flushOutbox()
{
    if (m_inFlight)
        return;
    // The receiver asked for a pause (429, 503): the reports wait for the
    // first check after it.
    if (m_holdUntil.isValid() && m_time.now() < m_holdUntil)
        return;
    m_holdUntil = QDateTime();
    auto next = m_store->oldestQueued();
    if (!next)
        return;
    // What is sent under the installation's name is always a user code.
    if (!isUserCode(next->ucode) && m_store->recodeQueued(next->ucode, userCode()))
        next = m_store->oldestQueued();
    if (!next || !isUserCode(next->ucode))
        return;
    const QString id = next->reportId();
    const qint64 seq = next->seq;
    QObject *send = m_uploader ? m_uploader->send(next->scoreData, next->ucode, id, this,
                                                  [this, seq, id](bool accepted, int status, int retryAfter) {
                                                      delivered(seq, id, accepted, status, retryAfter);
                                                  })
                               : nullptr;
    if (!send) {
        emit reportFailed(id);
        return;
    }
    m_inFlight = send;
}

void UseCounter::delivered(qint64 seq, const QString &id, bool accepted, int status, int retryAfter)
{
    if (m_inFlight)
        m_inFlight->deleteLater();
    m_inFlight = nullptr;
    switch (deliveryOf(accepted, status)) {
    case Delivery::Delivered:
        m_store->removeQueued(seq);
        emit reportDelivered(id);
        flushOutbox();
        return;
    case Delivery::Refused:
        // Sent again it would be refused again, and hold back every later report.
        qCWarning(diag) << "usage report" << id << "refused by the receiver with status" << status
                        << "- kept aside, not sent again";
        m_store->refuseQueued(seq, status, stamp(m_time.now()));
        emit reportRefused(id);
        flushOutbox();
        return;
    case Delivery::Later:
        m_holdUntil = m_time.now().addSecs(retryAfter >= 0 ? qMin(retryAfter, 86400) : 60);
        break;
    case Delivery::Failed: break;
    }
    emit reportFailed(id);
}

UseCounter::Delivery UseCounter::deliveryOf(bool accepted, int status)
{
    // 409: the receiver holds a report under this id already; sending it
    // again can change nothing.
    if (accepted || status == 409)
        return Delivery::Delivered;
    // Malformed or too large: the same bytes will never be accepted.
    if (status == 400 || status == 413)
        return Delivery::Refused;
    if (status == 429 || status == 503)
        return Delivery::Later;
    return Delivery::Failed;
}

} // namespace ardevo
