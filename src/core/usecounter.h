#pragma once
#include "core/sectioncatalogue.h"
#include "core/usagesink.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

namespace ardevo {

class RandomSource;
class TimeSource;
class UploadChannel;
class UsageStore;

// Counts the openings of the counted pages and videos, keeps them in the
// local store across runs, and once per fifteen-day period hands them to the
// upload with the installation's anonymous user code. A report that does not
// reach the receiver waits in the store's outbox and goes again, oldest first,
// at the next readCurrentData until the receiver accepts it.
class UseCounter : public QObject, public UsageSink {
    Q_OBJECT
public:
    struct Section {
        int score = 0;
        QString name;
        bool operator==(const Section &) const = default;
    };

    // uploader may be null: reports then stay in the outbox. Without a
    // catalogue the packaged sections are counted.
    UseCounter(const SectionCatalogue &catalogue, std::unique_ptr<UsageStore> store,
               std::unique_ptr<UploadChannel> uploader, TimeSource &time, RandomSource &random,
               QObject *parent = nullptr);
    UseCounter(std::unique_ptr<UsageStore> store, std::unique_ptr<UploadChannel> uploader, TimeSource &time,
               RandomSource &random, QObject *parent = nullptr);
    ~UseCounter() override;

    void UseUpdate(const QString &key) override;
    void readCurrentData() override;
    void sendData();
    void createInitData();
    void dataRecycle();
    QString makeAcodes(const QString &kind);
    // Five ASCII letters or digits and "AA": what makeAcodes makes.
    static bool isUserCode(const QString &code);

    const QList<Section> &sections() const { return sectionArray; }
    QString sectionJson() const;
    QString userCode() const;
    // The stored next-send time; invalid when the record holds none.
    QDateTime storedNextSendTime() const;
    int queuedReports() const;
    bool isUploading() const { return !m_inFlight.isNull(); }
    UsageStore &store() { return *m_store; }

    static inline const QString recordA = QStringLiteral("UCSO_A");
    static inline const QString recordB = QStringLiteral("UCSO_B");
    static inline const QString recordC = QStringLiteral("UCSO_C");

signals:
    void reportQueued(const QString &reportId);
    void reportDelivered(const QString &reportId);
    void reportFailed(const QString &reportId);
    // The receiver will never take this report; it left the outbox.
    void reportRefused(const QString &reportId);

public:
    enum class Delivery { Delivered, Refused, Later, Failed };
    // What an answer means for the report in the outbox.
    static Delivery deliveryOf(bool accepted, int httpStatus);

private:
    void flushOutbox();
    // The outcome of the report in flight.
    void delivered(qint64 seq, const QString &id, bool accepted, int status, int retryAfter);
    void restoreCounts();
    static QString stamp(const QDateTime &t);

    SectionCatalogue m_catalogue;
    // The user code as makeAcodes makes it ("u").
    QString userIDcode;
    // The next-send time the last search of this run found: a start exactly
    // on a boundary finds none and stores this one again.
    QDateTime NPSTime;
    QList<Section> sectionArray;

    std::unique_ptr<UsageStore> m_store;
    std::unique_ptr<UploadChannel> m_uploader;
    TimeSource &m_time;
    RandomSource &m_random;
    QPointer<QObject> m_inFlight;
    QDateTime m_holdUntil;
};

} // namespace ardevo
