#pragma once

#include <juce_core/juce_core.h>

/**
    The developer trace lines on standard output, all written by the message
    thread.

    The engine thread never writes there itself: a stalled reader of standard
    output would stall playing. It hands its lines over with its notices, and
    the message thread prints them. So that the two threads' lines still come
    out in the order they were made, every line the message thread prints goes
    through here, and the lines the engine has waiting are printed first.
*/
class TraceOutput
{
public:
    /** Whoever holds lines made earlier that have not been printed yet. */
    class EarlierLines
    {
    public:
        virtual ~EarlierLines() = default;

        /** Prints the lines waiting, through printText. Message thread. */
        virtual void printEarlierLines() = 0;
    };

    /** Prints line and a newline, after the earlier lines. Message thread. */
    static void printLine (const juce::String& line);

    /** Prints text exactly as it is (the engine's lines bring their own line
        ends), flushed at once. Message thread. */
    static void printText (const char* text);

    /** Registers the one source of earlier lines, or removes it with nullptr.
        Message thread. */
    static void setEarlierLines (EarlierLines* source);
    static EarlierLines* getEarlierLines();

private:
    TraceOutput() = delete;
};
