#include "MidiInputLights.h"

#include "MyPavix.h"
#include "PavixData.h"

#include <algorithm>

namespace
{
constexpr int allNotesOff = 123;

/** MPE's lower zone: its member channels start above the master channel 1. */
constexpr int firstMpeMemberChannel = 2;
} // namespace

MidiInputLights::MidiInputLights (PavixData& settingsToRead) noexcept
    : settings (settingsToRead)
    , engineRequests (settingsToRead.engineCommands)
    , directChannel (getDirectChannel())
{
}

//==============================================================================
void MidiInputLights::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    receive (message);
}

void MidiInputLights::receive (const juce::MidiMessage& message) noexcept
{
    // JUCE hands over complete messages only; SysEx, clock and the rest of
    // what a sequencer may send light nothing.
    const auto channel = message.getChannel();

    if (channel < 1 || channel > numChannels)
        return;

    followClearing();
    followDirectChannel (getDirectChannel());

    if (message.isNoteOnOrOff())
    {
        // A Note On with velocity 0 is a Note Off, which JUCE already reports as off.
        const auto velocity = message.isNoteOn() ? (int) message.getVelocity() : 0;

        if (channel == directChannel)
            setDirect (message.getNoteNumber(), velocity);
        else
            setNote (channel, message.getNoteNumber(), velocity);
    }
    else if (message.isController() && message.getControllerNumber() == allNotesOff)
    {
        // Its own channel only: a sequencer sends it on every channel it
        // stops, and another track's lights are not its business.
        if (channel == directChannel)
            clearDirect();
        else
            clearChannel (channel);
    }
}

int MidiInputLights::getDirectChannel() const noexcept
{
    const int direct = settings.inputDirectChannel;

    if (direct < 1 || direct > numChannels)
        return PavixData::inputDirectChannelOff;

    if (settings.expressionMode == MyPavix::mpe && direct >= firstMpeMemberChannel && direct <= 1 + settings.mpeChannels)
        return PavixData::inputDirectChannelOff;

    return direct;
}

void MidiInputLights::clear() noexcept
{
    clearings.fetch_add (1, std::memory_order_acq_rel);
    lightsChanged();
}

//==============================================================================
int MidiInputLights::getPadColour (int pad, int note) const noexcept
{
    if (pad < 0 || pad >= numPads)
        return ledOff;

    if (const int own = colourOf (padColour[pad]); own != ledOff)
        return own;

    // A layout may hold notes outside MIDI's range, which no message can name.
    return note >= 0 && note < numNotes ? colourOf (noteColour[note]) : ledOff;
}

int MidiInputLights::getButtonColour (int button) const noexcept
{
    return button >= 0 && button < numButtons ? colourOf (buttonColour[button]) : ledOff;
}

void MidiInputLights::relightTaken() noexcept
{
    // Read-modify-write on both sides: a change the receiver made before it
    // found the request still posted is seen by whoever takes it.
    relightPosted.exchange (false, std::memory_order_acq_rel);
}

//==============================================================================
void MidiInputLights::followClearing() noexcept
{
    // The lights a clear() put out are published already; only the record of
    // what the channels hold is still to forget, so that no note lit before
    // it comes back through another channel's Note On.
    const auto clearing = clearings.load (std::memory_order_acquire);

    if (clearing == clearingSeen)
        return;

    for (auto& channel : heldVelocity)
        std::fill (std::begin (channel), std::end (channel), std::uint8_t{0});

    clearingSeen = clearing;
}

void MidiInputLights::followDirectChannel (int direct) noexcept
{
    if (direct == directChannel)
        return;

    // What a channel lit the old way its messages can no longer take back:
    // the pads and buttons the old direct channel lit, and the notes the new
    // one held while it echoed them.
    if (directChannel != PavixData::inputDirectChannelOff)
        clearDirect();

    if (direct != PavixData::inputDirectChannelOff)
        clearChannel (direct);

    directChannel = direct;
}

void MidiInputLights::setNote (int channel, int note, int velocity) noexcept
{
    // The sequencer masks data bytes to seven bits, but a message made
    // elsewhere need not have been.
    if (note < 0 || note >= numNotes)
        return;

    heldVelocity[channel - 1][note] = (std::uint8_t) velocity;
    publishNote (note);
}

void MidiInputLights::setDirect (int note, int velocity) noexcept
{
    const auto colour = colourOfVelocity (velocity);

    if (note < 0)
        return;

    if (note < firstButtonNote)
        padColour[note] = published (colour);
    else if (note < firstButtonNote + numButtons)
        buttonColour[note - firstButtonNote] = published (colour);
    else
        return;

    lightsChanged();
}

void MidiInputLights::clearDirect() noexcept
{
    for (auto& light : padColour)
        light = published (ledOff);

    for (auto& light : buttonColour)
        light = published (ledOff);

    lightsChanged();
}

void MidiInputLights::clearChannel (int channel) noexcept
{
    auto& held = heldVelocity[channel - 1];

    for (int note = 0; note < numNotes; ++note)
    {
        if (held[note] != 0)
        {
            held[note] = 0;
            publishNote (note);
        }
    }
}

void MidiInputLights::publishNote (int note) noexcept
{
    // Red from any channel outshines yellow from another.
    auto colour = (int) ledOff;

    for (const auto& channel : heldVelocity)
        colour = std::max (colour, colourOfVelocity (channel[note]));

    if (colourOf (noteColour[note]) == colour)
        return;

    noteColour[note] = published (colour);
    lightsChanged();
}

void MidiInputLights::lightsChanged() noexcept
{
    changes.fetch_add (1, std::memory_order_release);
    askEngineToRelight();
}

void MidiInputLights::askEngineToRelight() noexcept
{
    if (relightPosted.exchange (true, std::memory_order_acq_rel))
        return;

    // Only a stalled engine leaves the queue full; it relights every pad when
    // it starts again, and the next change here tries once more.
    if (! engineRequests.push ({EngineCommand::Type::inputLightsChanged, 0}))
        relightPosted.store (false, std::memory_order_release);
}

int MidiInputLights::published (int colour) const noexcept
{
    // Marked with the clearing the record is from: should a clear() come
    // while this message is applied, what it lights reads as off at once.
    return (int) ((clearingSeen & clearingMask) << colourBits) | colour;
}

int MidiInputLights::colourOf (const RelaxedAtomic<int>& light) const noexcept
{
    const auto value = (std::uint32_t) light.get();

    if ((value >> colourBits) != (clearings.load (std::memory_order_acquire) & clearingMask))
        return ledOff;

    return (int) (value & ((1u << colourBits) - 1));
}

int MidiInputLights::colourOfVelocity (int velocity) noexcept
{
    if (velocity <= 0)
        return ledOff;

    return velocity < 64 ? ledYellow : ledRed;
}
