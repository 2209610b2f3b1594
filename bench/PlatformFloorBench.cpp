// What the platform itself costs, measured the same way as the engine: the
// yardsticks the engine's figures are read against.
#include "PlatformTimestamps.h"
#include "Samples.h"

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
/**
    A thread that does nothing but the engine's own wait, juce::Thread::wait,
    over and over: how late such a wait ends, and what its wake-ups cost. This
    is the floor under the engine thread's latency and idle cost.
*/
class Waiter final : public juce::Thread
{
public:
    Waiter (int waitMs, int count)
        : juce::Thread ("Waiter")
        , milliseconds (waitMs)
        , waits (count)
    {
        lateness.reserve ((size_t) count);
    }

    ~Waiter() override { stopThread (1000); }

    void run() override
    {
        // Woken as precisely as the engine thread asks to be.
        prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

        timespec cpuBefore{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
        const auto wallBefore = PlatformTimestamps::now();

        for (int i = 0; i < waits && ! threadShouldExit(); ++i)
        {
            const auto before = PlatformTimestamps::now();
            wait (milliseconds);
            lateness.push_back ((double) (PlatformTimestamps::now() - before - milliseconds * 1000000) / 1000.0);
        }

        timespec cpuAfter{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
        wallNs = (double) (PlatformTimestamps::now() - wallBefore);
        cpuNs = (double) (cpuAfter.tv_sec - cpuBefore.tv_sec) * 1.0e9 + (double) (cpuAfter.tv_nsec - cpuBefore.tv_nsec);
    }

    const int milliseconds;
    const int waits;
    std::vector<double> lateness; // microseconds past the requested wait
    double wallNs = 0.0;
    double cpuNs = 0.0;
};

void timedWait (benchmark::State& state)
{
    const auto waitMs = (int) state.range (0);

    for (auto _ : state)
    {
        // Three seconds of waits, as long as the engine's idle measurement.
        Waiter waiter (waitMs, 3000 / waitMs);
        waiter.startThread();

        while (waiter.isThreadRunning())
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

        const Samples late (waiter.lateness);

        state.SetIterationTime (waiter.wallNs / 1.0e9);
        state.counters["late_median_us"] = late.median();
        state.counters["late_p99_us"] = late.percentile (0.99);
        state.counters["late_max_us"] = late.max();
        state.counters["core%"] = 100.0 * waiter.cpuNs / waiter.wallNs;
        state.counters["cpu_us/wake"] = waiter.cpuNs / 1000.0 / (double) waiter.lateness.size();
    }
}

BENCHMARK (timedWait)->Name ("Platform/ThreadWait")->ArgName ("ms")->Arg (1)->Arg (5)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

/** The least one kernel crossing costs: a real ALSA sequencer takes a write
    of one event per MIDI message, where the simulated one takes none. */
void writeSyscall (benchmark::State& state)
{
    const auto fd = open ("/dev/null", O_WRONLY);
    snd_seq_event_t event{};

    for (auto _ : state)
        benchmark::DoNotOptimize (write (fd, &event, sizeof (event)));

    close (fd);
}

BENCHMARK (writeSyscall)->Name ("Platform/WriteSyscall/event")->UseRealTime();
} // namespace
