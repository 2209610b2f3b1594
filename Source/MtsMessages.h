#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

class MidiIO;

/**
    The MIDI Tuning Standard messages that retune a receiver's keys, for synths
    that take them (FluidSynth, many hardware synths).

    Keys are retuned by real-time single-note tuning changes, which a receiver
    applies at once, even to notes sounding:
        F0 7F <device 7F> 08 02 <program> <count> [<key> <xx> <yy> <zz>] ... F7
    with xx the semitone and yyzz a 14-bit fraction of it (100/16384 cents).
    Every key is sent, 32 to a message, so each message (136 bytes) stays
    within the 256 bytes the kernel's MIDI port driver hands on in one piece.

    The changes go to one tuning program; a channel plays it once the program
    is selected on it by registered parameters 4 (tuning bank) and 3 (tuning
    program). FluidSynth applies no tuning to a channel without them.

    Plain functions of their arguments, for any thread; the messages are built
    where they may allocate (the message thread) and sent as they stand.
*/
class MtsMessages
{
public:
    /** The three bytes that tune one key: semitone, then the fraction's high
        and low seven bits. */
    using KeyTuning = std::array<juce::uint8, 3>;

    /** The bytes that leave a key as it is. */
    static constexpr KeyTuning noChange{0x7F, 0x7F, 0x7F};

    static constexpr int numKeys = 128;
    static constexpr int keysPerMessage = 32;
    static constexpr int numMessages = numKeys / keysPerMessage;
    static constexpr int bytesPerMessage = 8 + 4 * keysPerMessage;

    // The MIDI standard numbers the tuning program 3 and the tuning bank 4.
    static constexpr int tuningProgramParameter = 3;
    static constexpr int tuningBankParameter = 4;

    /** The one tuning Pavixer writes and selects. */
    static constexpr int tuningBank = 0;
    static constexpr int tuningProgram = 0;

    /** A key's bytes for a pitch in cents above MIDI note 0, to the nearest
        100/16384 cent; nothing for a pitch the standard cannot name (below
        note 0 or from just under 12800 cents up). */
    static std::optional<KeyTuning> keyTuning (double cents);

    /** The real-time single-note tuning changes that tune each key 0 to 127 to
        its entry in tunings, keys in order. */
    static std::array<juce::MidiMessage, numMessages> retune (const std::array<KeyTuning, numKeys>& tunings);

    /** Selects Pavixer's tuning on channel: tuning bank, then tuning program,
        each a registered parameter followed by the null parameter. The bank
        comes first: a receiver takes the program in the bank selected. */
    static void selectTuning (MidiIO& midi, int channel);
};
