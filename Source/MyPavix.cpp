#include "MyPavix.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>

#include <sys/prctl.h>

namespace
{
// The longest wait after an idle cycle; after a cycle with events the engine
// waits only pollInterval. A report from the controller ends either wait at
// once, so these set how soon LED requests and a stop request are seen.
constexpr int idleWaitMs = 5;

// How long the message thread waits for an engine thread that has been asked
// to end (it only has its exit work left) before taking over its requests.
constexpr int engineEndingWaitMs = 200;

/** Puts trace items together in a fixed buffer, cutting what does not fit. */
class TraceText
{
public:
    TraceText (char* destination, std::size_t capacity)
        : text (destination)
        , room (capacity - 1)
    {
        text[0] = '\0';
    }

    void append (const char* item)
    {
        while (*item != '\0' && used < room)
            text[used++] = *item++;

        text[used] = '\0';
    }

    void append (int item)
    {
        char digits[16];
        const auto result = std::to_chars (digits, digits + sizeof (digits) - 1, item);
        *result.ptr = '\0';
        append (digits);
    }

private:
    char* const text;
    const std::size_t room;
    std::size_t used = 0;
};
} // namespace

//==============================================================================
MyPavix::MyPavix()
    : juce::Thread ("MyPavixThread")
{
    theData.exprOut = true;

    if (TraceOutput::getEarlierLines() == nullptr)
        TraceOutput::setEarlierLines (this);

    // The editors' requests take the one way in, like the panel's.
    theData.requestEngine = [this] (EngineCommand command)
    { request (command); };

    // A synth connected while Pavixer plays, by the player or by the keeper
    // making a remembered connection again, gets the setup it missed.
    midi.connections.addChangeListener (this);

    TraceOutput::printText ("thepavix constructed  \n");
}

MyPavix::~MyPavix()
{
    midi.connections.removeChangeListener (this);

    // The panel stops the thread before it lets go of the engine. Should it not
    // have, the current cycle is finished here rather than the thread left
    // running on a half-destroyed object; the engine thread never waits for
    // the message thread, so this wait always ends.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);

    // The panel is on its way out: only the engine's last trace lines are
    // still worth delivering.
    mainComponent = nullptr;
    deliverNotices (true);

    if (TraceOutput::getEarlierLines() == this)
        TraceOutput::setEarlierLines (nullptr);
}

//==============================================================================
void MyPavix::run()
{
    // Linux lets a sleeping thread's timer fire up to 50 us late by default,
    // so that wake-ups can be batched to save power. This thread's waits are
    // the poll rhythm itself: every microsecond of that slack is added to the
    // latency of a touch, so it asks to be woken on time.
    prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    onRun();

    try
    {
        while (! threadShouldExit())
        {
            try
            {
                applyCommands();
                updateLEDs();
                pollOnce();

                const auto waitMs = eventFlag ? juce::jmax (1, theData.pollInterval.get()) : idleWaitMs;
                eventFlag = false;
                waitForController (waitMs);
            }
            catch (const PavixCommunicationException&)
            {
                trace ("PavixCommunicationException\n");
                stopOnItsOwn();
            }
        }
    }
    catch (const std::exception& e)
    {
        // A setting outside its set can only come from a damaged settings
        // file. Ending quietly would leave the LEDs lit, the device open and
        // the panel showing a live connection, so end as if the controller
        // had gone.
        std::cerr << "engine thread stopped: " << e.what() << std::endl;
        stopOnItsOwn();
    }

    onExit();
}

void MyPavix::waitForController (int timeoutMs)
{
    // The wait ends the moment the controller has something to say, and the
    // report is decoded (and its MIDI sent) right away, so a first touch after
    // a rest is not left waiting for the rest of the rhythm. A long poll
    // interval is waited out in slices of the idle wait, so that a stop
    // request, or a request from another thread, is still seen within one.
    const auto start = juce::Time::getMillisecondCounter();

    for (auto left = timeoutMs; left > 0;)
    {
        const auto slice = std::min (left, idleWaitMs);

        if (IsConnected())
        {
            if (WaitForReport (slice))
                return;
        }
        else
        {
            wait (slice);
        }

        if (threadShouldExit() || theData.engineCommands.size() > 0)
            return;

        left = timeoutMs - static_cast<int> (juce::Time::getMillisecondCounter() - start);
    }
}

void MyPavix::onRun()
{
    trace ("running  \n");
    exiting = false;

    // A new connection shows the layout in force on every pad.
    pendingLedRequest = PavixData::allPadsLedUpdate;

    // A new connection starts from a clean play state: whatever the last one
    // left held or assigned belongs to touches this run never saw begin.
    notes.endEveryNoteAndStartAfresh();
    // A pad the decoder still sees touched began its touch before this run,
    // and its note ended with the last one. Until it is let go it plays
    // nothing: its pressure belongs to no note of this run (the note it maps
    // to may be another pad's by then), and it takes no part in the
    // one-channel stream.
    for (int pad = 0; pad < numPadEntries; ++pad)
    {
        silencedTouch[pad] = pad < numPads && lastInReport[sensorIndexOfPad (pad)] != 0;

        if (silencedTouch[pad])
            padPressure[pad] = 0;
    }

    // The receiver may have been restarted too: retuned keys are sent again.
    notes.startTuningAfresh();

    // The receiver may have been started, or restarted, since the zone was
    // last sent: a synth in MPE mode plays correctly with nothing set by hand.
    if (theData.expressionMode == mpe)
        notes.configureMpe();
}

void MyPavix::onExit()
{
    trace ("exiting thread  \n");

    // From here on reports are read but no longer played: a touch (or the
    // velocity of one) reaching the last pass would start a note after every
    // note was ended, and nothing would ever end it.
    exiting = true;

    // Whatever ends the thread (the player's Disconnect, the window closing,
    // a pulled cable), no note this engine started is left sounding: once the
    // controller is gone no release will ever come to end it.
    notes.endEveryNoteAndStartAfresh();

    // Hand the pad LEDs back to the host and leave them dark.
    SetLEDControl (ControlBit0, true);
    ClearPadAndButtonLEDs();

    try
    {
        pollOnce();
        trace ("should have cleared leds \n");
    }
    catch (const PavixCommunicationException&)
    {
        trace ("PavixCommunicationException\n");
    }
    catch (const std::exception& e)
    {
        std::cerr << "last poll pass failed: " << e.what() << std::endl;
    }

    Disconnect();
}

void MyPavix::pollOnce()
{
    PavixUSB::HandleEvents();
}

void MyPavix::stopOnItsOwn()
{
    signalThreadShouldExit();

    // A notice, never a call under the message-thread lock: the panel may at
    // this very moment be waiting on the message thread for this thread to stop.
    Notice lost;
    lost.type = Notice::Type::controllerLost;
    postNotice (lost);
}

//==============================================================================
void MyPavix::request (EngineCommand command)
{
    // An engine thread that is ending no longer reads its requests: it only
    // has its exit work left, so it is waited for and its requests taken over.
    if (isEnding())
        waitForEngineToEnd (engineEndingWaitMs);

    if (isThreadRunning())
    {
        // Nothing the player does fills the queue: the engine empties it every
        // few milliseconds.
        if (! theData.engineCommands.push (command))
            std::cerr << "engine request dropped: the engine is not taking requests" << std::endl;

        return;
    }

    waitForEngineToEnd (0);
    applyCommand (command);
}

void MyPavix::panic()
{
    request ({EngineCommand::Type::forgetPressures, 0});
}

void MyPavix::transpose (int semitones)
{
    // The note maps are the message thread's to write, like every other
    // setting: the engine reads the notes in force at each touch, and a pad
    // held across the shift still ends the note it started.
    theData.transpose (semitones);
}

void MyPavix::clearHeldPads()
{
    request ({EngineCommand::Type::clearHeldPads, 0});
}

void MyPavix::settingsLoaded()
{
    request ({EngineCommand::Type::settingsLoaded, 0});
}

void MyPavix::followMpeSettings()
{
    // The bend that carries a tuning's pitch depends on the range.
    theData.publishTuningTable();

    request ({EngineCommand::Type::followMpeSettings, 0});
}

bool MyPavix::isEnding() const
{
    return isThreadRunning() && threadShouldExit();
}

bool MyPavix::waitForEngineToEnd (int timeoutMs)
{
    if (isThreadRunning() && ! waitForThreadToExit (timeoutMs))
        return false;

    // No engine thread: the requests it left are applied here, in order.
    for (EngineCommand left; theData.engineCommands.pop (left);)
        applyCommand (left);

    deliverNotices (false);
    return true;
}

void MyPavix::applyCommands()
{
    for (EngineCommand command; theData.engineCommands.pop (command);)
        applyCommand (command);
}

void MyPavix::applyCommand (const EngineCommand& command)
{
    using Type = EngineCommand::Type;

    switch (command.type)
    {
        case Type::forgetPressures:
            forgetPressures();
            break;

        case Type::clearHeldPads:
            // Keeps its reserved capacity: clearing never frees.
            theData.heldPads.clear();
            break;

        case Type::updateLeds:
            // The requests of one pass make one LED frame.
            pendingLedRequest = EngineCommand::mergeLedRequests (pendingLedRequest, command.value,
                                                                 PavixData::noLedUpdate, PavixData::allPadsLedUpdate);
            break;

        case Type::settingsLoaded:
            forgetPressures();
            theData.heldPads.clear();
            pendingLedRequest = PavixData::allPadsLedUpdate;
            notes.applyMpeSettings();
            break;

        case Type::followMpeSettings:
            notes.applyMpeSettings();
            break;

        case Type::inputLightsChanged:
            inputLights.relightTaken();
            pendingLedRequest = PavixData::allPadsLedUpdate;
            break;

        case Type::scaleLock:
            scaleLockOn = command.value != 0;
            scaleLockNotes = command.notes;
            break;

        case Type::receiverConnected:
            notes.receiverConnected();
            break;
    }
}

void MyPavix::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The tuning, the zone and the notes all go to the main output; a program
    // connected to the expression output only ever hears controllers, which
    // need nothing set up first. Several receivers joined at once are told
    // together.
    const auto joined = midi.connections.receiversJoined (MidiIO::mainOutName);

    if (joined == receiversJoinedSeen)
        return;

    receiversJoinedSeen = joined;
    request ({EngineCommand::Type::receiverConnected, 0});
}

void MyPavix::forgetPressures()
{
    std::fill (std::begin (padPressure), std::end (padPressure), 0);
    std::fill (std::begin (lastSentValue), std::end (lastSentValue), 0);
    maxPressure = 0;
}

//==============================================================================
template <typename... Items>
void MyPavix::trace (const Items&... items)
{
    Notice line;
    TraceText text (line.text, sizeof (line.text));
    (text.append (items), ...);

    // A message thread that has stopped reading loses trace lines, never the
    // notices that change what it shows.
    if (notices.getCapacity() - notices.size() > slotsKeptForNotices)
        postNotice (line);
}

void MyPavix::postNotice (const Notice& notice)
{
    if (notices.push (notice))
        noticeBell.ring();
}

void MyPavix::printEarlierLines()
{
    deliverNotices (true);
}

void MyPavix::deliverNotices (bool onlyEarlierLines)
{
    // A notice's own work prints lines too; those find the queue being
    // delivered already and are printed in turn.
    if (deliveringNotices)
        return;

    const juce::ScopedValueSetter<bool> delivering (deliveringNotices, true);

    for (Notice notice; notices.peek (notice);)
    {
        // Printing a line must not rewrite the note maps, or run the panel's
        // reaction to a lost controller, in the middle of whatever the
        // message thread is doing (it may be rewriting those maps itself);
        // such a notice, and everything after it, waits for the bell.
        if (onlyEarlierLines && notice.type != Notice::Type::traceLine)
            return;

        notices.pop (notice);

        switch (notice.type)
        {
            case Notice::Type::traceLine:
                TraceOutput::printText (notice.text);
                break;

            case Notice::Type::transposeAsked:
                theData.transpose (notice.semitones);
                break;

            case Notice::Type::controllerLost:
                // The thread is only finishing its exit work; once it has,
                // the requests it left are applied here.
                waitForEngineToEnd (engineEndingWaitMs);

                if (mainComponent != nullptr)
                    mainComponent->pavixDisconnected();

                break;
        }
    }
}

//==============================================================================
void MyPavix::FrameReceived (int8_t* report)
{
    if (exiting)
        return;

    applyCommands();
    notes.startPass();
    Pavix::FrameReceived (report);
    notes.finishPass();
}

bool MyPavix::isSilenced (int pad, int value)
{
    if (silencedTouch[pad])
    {
        // The release ends the silenced touch, and is silent too.
        silencedTouch[pad] = value != 0;
        return true;
    }

    const auto touchBegins = value != 0 && padPressure[pad] == 0 && notes.playedNoteOf (pad).note == NoteOutput::noNote;
    silencedTouch[pad] = touchBegins && scaleLockOn && ! scaleLockNotes.contains (theData.activeNoteMap[pad]);
    return silencedTouch[pad];
}

void MyPavix::PadEvent (int, int, int pad, int value)
{
    eventFlag = true;

    if (isSilenced (pad, value))
        return;

    const bool fastVel = theData.fastVel;

    // The device reports 0 only when a touched pad lets go, so 0 always ends
    // the pad's note, even when panic() has already forgotten the pad's
    // pressure, and even when the velocity mode changed while the pad was held
    // (its note may have been started by the other mode); any other value
    // starts a note if the pad was at rest.
    if (value == 0)
    {
        if (fastVel || notes.playedNoteOf (pad).sounding)
            notes.handleNoteOnOff (theData.activeNoteMap[pad], pad, velocityFromCurve (0), false);
    }
    else if (fastVel && padPressure[pad] == 0)
    {
        notes.handleNoteOnOff (theData.activeNoteMap[pad], pad, velocityFromCurve (value), true);
        lastPad = pad;
    }

    padPressure[pad] = value;
    sendExpression (pad, value);

    // The touch is over.
    if (value == 0)
        notes.forgetTouch (pad);

    notes.publishPad (pad);
}

void MyPavix::PadVelocityEvent (int, int, int pad, int velocity)
{
    eventFlag = true;

    // The velocity of a silenced touch, and its release, which comes before
    // the pressure's.
    if (silencedTouch[pad] || theData.fastVel)
        return;

    const int note = theData.activeNoteMap[pad];

    if (velocity > 0)
    {
        notes.handleNoteOnOff (note, pad, velocity, true);
        lastPad = pad;
    }
    else
    {
        notes.handleNoteOnOff (note, pad, 0, false);
        trace ("NOTEOFF from Vel padnum = ", pad, " \n");
    }
}

int MyPavix::velocityFromCurve (int value) const
{
    return static_cast<int> (126.0f * theData.activeCurve->curveValue (value) + 1.0f);
}

int MyPavix::getMaxPadPressure()
{
    auto largest = 0.0f;

    for (auto& pressure : padPressure)
        largest = std::max (largest, static_cast<float> (pressure));

    return static_cast<int> (largest);
}

//==============================================================================
void MyPavix::sendExpression (int pad, int value)
{
    switch (theData.expressionMode)
    {
        case polyAftertouch:
        {
            const auto v = expressionValue (value);

            if (isThinnedOut (v, lastSentValue[pad]))
                return;

            const auto m = static_cast<int> (v);
            const auto address = notes.aftertouchNoteOf (pad, value == 0);

            if (address.note != NoteOutput::noNote)
                midi.sendPolyAfter (address.channel, address.note, m);

            // A touch let go ends at rest even with no note to tell: the
            // pad's next touch starts its stream from there.
            if (address.note != NoteOutput::noNote || value == 0)
                lastSentValue[pad] = m;

            break;
        }

        case ccOneChannel:
        {
            // One stream for all pads: the loudest pad when polyphonic, the
            // sounding pad when monophonic. It is thinned as a whole, against
            // what it sent last, and a stream whose pads have all let go is
            // always brought back to the curve's value at rest.
            const auto polyStream = theData.polyMono == polyphonic;
            const auto streamPad = polyStream ? 0 : lastPad;

            if (polyStream)
                maxPressure = value >= maxPressure ? value : getMaxPadPressure();

            const auto streamPressure = polyStream ? maxPressure : padPressure[lastPad];
            const auto w = expressionValue (streamPressure);
            const int last = lastSentValue[streamPad];
            const auto backAtRest = streamPressure == 0 && static_cast<int> (w) != last;

            if (isThinnedOut (w, last) && ! backAtRest)
                return;

            sendCC (streamPad, theData.channel);
            break;
        }

        case multiChannelCC:
            if (isThinnedOut (expressionValue (value), lastSentValue[pad]))
                return;

            if (const auto c = notes.padChannel[pad]; c != 0)
                sendCC (pad, c);

            break;

        case mpe:
        {
            // Each note's pressure on its own member channel; a pad whose note
            // has ended (or was handed on) has no channel to send it on.
            const auto& played = notes.playedNoteOf (pad);
            const auto v = expressionValue (value);

            if (! played.sounding || ! played.onMemberChannel || isThinnedOut (v, lastSentValue[pad]))
                return;

            const auto m = static_cast<int> (v);
            midi.sendChannelPressure (played.channel, m, MidiIO::Route::main);
            lastSentValue[pad] = m;
            break;
        }

        case expressionOff:
            break;

        default:
            throw std::invalid_argument ("Invalid expressionmode");
    }
}

void MyPavix::sendCC (int pad, int channel)
{
    const auto w = theData.polyMono == polyphonic && theData.expressionMode == ccOneChannel
                       ? expressionValue (maxPressure)
                       : expressionValue (padPressure[pad]);
    const auto m = static_cast<int> (w);
    const int controller = theData.ccToUse;

    if (controller == channelPressureInstead)
    {
        midi.sendChannelPressure (channel, m);
    }
    else if (theData.hirescc)
    {
        // The fraction is scaled by 127, not 128: receivers tuned to this
        // stream expect an lsb of at most 126.
        const auto l = static_cast<int> ((w - static_cast<float> (m)) * 127.0f);
        midi.sendContControllerHiRes (channel, controller, m, l);
    }
    else
    {
        midi.sendContController (channel, controller, m);
    }

    lastSentValue[pad] = m;
}

float MyPavix::expressionValue (int pressure) const
{
    return theData.activeCurve->curveValue (pressure) * 127.0f;
}

bool MyPavix::isThinnedOut (float value, int lastSent) const
{
    return std::abs (value - static_cast<float> (lastSent)) < theData.thin;
}

//==============================================================================
void MyPavix::SliderEvent (int slider, int value)
{
    eventFlag = true;

    // With portamento time on the lower slider, both sliders are scaled to 0-63,
    // the range synths read portamento time in.
    auto divisor = 32;

    if (theData.slider1CC == portamentoTime)
    {
        trace ("porta change", 64, " ", value, " \n");
        divisor = 64;
    }

    if (slider >= 0 && slider < LivePlayState::numSliders)
    {
        live.sliderPosition[slider] = value > largestSliderPosition ? LivePlayState::untouched : value;
        live.changed();
    }

    if (value > largestSliderPosition)
        return;

    int controller = 0;

    switch (slider)
    {
        case 0:
            controller = theData.slider0CC;
            break;
        case 1:
            controller = theData.slider1CC;
            break;
        default:
            throw std::invalid_argument ("Invalid slider");
    }

    // In MPE mode the sliders speak for the whole zone, on its master channel,
    // and on the port the zone's notes go to.
    if (theData.expressionMode == mpe)
        midi.sendContController (NoteOutput::mpeMasterChannel, controller, value / divisor, MidiIO::Route::main);
    else
        midi.sendContController (theData.channel, controller, value / divisor);
}

void MyPavix::ButtonEvent (int button, int value)
{
    if (button >= 0 && button < LivePlayState::numButtons)
    {
        live.buttonPressure[button] = value;
        live.changed();
    }
}

void MyPavix::ButtonVelocityEvent (int button, int velocity)
{
    eventFlag = true;

    // A press acts once, when its velocity arrives; holding does not repeat.
    if (velocity <= 0)
        return;

    // An octave down and up, then a semitone down and up.
    static constexpr int semitonesOfButton[numButtons] = {-12, 12, -1, 1};

    if (button < 0 || button >= numButtons)
        throw std::invalid_argument ("Invalid button");

    // The message thread shifts the notes, as it makes every other change to
    // them: a shift written here could interleave with an interval change or
    // a file being loaded there. Notes already sounding keep their pads' own
    // notes, so releasing a pad held across the transposition still ends the
    // right note.
    Notice asked;
    asked.type = Notice::Type::transposeAsked;
    asked.semitones = semitonesOfButton[button];
    postNotice (asked);
}

//==============================================================================
void MyPavix::updateLEDs()
{
    // Gathered from this pass's requests; the queue orders the LED view the
    // editors wrote before posting before what is read here.
    const auto request = std::exchange (pendingLedRequest, PavixData::noLedUpdate);

    if (request == PavixData::noLedUpdate)
        return;

    ledView = theData.freeLayoutShown ? theData.arbEditor.padLedView : theData.isoEditor.padLedView;

    SetLEDControl (ControlBit0, true);

    // Clearing ControlBit0 is a frame of its own, sent after the one with the
    // LEDs: the controller then keeps the colours we sent and lights touched
    // pads itself. Setting it again afterwards only changes the first frame
    // still waiting, so our own copy of the frame ends with the bit set.
    switch (ledModeInForce())
    {
        case redAndYellow:
            setLEDs (request);
            SetLEDControl (ControlBit0, true);
            break;
        case redOnlyYellowOnTouch:
            setLEDs (request);
            SetLEDControl (ControlBit0, false);
            SetLEDControl (ControlBit0, true);
            break;
        case yellowOnTouchOnly:
            ClearPadAndButtonLEDs();
            showInputLights (true);
            SetLEDControl (ControlBit0, false);
            SetLEDControl (ControlBit0, true);
            break;
        default:
            throw std::invalid_argument ("invalid ledsetting Mode");
    }
}

int MyPavix::ledModeInForce() const
{
    const auto* mode = theData.activeLedMode.get();
    return mode != nullptr ? mode->get() : redAndYellow;
}

void MyPavix::setLEDs (int request)
{
    if (ledView == nullptr)
        return;

    const auto ledMode = ledModeInForce();

    if (request == PavixData::allPadsLedUpdate)
    {
        for (int pad = 0; pad < numPads; ++pad)
            setPadLEDFromView (pad, ledMode);

        showInputLights (false);
    }
    else if (request >= 0 && request < numPads)
    {
        setPadLEDFromView (request, ledMode);
    }
}

void MyPavix::setPadLEDFromView (int pad, int ledMode)
{
    // What other software asks for through the MIDI input shows over the
    // layout, as asked, in every mode.
    if (const auto asked = inputLightOf (pad); asked != ledOff)
    {
        SetPadLED (asked, pad);
        return;
    }

    const int code = ledView[pad];

    // In this mode the controller shows yellow itself, on the pads being
    // touched, so a yellow of the layout stays dark.
    if (ledMode == redOnlyYellowOnTouch && code == ledYellow)
        Pavix::SetPadLED (Off, pad);
    else
        SetPadLED (code, pad);
}

void MyPavix::showInputLights (bool onDarkPads)
{
    // Only the input lights the buttons; without it they stay dark.
    for (int button = 0; button < numButtons; ++button)
    {
        LEDState state = Off;
        stateOfColour (inputLights.getButtonColour (button), state);
        SetButtonLED (state, button);
    }

    if (! onDarkPads)
        return;

    for (int pad = 0; pad < numPads; ++pad)
        if (const auto asked = inputLightOf (pad); asked != ledOff)
            SetPadLED (asked, pad);
}

int MyPavix::inputLightOf (int pad) const
{
    // Looked up by the note the pad plays now, so a lit note follows a
    // transposition or a new layout.
    return inputLights.getPadColour (pad, theData.activeNoteMap[pad]);
}

void MyPavix::SetPadLED (int code, int pad)
{
    LEDState state = Off;

    if (! stateOfColour (code, state))
    {
        trace ("invalid led value = ", code, " pad = ", pad, " \n");
        throw std::invalid_argument ("Invalid int led colour code");
    }

    Pavix::SetPadLED (state, pad);
}

bool MyPavix::stateOfColour (int code, LEDState& state) noexcept
{
    switch (code)
    {
        case ledOff:
            state = Off;
            return true;
        case ledYellow:
            state = Yellow;
            return true;
        case ledRed:
            state = Red;
            return true;
        default:
            return false;
    }
}
