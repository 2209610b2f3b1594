#include "MyPavix.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace
{
// The wait after an idle cycle; after a cycle with events the engine waits
// only pollInterval, so a phrase being played is read with the least latency.
constexpr int idleWaitMs = 5;

/** One developer trace line on standard output, flushed at once so it lines
    up with whatever the rest of the program prints. */
template <typename... Items>
void trace (const Items&... items)
{
    (std::cout << ... << items) << std::flush;
}
} // namespace

//==============================================================================
MyPavix::MyPavix()
    : juce::Thread ("MyPavixThread")
{
    std::fill (std::begin (channelPad), std::end (channelPad), noPad);
    std::fill (std::begin (padNote), std::end (padNote), noNote);

    theData.exprOut = true;
    trace ("thepavix constructed  \n");
}

MyPavix::~MyPavix()
{
    // The panel stops the thread before it lets go of the engine. Should it not
    // have, the current cycle is finished here rather than the thread left
    // running on a half-destroyed object; the engine thread never waits for
    // the message thread, so this wait always ends.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);

    stopNotifier.cancelPendingUpdate();
}

//==============================================================================
void MyPavix::run()
{
    onRun();

    try
    {
        while (! threadShouldExit())
        {
            try
            {
                pollOnce();
            }
            catch (const PavixCommunicationException&)
            {
                trace ("PavixCommunicationException\n");
                stopOnItsOwn();
            }

            wait (eventFlag ? juce::jmax (1, theData.pollInterval.get()) : idleWaitMs);
            eventFlag = false;

            updateLEDs();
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

void MyPavix::onRun()
{
    trace ("running  \n");
}

void MyPavix::onExit()
{
    trace ("exiting thread  \n");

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
    // The message thread asks for heldPads to be emptied when the polyphony
    // mode changes; only this thread walks the list, so it empties it here,
    // between events, keeping the capacity reserved for it.
    if (theData.heldPadsClearRequested.exchange (false))
        theData.heldPads.clear();

    PavixUSB::HandleEvents();
}

void MyPavix::stopOnItsOwn()
{
    signalThreadShouldExit();

    // Posted, never sent under the message-thread lock: the panel may at this
    // very moment be waiting on the message thread for this thread to stop.
    stopNotifier.triggerAsyncUpdate();
}

void MyPavix::StopNotifier::handleAsyncUpdate()
{
    if (engine.mainComponent != nullptr)
        engine.mainComponent->pavixDisconnected();
}

//==============================================================================
void MyPavix::PadEvent (int, int, int, int)
{
    eventFlag = true;
}

void MyPavix::PadVelocityEvent (int, int, int, int)
{
    eventFlag = true;
}

void MyPavix::SliderEvent (int, int)
{
    eventFlag = true;
}

void MyPavix::ButtonVelocityEvent (int, int)
{
    eventFlag = true;
}

void MyPavix::handleNoteOnOff (int, int, int, bool)
{
}

void MyPavix::noteOn (int, int, int)
{
}

void MyPavix::noteOff (int, int, int)
{
}

void MyPavix::noteOnLeg (int, int, int)
{
}

void MyPavix::noteOffLeg (int, int, int)
{
}

void MyPavix::noteOnRetrig (int, int, int)
{
}

void MyPavix::noteOffRetrig (int, int, int)
{
}

int MyPavix::getNextChannel()
{
    return 1;
}

int MyPavix::getMaxPadPressure()
{
    return 0;
}

void MyPavix::sendCC (int, int)
{
}

//==============================================================================
void MyPavix::updateLEDs()
{
    // Taken and reset in one exchange, so a request another thread posts
    // meanwhile is kept for the next cycle; acquire pairs with the editors'
    // release, so the LED view they wrote first is the one read here.
    const auto request = theData.ledUpdateRequest.exchange (PavixData::noLedUpdate, std::memory_order_acq_rel);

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
    }
    else if (request >= 0 && request < numPads)
    {
        setPadLEDFromView (request, ledMode);
    }
}

void MyPavix::setPadLEDFromView (int pad, int ledMode)
{
    const int code = ledView[pad];

    // In this mode the controller shows yellow itself, on the pads being
    // touched, so a yellow of the layout stays dark.
    if (ledMode == redOnlyYellowOnTouch && code == ledYellow)
        Pavix::SetPadLED (Off, pad);
    else
        SetPadLED (code, pad);
}

void MyPavix::SetPadLED (int code, int pad)
{
    switch (code)
    {
        case ledOff:
            Pavix::SetPadLED (Off, pad);
            break;
        case ledYellow:
            Pavix::SetPadLED (Yellow, pad);
            break;
        case ledRed:
            Pavix::SetPadLED (Red, pad);
            break;
        default:
            trace ("invalid led value = ", code, " pad = ", pad, " \n");
            throw std::invalid_argument ("Invalid int led colour code");
    }
}

void MyPavix::panic()
{
    for (int i = 0; i < numPadEntries; ++i)
    {
        padPressure[i] = 0;
        lastSentValue[i] = 0;
    }
}
