// What the engine thread allocates in its own loop while it plays reports,
// carries out the LED updates the editors post, writes the LED frames, and
// transposes the layout at the controller's buttons. It is meant to allocate
// nothing at all.
#include "AllocationCounter.h"
#include "EngineRig.h"
#include "GuiTestSupport.h"

#include "HidSim.h"

#include <benchmark/benchmark.h>

#include <ext/stdio_sync_filebuf.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace
{
/** The benchmark binary silences std::cout, so the engine's trace lines would
    not even be formatted. While one of these lives, std::cout writes through a
    stdio buffer as it does in the program (there to stdout, here to /dev/null),
    so the traces cost what they cost on stage. */
class TracesWritten
{
public:
    TracesWritten()
        : previous (std::cout.rdbuf (&buffer))
    {
    }

    ~TracesWritten()
    {
        std::cout.rdbuf (previous);
        buffer.pubsync();
        std::fclose (sink);
    }

    TracesWritten (const TracesWritten&) = delete;
    TracesWritten& operator= (const TracesWritten&) = delete;

private:
    std::FILE* const sink = std::fopen ("/dev/null", "w");
    __gnu_cxx::stdio_sync_filebuf<char> buffer{sink};
    std::streambuf* const previous;
};

/** One touch, report by report, played by ten pads at once. */
constexpr int touchCycle[] = {60, 100, 140, 180, 140, 100, 60, 0};
constexpr int touchCycleLength = (int) (sizeof (touchCycle) / sizeof (touchCycle[0]));
constexpr int padsPlayed = 10;

/** Steps played before counting: the first trace lines give stdio its buffer
    and the stream its number formatting, once per process. */
constexpr int warmUpSteps = 2 * touchCycleLength;

/**
    The engine thread running its own loop against the simulated controller,
    with this thread standing in for the player and for the message thread.
*/
class EngineOnStage
{
public:
    explicit EngineOnStage (EngineRig& r)
        : rig (r)
    {
        rig.startEngineThread();
    }

    ~EngineOnStage() { rig.stopEngineThread(); }

    EngineOnStage (const EngineOnStage&) = delete;
    EngineOnStage& operator= (const EngineOnStage&) = delete;

    /** The ten pads at the given report of their touch, slider 0 moving. */
    void setSensors (int report)
    {
        for (int k = 0; k < padsPlayed; ++k)
            rig.setPad (k * MyPavix::numPads / padsPlayed, touchCycle[report % touchCycleLength]);

        hidsim::setSlider (rig.controller, 0, (report * 397) % 4096);
    }

    /** Waits until the engine has read every report, taken the LED request and
        written every queued frame, and the condition holds; meanwhile, and at
        the end, delivers what the engine posted to the message thread, as the
        program's idle message thread would. */
    template <typename Condition>
    bool settle (Condition done)
    {
        const auto settled = pumpMessagesUntil ([&]
                                                { return engineIsIdle() && done(); });

        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        return settled;
    }

    bool settle()
    {
        return settle ([]
                       { return true; });
    }

    /** Plays warm-up steps, then one step per benchmark iteration with the
        engine thread's allocations counted; reports them and the LED frames
        written per step, as "allocs/<step>" and "frames/<step>". */
    template <typename Step>
    void measure (benchmark::State& state, Step playStep, const std::string& stepName)
    {
        for (int i = 0; i < warmUpSteps; ++i)
            playStep();

        const auto framesBefore = framesWritten();
        AllocationCounter::watch ((pthread_t) rig.engine.getThreadId());

        for (auto _ : state)
        {
            if (! playStep())
            {
                state.SkipWithError (("the engine did not finish a " + stepName).c_str());
                break;
            }
        }

        // A last wait, so the work of the final step is all counted.
        pumpMessages (20);
        const auto allocations = AllocationCounter::stopWatching();
        const auto steps = (double) state.iterations();

        state.counters["allocs/" + stepName] = (double) allocations / steps;
        state.counters["frames/" + stepName] = (double) (framesWritten() - framesBefore) / steps;
    }

private:
    bool engineIsIdle() const
    {
        return rig.pendingReports() == 0 && rig.engine.theData.engineCommands.size() == 0 && ! rig.engine.MessageQueued();
    }

    std::size_t framesWritten() const { return hidsim::writtenFrames (rig.controller).size(); }

    EngineRig& rig;
};

//==============================================================================
/** Each step: one report of ten pads and a slider, and one LED update
    request, alternately for all pads (as an editor posts after re-deriving its
    LED view) and for one pad (as an LED click in "LEDs by Pad" mode posts). */
void ledUpdatesWhilePlaying (benchmark::State& state, int ledMode)
{
    const TracesWritten traces;
    EngineRig rig;
    auto& data = rig.engine.theData;
    data.isoEditor.redAndYellowLEDs = ledMode;

    EngineOnStage stage (rig);
    int step = 0;

    const auto playStep = [&]
    {
        stage.setSensors (step);
        rig.queueReport();

        if (step % 2 == 0)
            data.isoEditor.refresh();
        else
            data.engineCommands.push ({EngineCommand::Type::updateLeds, step % MyPavix::numPads});

        ++step;
        return stage.settle();
    };

    stage.measure (state, playStep, "update");
}

//==============================================================================
/** Each step: one press of a controller button while ten pads play, three
    reports (the press, the report that carries its velocity and with it the
    transposition, the release), the LED update the transposition posts, and
    the repaint it posts delivered before the next press. The buttons go round
    an octave up, an octave down, a semitone up and a semitone down. */
void buttonTransposition (benchmark::State& state)
{
    const TracesWritten traces;
    EngineRig rig;
    auto& data = rig.engine.theData;

    EngineOnStage stage (rig);
    int step = 0;

    constexpr int buttons[] = {1, 0, 3, 2};
    constexpr int semitones[] = {12, -12, 1, -1};

    const auto playStep = [&]
    {
        const auto k = step % 4;
        const auto expectedNote = data.activeNoteMap[0] + semitones[k];

        hidsim::setButton (rig.controller, buttons[k], 150);

        for (int report = 0; report < 3; ++report)
        {
            if (report == 2)
                hidsim::setButton (rig.controller, buttons[k], 0);

            stage.setSensors (3 * step + report);
            rig.queueReport();
        }

        ++step;
        return stage.settle ([&]
                             { return data.activeNoteMap[0] == expectedNote; });
    };

    stage.measure (state, playStep, "transposition");
}

const bool registered = []
{
    const std::pair<const char*, int> ledModes[] = {
        {"RedAndYellow", redAndYellow},
        {"RedOnly", redOnlyYellowOnTouch},
        {"YellowOnTouchOnly", yellowOnTouchOnly},
    };

    // The time is the engine's poll rhythm, not a cost: the counters are the result.
    for (auto& [name, mode] : ledModes)
        benchmark::RegisterBenchmark ((std::string ("EngineThread/Allocations/LedUpdates/") + name).c_str(),
                                      ledUpdatesWhilePlaying, mode)
            ->Iterations (400)
            ->Unit (benchmark::kMillisecond);

    benchmark::RegisterBenchmark ("EngineThread/Allocations/ButtonTransposition", buttonTransposition)
        ->Iterations (400)
        ->Unit (benchmark::kMillisecond);

    return true;
}();
} // namespace
