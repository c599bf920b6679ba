#pragma once
#include "usage/usagesettings.h"

#include <QString>
#include <functional>

class QObject;

namespace ardevo {

// What sends reports to the receiver. It lives in a module of its own
// (libardevo_upload.so, platform/modules.h), loaded when the first report is
// due: a report goes once in fifteen days, and the network library, its TLS
// and its proxy and Kerberos chain should not be loaded at every start.
class UploadChannel {
public:
    // A report's outcome: whether the receiver took it (2xx), its HTTP status
    // (0 when none came) and its Retry-After in seconds (-1 when it gave none).
    using Done = std::function<void(bool accepted, int httpStatus, int retryAfterSecs)>;

    virtual ~UploadChannel() = default;
    // Starts one report, child of `parent`; `done` is called once, as an event
    // on the caller's thread. Deleting the returned object first abandons the
    // report and calls nothing.
    virtual QObject *send(const QString &scoreData, const QString &ucode, const QString &reportId,
                          QObject *parent, Done done) = 0;
};

} // namespace ardevo

// The one symbol the module exports: a channel with the given settings (the
// caller owns it).
extern "C" using ArdevoUploadChannelEntry = ardevo::UploadChannel *(const ardevo::UsageSettings &);
