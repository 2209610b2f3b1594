#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "EngineCommand.h"
#include "LedColourCode.h"
#include "RelaxedAtomic.h"

#include <atomic>
#include <cstdint>

class PavixData;

/**
    The pad and button lights that other software asks for through the MIDI
    input "PavixIn": a DAW or a lesson program showing the notes to play, a
    sequencer showing what it plays, a script showing a scale.

    - The direct channel (the setting inputDirectChannel: 16 unless the player
      chose another, or none) addresses the lights directly: note n in 0-47
      is pad n and notes 48-51 are the four buttons, with velocity 0 giving
      the light back.
    - Every other channel echoes notes: a Note On lights every pad that plays
      that note in the layout in force, yellow for velocity 1-63 and red for
      64-127; its Note Off (or a Note On with velocity 0) takes the light away
      again. A note held on several channels shows red if any of them asks
      for red.
    - While MPE is the expression mode and its zone (channels 2 to
      1 + mpeChannels) covers the direct channel, that channel echoes notes
      too: Pavixer's own MPE output played back in has notes on every member
      channel, and they are notes, not pads.
    - All Notes Off (controller 123) takes away the lights of its own channel:
      on an echo channel the notes it holds, on the direct channel every pad
      and button it lit. A drum track's All Notes Off leaves a lesson track's
      lights alone. Reset All Controllers (121) concerns no light.
    - clear() (the panel's Panic) takes away every light the input gave.
    Everything else is ignored. A pad the input lights nothing on shows its
    layout colour. When a channel changes how it is read, what it lit the old
    way goes dark, as its messages could no longer take it back.

    Threads. Only the thread that receives the messages (JUCE's MIDI input
    thread) sets the lights; clear() may come from any thread. Each light is
    published as a single value read whole, marked with the clearing it was
    set after, so the engine and the window read them at any time without
    waiting, and a clear() puts every light out at once without writing
    them: a light marked with an earlier clearing reads as off.
    Notes are kept, not pads: whoever draws a pad looks its note up in the
    layout it shows, so the lights follow a transposition or a change of layout
    by themselves. The settings are read whole, at each message.

    A change is handed to the engine as a relight request
    (EngineCommand::Type::inputLightsChanged), pushed straight into the
    engine's queue (askEngineToRelight). Not through MyPavix::request: that is
    the message thread's, and with no engine thread running it applies the
    request on the calling thread, to the play state the message thread owns,
    and it may wait for an engine that is ending; this thread must never wait
    nor touch the play state. A request left in the queue while no engine runs
    is applied by the message thread's next request, or made moot by the
    engine's start, which relights every pad. At most one such request waits
    at a time: a flood of input collapses into one request, and so into one
    LED frame per engine pass, and never crowds the player's own requests out
    of the queue. Receiving never allocates, never locks and never waits.
*/
class MidiInputLights : public juce::MidiInputCallback
{
public:
    /** Reads the direct channel and the MPE settings from settings, and hands
        its relight requests to settings.engineCommands. */
    explicit MidiInputLights (PavixData& settings) noexcept;

    static constexpr int numPads = 48;
    static constexpr int numButtons = 4;
    static constexpr int numNotes = 128;
    static constexpr int numChannels = 16;

    /** The first note of the direct channel that addresses a button rather than a pad. */
    static constexpr int firstButtonNote = numPads;

    //==============================================================================
    /** JUCE's MIDI input thread. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Applies one complete MIDI message. Called by one thread at a time. */
    void receive (const juce::MidiMessage& message) noexcept;

    /** The channel read directly under the settings in force, or 0 when every
        channel echoes notes. Any thread. */
    int getDirectChannel() const noexcept;

    /** Takes away every light the input gave, at once, and has the engine
        relight the controller. Any thread (Panic, on the message thread). */
    void clear() noexcept;

    //==============================================================================
    // Readers, on any thread. Colours are LED colour codes; off means the
    // input asks for nothing there.

    /** The light the input asks for on pad, which plays note in the layout
        shown: the pad's own light if it has one, otherwise its note's. */
    int getPadColour (int pad, int note) const noexcept;

    int getButtonColour (int button) const noexcept;

    /** Counts the changes, so a reader that finds it as it was last time has
        nothing new to show. Acquire: the lights written before the count are seen. */
    std::uint32_t getChanges() const noexcept { return changes.load (std::memory_order_acquire); }

    /** Called by whoever takes the relight request out of the engine's queue,
        before it reads the lights: a change made after this posts a new one. */
    void relightTaken() noexcept;

private:
    void followDirectChannel (int direct) noexcept;
    void setNote (int channel, int note, int velocity) noexcept;
    void setDirect (int note, int velocity) noexcept;
    void followClearing() noexcept;
    void clearDirect() noexcept;
    void clearChannel (int channel) noexcept;
    void publishNote (int note) noexcept;
    void lightsChanged() noexcept;
    void askEngineToRelight() noexcept;

    static int colourOfVelocity (int velocity) noexcept;

    /** A light as published: its colour code in the low bits, the clearing
        it was set after above them. */
    int published (int colour) const noexcept;
    int colourOf (const RelaxedAtomic<int>& light) const noexcept;

    static constexpr int colourBits = 2;
    static constexpr std::uint32_t clearingMask = 0x1FFFFFFFu;

    const PavixData& settings;
    EngineCommandQueue& engineRequests;

    /** How many times clear() was called; the lights published since the
        last call carry its count. */
    std::atomic<std::uint32_t> clearings{0};

    /** The receiving thread's own record: the clearing its record is from,
        the direct channel its last message was read under, and the velocity
        each channel holds each note with as an echo channel, 0 when it holds
        it not. */
    std::uint32_t clearingSeen = 0;
    int directChannel;
    std::uint8_t heldVelocity[numChannels][numNotes] = {};

    RelaxedAtomic<int> noteColour[numNotes];
    RelaxedAtomic<int> padColour[numPads];
    RelaxedAtomic<int> buttonColour[numButtons];

    std::atomic<std::uint32_t> changes{0};

    /** True from the moment a relight request is posted until it is taken. */
    std::atomic<bool> relightPosted{false};

    JUCE_DECLARE_NON_COPYABLE (MidiInputLights)
};
