// What the panel's settings boxes and command buttons do, and how the controls
// follow a loaded settings file.
#include "MainContentComponentTestFixture.h"

#include <chrono>
#include <functional>
#include <thread>

using testing::HasSubstr;

namespace
{
/** Marks the engine's pressure memory, which panic() forgets. */
void markPressureMemory (MyPavix& engine)
{
    engine.padPressure[5] = 77;
    engine.lastSentValue[5] = 66;
}

bool pressureMemoryForgotten (MyPavix& engine)
{
    return engine.padPressure[5] == 0 && engine.lastSentValue[5] == 0;
}

/** The boxes each expression mode enables (see expressionBoxesEnabled), with a
    pad controller that has a 14-bit form. */
const struct
{
    int mode;
    std::vector<bool> enabled;
} expressionBoxesOfMode[] = {
    {1, {false, false, false, false, false, false, false}}, // Poly Aftertouch
    {2, {false, true, true, true, true, false, false}},     // CC one channel
    {3, {true, true, true, false, false, false, false}},    // Multi channel CC
    {4, {false, false, false, false, false, false, false}}, // Off
    {5, {false, false, false, false, false, true, true}},   // MPE
};

std::vector<int> entries (const RelaxedAtomic<int>* array, int n)
{
    return std::vector<int> (array, array + n);
}
} // namespace

//==============================================================================
TEST_F (MainPanelTest, EachBoxWritesItsSettingAndOnlyTheStreamShapingOnesResetTheEngine)
{
    build();

    const struct
    {
        juce::ComboBox& box;
        int id;
        std::function<double()> setting;
        double expected;
        bool panics;
        std::string trace;
    } cases[] = {
        {p().channelBox, 5, [&]
         { return data().channel.get(); },
         5, false, "channel= 5\n"},
        {p().expChanBox, 3, [&]
         { return data().expChan.get(); },
         3, false, "expChan= 3\n"},
        {p().polyMonoBox, 2, [&]
         { return data().polyMono.get(); },
         2, true, "polyMono= 2\n"},
        {p().thinBox, 2, [&]
         { return data().thin.get(); },
         0.2f, true, "thin= 0.2\n"},
        {p().thinBox, 7, [&]
         { return data().thin.get(); },
         8, true, "thin= 8\n"},
        {p().pollIntervalBox, 6, [&]
         { return data().pollInterval.get(); },
         6, false, "pollInterval= 6\n"},
        {p().slider0CCBox, 5, [&]
         { return data().slider0CC.get(); },
         7, false, ""},
        {p().slider1CCBox, 8, [&]
         { return data().slider1CC.get(); },
         5, false, ""},
        {p().slider1CCBox, 7, [&]
         { return data().slider1CC.get(); },
         11, false, ""},
        {p().ccToUseBox, 6, [&]
         { return data().ccToUse.get(); },
         10, false, ""},
        {p().ccToUseBox, 8, [&]
         { return data().ccToUse.get(); },
         -1, false, ""},
        {p().hiresBox, 2, [&]
         { return data().hirescc.get(); },
         1, true, "hires set to 1\n"},
        {p().exprOutBox, 2, [&]
         { return data().exprOut.get() && p().engine.midi.expOut.get(); },
         1, true, "exprOut=1expOut=1\n"},
        {p().exprOutBox, 1, [&]
         { return data().exprOut.get() || p().engine.midi.expOut.get(); },
         0, true, "exprOut=0expOut=0\n"},
        {p().expressionModeBox, 3, [&]
         { return data().expressionMode.get(); },
         3, false, "expressionMode = 3\n"},
        {p().numMultiChannelsBox, 16, [&]
         { return data().numMultiChannels.get(); },
         16, false, "nummultichans = 16\n"},
    };

    for (auto& c : cases)
    {
        markPressureMemory (p().engine);
        startTrace();

        pick (c.box, c.id);

        EXPECT_EQ (takeTrace(), c.trace);
        EXPECT_EQ (c.setting(), c.expected) << c.trace << c.box.getText();
        EXPECT_EQ (pressureMemoryForgotten (p().engine), c.panics) << c.box.getText();
    }
}

TEST_F (MainPanelTest, TheDirectChannelBoxOffersOffAndEveryChannelBesideTheOtherMidiSettings)
{
    build();
    auto& box = p().inputDirectChannelBox;

    EXPECT_EQ (p().inputDirectChannelLabel.getText(), "Direct ch");
    EXPECT_TRUE (p().inputDirectChannelLabel.isVisible());
    EXPECT_TRUE (box.isVisible() && box.isEnabled());
    ASSERT_EQ (box.getNumItems(), 17);
    EXPECT_EQ (box.getItemText (0), "Off");

    for (int channel = 1; channel <= 16; ++channel)
        EXPECT_EQ (box.getItemText (channel), juce::String (channel));

    EXPECT_EQ (box.getText(), "16") << "the channel the input has always read directly";

    // In the top band with the other MIDI settings, the label to the box's
    // left, clear of every other control.
    EXPECT_TRUE (p().generalArea.contains (box.getBounds()));
    EXPECT_TRUE (p().generalArea.contains (p().inputDirectChannelLabel.getBounds()));
    EXPECT_LE (p().inputDirectChannelLabel.getRight(), box.getX());

    for (auto* child : p().getChildren())
        if (child != &box && child != &p().inputDirectChannelLabel && child->isVisible())
        {
            EXPECT_FALSE (child->getBounds().intersects (box.getBounds())) << child->getName();
            EXPECT_FALSE (child->getBounds().intersects (p().inputDirectChannelLabel.getBounds())) << child->getName();
        }

    // The item chosen is the setting, read by the input at its next message.
    markPressureMemory (p().engine);

    for (const auto& [id, channel] : {std::pair{1, 0}, std::pair{6, 5}, std::pair{17, 16}})
    {
        pick (box, id);
        EXPECT_EQ (data().inputDirectChannel.get(), channel) << id;
    }

    EXPECT_FALSE (pressureMemoryForgotten (p().engine)) << "nothing sounding depends on it";

    // And a loaded setting shows in the box.
    data().inputDirectChannel = 0;
    p().loadGuiFromModel();
    EXPECT_EQ (box.getText(), "Off");
    data().inputDirectChannel = 9;
    p().loadGuiFromModel();
    EXPECT_EQ (box.getText(), "9");
}

TEST_F (MainPanelTest, EngineTraceLinesComeOutBeforeThePanelsLaterOnes)
{
    buildWithController ("1234");
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return ! hidsim::writtenFrames (controller).empty(); }));
    pumpMessages (20);
    data().slider1CC = 5;

    // The engine hands its line to the message thread, which is busy and has
    // not printed it yet when the panel prints its own.
    startTrace();
    hidsim::setSlider (controller, 0, 100);
    hidsim::queueReport (controller);

    for (int waited = 0; alsasim::messages ("PavixMainOut").empty() && waited < 2000; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    pick (p().channelBox, 2);
    pumpMessages (20);

    EXPECT_EQ (takeTrace(), "porta change64 100 \nchannel= 2\n");
}

TEST_F (MainPanelTest, ChangingThePolyphonyModeHasTheEngineForgetItsHeldPads)
{
    // No controller, so no engine thread: the panel's request is carried out
    // at once.
    build();
    data().heldPads.assign ({4, 9});

    pick (p().polyMonoBox, 3);

    EXPECT_EQ (data().polyMono.get(), 3);
    EXPECT_TRUE (data().heldPads.empty());
}

TEST_F (MainPanelTest, PickingAnExpressionModeEnablesOnlyTheBoxesThatModeUses)
{
    build();
    EXPECT_EQ (expressionBoxesEnabled(), std::vector<bool> (7, false)) << "Poly Aftertouch at start";

    // A pad controller with a 14-bit form, picked where the box is enabled.
    pick (p().expressionModeBox, 2);
    pick (p().ccToUseBox, 7);

    for (const auto& c : expressionBoxesOfMode)
    {
        pick (p().expressionModeBox, c.mode);
        EXPECT_EQ (expressionBoxesEnabled(), c.enabled) << c.mode;
    }

    // Channel pressure has no 14-bit form, whichever way the box was reached.
    pick (p().expressionModeBox, 2);

    for (auto [item, hires] : {std::pair (1, true), {8, false}, {7, true}, {8, false}, {5, true}})
    {
        pick (p().ccToUseBox, item);
        EXPECT_EQ (p().hiresBox.isEnabled(), hires) << item;
    }

    pick (p().ccToUseBox, 8);
    pick (p().expressionModeBox, 3);
    EXPECT_FALSE (p().hiresBox.isEnabled());
}

TEST_F (MainPanelTest, ABoxLeftWithNoItemIsReportedInTheStatusLineAndChangesNothing)
{
    build();

    const struct
    {
        juce::ComboBox& box;
        const char* message;
    } cases[] = {
        {p().polyMonoBox, "polyMono setting error"},
        {p().thinBox, "thin setting error"},
        {p().slider0CCBox, "CC setting error"},
        {p().ccToUseBox, "CC setting error"},
        {p().hiresBox, "hires setting error"},
        {p().exprOutBox, "expOut setting error"},
        {p().expressionModeBox, "edit mode error"},
        {p().saveLoadBox, "edit mode error"},
        {p().copyLedsIsoToFreeBox, "edit mode error"},
    };

    const auto before = data().makeDataTree();

    for (auto& c : cases)
    {
        pick (c.box, 0);
        EXPECT_EQ (status(), c.message);
    }

    EXPECT_TRUE (data().makeDataTree().isEquivalentTo (before));
}

//==============================================================================
TEST_F (MainPanelTest, CopyBoxesCopyTheChosenLedArraysAndReturnToTheirTitle)
{
    build();
    auto& iso = data().isoEditor;
    auto& arb = data().arbEditor;

    for (int i = 0; i < PadGridEditor::numMidiNotes; ++i)
    {
        arb.midiNoteLedArray[i] = (i + 1) % 3;
        iso.midiNoteLedArray[i] = 0;
    }

    for (int i = 0; i < PadGridEditor::numPadEntries; ++i)
    {
        arb.padLedArray[i] = i % 3;
        iso.padLedArray[i] = 0;
    }

    const auto isoPitchClasses = entries (iso.pitchClassLedArray, PadGridEditor::numPitchClassEntries);
    arb.pitchClassLedArray[13] = ledYellow;

    startTrace();
    pick (p().copyLedsFreeToIsoBox, 3);
    EXPECT_THAT (takeTrace(), HasSubstr ("copy pad LEDs arb->iso2\n"));

    EXPECT_EQ (entries (iso.padLedArray, PadGridEditor::numPadEntries), entries (arb.padLedArray, PadGridEditor::numPadEntries));
    EXPECT_EQ (entries (iso.pitchClassLedArray, PadGridEditor::numPitchClassEntries), isoPitchClasses);
    EXPECT_EQ (entries (iso.midiNoteLedArray, PadGridEditor::numMidiNotes), std::vector<int> (PadGridEditor::numMidiNotes, 0));
    EXPECT_EQ (p().copyLedsFreeToIsoBox.getSelectedId(), 1);

    // All three arrays at once, every entry, the other way round.
    for (int i = 0; i < PadGridEditor::numMidiNotes; ++i)
        iso.midiNoteLedArray[i] = 2;

    startTrace();
    pick (p().copyLedsIsoToFreeBox, 5);
    EXPECT_THAT (takeTrace(), HasSubstr ("copy all LED settings iso->arb4\n"));

    EXPECT_EQ (entries (arb.midiNoteLedArray, PadGridEditor::numMidiNotes), std::vector<int> (PadGridEditor::numMidiNotes, 2));
    EXPECT_EQ (entries (arb.pitchClassLedArray, PadGridEditor::numPitchClassEntries), isoPitchClasses);
    EXPECT_EQ (entries (arb.padLedArray, PadGridEditor::numPadEntries), entries (iso.padLedArray, PadGridEditor::numPadEntries));
    EXPECT_EQ (p().copyLedsIsoToFreeBox.getSelectedId(), 1);
    EXPECT_EQ (p().copyLedsIsoToFreeBox.getText(), "Copy LEDs iso->free");
}

TEST_F (MainPanelTest, CopyNotesPutsTheIsomorphicNotesIntoTheFreeLayout)
{
    build();
    data().isoEditor.isoNote[49] = 99;

    click (p().copyNotesButton);

    EXPECT_EQ (entries (data().arbEditor.arbNote, PadGridEditor::numPadEntries),
               entries (data().isoEditor.isoNote, PadGridEditor::numPadEntries));
}

//==============================================================================
TEST_F (MainPanelTest, TranspositionButtonsShiftTheLayoutInForce)
{
    build();
    click (p().freeLayoutButton);
    const int before = data().arbEditor.arbNote[10];
    const int isoBefore = data().isoEditor.isoNote[10];

    const struct
    {
        juce::Button& button;
        int semitones;
    } cases[] = {{p().octaveUpButton, 12}, {p().semitoneUpButton, 1}, {p().semitoneDownButton, -1}, {p().octaveDownButton, -12}};

    auto total = 0;

    for (auto& c : cases)
    {
        click (c.button);
        total += c.semitones;
        EXPECT_EQ (data().arbEditor.arbNote[10], before + total) << c.semitones;
    }

    EXPECT_EQ (data().isoEditor.isoNote[10], isoBefore);
}

TEST_F (MainPanelTest, PanicSendsAllNotesOffOnEveryChannelAndResetsTheEngine)
{
    build();
    markPressureMemory (p().engine);
    alsasim::clear();

    click (p().allNotesOffButton);

    const auto sent = alsasim::messages ("PavixMainOut");
    ASSERT_EQ (sent.size(), 16u);

    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ (sent[(size_t) channel], (alsasim::Message{std::uint8_t (0xB0 | channel), 123, 0}));

    EXPECT_TRUE (pressureMemoryForgotten (p().engine));
}

TEST_F (MainPanelTest, PanicAlsoTakesAwayEveryLightTheInputSet)
{
    build();
    const auto& lights = p().engine.inputLights;
    const auto litNote = [&] (int note)
    { return lights.getPadColour (0, note); };

    // A note, a pad and a button lit through "PavixIn".
    ASSERT_GT (alsasim::send ("PavixIn", {0x93, 60, 100, 0x9F, 5, 100, 0x9F, 50, 30}), 0);
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return litNote (60) == ledRed && lights.getPadColour (5, 0) == ledRed
                                             && lights.getButtonColour (2) == ledYellow; },
                                    5000));

    click (p().allNotesOffButton);

    EXPECT_EQ (litNote (60), ledOff);
    EXPECT_EQ (lights.getPadColour (5, 0), ledOff);
    EXPECT_EQ (lights.getButtonColour (2), ledOff);

    // The input goes on lighting from what it receives next, and what Panic
    // took away is forgotten: the red channel 4 asked for no longer outshines
    // another channel's yellow.
    ASSERT_GT (alsasim::send ("PavixIn", {0x91, 60, 20}), 0);
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return litNote (60) != ledOff; },
                                    5000));
    EXPECT_EQ (litNote (60), ledYellow);
    EXPECT_EQ (lights.getPadColour (5, 0), ledOff);
}

TEST_F (MainPanelTest, FastVelocityButtonSwitchesTheModeAndSaysWhichIsOn)
{
    build();

    startTrace();
    click (p().fastVelButton);
    EXPECT_EQ (takeTrace(), "fastVel= 0\n");
    EXPECT_FALSE (data().fastVel.get());
    EXPECT_EQ (p().fastVelButton.getButtonText(), "Pavix Vel Mode");
    EXPECT_TRUE (p().fastVelButton.getToggleState());

    click (p().fastVelButton);
    EXPECT_TRUE (data().fastVel.get());
    EXPECT_EQ (p().fastVelButton.getButtonText(), "Fast Vel Mode");
    EXPECT_FALSE (p().fastVelButton.getToggleState());
}

//==============================================================================
TEST_F (MainPanelTest, EditModeButtonsShowTheirEditorAndPutItsCurveOrLayoutInForce)
{
    build();

    startTrace();
    click (p().freeLayoutButton);
    EXPECT_EQ (data().editMode.get(), 4);
    EXPECT_THAT (takeTrace(), HasSubstr ("editMode = 4\n")) << "one mode change, traced once";
    EXPECT_EQ (data().arbEditor.getParentComponent(), &p());
    EXPECT_EQ (data().lineGraph.getParentComponent(), nullptr);
    EXPECT_EQ (data().arbEditor.getBounds(), p().editorArea);
    EXPECT_EQ (status(), "left click for leds, right click for semis, middle or shift click for 8ves");
    EXPECT_EQ (data().activeNoteMap.get(), data().arbEditor.arbNote);
    EXPECT_EQ (data().activeLedMode.get(), &data().arbEditor.redAndYellowLEDs);
    EXPECT_TRUE (data().freeLayoutShown.get());
    EXPECT_TRUE (p().freeLayoutButton.getToggleState());
    EXPECT_FALSE (p().expGraphButton.getToggleState());

    // A curve editor after the free layout keeps the free layout in force.
    startTrace();
    click (p().expGraph2Button);
    EXPECT_EQ (takeTrace(), "editMode = 2\n");
    EXPECT_EQ (data().mapperGraph.getParentComponent(), &p());
    EXPECT_EQ (data().arbEditor.getParentComponent(), nullptr);
    EXPECT_EQ (status(), "drag to draw");
    EXPECT_EQ (data().activeCurve.get(), &data().mapperGraph);
    EXPECT_EQ (data().activeNoteMap.get(), data().arbEditor.arbNote);

    click (p().isoLayoutButton);
    EXPECT_EQ (data().isoEditor.getParentComponent(), &p());
    EXPECT_EQ (data().activeNoteMap.get(), data().isoEditor.isoNote);
    EXPECT_EQ (data().activeLedMode.get(), &data().isoEditor.redAndYellowLEDs);
    EXPECT_FALSE (data().freeLayoutShown.get());
    EXPECT_EQ (data().activeCurve.get(), &data().mapperGraph);
    EXPECT_EQ (status(), "click to set LEDs. Use upleft & upright to specify isomorphic layout");

    // Back to the line graph: its table is brought up to date from its nodes.
    data().lineGraph.nodeArray[2].y = 0.9f;
    const auto stale = data().lineGraph.graphMap[(int) data().lineGraph.nodeArray[2].x].get();

    click (p().expGraphButton);
    EXPECT_EQ (data().activeCurve.get(), &data().lineGraph);
    EXPECT_NE (data().lineGraph.graphMap[(int) data().lineGraph.nodeArray[2].x].get(), stale);
    EXPECT_NEAR (data().lineGraph.curveValue ((int) data().lineGraph.nodeArray[2].x), 0.9f, 0.01f);
    EXPECT_EQ (status(), "double click to add or remove points");
}

TEST_F (MainPanelTest, ShowingALayoutEditorRelightsThePadsFromIt)
{
    buildWithController ("1");
    data().arbEditor.padLedArray[0] = ledRed;
    data().arbEditor.settingMode = ledsByPad;

    click (p().freeLayoutButton);

    const auto expected = coloursOfView (data().arbEditor);
    EXPECT_EQ (expected[0], hidsim::Colour::red);
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return lastPadColours() == expected; }));
}

//==============================================================================
TEST_F (MainPanelTest, RefreshingFromTheModelSetsEveryStoredControl)
{
    build();
    auto& d = data();
    d.fastVel = false;
    d.channel = 16;
    d.pollInterval = 3;
    d.editMode = 4;
    d.thin = 4.0f;
    d.numMultiChannels = 5;
    d.expressionMode = 3;
    d.ccToUse = 11;
    d.hirescc = true;
    d.exprOut = true;
    d.slider0CC = 10;
    d.slider1CC = 5;
    d.arbEditor.settingMode = ledsByMidiNote;
    d.expChan = 9;
    d.polyMono = 2;

    startTrace();
    p().loadGuiFromModel();
    EXPECT_THAT (takeTrace(), HasSubstr ("refreshing gui from model\n"));

    EXPECT_EQ (p().fastVelButton.getButtonText(), "Pavix Vel Mode");
    EXPECT_FALSE (d.fastVel.get());
    EXPECT_EQ (p().channelBox.getSelectedId(), 16);
    EXPECT_EQ (p().pollIntervalBox.getSelectedId(), 3);
    EXPECT_TRUE (p().freeLayoutButton.getToggleState());
    EXPECT_FALSE (p().expGraphButton.getToggleState());
    EXPECT_EQ (d.arbEditor.getParentComponent(), &p());
    EXPECT_EQ (d.activeNoteMap.get(), d.arbEditor.arbNote);
    EXPECT_EQ (p().thinBox.getText(), "4");
    EXPECT_EQ (p().numMultiChannelsBox.getSelectedId(), 5);
    EXPECT_EQ (p().expressionModeBox.getSelectedId(), 3);
    EXPECT_EQ (p().ccToUseBox.getText(), "Pad CC11 Exp");
    EXPECT_EQ (p().hiresBox.getSelectedId(), 2);
    EXPECT_EQ (p().exprOutBox.getText(), "Exp Out");
    EXPECT_TRUE (p().engine.midi.expOut.get());
    EXPECT_EQ (p().slider0CCBox.getText(), "Sli1 CC10 Pan");
    EXPECT_EQ (p().slider1CCBox.getSelectedId(), 8);
    EXPECT_EQ (d.arbEditor.settingModeBox.getSelectedId(), ledsByMidiNote);

    // Not stored in files, so not touched.
    EXPECT_EQ (p().expChanBox.getSelectedId(), 1);
    EXPECT_EQ (p().polyMonoBox.getSelectedId(), 1);

    // A loaded mode enables what picking it does.
    EXPECT_EQ (expressionBoxesEnabled(), expressionBoxesOfMode[2].enabled);
}

TEST_F (MainPanelTest, RefreshingFromTheModelEnablesTheBoxesAsPickingTheModeDoes)
{
    build();

    for (const auto ccToUse : {11, -1})
    {
        for (const auto& c : expressionBoxesOfMode)
        {
            data().expressionMode = c.mode;
            data().ccToUse = ccToUse;
            p().loadGuiFromModel();

            auto expected = c.enabled;
            expected[2] = expected[2] && ccToUse != -1; // channel pressure has no 14-bit form
            EXPECT_EQ (expressionBoxesEnabled(), expected) << c.mode << " " << ccToUse;
        }
    }
}

TEST_F (MainPanelTest, RefreshingFromTheModelRefusesValuesOutsideTheirSets)
{
    const struct
    {
        std::function<void (PavixData&)> set;
        const char* message;
    } cases[] = {
        {[] (PavixData& d)
         { d.editMode = 5; },
         "edit mode error"},
        {[] (PavixData& d)
         { d.thin = 3.0f; },
         "thin mode error"},
        {[] (PavixData& d)
         { d.expressionMode = 0; },
         "expression mode error"},
        {[] (PavixData& d)
         { d.ccToUse = 64; },
         "CC setting error"},
        {[] (PavixData& d)
         { d.slider1CC = 64; },
         "CC setting error"},
        {[] (PavixData& d)
         { d.slider0CC = -1; },
         "CC setting error"},
    };

    build();

    for (auto& c : cases)
    {
        data().editMode = 1;
        data().thin = 0.2f;
        data().expressionMode = 1;
        data().ccToUse = -1;
        data().slider0CC = 2;
        data().slider1CC = 5;
        c.set (data());

        try
        {
            p().loadGuiFromModel();
            ADD_FAILURE() << "no error for " << c.message;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), c.message);
        }
    }

    // What was set before the error keeps its new selection.
    data().thin = 0.2f;
    data().channel = 7;
    data().ccToUse = 64;
    EXPECT_THROW (p().loadGuiFromModel(), std::invalid_argument);
    EXPECT_EQ (p().channelBox.getSelectedId(), 7);
    EXPECT_EQ (p().thinBox.getText(), "0.2");
}
