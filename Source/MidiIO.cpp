#include "MidiIO.h"

#include <iostream>

namespace
{
constexpr int noteOff = 0x80;
constexpr int noteOn = 0x90;
constexpr int polyAftertouch = 0xA0;
constexpr int controlChange = 0xB0;
constexpr int channelPressure = 0xD0;
constexpr int pitchBend = 0xE0;
constexpr int dataEntry = 6;
constexpr int registeredParameterLsb = 100;
constexpr int registeredParameterMsb = 101;
constexpr int nullParameter = 127;
constexpr int allNotesOff = 123;

// The low nibble of a status byte carries channel 1 to 16 as 0 to 15; a
// channel outside that range must not spill into the message type.
int status (int type, int channel) noexcept
{
    return type | (juce::jlimit (1, 16, channel) - 1);
}

// A data byte with its top bit set would read as a new status byte and
// derail every receiver's parser.
int data (int value) noexcept
{
    return value & 0x7F;
}

void trace (const char* line)
{
    std::cout << line << std::flush;
}
} // namespace

//==============================================================================
std::unique_ptr<juce::MidiOutput> MidiIO::Output::exchange (std::unique_ptr<juce::MidiOutput> newDevice)
{
    const std::lock_guard<std::mutex> hold (lock);
    device.swap (newDevice);
    return newDevice;
}

bool MidiIO::Output::exists() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return device != nullptr;
}

//==============================================================================
MidiIO::MidiIO (juce::MidiInputCallback* inputReceiver)
{
    makeMainOut();
    makeExpOut();

    if (inputReceiver == nullptr)
        return;

    input = juce::MidiInput::createNewDevice (inputName, inputReceiver);

    // The outputs' trace lines are fixed; a missing input is only a lost
    // extra, told to the player by the panel.
    if (input != nullptr)
    {
        noteClientOf (input->getIdentifier());
        input->start();
    }
    else
        std::cerr << "failed to create the MIDI input " << inputName << std::endl;
}

MidiIO::~MidiIO()
{
    connections.stop();
    input.reset();
    mainOut.exchange (nullptr);
    expOutPort.exchange (nullptr);
}

//==============================================================================
void MidiIO::sendNoteOn (int channel, int note, int velocity)
{
    mainOut.send (juce::MidiMessage (status (noteOn, channel), data (note), juce::jlimit (0, 127, velocity)));
}

void MidiIO::sendNoteOff (int channel, int note, int)
{
    // The pads measure no release speed, so every release goes out with
    // velocity 0 whatever the caller passes.
    mainOut.send (juce::MidiMessage (status (noteOff, channel), data (note), 0));
}

void MidiIO::sendPolyAfter (int channel, int note, int value)
{
    // Aftertouch belongs to a sounding note, which lives on the main output,
    // so it stays there whatever the expression routing says.
    mainOut.send (juce::MidiMessage (status (polyAftertouch, channel), data (note), data (value)));
}

void MidiIO::sendContController (int channel, int controller, int value, Route route)
{
    expressionOutput (route).send (juce::MidiMessage (status (controlChange, channel), data (controller), data (value)));
}

void MidiIO::sendContControllerHiRes (int channel, int controller, int msb, int lsb)
{
    // A receiver joins an LSB to the MSB before it on the same port, so the
    // pair is routed once and sent under one hold of the lock: a routing change
    // or another thread's message cannot come between the halves.
    expressionOutput().send (juce::MidiMessage (status (controlChange, channel), data (controller), data (msb)),
                             juce::MidiMessage (status (controlChange, channel), data (controller + 32), data (lsb)));
}

void MidiIO::sendChannelPressure (int channel, int value, Route route)
{
    expressionOutput (route).send (juce::MidiMessage (status (channelPressure, channel), data (value)));
}

void MidiIO::sendPitchBend (int channel, int value)
{
    const auto v = juce::jlimit (0, 16383, value);
    mainOut.send (juce::MidiMessage (status (pitchBend, channel), v & 0x7F, v >> 7));
}

void MidiIO::sendMessage (const juce::MidiMessage& message)
{
    mainOut.send (message);
}

void MidiIO::sendRegisteredParameter (int channel, int parameter, int value)
{
    // Sent under one hold of the lock: a receiver reads a data entry against
    // the parameter last selected on its channel, so nothing else may come
    // between them.
    const auto cc = status (controlChange, channel);
    mainOut.send (juce::MidiMessage (cc, registeredParameterMsb, data (parameter >> 7)),
                  juce::MidiMessage (cc, registeredParameterLsb, data (parameter)),
                  juce::MidiMessage (cc, dataEntry, data (value)),
                  juce::MidiMessage (cc, registeredParameterMsb, nullParameter),
                  juce::MidiMessage (cc, registeredParameterLsb, nullParameter));
}

void MidiIO::panicButton()
{
    // One message per lock, so a note the engine is sending meanwhile waits
    // for one message, not for the whole burst.
    for (int channel = 1; channel <= 16; ++channel)
        mainOut.send (juce::MidiMessage (status (controlChange, channel), allNotesOff, 0));
}

//==============================================================================
void MidiIO::makeMainOut()
{
    mainOut.exchange (nullptr);
    auto created = juce::MidiOutput::createNewDevice (mainOutName);

    if (created != nullptr)
    {
        // JUCE looks the identifier up among the ports it can write to, and a
        // virtual output is readable only, so on ALSA the default ends up
        // empty. Nothing is sent through the device manager either way.
        deviceManager.setDefaultMidiOutputDevice (created->getIdentifier());
        noteClientOf (created->getIdentifier());
        trace ("created PavixOut main out \n");
    }
    else
    {
        trace ("failed to create main out \n");
    }

    mainOut.exchange (std::move (created));
}

void MidiIO::makeExpOut()
{
    expOutPort.exchange (nullptr);
    auto created = juce::MidiOutput::createNewDevice (expOutName);

    if (created != nullptr)
        noteClientOf (created->getIdentifier());

    trace (created != nullptr ? "created PavixOut exp out \n" : "failed to create exp out \n");
    expOutPort.exchange (std::move (created));
}

bool MidiIO::hasMainOut() const
{
    return mainOut.exists();
}

bool MidiIO::hasExpOut() const
{
    return expOutPort.exists();
}

//==============================================================================
void MidiIO::noteClientOf (const juce::String& identifier)
{
    sequencerClient = identifier.upToFirstOccurrenceOf ("-", false, false).getIntValue();
}

bool MidiIO::keepConnections (std::vector<ConnectionKeeper::Connection> remembered)
{
    // Handed over even without ports to watch: the session writes back what
    // the keeper remembers, and a start without a sequencer must not wipe
    // the connections for the next start that has one.
    return connections.start (sequencerClient, std::move (remembered));
}
