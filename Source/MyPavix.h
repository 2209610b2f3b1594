#pragma once

#include "LedColourCode.h"
#include "LivePlayState.h"
#include "MessageThreadBell.h"
#include "MidiIO.h"
#include "MidiInputLights.h"
#include "NoteOutput.h"
#include "Pavix.h"
#include "PavixData.h"
#include "PlayModes.h"
#include "RelaxedAtomic.h"
#include "TraceOutput.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>

/**
    The performance engine: at once the device object of the controller and the
    engine thread "MyPavixThread" that plays it.

    Every decoded pad, slider and button event arrives as a call of one of the
    PavixClient operations below, on the engine thread, inside a poll pass or
    the moment a report ends the wait between passes; each reads the settings
    in force from theData at that moment and sends its MIDI at once through
    midi; which note a touch sounds and on which channel is the business of
    notes, the engine's NoteOutput. Nothing on this path allocates, locks
    beyond the outputs' send locks, or waits for another thread.

    Threads. While the engine thread runs it alone writes the play state (the
    notes sounding and their channels, the held pads, the pressures and what
    was last sent for them) and the LED frame. There are two ways across, and
    only two:
    - in: EngineCommand requests (theData.engineCommands, posted through
      request(), which the editors reach through theData.requestEngine),
      applied between passes in the order posted;
    - out: notices (trace lines, a transposition a controller button asks
      for, the loss of the controller), queued without allocating and
      delivered on the message thread by one MessageThreadBell.
    The note maps are the message thread's alone to write; the engine reads
    them.
    Plain settings are RelaxedAtomic values in theData, read whole. While no
    engine thread runs, the message thread owns the play state and applies
    requests itself.
*/
class MyPavix : public Pavix,
                public juce::Thread,
                public PlayModes,
                private TraceOutput::EarlierLines,
                private juce::ChangeListener
{
public:
    /** Whoever shows the connection state. Told on the message thread, after
        the engine thread lost the controller; never after the engine is gone. */
    class ConnectionListener
    {
    public:
        virtual ~ConnectionListener() = default;
        virtual void pavixDisconnected() = 0;
    };

    //==============================================================================
    MyPavix();
    ~MyPavix() override;

    void run() override;

    /** The start of each run of the thread: a clean play state, with no pad
        held, no note sounding and every channel free. Engine thread. */
    void onRun();

    /** The end of each run of the thread, whatever ended it: every note the
        engine started is ended where it started, the LEDs are cleared and the
        device is closed. Engine thread. */
    void onExit();

    //==============================================================================
    /** Applies the requests waiting, then decodes the report: a request posted
        before a touch is in force for that touch, however the report came.
        Once the exit work has begun, a report is not decoded at all. */
    void FrameReceived (int8_t* report) override;

    void PadEvent (int row, int column, int pad, int value) override;
    void PadVelocityEvent (int row, int column, int pad, int velocity) override;
    void SliderEvent (int slider, int value) override;
    void ButtonEvent (int button, int value) override;
    void ButtonVelocityEvent (int button, int velocity) override;

    int getMaxPadPressure();
    void sendCC (int pad, int channel);

    void setLEDs (int request);
    using Pavix::SetPadLED;
    void SetPadLED (int code, int pad);

    /** The controller's LED state for an LED colour code; false, leaving state
        as it was, for a code outside the set. */
    static bool stateOfColour (int code, LEDState& state) noexcept;

    //==============================================================================
    // The message thread's requests. Each is applied by whoever owns the play
    // state: posted to the engine thread while it runs, applied at once
    // otherwise.

    /** Posts command to the engine, or applies it here when no engine thread
        runs. Message thread. */
    void request (EngineCommand command);

    /** Makes the expression stream start afresh: forgets every pad's pressure
        and last sent value. */
    void panic();

    /** Shifts the note map in force and has its editor show it, at once. */
    void transpose (int semitones);

    /** Empties the held-pad list, for a change of the polyphony mode. */
    void clearHeldPads();

    /** A settings file has replaced the settings in force. */
    void settingsLoaded();

    /** The expression mode or an MPE setting changed (see EngineCommand). */
    void followMpeSettings();

    /** Whether an engine thread was asked to end and is still doing its exit
        work: it reads no more requests, and its object cannot be started
        again until it has ended. Any thread. */
    bool isEnding() const;

    /** Waits up to timeoutMs for an engine thread that was asked to end to do
        so. Once none runs, the message thread owns the play state: it applies
        the requests the engine left and delivers what the engine still had to
        say. Returns whether no engine thread runs. Message thread. */
    bool waitForEngineToEnd (int timeoutMs);

    //==============================================================================
    static constexpr int numPadEntries = NoteOutput::numPadEntries;

    PavixData theData;

    /** The lights other software asks for through "PavixIn", shown over the
        layout's colours. Declared before midi, whose input feeds it, so that
        the input is closed before these go. */
    MidiInputLights inputLights{theData};

    MidiIO midi{&inputLights};

    /** What the player is doing, for the window to draw: written by the
        engine as events come, read whole by the message thread. */
    LivePlayState live;

    /** Set by the panel's ControllerConnection, before the thread first runs. */
    ConnectionListener* mainComponent = nullptr;

    //==============================================================================
    // Play state: the engine thread's while it runs, the message thread's
    // otherwise. The per-pad arrays are indexed by pad id 0-47; entries 48 and
    // 49 belong to no pad.
    bool eventFlag = false;
    RelaxedAtomic<int>* ledView = nullptr;
    int lastPad = 0;
    int maxPressure = 0;
    int padPressure[numPadEntries] = {};
    int lastSentValue[numPadEntries] = {};

    /** The notes the touches sound, and their channels. */
    NoteOutput notes{theData, midi, live, padPressure, lastSentValue, lastPad};

private:
    //==============================================================================
    /** One thing the engine tells the message thread. */
    struct Notice
    {
        enum class Type : int
        {
            traceLine,
            transposeAsked,
            controllerLost
        };

        Type type = Type::traceLine;
        int semitones = 0;
        char text[72] = {};
    };

    /** Room for a second of trace lines at the controller's report rate. */
    using NoticeQueue = LockFreeQueue<Notice, 1024>;

    /** Slots trace lines leave free, so that a message thread stalled under a
        flood of them still gets the notices that change what it shows. */
    static constexpr std::size_t slotsKeptForNotices = 64;

    void postNotice (const Notice& notice);
    void deliverNotices (bool onlyEarlierLines);
    void printEarlierLines() override;

    /** One developer trace line, handed to the message thread to print. Never
        allocates: the items (texts and ints) are put together in the notice. */
    template <typename... Items>
    void trace (const Items&... items);

    /** The connection keeper has news: a receiver connected to the main
        output is told the setup in force. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void applyCommands();
    void applyCommand (const EngineCommand& command);
    void forgetPressures();
    void waitForController (int timeoutMs);

    void pollOnce();
    void stopOnItsOwn();
    void updateLEDs();
    void setPadLEDFromView (int pad, int ledMode);
    void showInputLights (bool onDarkPads);
    int inputLightOf (int pad) const;
    int ledModeInForce() const;

    int velocityFromCurve (int value) const;

    /** Whether this event belongs to a silenced touch: one that began before
        this run, or one that begins on a pad whose note is outside the scale
        the lock keeps to. It plays and shows nothing until it ends, whatever
        the lock does meanwhile; a touch that began before the lock goes on to
        its release. */
    bool isSilenced (int pad, int value);

    void sendExpression (int pad, int value);
    float expressionValue (int pressure) const;
    bool isThinnedOut (float value, int lastSent) const;

    //==============================================================================
    /** ccToUse's value for channel pressure in place of a controller. */
    static constexpr int channelPressureInstead = -1;

    /** The controller that scales both sliders to 0-63 when slider 1 sends it. */
    static constexpr int portamentoTime = 5;

    /** Slider positions run 0 to 4095; anything above means no finger on it. */
    static constexpr int largestSliderPosition = 4095;

    /** The scale lock in force, as the last request handed it over. */
    bool scaleLockOn = false;
    Scale::NoteSet scaleLockNotes;

    /** The pads whose current touch plays nothing until it is let go: it
        began before this run started, or on a pad the scale lock keeps out. */
    bool silencedTouch[numPadEntries] = {};

    /** The connection keeper's count of receivers joined to the main
        output when it was last looked at. Message thread. */
    std::uint32_t receiversJoinedSeen = 0;

    /** The pad's entry in the decoder's tables, which follow the report's
        bytes: the pads' come first, from byte 1. */
    static constexpr int sensorIndexOfPad (int pad) { return pad + 1; }

    /** Set once the exit work has begun, until the next run starts: the last
        pass is there to send the cleared LEDs, and what it reads is not played. */
    bool exiting = false;

    /** The LED request gathered from the commands of this pass: noLedUpdate,
        one pad, or allPadsLedUpdate. */
    int pendingLedRequest = PavixData::noLedUpdate;

    /** The way out: filled by the engine thread, emptied by the message thread. */
    NoticeQueue notices;
    bool deliveringNotices = false;

    /** Delivers the notices on the message thread. The engine thread only
        rings, which neither waits nor allocates; the bell goes silent when the
        engine is destroyed, and the panel owns the engine, so a panel already
        gone is never reached. */
    MessageThreadBell noticeBell{[this]
                                 { deliverNotices (false); }};

    JUCE_DECLARE_NON_COPYABLE (MyPavix)
};
