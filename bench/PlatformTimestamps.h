#pragma once

#include <chrono>
#include <cstdint>

/**
    Timestamps taken where the program meets the platform: when a poll pass
    takes a report off the controller (hid_read_timeout) and when a MIDI event is handed
    to the sequencer (snd_seq_event_output_direct).

    The benchmark binary is linked so that the library's calls of those two
    functions pass through this unit on their way to the simulated controller
    and sequencer; nothing in the program itself knows about it. The latency
    benchmark arms the timestamps, makes a report readable, and reads back when
    the engine thread took it and when its first MIDI reached the sequencer.

    Times are nanoseconds of std::chrono::steady_clock; 0 means "not yet".
*/
class PlatformTimestamps
{
public:
    using Clock = std::chrono::steady_clock;

    static std::int64_t now() noexcept;

    /** Timestamps are taken only while enabled: reading the clock at every
        read and every MIDI event would add to the very passes the report
        benchmarks time. */
    static void enable (bool shouldTakeTimestamps) noexcept;

    /** Forgets the last report read and MIDI written, so the next ones are kept. */
    static void arm() noexcept;

    /** When the first report since arm() was taken: when the read began, or
        when it returned for a read that waited for the report. */
    static std::int64_t reportRead() noexcept;

    /** When the first MIDI event since arm() had been handed to the sequencer. */
    static std::int64_t midiWritten() noexcept;

    /** hid_read_timeout calls while enabled, with or without a report. A pass
        reads until nothing is waiting, so an idle pass makes exactly one, and
        each wait between passes makes one more. */
    static std::int64_t reads() noexcept;
};
