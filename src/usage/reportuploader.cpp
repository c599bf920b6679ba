/*
 * Passes reports to a channel that it makes on the first send with a configured host and keeps for
 * later ones.
 */
#include "usage/reportuploader.h"

#include "core/log.h"
#include "runtime/modules.h"

namespace ardevo {

ReportUploader::ReportUploader(UsageSettings settings) : m_settings(std::move(settings))
{
    if (!isConfigured())
        qCInfo(diag) << "usage upload: no receiver host configured; reports wait in the outbox";
}

ReportUploader::~ReportUploader() = default;

QObject *ReportUploader::send(const QString &scoreData, const QString &ucode, const QString &reportId,
                              QObject *parent, Done done)
{
    // On both null returns done is dropped uncalled, so the caller must check the result.
    if (!isConfigured())
        return nullptr;
    if (!m_channel) {
        auto *entry = reinterpret_cast<ArdevoUploadChannelEntry *>(
            modules::entry("ardevo_upload", "ardevo_upload_channel"));
        // m_channel stays empty here, so the next send() asks for the module again.
        if (!entry)
            return nullptr; // the log says why; the report stays in the outbox
        m_channel.reset(entry(m_settings));
    }
    return m_channel->send(scoreData, ucode, reportId, parent, std::move(done));
}

} // namespace ardevo
