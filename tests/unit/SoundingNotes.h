#pragma once

#include "AlsaSeqSim.h"

#include <cstddef>
#include <string>
#include <vector>

/**
    What a synth listening to both outputs would still hear: every note-on
    starts a note on its output and channel, every note-off (or note-on with
    velocity 0) ends one of them. Nothing else ends a note, not even All Notes
    Off: the engine has to end each note it starts itself, so the Panic button
    cannot hide a note the engine forgot.

    Reads the simulated sequencer's ports, keeping its place in each, so it
    can be brought up to date at any moment while the engine plays on.
*/
class SoundingNotes
{
public:
    static constexpr const char* outputNames[] = {"PavixMainOut", "PavixExpOut"};
    static constexpr int numOutputs = 2;

    /** Hears everything sent on either output since the last call. */
    void listen()
    {
        for (int output = 0; output < numOutputs; ++output)
        {
            const auto sent = alsasim::messages (outputNames[output]);

            for (auto i = heard[output]; i < sent.size(); ++i)
                hear (sent[i], output);

            heard[output] = sent.size();
        }
    }

    /** Forgets what was heard so far, after the sequencer's record was cleared. */
    void restart()
    {
        *this = {};
    }

    /** One message sent on an output (0 main, 1 expression). */
    void hear (const alsasim::Message& m, int output)
    {
        if (m.size() < 3)
            return;

        const auto kind = m[0] & 0xF0;
        auto& count = sounding[output][m[0] & 0x0F][m[1] & 0x7F];

        if (kind == 0x90 && m[2] > 0)
        {
            ++count;
            ++total;
        }
        else if ((kind == 0x80 || kind == 0x90) && count > 0)
        {
            --count;
            --total;
        }
    }

    bool silent() const { return total == 0; }

    /** Each note still sounding, as "note 60 on channel 1 of PavixMainOut";
        empty when both outputs are silent. */
    std::vector<std::string> stillSounding() const
    {
        std::vector<std::string> notes;

        for (int output = 0; output < numOutputs; ++output)
            for (int channel = 0; channel < 16; ++channel)
                for (int note = 0; note < 128; ++note)
                    if (sounding[output][channel][note] > 0)
                        notes.push_back ("note " + std::to_string (note) + " on channel " + std::to_string (channel + 1) + " of " + outputNames[output]);

        return notes;
    }

private:
    int sounding[numOutputs][16][128] = {};
    int total = 0;
    std::size_t heard[numOutputs] = {};
};
