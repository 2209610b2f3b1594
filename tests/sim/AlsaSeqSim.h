#pragma once

#include <cstdint>
#include <string>
#include <vector>

/**
    A simulated ALSA sequencer, for machines without /dev/snd/seq.

    AlsaSeqSim.cpp defines every snd_seq_* function JUCE's Linux MIDI code
    calls, so linking it ahead of libasound lets juce::MidiOutput and
    juce::MidiInput run their real code against a sequencer held in this
    process. Each event written to a port is turned back into MIDI bytes by
    alsa-lib's own decoder and recorded under the port's name, so a test sees
    exactly what another program connected to that port would receive.

    The simulated sequencer knows only the clients of this process, and no
    other client ever writes to them: an input port stays silent.

    Everything here may be called from any thread at any time.
*/
namespace alsasim
{
/** One complete MIDI message as a receiver would read it. */
using Message = std::vector<std::uint8_t>;

/** Forgets recorded messages and refusals and makes the sequencer available
    again. Clients and ports that are open stay open. */
void reset();

/** Forgets recorded messages only. */
void clear();

/** Makes the next attempt to create a port with this name fail, as a
    sequencer that has run out of ports would. */
void refuseNextPort (const std::string& portName);

/** While false, opening the sequencer and creating ports fail, as on a
    machine whose kernel has no sequencer. */
void setAvailable (bool available);

/** The messages written to ports of this name since the last clear, oldest
    first. An event that alsa-lib cannot turn into bytes shows up as an empty
    message. */
std::vector<Message> messages (const std::string& portName);

/** How many writes to ports of this name, since the last clear, began while
    another write to the same port was still in progress. JUCE's ALSA output
    shares one MIDI encoder per port, so any overlap means two threads were
    inside it at once and their bytes could have been mixed. */
int overlappingWrites (const std::string& portName);

/** The names of the ports open now, by client and port number. */
std::vector<std::string> openPorts();
} // namespace alsasim
