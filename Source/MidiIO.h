#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "ConnectionKeeper.h"
#include "RelaxedAtomic.h"

#include <memory>
#include <mutex>

/**
    The instrument's two virtual MIDI outputs, "PavixMainOut" and "PavixExpOut",
    and the one place that fixes the bytes of every message it sends; and its
    virtual MIDI input "PavixIn", through which other software lights the pads.

    Notes, polyphonic aftertouch, pitch bend, parameter numbers and the panic
    burst always go to the main output. Controllers and channel pressure follow
    expOut, so a player can send the expression stream to a separate
    destination, unless the caller asks for the main output: an MPE stream must
    reach its receiver on the port its notes go to.

    Threads: the engine thread sends nearly everything; the message thread sends
    the panic burst and flips expOut. Any thread may call any send. JUCE's ALSA
    port keeps a single MIDI encoder per port, so sends to one output are
    serialised by that output's own lock, which is held only while the bytes go
    to the sequencer. Sending builds each message in place and never allocates.

    What arrives at the input is handed, on JUCE's MIDI input thread, to the
    receiver given at construction. The three ports live on one sequencer
    client and are made and closed together.

    Their connections to other programs are remembered by name and made again
    by the connection keeper once it is started (see ConnectionKeeper).
*/
class MidiIO
{
public:
    /** Makes the outputs, and the input when there is a receiver for it. */
    explicit MidiIO (juce::MidiInputCallback* inputReceiver = nullptr);
    ~MidiIO();

    //==============================================================================
    // Channels are 1 to 16; anything outside is sent on the nearest of them.
    // Data bytes are masked to seven bits.

    /** The velocity is limited to 0..127 rather than masked, so a loud strike stays loud. */
    void sendNoteOn (int channel, int note, int velocity);

    /** Always sent with release velocity 0, whatever velocity says. */
    void sendNoteOff (int channel, int note, int velocity);

    void sendPolyAfter (int channel, int note, int value);

    /** Where a controller or channel pressure goes: the output expOut picks,
        or the main output whatever expOut says. */
    enum class Route
    {
        expression,
        main
    };

    void sendContController (int channel, int controller, int value, Route route = Route::expression);

    /** A 14-bit controller: msb on the controller, then lsb on controller + 32,
        both on the same output. */
    void sendContControllerHiRes (int channel, int controller, int msb, int lsb);

    void sendChannelPressure (int channel, int value, Route route = Route::expression);

    /** A 14-bit pitch bend, 0 to 16383 with 8192 the centre; main output. */
    void sendPitchBend (int channel, int value);

    /** Registered parameter number parameter set to value (data entry MSB),
        then the null parameter, so a later data entry changes nothing: six
        controllers sent together on the main output. */
    void sendRegisteredParameter (int channel, int parameter, int value);

    /** A message built beforehand, sent as it stands on the main output: a
        system exclusive up to 4096 bytes goes out without allocating. */
    void sendMessage (const juce::MidiMessage& message);

    /** All Notes Off on channels 1 to 16 of the main output. */
    void panicButton();

    //==============================================================================
    /** (Re)creates an output; a failure leaves it absent and its messages dropped. */
    void makeMainOut();
    void makeExpOut();

    /** Whether the output exists, so the panel can tell the player when the
        sequencer refused it. */
    bool hasMainOut() const;
    bool hasExpOut() const;

    /** Whether the input was made and is receiving. */
    bool hasInput() const noexcept { return input != nullptr; }

    //==============================================================================
    /** When true, controllers and channel pressure go to "PavixExpOut". The
        message thread may change it at any time; each send reads it once. */
    RelaxedAtomic<bool> expOut{false};

    /** Carries the default MIDI output setting; nothing is sent through it. */
    juce::AudioDeviceManager deviceManager;

    //==============================================================================
    static constexpr auto mainOutName = "PavixMainOut";
    static constexpr auto expOutName = "PavixExpOut";
    static constexpr auto inputName = "PavixIn";

    /** Starts keeping the three ports' connections, with those remembered
        from before; false when there is no sequencer to watch, and the keeper
        remembers them all the same. Message thread. */
    bool keepConnections (std::vector<ConnectionKeeper::Connection> remembered);

private:
    //==============================================================================
    /** One virtual output and the lock that keeps the messages sent to it whole. */
    class Output
    {
    public:
        /** Sends the messages back to back, or drops them if the output is absent. */
        template <typename... Messages>
        void send (const Messages&... messages)
        {
            const std::lock_guard<std::mutex> hold (lock);

            if (device != nullptr)
                (device->sendMessageNow (messages), ...);
        }

        /** Installs a new device and hands back the old one, to be deleted by
            the caller once the lock is released. */
        std::unique_ptr<juce::MidiOutput> exchange (std::unique_ptr<juce::MidiOutput> newDevice);

        bool exists() const;

    private:
        std::unique_ptr<juce::MidiOutput> device;
        mutable std::mutex lock;
    };

    Output& expressionOutput (Route route = Route::expression) noexcept
    {
        return route == Route::expression && expOut ? expOutPort : mainOut;
    }

    Output mainOut;
    Output expOutPort;

    /** Made once, with the outputs; closing it waits for a message being
        handed over, so the receiver is never called after this is gone. */
    std::unique_ptr<juce::MidiInput> input;

    /** The sequencer client JUCE made the ports on, as their identifiers
        ("client-port") tell; -1 until a port exists. */
    int sequencerClient = -1;

    void noteClientOf (const juce::String& identifier);

public:
    /** Declared last: it stops watching before the ports it watches go. */
    ConnectionKeeper connections{{{mainOutName, false}, {expOutName, false}, {inputName, true}}};

private:
    JUCE_DECLARE_NON_COPYABLE (MidiIO)
    JUCE_DECLARE_NON_MOVEABLE (MidiIO)
};
