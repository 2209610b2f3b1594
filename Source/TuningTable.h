#pragma once

#include "MtsMessages.h"
#include "Tuning.h"

#include <array>

/**
    What the engine plays for each step of a tuning, worked out in advance: for
    steps 0 to 127, whether it plays, the MIDI note it sends and the pitch bend
    that goes with it, and the key tuning MIDI Tuning Standard gives it (the
    other outputs play from equal-tempered keys); and the messages that
    retune a receiver's keys to those tunings.

    Built on the message thread from a Tuning, the tuning output and the MPE
    bend range; read on the engine thread, which only looks values up: plain
    arrays, nothing allocated or freed while it reads. A changed tuning, output
    or bend range is a new table, handed over whole by a TuningTablePublisher.
*/
class TuningTable
{
public:
    /** How a pitch reaches the synth, as saved under tuningOutput. */
    enum Output : int
    {
        /** The nearest note on its own MPE member channel, bent to the pitch. */
        mpePitchBend = 0,

        /** The step as the key, the receiver's keys retuned beforehand. */
        tuningStandard = 1,

        /** The step as the note, for a receiver holding the same scale. */
        stepsAsNotes = 2
    };

    static constexpr int numSteps = Tuning::numSteps;
    static constexpr int bendCentre = 8192;

    struct Step
    {
        /** False for an unmapped step, and for one whose pitch the output
            cannot reach (outside the MIDI notes): such a pad plays nothing. */
        bool plays = false;

        /** The MIDI note (the key, with MIDI Tuning Standard) to send. */
        int note = 0;

        /** The pitch bend to send on the note's channel before its note-on,
            with MPE pitch bend output; the centre otherwise. */
        int bend = bendCentre;

        /** What the step's key is retuned to: with MIDI Tuning Standard
            output the step's pitch (noChange when it plays nothing), with the
            others the key's own equal-tempered pitch. */
        MtsMessages::KeyTuning keyTuning = MtsMessages::noChange;
    };

    /** Twelve-tone equal temperament through MPE pitch bend, range 48. */
    TuningTable();

    /** Throws std::invalid_argument for an output other than the three;
        the bend range is taken within 1 to 96 semitones. */
    TuningTable (const Tuning& tuning, int output, int bendRange);

    //==============================================================================
    // Any thread.

    /** Every step plays its own MIDI note unbent: the engine can play as if
        there were no tuning at all. */
    bool isTwelveTone() const noexcept { return twelveTone; }

    int getOutput() const noexcept { return output; }
    int getBendRange() const noexcept { return bendRange; }

    /** Outside 0 to 127: a step that plays nothing. */
    const Step& step (int s) const noexcept;

    /** The real-time single-note tuning changes that retune every key to its
        step's pitch, for MIDI Tuning Standard output. A twelve-tone table's,
        and those of the other outputs, restore a receiver's keys to equal
        temperament. */
    const std::array<juce::MidiMessage, MtsMessages::numMessages>& retuningMessages() const noexcept { return retuning; }

private:
    bool twelveTone = true;
    int output = mpePitchBend;
    int bendRange = 48;
    std::array<Step, numSteps> steps;
    std::array<juce::MidiMessage, MtsMessages::numMessages> retuning;
};
