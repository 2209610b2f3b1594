// Other software lights the pads through the MIDI input "PavixIn": messages
// written into the simulated sequencer, read by JUCE's real input thread, and
// shown by the running engine on the simulated controller and by the layout
// editor on screen.
#include "MyPavixTestFixture.h"

#include "EngineRequests.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using hidsim::Colour;
using testing::Each;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace
{
// Generous: JUCE's input thread and the engine share a busy test machine.
constexpr int inputDeadlineMs = 5000;

class MidiInputLightsTest : public MyPavixTest
{
protected:
    MidiInputLightsTest()
    {
        for (auto* grid : std::initializer_list<PadGridEditor*>{&data().isoEditor, &data().arbEditor})
        {
            grid->setSize (800, 400);
            grid->showLivePlay (&engine->live, &engine->inputLights);
            windows.push_back (std::make_unique<DesktopWindow> (*grid)); // on screen, where editors look
        }

        snapshot(); // lays the pads out
    }

    ~MidiInputLightsTest() override
    {
        data().isoEditor.showLivePlay (nullptr);
        data().arbEditor.showLivePlay (nullptr);
    }

    /** Plays the free layout, as its editor button does. */
    void showFreeLayout()
    {
        auto& free = data().arbEditor;
        data().freeLayoutShown = true;
        data().activeNoteMap = free.arbNote;
        data().activeLedMode = &free.redAndYellowLEDs;
        free.refresh();
        editor = &free;
        snapshot();
    }

    std::vector<std::unique_ptr<DesktopWindow>> windows;

    /** The layout editor played. */
    PadGridEditor* editor = &data().isoEditor;

    PavixData& data() { return engine->theData; }

    void startEngine()
    {
        engine->startThread();
        ASSERT_TRUE (pumpMessagesUntil ([this]
                                        { return ! hidsim::writtenFrames (controller).empty(); }))
            << "the start-up LED update";
    }

    /** Writes the messages into "PavixIn" as another program would. */
    void sendIn (const std::vector<alsasim::Message>& messages)
    {
        std::vector<std::uint8_t> bytes;

        for (const auto& message : messages)
            bytes.insert (bytes.end(), message.begin(), message.end());

        ASSERT_GT (alsasim::send ("PavixIn", bytes), 0);
    }

    static Colour colourOf (int code)
    {
        return code == ledRed ? Colour::red : code == ledYellow ? Colour::yellow
                                                                : Colour::off;
    }

    /** The layout's colours, with the input's lights over them: by note in
        the layout in force, and by pad. */
    std::vector<Colour> expected (const std::map<int, int>& notes, const std::map<int, int>& pads = {})
    {
        std::vector<Colour> colours;

        for (int pad = 0; pad < Pavix::numPads; ++pad)
        {
            const auto byPad = pads.find (pad);
            const auto byNote = notes.find (data().activeNoteMap[pad]);
            const auto code = byPad != pads.end()     ? byPad->second
                              : byNote != notes.end() ? byNote->second
                                                      : editor->padLedView[pad].get();
            colours.push_back (colourOf (code));
        }

        return colours;
    }

    std::vector<Colour> controllerPads() const
    {
        const auto frames = hidsim::writtenFrames (controller);
        return frames.empty() ? std::vector<Colour>() : hidsim::Frame (frames.back()).padColours();
    }

    std::vector<Colour> controllerButtons() const
    {
        const hidsim::Frame last (hidsim::writtenFrames (controller).back());
        std::vector<Colour> colours;

        for (int button = 0; button < Pavix::numButtons; ++button)
            colours.push_back (last.buttonColour (button));

        return colours;
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    /** The pad colours the editor played paints, read back from its pixels. */
    std::vector<Colour> screenPads()
    {
        const auto image = snapshot();
        std::vector<Colour> colours;

        for (int pad = 0; pad < Pavix::numPads; ++pad)
        {
            const auto centre = editor->padCentres[pad];
            const auto fill = image.getPixelAt ((int) centre.x, (int) centre.y + editor->hexSize * 3 / 8);
            colours.push_back (fill == editor->getPadColour (ledRed)      ? Colour::red
                               : fill == editor->getPadColour (ledYellow) ? Colour::yellow
                                                                          : Colour::off);
        }

        return colours;
    }

    /** Waits for the controller to show the lights over the layout in force
        (which a transposition changes on the message thread a moment after
        the notes), then checks the screen. */
    void expectShown (const std::map<int, int>& notes, const std::map<int, int>& pads = {})
    {
        pumpMessagesUntil ([&]
                           { return controllerPads() == expected (notes, pads); },
                           inputDeadlineMs);
        const auto colours = expected (notes, pads);
        EXPECT_THAT (controllerPads(), ElementsAreArray (colours)) << "on the controller";
        EXPECT_THAT (screenPads(), ElementsAreArray (colours)) << "on screen";
    }

    /** Sends a table of messages, checking the controller and the screen
        after each step, in the layout in force. */
    void playTable();

    /** The first pad that plays note in the layout in force. */
    int padPlaying (int note)
    {
        for (int pad = 0; pad < Pavix::numPads; ++pad)
            if (data().activeNoteMap[pad] == note)
                return pad;

        return -1;
    }
};
} // namespace

//==============================================================================
TEST_F (MidiInputLightsTest, NotesLightThePadsThatPlayThemAndDirectNotesLightPadsAndButtons)
{
    startEngine();

    for (const auto free : {false, true})
    {
        SCOPED_TRACE (free ? "free layout" : "isomorphic layout");

        if (free)
            showFreeLayout();

        playTable();
    }

    EXPECT_THAT (alsasim::messages ("PavixMainOut"), IsEmpty()) << "the input never reaches the outputs";
    EXPECT_THAT (alsasim::messages ("PavixExpOut"), IsEmpty());
}

void MidiInputLightsTest::playTable()
{
    // Two notes the layout plays.
    const int red = data().activeNoteMap[10];
    const int yellow = data().activeNoteMap[20];
    ASSERT_NE (red, yellow);
    expectShown ({});

    const struct Step
    {
        const char* what;
        std::vector<alsasim::Message> sent;
        std::map<int, int> notes;
        std::map<int, int> pads;
        std::vector<Colour> buttons;
    } steps[] = {
        {"loud note red, soft note yellow, on any echo channel",
         {noteOn (1, red, 100), noteOn (15, yellow, 63)},
         {{red, ledRed}, {yellow, ledYellow}},
         {},
         {}},
        {"a note off gives the layout's colour back",
         {noteOff (1, red)},
         {{yellow, ledYellow}},
         {},
         {}},
        {"a note held on another channel stays lit when one channel lets go; red outshines yellow",
         {noteOn (3, yellow, 64), noteOn (4, yellow, 0)},
         {{yellow, ledRed}},
         {},
         {}},
        {"...and goes back to the other channel's yellow",
         {noteOff (3, yellow)},
         {{yellow, ledYellow}},
         {},
         {}},
        {"channel 16 sets pads and buttons themselves, over the notes",
         {noteOn (16, 20, 100), noteOn (16, 0, 1), noteOn (16, 49, 20), noteOn (16, 51, 127)},
         {{yellow, ledYellow}},
         {{20, ledRed}, {0, ledYellow}},
         {Colour::off, Colour::yellow, Colour::off, Colour::red}},
        {"velocity 0 on channel 16 gives the pad back; notes past the buttons and other messages light nothing",
         {noteOn (16, 0, 0), noteOn (16, 52, 100), noteOn (16, 127, 100), {0xC0, 5}, {0xE0, 0, 0x7F}, polyAfter (1, red, 100), controllerChange (1, 7, 100), {0xF0, 0x7D, 0x01, 0xF7}},
         {{yellow, ledYellow}},
         {{20, ledRed}},
         {Colour::off, Colour::yellow, Colour::off, Colour::red}},
        {"All Notes Off clears its own channel's notes only, and Reset All Controllers nothing",
         {noteOn (2, red, 127), controllerChange (9, 123, 0), controllerChange (15, 123, 0), controllerChange (2, 121, 0)},
         {{red, ledRed}},
         {{20, ledRed}},
         {Colour::off, Colour::yellow, Colour::off, Colour::red}},
        {"All Notes Off on the direct channel clears the direct lights",
         {controllerChange (16, 123, 0)},
         {{red, ledRed}},
         {},
         {Colour::off, Colour::off, Colour::off, Colour::off}},
        {"...and on the last channel holding a note, the last light",
         {controllerChange (2, 123, 0)},
         {},
         {},
         {Colour::off, Colour::off, Colour::off, Colour::off}},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        sendIn (step.sent);
        expectShown (step.notes, step.pads);

        if (! step.buttons.empty())
        {
            EXPECT_THAT (controllerButtons(), ElementsAreArray (step.buttons));
        }
    }
}

TEST_F (MidiInputLightsTest, LitNotesMoveWithATranspositionAndALayoutChange)
{
    startEngine();
    const int note = data().activeNoteMap[12];
    sendIn ({noteOn (1, note, 100)});
    expectShown ({{note, ledRed}});

    // A semitone up: the light leaves the pads that played the note and goes
    // to those that play it now.
    engine->transpose (1);
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return data().activeNoteMap[12] == note + 1; }));
    expectShown ({{note, ledRed}});
    EXPECT_NE (padPlaying (note), 12);

    // A new isomorphic layout: the same.
    auto& iso = data().isoEditor;
    iso.upLeft = 3;
    iso.upRight = 4;
    iso.fillIsoNoteMap();
    ASSERT_NE (padPlaying (note), -1);
    expectShown ({{note, ledRed}});

    // And the free layout played instead.
    showFreeLayout();
    ASSERT_NE (padPlaying (note), -1);
    expectShown ({{note, ledRed}});
}

TEST_F (MidiInputLightsTest, EveryLedModeShowsTheLightsAndTheTouchModesHandTouchesToTheController)
{
    // A pad the layout makes yellow, one it makes red and one it leaves dark.
    auto& iso = data().isoEditor;
    const auto withCode = [&] (int code)
    {
        for (int pad = 0; pad < Pavix::numPads; ++pad)
            if (iso.padLedView[pad] == code)
                return pad;

        return -1;
    };
    const auto yellowPad = withCode (ledYellow), redPad = withCode (ledRed), darkPad = withCode (ledOff);
    ASSERT_TRUE (yellowPad >= 0 && redPad >= 0 && darkPad >= 0);

    const struct
    {
        int mode;
        Colour yellowPadAlone, redPadAlone;
    } cases[] = {
        {redAndYellow, Colour::yellow, Colour::red},
        {redOnlyYellowOnTouch, Colour::off, Colour::red},
        {yellowOnTouchOnly, Colour::off, Colour::off},
    };

    startEngine();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        iso.redAndYellowLEDs = c.mode;
        askForLeds (data());

        // Input lights on the dark pad and on the yellow one, and a button;
        // the red pad keeps the layout's colour.
        sendIn ({controllerChange (16, 123, 0), noteOn (16, darkPad, 100), noteOn (16, yellowPad, 20),
                 noteOn (16, 50, 100)});
        // The last case's frame may already show the input's pads, so wait
        // for the whole picture of this mode, then check it part by part.
        const auto touchBit = c.mode == redAndYellow ? 0x01 : 0x00;
        const auto lastControl = [&]
        { return hidsim::Frame (hidsim::writtenFrames (controller).back()).control() & 0x01; };
        pumpMessagesUntil ([&]
                           {
                               const auto pads = controllerPads();
                               return pads[darkPad] == Colour::red && pads[yellowPad] == Colour::yellow
                                      && pads[redPad] == c.redPadAlone && lastControl() == touchBit; },
                           inputDeadlineMs);
        pumpMessages (30);

        const auto pads = controllerPads();
        ASSERT_EQ (pads[darkPad], Colour::red);
        ASSERT_EQ (pads[yellowPad], Colour::yellow);
        EXPECT_EQ (pads[redPad], c.redPadAlone) << "the layout, in this mode";
        EXPECT_EQ (controllerButtons()[2], Colour::red);
        EXPECT_EQ (lastControl(), touchBit) << "the touch modes leave the controller lighting touched pads on top";

        sendIn ({noteOff (16, yellowPad)});
        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return controllerPads()[yellowPad] == c.yellowPadAlone; }));
    }
}

TEST_F (MidiInputLightsTest, LightsSentWhileTheControllerIsAwayShowWhenItIsBack)
{
    startEngine();
    stopEngineThread();
    ASSERT_THAT (controllerPads(), Each (Colour::off)) << "a stopped engine leaves the pads dark";

    const int note = data().activeNoteMap[7];
    sendIn ({noteOn (5, note, 90), noteOn (16, 40, 10)});

    // The window shows them at once, with no controller to light.
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return screenPads() == expected ({{note, ledRed}}, {{40, ledYellow}}); },
                                    inputDeadlineMs));

    engine->Connect (0);
    startEngine();
    expectShown ({{note, ledRed}}, {{40, ledYellow}});
}

TEST_F (MidiInputLightsTest, AFloodOfInputCoalescesIntoFewFramesAndLeavesPlayingAlone)
{
    data().expressionMode = MyPavix::expressionOff;
    setNotes ({{0, 60}});
    startEngine();
    const auto framesBefore = hidsim::writtenFrames (controller).size();

    // Nearly four thousand messages at once: every pad, and notes on every
    // echo channel, lit and let go over and over; at the end one pad left lit.
    std::vector<alsasim::Message> flood;

    for (int round = 0; round < 40; ++round)
    {
        const auto velocity = round % 2 == 0 ? 100 : 0;

        for (int pad = 0; pad < Pavix::numPads; ++pad)
        {
            flood.push_back (noteOn (16, pad, velocity));
            flood.push_back (noteOn (1 + pad % 15, 30 + pad, velocity));
        }
    }

    flood.push_back (noteOn (16, 47, 30));
    sendIn (flood);

    // Meanwhile the player plays: every touch is heard, in order, and nothing else.
    std::vector<alsasim::Message> played;

    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (playReport (controller, {{0, i % 2 == 0 ? 105 : 0}}));
        played.push_back (i % 2 == 0 ? noteOn (1, 60, 64) : noteOff (1, 60));
    }

    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return alsasim::messages ("PavixMainOut").size() >= played.size(); }));
    EXPECT_THAT (alsasim::messages ("PavixMainOut"), ElementsAreArray (played));

    // What stays lit is the last word of the flood, and it took few frames.
    ASSERT_TRUE (pumpMessagesUntil ([]
                                    { return alsasim::inputWaiting ("PavixIn") == 0; },
                                    5000));
    expectShown ({}, {{47, ledYellow}});
    const auto frames = hidsim::writtenFrames (controller).size() - framesBefore;
    EXPECT_LT (frames, flood.size() / 20) << "the lights of one engine pass leave in one frame";
    EXPECT_LE (data().engineCommands.size(), 1u);
}

TEST_F (MidiInputLightsTest, TheDirectChannelIsASettingAndAnMpeZoneOverItEchoesNotes)
{
    // A note below 48 that some pad plays, on a pad other than the one it
    // names directly: lit as an echo or as a direct light, it shows apart.
    int note = -1;

    for (int pad = 0; pad < Pavix::numPads && note < 0; ++pad)
        if (const int n = data().activeNoteMap[pad]; n >= 0 && n < Pavix::numPads && data().activeNoteMap[n] != n)
            note = n;

    ASSERT_GE (note, 0);
    ASSERT_EQ (data().inputDirectChannel.get(), 16) << "channel 16 unless the player chose otherwise";

    constexpr int off = 0;
    const struct
    {
        const char* what;
        int direct, expressionMode, mpeChannels, sentOn;
        bool readDirectly;
    } cases[] = {
        {"the default", 16, MyPavix::polyAftertouch, 15, 16, true},
        {"another channel chosen", 5, MyPavix::polyAftertouch, 15, 5, true},
        {"...leaves 16 an echo channel", 5, MyPavix::polyAftertouch, 15, 16, false},
        {"off: 16 echoes", off, MyPavix::polyAftertouch, 15, 16, false},
        {"off: 1 echoes", off, MyPavix::polyAftertouch, 15, 1, false},
        {"MPE over all 15 members reaches 16", 16, MyPavix::mpe, 15, 16, false},
        {"MPE over 14 members stops short of 16", 16, MyPavix::mpe, 14, 16, true},
        {"MPE reaches a chosen channel inside its zone", 9, MyPavix::mpe, 8, 9, false},
        {"MPE's master channel is no member", 1, MyPavix::mpe, 15, 1, true},
        {"MPE out of force again", 9, MyPavix::ccOneChannel, 8, 9, true},
    };

    startEngine();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        data().inputDirectChannel = c.direct;
        data().mpeChannels = c.mpeChannels;
        data().expressionMode = c.expressionMode;

        sendIn ({noteOn (c.sentOn, note, 100)});

        if (c.readDirectly)
            expectShown ({}, {{note, ledRed}});
        else
            expectShown ({{note, ledRed}});

        sendIn ({noteOff (c.sentOn, note)});
        expectShown ({});
    }
}

TEST_F (MidiInputLightsTest, PavixersOwnMpeOutputPlayedBackLightsThePadsItPlayed)
{
    // What the README suggests: the instrument's own output looped back into
    // PavixIn shows what is being played. In MPE over the default zone, the
    // fifteenth held note goes out on channel 16.
    data().expressionMode = MyPavix::mpe;
    startEngine();
    takeMainOut();

    for (int pad = 0; pad < 16; ++pad)
        ASSERT_TRUE (playReport (controller, {{pad, 150}}));

    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return notesOnly (alsasim::messages ("PavixMainOut")).size() >= 17; }));
    const auto played = takeMainOut();

    // Whatever is still held lights its note, by its velocity, and nothing else.
    std::map<std::pair<int, int>, int> heldOnChannel;

    for (const auto& m : notesOnly (played))
    {
        const std::pair<int, int> channelNote{m[0] & 0x0F, m[1]};

        if ((m[0] & 0xF0) == 0x90 && m[2] > 0)
            heldOnChannel[channelNote] = m[2] < 64 ? ledYellow : ledRed;
        else
            heldOnChannel.erase (channelNote);
    }

    std::map<int, int> held;

    for (const auto& [channelNote, colour] : heldOnChannel)
        held[channelNote.second] = std::max (held[channelNote.second], colour);

    ASSERT_TRUE (std::any_of (played.begin(), played.end(), [] (const alsasim::Message& m)
                              { return m[0] == 0x9F; }))
        << "a note went out on channel 16";

    // The fingers lift first: a held pad is drawn filled with its pressure,
    // which would hide the light it gets on screen.
    for (int pad = 0; pad < 16; ++pad)
        ASSERT_TRUE (playReport (controller, {{pad, 0}}));

    sendIn (played);
    pumpMessagesUntil ([&]
                       { return screenPads() == expected (held, {}); },
                       inputDeadlineMs);
    expectShown (held);
    EXPECT_THAT (controllerButtons(), Each (Colour::off));
}

TEST_F (MidiInputLightsTest, ALessonTracksLightsSurviveADrumTracksAllNotesOff)
{
    // A lesson track shows the next notes on channel 1 and a pad directly on
    // the direct channel, while a drum track on channel 10 plays and ends its
    // bars with All Notes Off and Reset All Controllers, as sequencers do.
    const int lessonNote = data().activeNoteMap[10];
    const int drumNote = data().activeNoteMap[30];
    ASSERT_NE (lessonNote, drumNote);
    data().inputDirectChannel = 5;
    startEngine();

    sendIn ({noteOn (1, lessonNote, 100), noteOn (5, 7, 20), noteOn (5, 48, 100), noteOn (10, drumNote, 90)});
    expectShown ({{lessonNote, ledRed}, {drumNote, ledRed}}, {{7, ledYellow}});

    for (int bar = 0; bar < 3; ++bar)
    {
        sendIn ({noteOn (10, drumNote, 90), controllerChange (10, 121, 0), controllerChange (10, 123, 0)});
        expectShown ({{lessonNote, ledRed}}, {{7, ledYellow}});
        EXPECT_EQ (controllerButtons()[0], Colour::red);
    }

    // Channel 16 is no direct channel here: its All Notes Off is an echo
    // channel's, and the direct lights stay.
    sendIn ({controllerChange (16, 123, 0)});
    expectShown ({{lessonNote, ledRed}}, {{7, ledYellow}});

    sendIn ({controllerChange (5, 123, 0)});
    expectShown ({{lessonNote, ledRed}});
    EXPECT_EQ (controllerButtons()[0], Colour::off);
}

TEST (MidiInputLights, MessagesWithBytesOutOfRangeLightNothingAndAskForOneRelight)
{
    // The sequencer hands over seven-bit data bytes; a message made elsewhere
    // may carry any byte, and must neither light nor write past the lights.
    PavixData settings;
    auto& engine = settings.engineCommands;
    MidiInputLights lights (settings);

    // The editors asked for their LEDs as they were built.
    for (EngineCommand left; engine.pop (left);)
    {
    }

    for (const auto& message : {juce::MidiMessage (0x90, 200, 100), juce::MidiMessage (0x9F, 255, 100),
                                juce::MidiMessage (0x9F, 130, 100)})
        lights.receive (message);

    EXPECT_EQ (lights.getChanges(), 0u);
    EXPECT_EQ (engine.size(), 0u);

    // A velocity byte past 127 is as loud as can be; any number of changes
    // waits as one request until the engine takes it.
    lights.receive (juce::MidiMessage (0x90, 60, 200));
    lights.receive (juce::MidiMessage (0x9F, 3, 20));
    EXPECT_EQ (lights.getPadColour (0, 60), ledRed);
    EXPECT_EQ (lights.getPadColour (3, 61), ledYellow);
    EXPECT_EQ (engine.size(), 1u);

    EngineCommand taken;
    ASSERT_TRUE (engine.pop (taken));
    EXPECT_EQ (taken.type, EngineCommand::Type::inputLightsChanged);
    lights.relightTaken();
    lights.receive (juce::MidiMessage (0x80, 60, 0));
    EXPECT_EQ (engine.size(), 1u) << "a change after the request was taken asks again";
}
