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

    The only other program on the simulated sequencer is the one send() plays:
    it writes MIDI bytes into this process's input ports, which JUCE's MIDI
    input thread then reads through the real alsa-lib decoder, as it would
    read what another program sent.

    Everything here may be called from any thread at any time.
*/
namespace alsasim
{
/** One complete MIDI message as a receiver would read it. */
using Message = std::vector<std::uint8_t>;

/** Forgets recorded messages, refusals and input not yet read, and makes the
    sequencer available again. Clients and ports that are open stay open. */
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

/** Writes bytes into every open input port of this name, as another program
    on the sequencer would: alsa-lib's encoder turns them into events, from a
    client number no client of this process holds. Each call starts a fresh
    stream, so bytes that do not complete a message are dropped as the encoder
    drops them, and a SysEx longer than 256 bytes arrives in several events.
    Returns the number of events queued, counting each port once per event:
    0 when no input port of this name is open. */
int send (const std::string& portName, const std::vector<std::uint8_t>& bytes);

/** The events queued at input ports of this name that their client has not
    read yet. */
int inputWaiting (const std::string& portName);

/** The names of the ports open now, by client and port number. */
std::vector<std::string> openPorts();
} // namespace alsasim
