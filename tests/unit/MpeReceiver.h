#pragma once

#include "AlsaSeqSim.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

/**
    A synth in MPE mode listening to "PavixMainOut": JUCE's own MPE instrument,
    which starts with no zone at all and learns the zone and the member
    channels' bend range only from the messages it receives.

    Reads the simulated sequencer's port from where it last stopped, so it can
    be brought up to date at any moment while the engine plays on.
*/
class MpeReceiver : private juce::MPEInstrument::Listener
{
public:
    MpeReceiver() { instrument.addListener (this); }
    ~MpeReceiver() override { instrument.removeListener (this); }

    /** How many notes the receiver has started since it was made. */
    int notesStarted = 0;

    /** Hears everything sent to the main output since the last call. */
    void listen()
    {
        const auto sent = alsasim::messages ("PavixMainOut");

        for (auto i = heard; i < sent.size(); ++i)
            hear (sent[i]);

        heard = sent.size();
    }

    /** Forgets the zone and every note, as a synth started afresh. */
    void restart() { instrument.setZoneLayout ({}); }

    /** After the sequencer's record was cleared: reads it again from its start. */
    void restartReading() { heard = 0; }

    void hear (const alsasim::Message& m)
    {
        if (m.empty())
            return;

        // Out of MPE mode the program plays on channels no zone holds. JUCE's
        // instrument takes a note on the master channel of a zone that has
        // gone (and then asserts), where a synth ignores it.
        const juce::MidiMessage message (m.data(), (int) m.size());

        if (message.isNoteOnOrOff() && ! lowerZone().isActive() && ! instrument.getZoneLayout().getUpperZone().isActive())
            return;

        instrument.processNextMidiEvent (message);
    }

    juce::MPEZone lowerZone() const { return instrument.getZoneLayout().getLowerZone(); }

    int numNotes() const { return instrument.getNumPlayingNotes(); }

    /** The note playing on channel, or an invalid note. */
    juce::MPENote note (int channel, int noteNumber) const { return instrument.getNote (channel, noteNumber); }

    /** The notes playing, as "note 60 on channel 2", for failure messages. */
    std::vector<std::string> notesPlaying() const
    {
        std::vector<std::string> notes;

        for (int i = 0; i < instrument.getNumPlayingNotes(); ++i)
        {
            const auto n = instrument.getNote (i);
            notes.push_back ("note " + std::to_string (n.initialNote) + " on channel " + std::to_string (n.midiChannel));
        }

        return notes;
    }

    juce::MPEInstrument instrument;

private:
    void noteAdded (juce::MPENote) override { ++notesStarted; }

    std::size_t heard = 0;
};
