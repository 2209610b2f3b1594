#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

/**
    The time a benchmark spends in its measured region, stated as a share of
    the budget that work has to fit in: that says more than the time itself.

    The clock runs between start() and stop() and may be stopped and started
    again around preparation that is not to be counted.
*/
class BudgetShare
{
public:
    /** The controller can send a report every USB frame. */
    static constexpr double usbFrameSeconds = 1.0e-3;

    /** A repaint competes with everything else the message thread does in a 60 Hz frame. */
    static constexpr double displayFrameSeconds = 1.0 / 60.0;

    explicit BudgetShare (double budget)
        : budgetSeconds (budget)
    {
    }

    void start() { started = Clock::now(); }
    void stop() { elapsed += Clock::now() - started; }

    /** One iteration's share of the budget, in per cent, as a counter. */
    benchmark::Counter percentPer (benchmark::IterationCount iterations) const
    {
        const auto seconds = std::chrono::duration<double> (elapsed).count();
        return benchmark::Counter (100.0 * seconds / (double) iterations / budgetSeconds);
    }

private:
    using Clock = std::chrono::steady_clock;

    const double budgetSeconds;
    Clock::time_point started;
    Clock::duration elapsed{};
};
