// The engine thread as it runs on stage: what polling an idle controller
// costs, and how long a report waits before its MIDI reaches the sequencer.
#include "AlsaSeqSim.h"
#include "EngineRig.h"
#include "HidSim.h"
#include "PlatformTimestamps.h"
#include "Samples.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

constexpr double nsPerUs = 1000.0;

/** What the engine waits after a pass without events. */
constexpr int idleWaitMs = 5;

std::int64_t threadCpuNs (clockid_t clock)
{
    timespec t{};
    clock_gettime (clock, &t);
    return (std::int64_t) t.tv_sec * 1000000000 + t.tv_nsec;
}

/** The median, 99th percentile and largest of a run's latencies, in µs. */
void reportLatencies (benchmark::State& state, const Samples& latencies)
{
    state.counters["median_us"] = latencies.median();
    state.counters["p99_us"] = latencies.percentile (0.99);
    state.counters["max_us"] = latencies.max();
}

//==============================================================================
void idleEngineThread (benchmark::State& state)
{
    EngineRig rig;
    PlatformTimestamps::enable (true);

    for (auto _ : state)
    {
        rig.startEngineThread();
        std::this_thread::sleep_for (100ms);

        clockid_t engineClock{};

        if (pthread_getcpuclockid ((pthread_t) rig.engine.getThreadId(), &engineClock) != 0)
        {
            state.SkipWithError ("no CPU clock for the engine thread");
            break;
        }

        const auto cpuBefore = threadCpuNs (engineClock);
        const auto wallBefore = PlatformTimestamps::now();
        const auto pollsBefore = PlatformTimestamps::reads();

        std::this_thread::sleep_for (3s);

        const auto cpu = (double) (threadCpuNs (engineClock) - cpuBefore);
        const auto wall = (double) (PlatformTimestamps::now() - wallBefore);
        const auto polls = (double) (PlatformTimestamps::reads() - pollsBefore);

        rig.stopEngineThread();

        state.SetIterationTime (wall / 1.0e9);
        state.counters["core%"] = 100.0 * cpu / wall;
        state.counters["polls/s"] = polls / (wall / 1.0e9);
        state.counters["cpu_us/poll"] = cpu / nsPerUs / polls;
    }

    PlatformTimestamps::enable (false);
}

BENCHMARK (idleEngineThread)->Name ("EngineThread/IdleCost/3s")->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

//==============================================================================
/** One report's way through the engine thread, in microseconds. */
struct Latency
{
    double total; // readable until its first MIDI reached the sequencer
    double pass;  // taken off the controller until that MIDI
};

/** How the player's reports meet the engine's rhythm. */
enum class Phrase
{
    // Touches and releases, each after the engine has fallen back to its
    // idle wait, at a random moment of it.
    fromRest,

    // A held pad's pressure changing, each report during the pollInterval
    // wait that follows the previous report's pass.
    whilePlaying
};

/**
    Plays one pad against the running engine thread and times every report,
    from the moment it is readable to its first MIDI at the sequencer. The
    engine's wait between passes ends when a report comes, so the moment of
    the rhythm a report meets should no longer show in its latency; the
    reports are spread over the whole wait to show that it does not.
*/
class LatencyRun
{
public:
    LatencyRun (EngineRig& r, int interval)
        : rig (r)
        , pollInterval (interval)
    {
    }

    /** Makes the report readable at once and waits for its first MIDI. */
    bool measure (int value)
    {
        rig.setPad (pad, value);
        PlatformTimestamps::arm();

        const auto readable = PlatformTimestamps::now();
        rig.queueReport();

        const auto giveUp = readable + 500'000'000;

        // Sleeping, not spinning: on a machine with few cores a spinning
        // player would take the processor the engine thread wakes up on.
        // The times come from the engine thread's own timestamps, so how soon
        // this thread notices does not change them.
        while (PlatformTimestamps::midiWritten() == 0)
        {
            if (PlatformTimestamps::now() > giveUp)
                return false;

            std::this_thread::sleep_for (100us);
        }

        const auto read = PlatformTimestamps::reportRead();
        lastMidi = PlatformTimestamps::midiWritten();

        samples.push_back ({(double) (lastMidi - readable) / nsPerUs,
                            (double) (lastMidi - read) / nsPerUs});
        return true;
    }

    bool play (Phrase phrase, int count)
    {
        samples.clear();

        if (phrase == Phrase::fromRest)
        {
            // Touch and release in turn, each once the engine has been idle
            // for a while and at a random moment of its idle wait.
            std::uniform_int_distribution<int> phaseUs (0, idleWaitMs * 1000 - 1);

            for (int i = 0; i < count; ++i)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (pollInterval) + 500us + std::chrono::microseconds (phaseUs (random)));

                if (! measure (i % 2 == 0 ? 150 : 0))
                    return false;
            }

            return true;
        }

        if (! measure (120))
            return false;

        samples.clear();

        // Aimed at the first ninety per cent of the wait. A report that comes
        // late all the same, after the engine has polled and found nothing,
        // meets the idle wait, and its sample says so.
        std::uniform_int_distribution<int> delayUs (0, pollInterval * 900 - 1);

        for (int i = 0; i < count; ++i)
        {
            const auto due = lastMidi + (std::int64_t) delayUs (random) * 1000;
            std::this_thread::sleep_until (PlatformTimestamps::Clock::time_point (std::chrono::nanoseconds (due)));

            if (! measure (i % 2 == 0 ? 170 : 120))
                return false;
        }

        return true;
    }

    void report (benchmark::State& state) const
    {
        auto column = [this] (auto part)
        {
            std::vector<double> values;

            for (auto& s : samples)
                values.push_back (part (s));

            return Samples (std::move (values));
        };

        const auto total = column ([] (const Latency& s)
                                   { return s.total; });
        const auto pass = column ([] (const Latency& s)
                                  { return s.pass; });

        reportLatencies (state, total);
        state.counters["pass_median_us"] = pass.median();
        state.counters["pass_p99_us"] = pass.percentile (0.99);
    }

private:
    EngineRig& rig;
    const int pollInterval;
    const int pad = 19;
    std::int64_t lastMidi = 0;
    std::vector<Latency> samples;
    std::mt19937 random{20240611};
};

void touchToMidi (benchmark::State& state, Phrase phrase, int pollInterval, int count)
{
    EngineRig rig;
    rig.engine.theData.pollInterval = pollInterval;
    PlatformTimestamps::enable (true);

    for (auto _ : state)
    {
        LatencyRun run (rig, pollInterval);
        rig.startEngineThread();
        std::this_thread::sleep_for (50ms);

        const auto started = PlatformTimestamps::now();
        const auto played = run.play (phrase, count);
        const auto elapsed = (double) (PlatformTimestamps::now() - started) / 1.0e9;

        rig.stopEngineThread();
        state.SetIterationTime (elapsed);

        if (! played)
        {
            state.SkipWithError ("a report sent no MIDI");
            break;
        }

        run.report (state);
    }

    PlatformTimestamps::enable (false);
}

//==============================================================================
/** Waits, sleeping in short steps, until done() holds; the time it took in
    microseconds, or a negative value after half a second. */
template <typename Condition>
double microsecondsUntil (std::int64_t from, Condition done)
{
    while (! done())
    {
        if (PlatformTimestamps::now() - from > 500'000'000)
            return -1.0;

        std::this_thread::sleep_for (50us);
    }

    return (double) (PlatformTimestamps::now() - from) / nsPerUs;
}

/** With the engine thread at rest, asks for an LED change at a random moment
    of its idle wait, once per iteration (ask gets the iteration's number),
    and reports how long each took to reach the controller as a written frame. */
template <typename Ask>
void askedToFrame (benchmark::State& state, Ask ask, const char* neverArrived)
{
    EngineRig rig;
    std::vector<double> latencies;
    std::mt19937 random{20261214};
    std::uniform_int_distribution<int> phaseUs (0, idleWaitMs * 1000 - 1);

    rig.startEngineThread();
    std::this_thread::sleep_for (50ms);

    for (auto _ : state)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (idleWaitMs * 1000 + phaseUs (random)));

        const auto framesBefore = hidsim::writtenFrames (rig.controller).size();
        const auto asked = PlatformTimestamps::now();
        ask (rig, latencies.size());

        const auto us = microsecondsUntil (asked, [&]
                                           { return hidsim::writtenFrames (rig.controller).size() > framesBefore; });

        if (us < 0.0)
        {
            state.SkipWithError (neverArrived);
            break;
        }

        latencies.push_back (us);
    }

    reportLatencies (state, Samples (std::move (latencies)));
}

/** An LED change asked for as an editor asks for it. */
void ledRequestToController (benchmark::State& state)
{
    askedToFrame (
        state,
        [] (EngineRig& rig, std::size_t i)
        { rig.engine.theData.engineCommands.push ({EngineCommand::Type::updateLeds, (int) i % MyPavix::numPads}); },
        "the LED frame never reached the controller");
}

BENCHMARK (ledRequestToController)->Name ("EngineThread/LedRequestToController")->Iterations (300)->Unit (benchmark::kMillisecond);

/** A note written into "PavixIn" by another program: through the simulated
    sequencer, JUCE's real MIDI input thread, the relight request and the
    engine's next pass. Pad 0 goes red and back, so every note changes the frame. */
void inputNoteToController (benchmark::State& state)
{
    askedToFrame (
        state,
        [] (EngineRig&, std::size_t i)
        { alsasim::send ("PavixIn", {0x9F, 0, (std::uint8_t) (i % 2 == 0 ? 127 : 0)}); },
        "the note never lit the controller");
}

BENCHMARK (inputNoteToController)->Name ("EngineThread/InputNoteToController")->Iterations (300)->Unit (benchmark::kMillisecond);

/** Asking a resting engine thread to stop, as the closing window does, until
    the thread has ended, its exit work (every note ended, the LEDs cleared,
    the device closed) included. */
void stopRequestToEnd (benchmark::State& state)
{
    EngineRig rig;
    std::vector<double> latencies;

    for (auto _ : state)
    {
        rig.engine.Connect (0);
        rig.startEngineThread();
        std::this_thread::sleep_for (20ms);

        const auto asked = PlatformTimestamps::now();
        rig.stopEngineThread();
        latencies.push_back ((double) (PlatformTimestamps::now() - asked) / nsPerUs);
    }

    reportLatencies (state, Samples (std::move (latencies)));
}

BENCHMARK (stopRequestToEnd)->Name ("EngineThread/StopRequestToEnd")->Iterations (100)->Unit (benchmark::kMillisecond);

const bool registered = []
{
    for (auto interval : {1, 6})
    {
        const auto suffix = "/pollInterval:" + std::to_string (interval);

        benchmark::RegisterBenchmark (("EngineThread/TouchToMidi/FromRest" + suffix).c_str(),
                                      touchToMidi, Phrase::fromRest, interval, 1000)
            ->Iterations (1)
            ->UseManualTime()
            ->Unit (benchmark::kSecond);

        benchmark::RegisterBenchmark (("EngineThread/TouchToMidi/WhilePlaying" + suffix).c_str(),
                                      touchToMidi, Phrase::whilePlaying, interval, 1000)
            ->Iterations (1)
            ->UseManualTime()
            ->Unit (benchmark::kSecond);
    }

    return true;
}();
} // namespace
