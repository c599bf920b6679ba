#pragma once
#include <QString>
#include <functional>

class QObject;

namespace ardevo {

// What the usage counter hands its reports to. The app's is the report
// upload (usage/reportuploader.h), which loads the network module when the
// first report is due; a test may hand the counter one of its own.
class UploadChannel {
public:
    // A report's outcome: whether the receiver took it (2xx), its HTTP status
    // (0 when none came) and its Retry-After in seconds (-1 when it gave none).
    using Done = std::function<void(bool accepted, int httpStatus, int retryAfterSecs)>;

    virtual ~UploadChannel() = default;
    // Starts one report, child of `parent`; `done` is called once, as an event
    // on the caller's thread. Deleting the returned object first abandons the
    // report and calls nothing. Nullptr when the report cannot go now: it
    // stays in the outbox.
    virtual QObject *send(const QString &scoreData, const QString &ucode, const QString &reportId,
                          QObject *parent, Done done) = 0;
};

} // namespace ardevo
