#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

/** Measurements of one kind, sorted, read as nearest-rank percentiles. */
class Samples
{
public:
    explicit Samples (std::vector<double> values)
        : sorted (std::move (values))
    {
        std::sort (sorted.begin(), sorted.end());
    }

    /** The smallest value that at least the fraction p of all values do not exceed. */
    double percentile (double p) const
    {
        if (sorted.empty())
            return 0.0;

        const auto rank = (size_t) std::ceil (p * (double) sorted.size());
        return sorted[std::clamp<size_t> (rank, 1, sorted.size()) - 1];
    }

    double median() const { return percentile (0.5); }
    double max() const { return sorted.empty() ? 0.0 : sorted.back(); }

private:
    std::vector<double> sorted;
};
