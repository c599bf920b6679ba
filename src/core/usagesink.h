#pragma once
#include <QString>

namespace ardevo {

// What the navigation host needs of the usage counter. The host counts a page
// each time it becomes the page on screen and asks, on every activation and
// every return home, whether a report is due.
class UsageSink {
public:
    virtual ~UsageSink() = default;
    virtual void UseUpdate(const QString &key) = 0;
    virtual void readCurrentData() = 0;
};

} // namespace ardevo
