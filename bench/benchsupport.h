#pragma once
// What the benchmarks share: a usage counter that counts nothing (the
// store's disk work is not what they measure) and percentiles of timings.
#include "shell/usagesink.h"

#include <algorithm>
#include <vector>

namespace ardevo::bench {

class NoUsage : public UsageSink {
public:
    void UseUpdate(const QString &) override {}
    void readCurrentData() override {}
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
