#pragma once
// How the app wires the usage counter, once the QCoreApplication and its
// organisation and application names exist (time and random must outlive it):
//
//   ardevo::UsageSettings settings = ardevo::loadUsageSettings(configPathFromCommandLine);
//   std::unique_ptr<ardevo::UseCounter> counter = ardevo::createUseCounter(settings, time, random);
//
// The counter is the host's UsageSink. Creating it may already post a report.
#include "core/usecounter.h"
#include "usage/usagesettings.h"

#include <memory>

namespace ardevo {

class RandomSource;
class TimeSource;

// The file used when neither --config nor ARDEVO_CONFIG names one.
QString defaultUsageConfigPath();

// configPathFromCommandLine: the FILE of --config FILE, or empty. Without it
// the environment variable ARDEVO_CONFIG names the file, else the default.
// A missing file gives the defaults, which leave reports waiting in the outbox.
UsageSettings loadUsageSettings(const QString &configPathFromCommandLine);

// storePath empty: usage.sqlite in the app-data folder.
std::unique_ptr<UseCounter> createUseCounter(const UsageSettings &settings, TimeSource &time,
                                             RandomSource &random, const QString &storePath = {},
                                             QObject *parent = nullptr);

} // namespace ardevo
