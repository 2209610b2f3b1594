#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// What the fuzz targets share: JUCE brought up once per process, the message
// queue kept empty between inputs, and a failed property reported as a crash,
// so libFuzzer saves the input that broke it.

namespace juce
{
// JUCE's own Linux message-queue step; the program keeps modal loops off, so
// nothing else drains the queue outside a running message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Brings up JUCE's message manager (and windowing) on the calling thread,
    which becomes the message thread for the rest of the process. JUCE is never
    shut down: libFuzzer leaves through exit(), after JUCE's own statics may
    already be gone, and the process ends right after anyway. */
inline void initialiseJuceOnce()
{
    static const bool initialised = []
    {
        juce::initialiseJuce_GUI();
        return true;
    }();

    juce::ignoreUnused (initialised);
}

/** Delivers what the last input posted (repaints, notices): undelivered
    messages would pile up from input to input. */
inline void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** A property does not hold: says which on stderr and ends the process the way
    libFuzzer records as a finding. */
[[noreturn]] inline void propertyFails (const std::string& what)
{
    std::fprintf (stderr, "\nPROPERTY FAILED: %s\n", what.c_str());
    std::fflush (stderr);
    std::abort();
}
