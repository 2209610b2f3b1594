// Any MIDI bytes another program writes into "PavixIn", read by JUCE's real
// ALSA input thread through alsa-lib's decoder (over the simulated sequencer)
// and shown by the engine, interleaved with play: touches, controller buttons
// (which transpose), the direct channel and the MPE zone changed, a
// transposition or another layout from the window, Panic.
//
// The first 8 bytes of an input choose the starting settings (each byte taken
// modulo the number of choices, so every input plays under valid settings).
// The rest, up to maxInputBytes, is a sequence of operations, each an
// operation byte followed by its argument bytes (see play()). The bytes an
// operation writes into "PavixIn" are read and applied before the next
// operation: an end mark sent after them, to a second input port of the same
// name, arrives on the same input thread after them. At the end everything is
// let go and the engine stops as its thread would.
//
// What must hold: nothing crashes; every light the input publishes is an LED
// colour code, whichever pad, note or button it is asked for (and, with the
// sanitizers, no table is indexed out of range); what the input receives never
// reaches the outputs, which only carry well-formed channel messages; and
// whenever the controller reports no pad held, and whenever the engine has let
// go of the controller, no note sounds on any channel of either output.
#include "FuzzPlaying.h"

#include "HidSim.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
constexpr std::size_t settingsBytes = 8;

// Long enough for a phrase of input and play, short enough that each input
// costs little: every write into the input waits for the input thread.
constexpr std::size_t maxInputBytes = 512;

/** Sent after each write, to the second port: a program change on channel 16,
    which lights nothing. */
const std::vector<std::uint8_t> endMark{0xCF, 0x7F};

/** How long the input thread may take for one write before the target
    counts it as stuck. */
constexpr auto inputDeadline = std::chrono::seconds (10);

constexpr int transpositions[] = {-12, 12, -1, 1};

/** The second "PavixIn" port's callback: counts the end marks. JUCE reads
    every port of the program on one input thread, in the order the events
    were written, so when an end mark arrives here the bytes written before it
    have reached the engine's input. */
class EndMarks final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (message.getRawDataSize() == (int) endMark.size() && message.getRawData()[0] == endMark[0] && message.getRawData()[1] == endMark[1])
            seen.fetch_add (1, std::memory_order_acq_rel);
    }

    std::atomic<int> seen{0};
};

//==============================================================================
class Rig
{
public:
    Rig()
    {
        startQuietly();

        if (! engine.midi.hasInput())
            propertyFails ("no PavixIn");

        marksPort = juce::MidiInput::createNewDevice ("PavixIn", &marks);

        if (marksPort == nullptr)
            propertyFails ("no second PavixIn port for the end marks");

        marksPort->start();

        auto& free = engine.theData.arbEditor;
        std::copy (std::begin (free.arbNote), std::end (free.arbNote), std::begin (startingFreeLayout));
    }

    void play (const std::uint8_t* data, std::size_t size);

private:
    void applySettings (const std::array<std::uint8_t, settingsBytes>& s);
    void sendIn (const std::vector<std::uint8_t>& bytes);
    void report();
    void pass();
    void releaseEverything();
    void stop();
    void checkLights() const;
    void checkSilenceIfNothingHeld();

    WatchedEngine engine;
    EndMarks marks;
    std::unique_ptr<juce::MidiInput> marksPort;
    int marksSent = 0;

    /** A transposition shifts the free layout for good; each input starts
        from the same one. */
    int startingFreeLayout[PadGridEditor::numPadEntries] = {};
    SynthListener synth;
    int controller = 0;
};

void Rig::applySettings (const std::array<std::uint8_t, settingsBytes>& s)
{
    auto& d = engine.theData;

    for (int pad = 0; pad < PadGridEditor::numPadEntries; ++pad)
        d.arbEditor.arbNote[pad] = startingFreeLayout[pad];

    d.inputDirectChannel = s[0] % 17;
    d.mpeChannels = 1 + s[2] % 15;
    d.expressionMode = 1 + s[1] % 5;
    d.fastVel = (s[3] & 1) != 0;
    d.isoEditor.upLeft = s[4] % 25 - 12;
    d.isoEditor.upRight = s[5] % 25 - 12;
    d.isoEditor.fillIsoNoteMap();
    showLayout (engine.theData, (s[6] & 1) != 0);
    ((s[6] & 1) != 0 ? d.arbEditor.redAndYellowLEDs : d.isoEditor.redAndYellowLEDs) = s[7] % 3;
    engine.request ({EngineCommand::Type::followMpeSettings, 0});
}

/** Writes bytes into "PavixIn" as another program would, and waits until the
    input thread has applied them. */
void Rig::sendIn (const std::vector<std::uint8_t>& bytes)
{
    alsasim::send ("PavixIn", bytes);

    if (alsasim::send ("PavixIn", endMark) != 2)
        propertyFails ("the end mark reached other than both PavixIn ports");

    ++marksSent;
    const auto deadline = std::chrono::steady_clock::now() + inputDeadline;

    while (marks.seen.load (std::memory_order_acquire) < marksSent)
    {
        if (std::chrono::steady_clock::now() > deadline)
            propertyFails ("the input thread never applied a write");

        std::this_thread::yield();
    }
}

/** One poll pass, as the engine thread makes it: it takes the requests
    waiting, the input's relight among them, and sends the LED frame. */
void Rig::pass()
{
    try
    {
        PavixUSB::HandleEvents();
    }
    catch (const std::exception& e)
    {
        propertyFails (std::string ("a poll pass threw: ") + e.what());
    }
}

void Rig::report()
{
    hidsim::queueReport (controller);
    pass();
}

void Rig::releaseEverything()
{
    for (int pad = 0; pad < Pavix::numPads; ++pad)
        hidsim::setPad (controller, pad, 0);

    for (int button = 0; button < Pavix::numButtons; ++button)
        hidsim::setButton (controller, button, 0);

    report();
}

/** The engine thread's end, as after the player's Disconnect. */
void Rig::stop()
{
    engine.onExit();
    synth.listen();
    synth.expectSilence ("after the engine let go of the controller");
}

/** Every light reads as a colour code: of every pad under every note a layout
    can give it (MIDI's and beyond), and of every button. */
void Rig::checkLights() const
{
    const auto& lights = engine.inputLights;
    const auto isCode = [] (int code)
    { return code == ledOff || code == ledYellow || code == ledRed; };

    for (int pad = -1; pad <= MidiInputLights::numPads; ++pad)
        for (int note = -1; note <= MidiInputLights::numNotes; ++note)
            if (! isCode (lights.getPadColour (pad, note)))
                propertyFails ("pad " + std::to_string (pad) + " under note " + std::to_string (note) + " reads " + std::to_string (lights.getPadColour (pad, note)));

    for (int button = -1; button <= MidiInputLights::numButtons; ++button)
        if (! isCode (lights.getButtonColour (button)))
            propertyFails ("button " + std::to_string (button) + " reads " + std::to_string (lights.getButtonColour (button)));
}

void Rig::checkSilenceIfNothingHeld()
{
    synth.listen();

    if (! engine.anyPadHeld())
        synth.expectSilence ("with no pad held");
}

//==============================================================================
void Rig::play (const std::uint8_t* data, std::size_t size)
{
    FuzzInput input (data, std::min (size, maxInputBytes));
    std::array<std::uint8_t, settingsBytes> settings{};

    for (auto& byte : settings)
        byte = input.next();

    hidsim::reset();
    controller = hidsim::attach ("1");
    engine.Connect (0);
    applySettings (settings);
    engine.onRun();
    alsasim::clear();

    auto& d = engine.theData;

    while (! input.atEnd())
    {
        const auto operation = input.next() % 10;
        const auto a = input.next();

        switch (operation)
        {
            case 0:
            case 1: // any bytes into the input, up to a few dozen messages
                sendIn (input.take (a % 64));
                pass();
                break;
            case 2: // one pad touched, pressed or let go
            {
                const auto value = input.next();
                hidsim::setPad (controller, a % Pavix::numPads, value < 64 ? 0 : value);
                report();
                break;
            }
            case 3: // a controller button, which transposes
                hidsim::setButton (controller, a % Pavix::numButtons, input.next() < 128 ? 0 : 150);
                report();
                break;
            case 4:
                releaseEverything();
                break;
            case 5: // the Direct ch box
                d.inputDirectChannel = a % 17;
                break;
            case 6: // the expression mode or the MPE zone, as the panel sets them
                if ((a & 0x80) != 0)
                    d.mpeChannels = 1 + a % 15;
                else
                    d.expressionMode = 1 + a % 5;

                engine.request ({EngineCommand::Type::followMpeSettings, 0});
                break;
            case 7: // the window's transposition buttons, or the other layout
                if ((a & 0x80) != 0)
                    showLayout (engine.theData, ! d.freeLayoutShown);
                else
                    engine.transpose (transpositions[a % 4]);

                engine.request ({EngineCommand::Type::updateLeds, PavixData::allPadsLedUpdate});
                break;
            case 8: // Panic
                engine.midi.panicButton();
                engine.inputLights.clear();
                engine.request ({EngineCommand::Type::forgetPressures, 0});
                break;
            default:
                pass();
                break;
        }

        checkLights();
        checkSilenceIfNothingHeld();
    }

    releaseEverything();
    checkSilenceIfNothingHeld();
    stop();

    // The next input starts from dark lights and the layout it chooses.
    engine.inputLights.clear();
    engine.waitForEngineToEnd (0);
    engine.panic();
    engine.maxPressure = 0;
    engine.lastPad = 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    initialiseJuceOnce();
    theRig<Rig>().play (data, size);
    drainMessages();
    return 0;
}
