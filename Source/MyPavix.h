#pragma once

#include "MessageThreadBell.h"
#include "MidiIO.h"
#include "Pavix.h"
#include "PavixData.h"
#include "RelaxedAtomic.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

/**
    The performance engine: at once the device object of the controller and the
    engine thread "MyPavixThread" that polls it.

    Every decoded pad, slider and button event arrives as a call of one of the
    PavixClient operations below, on the engine thread, inside the poll pass;
    each reads the settings in force from theData at that moment and sends its
    MIDI at once through midi. Nothing on this path allocates, and nothing
    waits for the message thread: what has to happen there (the lost-controller
    notice, repaints) is posted.
*/
class MyPavix : public Pavix,
                public juce::Thread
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

    /** What a held pad's pressure is sent as (field expressionMode). */
    enum ExpressionMode : int
    {
        polyAftertouch = 1,
        ccOneChannel = 2,
        multiChannelCC = 3,
        expressionOff = 4
    };

    /** How many notes sound at once (field polyMono). */
    enum PolyMonoMode : int
    {
        polyphonic = 1,
        monoLegato = 2,
        monoRetrig = 3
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
    void PadEvent (int row, int column, int pad, int value) override;
    void PadVelocityEvent (int row, int column, int pad, int velocity) override;
    void SliderEvent (int slider, int value) override;
    void ButtonVelocityEvent (int button, int velocity) override;

    void handleNoteOnOff (int note, int pad, int velocity, bool on);
    void noteOn (int note, int pad, int velocity);
    void noteOff (int note, int pad, int velocity);
    void noteOnLeg (int note, int pad, int velocity);
    void noteOffLeg (int note, int pad, int velocity);
    void noteOnRetrig (int note, int pad, int velocity);
    void noteOffRetrig (int note, int pad, int velocity);
    int getNextChannel();
    int getMaxPadPressure();
    void sendCC (int pad, int channel);

    void setLEDs (int request);
    using Pavix::SetPadLED;
    void SetPadLED (int code, int pad);

    /** Makes the expression stream start afresh: forgets every pad's pressure
        and last sent value. Called on the message thread. */
    void panic();

    //==============================================================================
    static constexpr int numPadEntries = 50;
    static constexpr int numChannels = 16;

    PavixData theData;
    MidiIO midi;

    /** Set by the main panel after construction, before the thread first runs. */
    ConnectionListener* mainComponent = nullptr;

    //==============================================================================
    // Engine state. The per-pad arrays are indexed by pad id 0-47; entries 48
    // and 49 belong to no pad. padPressure and lastSentValue are also cleared by
    // panic() on the message thread, so they are read and written whole.
    bool eventFlag = false;
    int padChannel[numPadEntries] = {};
    int channelPad[numChannels + 1] = {};
    RelaxedAtomic<int>* ledView = nullptr;
    int lastChannel = 1;
    int lastPad = 0;
    int maxPressure = 0;
    RelaxedAtomic<int> padPressure[numPadEntries];
    RelaxedAtomic<int> lastSentValue[numPadEntries];

private:
    //==============================================================================
    void pollOnce();
    void stopOnItsOwn();
    void updateLEDs();
    void setPadLEDFromView (int pad, int ledMode);
    int ledModeInForce() const;

    int velocityFromCurve (int value) const;
    void endNote (int pad);
    /** Ends every sounding note where it started and forgets every touch, the
        held-pad list and every channel assignment. */
    void endEveryNoteAndStartAfresh();
    void forgetHeldPad (int pad);
    void resoundNewestHeldPad (int releasedPad);
    void sendExpression (int pad, int value);
    float expressionValue (int pressure) const;
    bool isThinnedOut (float value, int lastSent) const;
    static bool isMidiNote (int note);

    //==============================================================================
    /** ccToUse's value for channel pressure in place of a controller. */
    static constexpr int channelPressureInstead = -1;

    /** The controller that scales both sliders to 0-63 when slider 1 sends it. */
    static constexpr int portamentoTime = 5;

    /** Slider positions run 0 to 4095; anything above means no finger on it. */
    static constexpr int largestSliderPosition = 4095;

    /** channelPad's mark for a channel no pad holds (pad 0 is a pad). */
    static constexpr int noPad = -1;

    /** PlayedNote's mark for a pad that has started no note. */
    static constexpr int noNote = -1;

    /** The note a pad's current touch started, and where: a release or the
        pad's poly aftertouch refer to this note and channel even when a
        transposition, a layout switch or a new base channel has since given
        the pad another one. Kept until the touch ends; sounding goes false as
        soon as the note has been ended, which in the monophonic modes happens
        while the pad is still held. */
    struct PlayedNote
    {
        int note = noNote;
        int channel = 0;
        bool sounding = false;
    };

    /** Engine thread only. */
    PlayedNote playedNote[numPadEntries];

    /** Tells mainComponent, on the message thread, that the engine thread ended
        on its own (the controller was lost, or an event met a setting outside
        its set). The engine thread only rings, which neither waits nor
        allocates; the bell goes silent when the engine is destroyed, and the
        panel owns the engine, so a panel already gone is never reached. */
    MessageThreadBell stopBell{[this]
                               {
                                   if (mainComponent != nullptr)
                                       mainComponent->pavixDisconnected();
                               }};

    JUCE_DECLARE_NON_COPYABLE (MyPavix)
};
