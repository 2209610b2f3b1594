#pragma once

#include <cstdint>

#include <pthread.h>

/**
    Counts the heap allocations the calling thread makes while it is counting.

    The benchmark binary replaces the global operator new and the C allocation
    functions (JUCE's HeapBlock and the C libraries allocate with malloc), and
    every allocation on a thread that is counting is tallied here. Other threads
    are never counted, so the engine thread or the sequencer's bookkeeping on
    another thread cannot blur what one poll pass costs.

    Counting is meant for a measured region: start() as it begins, pause()
    around the preparation a benchmark does between passes, stop() at its end.

    A benchmark can also count one other thread as it runs (the engine thread in
    its own loop): watch() it, and stopWatching() tells what it allocated.

    What the simulated platform allocates behind a platform call (the simulated
    controller's log of written frames, the simulated sequencer's log of events)
    is its own bookkeeping, not the program's, and is never counted: the calls it
    stands in for are system calls. The platform wrappers mark those calls with a
    NotCounted scope.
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

    /** Counts every allocation the given thread makes from now on. */
    static void watch (pthread_t thread) noexcept;

    /** Stops counting the watched thread; returns what it allocated since watch(). */
    static std::int64_t stopWatching() noexcept;

    /** Called by the replaced allocation functions for every allocation. */
    static void noteAllocation() noexcept;

    /** While one lives, nothing the calling thread allocates is counted. */
    class NotCounted
    {
    public:
        NotCounted() noexcept;
        ~NotCounted();

        NotCounted (const NotCounted&) = delete;
        NotCounted& operator= (const NotCounted&) = delete;
    };
};
