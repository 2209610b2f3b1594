#include "TuningTable.h"

#include <cmath>
#include <stdexcept>

TuningTable::TuningTable()
    : TuningTable (Tuning(), mpePitchBend, 48)
{
}

TuningTable::TuningTable (const Tuning& tuning, int outputToUse, int bendRangeToUse)
    : twelveTone (tuning.isTwelveTone())
    , output (outputToUse)
    , bendRange (juce::jlimit (1, 96, bendRangeToUse))
{
    if (output != mpePitchBend && output != tuningStandard && output != stepsAsNotes)
        throw std::invalid_argument ("tuning output error");

    std::array<MtsMessages::KeyTuning, numSteps> keyTunings;

    for (int s = 0; s < numSteps; ++s)
    {
        const auto& pitch = tuning.step (s);
        auto& step = steps[(size_t) s];
        step.note = s;

        if (pitch.mapped)
        {
            const auto keyTuning = MtsMessages::keyTuning (pitch.cents);

            if (output == mpePitchBend)
            {
                const auto note = std::round (pitch.cents / 100.0);
                step.plays = note >= 0.0 && note < numSteps;

                if (step.plays)
                {
                    const auto bend = std::round ((pitch.cents - 100.0 * note) * bendCentre / (100.0 * bendRange));
                    step.note = (int) note;
                    step.bend = juce::jlimit (0, 2 * bendCentre - 1, bendCentre + (int) bend);
                }
            }
            else if (output == tuningStandard)
            {
                step.plays = keyTuning.has_value();
                step.keyTuning = keyTuning.value_or (MtsMessages::noChange);
            }
            else
            {
                // The receiver holds the same scale and mapping: it knows the pitch.
                step.plays = true;
            }
        }

        // Only MIDI Tuning Standard plays from retuned keys. A bend is reckoned
        // from keys in equal temperament, and a receiver playing steps as
        // notes tunes them itself: the other outputs' keys are twelve-tone's,
        // so the messages put back keys a MIDI Tuning Standard table retuned
        // rather than retune them to the tuning a second time.
        if (output != tuningStandard)
            step.keyTuning = MtsMessages::keyTuning (100.0 * s).value_or (MtsMessages::noChange);
        else if (! step.plays)
            step.keyTuning = MtsMessages::noChange;

        keyTunings[(size_t) s] = step.keyTuning;
    }

    retuning = MtsMessages::retune (keyTunings);
}

const TuningTable::Step& TuningTable::step (int s) const noexcept
{
    static const Step silent;
    return s >= 0 && s < numSteps ? steps[(size_t) s] : silent;
}
