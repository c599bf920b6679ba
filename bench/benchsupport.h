#pragma once
// What the benchmarks share: a usage counter that counts nothing (the
// store's disk work is not what they measure) and percentiles of timings.
#include "app/guide.h"
#include "core/usagesink.h"
#include "render/stage.h"

#include <QCoreApplication>
#include <QSize>
#include <memory>

#include <algorithm>
#include <vector>

namespace ardevo::bench {

class NoUsage : public UsageSink {
public:
    void UseUpdate(const QString &) override {}
    void readCurrentData() override {}
};

// A guide on a manual clock and manual time, counting nothing, shown at
// `window` pixels: what the frame benchmarks measure on.
class BenchGuide {
public:
    explicit BenchGuide(QSize window = QSize(int(Stage::width), int(Stage::height)))
    {
        Guide::Options options;
        options.manualTicks = true;
        options.manualTime = true;
        options.usage = &m_usage;
        guide = std::make_unique<Guide>(options);
        guide->stage()->resize(window);
        guide->stage()->show();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<Guide> guide;

private:
    NoUsage m_usage;
};

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5));
    return v[i];
}

} // namespace ardevo::bench
