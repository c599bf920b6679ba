#pragma once
#include "core/usagesink.h"

#include <QStringList>

// Stands in for the usage counter: remembers what the host told it.
class RecordingUsage : public ardevo::UsageSink {
public:
    void UseUpdate(const QString &key) override { keys << key; }
    void readCurrentData() override { ++reads; }
    QStringList keys;
    int reads = 0;
};
