#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own Linux message-queue step (what runDispatchLoopUntil uses when
// modal loops are enabled). The program keeps modal loops off, so the tests
// drive the queue through it directly.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Delivers pending messages (async calls, repaints, timers, X events) on the
    calling message thread for the given time, or until `done` returns true. */
template <typename Predicate>
inline bool pumpMessagesUntil (Predicate done, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

inline void pumpMessages (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
