#pragma once

#include <cstdint>

/**
    Counts the heap allocations the calling thread makes while it is counting.

    The benchmark binary replaces the global operator new and the C allocation
    functions (JUCE's HeapBlock and the C libraries allocate with malloc), and
    every allocation on a thread that is counting is tallied here. Other threads
    are never counted, so the engine thread or the sequencer's bookkeeping on
    another thread cannot blur what one poll pass costs.

    Counting is meant for a measured region: start() as it begins, pause()
    around the preparation a benchmark does between passes, stop() at its end.
*/
class AllocationCounter
{
public:
    /** Clears the tally and starts counting on this thread. */
    static void start() noexcept;

    static void pause() noexcept;
    static void resume() noexcept;

    /** Stops counting; returns what was counted since start(). */
    static std::int64_t stop() noexcept;

    /** Called by the replaced allocation functions for every allocation. */
    static void noteAllocation() noexcept;
};
