// Any sequence of what a player does, through the whole device path: input
// reports (raw bytes, or pads, buttons and sliders set on the simulated
// controller) read by the transport's poll pass, decoded, handled by the engine
// and sent through JUCE's MIDI output, interleaved with the changes a player
// makes from the window (base channel, expression mode, polyphony mode, channel
// count, velocity mode, transposition, layout edits, a settings file loaded,
// Panic) and with the controller pulled out, disconnected and connected again.
//
// The first 16 bytes of an input choose the starting settings (each byte is
// taken modulo the number of choices, so every input plays under valid
// settings). The rest, up to maxInputBytes, is a sequence of operations, each
// an operation byte followed by its argument bytes (see play()). At the end
// everything is let go and the engine stops as its thread would.
//
// What must hold: nothing crashes or throws, every byte sent on either output
// is a well-formed MIDI channel message, notes and poly aftertouch only ever go
// to "PavixMainOut", and whenever the controller reports no pad held, and
// whenever the engine has let go of the controller, no note sounds on any
// channel of either output. All Notes Off does not count: the engine has to
// end every note it started itself.
//
// The engine, its settings model and editors, its MIDI ports and the sessions
// a player could load are built once per process; each input starts from the
// same state, restored by what the engine's own start and stop do and by the
// starting settings stored back. Loading a session stores a saved session's
// values into the model one by one while the engine plays, as the loader does
// once it has read and checked a file: the reading and checking are the
// settings-file fuzzer's, and would cost this target most of its time.
#include "FuzzPlaying.h"

#include "HidSim.h"

#include <array>
#include <iostream>

namespace
{
constexpr std::size_t settingsBytes = 16;

// An input plays its first 512 bytes: seven raw reports, or some 150 touches
// and window changes, room for any phrase that matters; the rest is ignored.
// Every report that changes all pads costs a hundred MIDI messages through
// JUCE and the simulated sequencer, so inputs of libFuzzer's default 4096
// bytes would each cost as much as dozens of short ones.
constexpr std::size_t maxInputBytes = 512;

constexpr float thinSteps[] = {0.0f, 0.2f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
constexpr int padControllers[] = {1, 2, 3, 4, 7, 10, 11, -1};
constexpr int sliderControllers[] = {1, 2, 3, 4, 7, 10, 11, 5};
constexpr int transpositions[] = {-12, 12, -1, 1};

template <typename T, std::size_t n>
T pick (const T (&choices)[n], std::uint8_t byte)
{
    return choices[byte % n];
}

//==============================================================================
/** What is built once per process: the engine and the settings files. */
class Rig
{
public:
    Rig()
    {
        startQuietly();

        // Three sessions a player could have saved: other channels, the
        // monophonic modes, one channel per note, the free layout, the drag
        // mapper.
        for (int i = 0; i < numSessions; ++i)
        {
            auto& session = sessions[i];
            session.channel = 3 + 5 * i;
            session.polyMono = 1 + (i + 1) % 3;
            session.expressionMode = 1 + (2 + i) % 4;
            session.numMultiChannels = 2 + 3 * i;
            session.fastVel = i != 1;
            session.editMode = 2 + i;
            session.isoEditor.upLeft = 3 - i;
            session.isoEditor.upRight = 4 + i;
            session.isoEditor.fillIsoNoteMap();

            for (int pad = 0; pad < Pavix::numPads; ++pad)
                session.arbEditor.arbNote[pad] = 30 + (pad * (5 + i)) % 70;
        }
    }

    void play (const std::uint8_t* data, std::size_t size);

private:
    void applySettings (const std::array<std::uint8_t, settingsBytes>& s);
    void putEditorInForce();
    void loadSession (int i);
    void request (EngineCommand command, bool atOnce);
    void report();
    void releaseEverything();
    void pass();
    void lose (bool pullTheCable);
    void connect();
    void checkSilenceIfNothingHeld();

    static constexpr int numSessions = 3;

    WatchedEngine engine;
    const PavixData starting;
    PavixData sessions[numSessions];
    SynthListener synth;
    int controller = 0;
    bool connected = false;
    bool unplugged = false;
};

/** Stores the values of a saved session that the engine plays from into the
    model, one at a time, as the loader does. */
void storeSession (const PavixData& from, PavixData& to)
{
    to.channel = from.channel.get();
    to.polyMono = from.polyMono.get();
    to.thin = from.thin.get();
    to.fastVel = from.fastVel.get();
    to.slider0CC = from.slider0CC.get();
    to.slider1CC = from.slider1CC.get();
    to.numMultiChannels = from.numMultiChannels.get();
    to.expressionMode = from.expressionMode.get();
    to.ccToUse = from.ccToUse.get();
    to.hirescc = from.hirescc.get();
    to.exprOut = from.exprOut.get();
    to.editMode = from.editMode.get();

    for (int i = 0; i < PadGridEditor::numPadEntries; ++i)
    {
        to.isoEditor.isoNote[i] = from.isoEditor.isoNote[i].get();
        to.arbEditor.arbNote[i] = from.arbEditor.arbNote[i].get();
    }

    to.isoEditor.upLeft = from.isoEditor.upLeft;
    to.isoEditor.upRight = from.isoEditor.upRight;
}

//==============================================================================
/** Puts the engine under the settings the header chooses, the way the panel
    and the editors would set them. */
void Rig::applySettings (const std::array<std::uint8_t, settingsBytes>& s)
{
    auto& d = engine.theData;

    d.polyMono = 1 + s[0] % 3;
    d.expressionMode = 1 + s[1] % 4;
    d.fastVel = (s[2] & 1) != 0;
    d.thin = pick (thinSteps, s[3]);
    d.ccToUse = pick (padControllers, s[4]);
    d.hirescc = (s[5] & 1) != 0;
    d.numMultiChannels = 2 + s[6] % 15;
    d.channel = 1 + s[7] % 16;
    d.slider0CC = pick (sliderControllers, s[8]);
    d.slider1CC = pick (sliderControllers, s[9]);
    d.exprOut = (s[10] & 1) != 0;
    engine.midi.expOut = d.exprOut.get();

    // Any isomorphic layout the interval boxes offer; its notes may lie
    // outside 0-127.
    d.isoEditor.upLeft = s[11] % 25 - 12;
    d.isoEditor.upRight = s[12] % 25 - 12;
    d.isoEditor.fillIsoNoteMap();

    showLayout (engine.theData, (s[13] & 1) != 0);
    auto& layout = (s[13] & 1) != 0 ? static_cast<PadGridEditor&> (d.arbEditor) : d.isoEditor;
    layout.redAndYellowLEDs = s[15] % 3;

    // Either curve, as reset, flipped or inverted by its buttons.
    auto& curve = (s[14] & 1) != 0 ? static_cast<CurveEditor&> (d.mapperGraph) : d.lineGraph;
    curve.reset();

    if ((s[14] & 2) != 0)
        curve.flip();

    if ((s[14] & 4) != 0)
        curve.invert();

    d.lineGraph.recalcGraphMap();
    d.activeCurve = &curve == &d.mapperGraph ? static_cast<ExpressionCurve*> (&d.mapperGraph) : &d.lineGraph;
}

/** The layout editor shown is the one played. */
/** What showing the editor of the loaded edit mode puts in force. */
void Rig::putEditorInForce()
{
    auto& d = engine.theData;

    switch (d.editMode)
    {
        case 1:
            d.lineGraph.recalcGraphMap();
            d.activeCurve = &d.lineGraph;
            break;
        case 2:
            d.activeCurve = &d.mapperGraph;
            break;
        default:
            showLayout (engine.theData, d.editMode == 4);
            break;
    }
}

void Rig::loadSession (int i)
{
    storeSession (sessions[i], engine.theData);

    // What the panel does once the file is in: the controls and the routing
    // follow it, and the editor of its edit mode is shown.
    engine.midi.expOut = engine.theData.exprOut.get();
    putEditorInForce();
    engine.theData.engineCommands.push ({EngineCommand::Type::settingsLoaded, 0});
}

/** A request of the panel's: carried out at once (after those still queued),
    as while no engine thread runs, which also delivers the engine's notices;
    or queued for the engine, which takes it before its next report. */
void Rig::request (EngineCommand command, bool atOnce)
{
    if (atOnce)
        engine.request (command);
    else
        engine.theData.engineCommands.push (command);
}

//==============================================================================
/** One poll pass, as the engine thread makes it. */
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

/** What is set on the controller shows in its next report, read at once;
    while it is not connected, only the player's hands move. */
void Rig::report()
{
    if (connected)
    {
        hidsim::queueReport (controller);
        pass();
    }
}

void Rig::releaseEverything()
{
    for (int pad = 0; pad < Pavix::numPads; ++pad)
        hidsim::setPad (controller, pad, 0);

    for (int button = 0; button < Pavix::numButtons; ++button)
        hidsim::setButton (controller, button, 0);

    for (int slider = 0; slider < Pavix::numSliders; ++slider)
        hidsim::setSlider (controller, slider, hidsim::sliderUntouched);

    report();
}

/** The engine thread's end: the cable pulled in a poll pass, or the player's
    Disconnect. */
void Rig::lose (bool pullTheCable)
{
    if (! connected)
        return;

    if (pullTheCable)
    {
        hidsim::unplug (controller);
        unplugged = true;

        try
        {
            PavixUSB::HandleEvents();
            propertyFails ("a poll pass went on without the controller");
        }
        catch (const PavixCommunicationException&)
        {
        }
    }

    engine.onExit();
    connected = false;

    synth.listen();
    synth.expectSilence ("after the engine let go of the controller");
}

/** Connect, and the engine thread's start; the controller's next report
    shows what the player holds now. */
void Rig::connect()
{
    if (connected)
        return;

    if (unplugged)
        hidsim::replug (controller);

    unplugged = false;
    engine.Connect (0);
    engine.onRun();
    connected = true;

    report();
}

void Rig::checkSilenceIfNothingHeld()
{
    synth.listen();

    if (connected && ! engine.anyPadHeld())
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
    unplugged = false;
    engine.Connect (0);
    engine.onRun();
    connected = true;
    applySettings (settings);
    alsasim::clear();

    auto& d = engine.theData;

    while (! input.atEnd())
    {
        const auto operation = input.next() % 16;
        const auto a = input.next();

        switch (operation)
        {
            case 0: // a report of any bytes, of any length up to 64
                if (connected)
                {
                    hidsim::queueRawReport (controller, input.take (a % (hidsim::inputReportSize + 1)));
                    pass();
                }
                break;
            case 1: // one pad touched, pressed or let go
            {
                const auto value = input.next();
                hidsim::setPad (controller, a % Pavix::numPads, value < 64 ? 0 : value);
                report();
                break;
            }
            case 2:
                releaseEverything();
                break;
            case 3: // a controller button
                hidsim::setButton (controller, a % Pavix::numButtons, input.next() < 128 ? 0 : 150);
                report();
                break;
            case 4: // a slider; a position above 4095 is no finger on it
            {
                const auto low = input.next();
                hidsim::setSlider (controller, a % Pavix::numSliders, low + 256 * input.next());
                report();
                break;
            }
            case 5:
                d.channel = 1 + a % 16;
                break;
            case 6:
                d.expressionMode = 1 + a % 5;
                break;
            case 7:
                // The panel forgets every pressure and the held-pad list. A
                // running engine thread gets the requests in its queue and
                // carries them out before it decodes the next report; one
                // that is not running has them carried out at once.
                d.polyMono = 1 + a % 3;
                request ({EngineCommand::Type::forgetPressures, 0}, (a & 0x80) != 0);
                request ({EngineCommand::Type::clearHeldPads, 0}, (a & 0x80) != 0);
                break;
            case 8:
                d.numMultiChannels = 2 + a % 15;
                break;
            case 9:
                d.fastVel = ! d.fastVel;
                break;
            case 10: // the window's transposition buttons
                engine.transpose (pick (transpositions, a));
                break;
            case 11: // a layout edit: a pad's note, the other layout, an interval
                switch (a % 3)
                {
                    case 0:
                    {
                        const auto pad = input.next() % Pavix::numPads;
                        d.arbEditor.arbNote[pad] = input.next();
                        break;
                    }
                    case 1:
                        showLayout (engine.theData, ! d.freeLayoutShown);
                        break;
                    default:
                        ((a & 0x80) != 0 ? d.isoEditor.upLeft : d.isoEditor.upRight) = input.next() % 25 - 12;
                        d.isoEditor.fillIsoNoteMap();
                        break;
                }
                break;
            case 12:
                loadSession (a % numSessions);
                break;
            case 13: // Panic
                engine.midi.panicButton();
                request ({EngineCommand::Type::forgetPressures, 0}, (a & 0x80) != 0);
                break;
            case 14:
                lose ((a & 1) != 0);
                break;
            default:
                connect();
                break;
        }

        checkSilenceIfNothingHeld();
    }

    // Everything let go, then the engine thread's end.
    connect();
    releaseEverything();
    checkSilenceIfNothingHeld();
    lose (false);

    // What this input changed beyond the header's settings goes back.
    engine.panic();
    engine.maxPressure = 0;
    engine.lastPad = 0;
    storeSession (starting, engine.theData);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    initialiseJuceOnce();
    theRig<Rig>().play (data, size);
    drainMessages();
    return 0;
}
