// The pad grid both layout editors share: geometry, note labels, the LED-setting
// click in each setting mode, Clear, the LED boxes, and what the engine sees.

#include "PadGridTestFixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace padgrid;
using testing::Contains;
using testing::Each;
using testing::Eq;
using testing::IsEmpty;
using testing::Not;

//==============================================================================
TEST (PadGridNoteNames, LabelsFollowThePitchClassFromA)
{
    const struct
    {
        int note;
        const char* label;
    } cases[] = {
        {60, "C5"},
        {61, "C#5"},
        {59, "B5"},
        {57, "A5"},
        {56, "G#4"},
        {9, "A1"},
        {8, "G#0"},
        {0, "C0"},
        {127, "G10"},
        {-3, "A0"},
        {-4, "-0"},
        {-15, "A-1"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (PadGridEditor::getNoteNameFromNumber (c.note) + juce::String (PadGridEditor::getOctaveFromNumber (c.note)),
                   c.label)
            << "note " << c.note;
}

TEST (PadGridGeometry, PadSizeFitsSixRowsAndEightAndAHalfPads)
{
    const struct
    {
        int width, height, hexSize, gridWidth;
    } cases[] = {{800, 400, 67, 569}, {600, 300, 51, 433}, {0, 0, 0, 0}, {585, 240, 41, 348}};

    for (const auto& c : cases)
    {
        IsoEditor editor;
        editor.setSize (c.width, c.height);
        EXPECT_EQ (editor.hexSize, c.hexSize) << c.width << " x " << c.height;
        EXPECT_EQ (editor.gridWidth, c.gridWidth) << c.width << " x " << c.height;
    }
}

TEST (PadGridGeometry, PaintPlacesHexagonsAtTheWorkedCentres)
{
    ShownEditor<IsoEditor> shown;

    EXPECT_EQ (shown.editor.padCentres[0], juce::Point<float> (36, 364));
    EXPECT_EQ (shown.editor.padCentres[7], juce::Point<float> (505, 364));
    EXPECT_EQ (shown.editor.padCentres[8], juce::Point<float> (69, 299));
    EXPECT_EQ (shown.editor.padCentres[47], juce::Point<float> (538, 39));

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
    {
        const auto centre = shown.centreOf (pad);
        EXPECT_EQ (shown.editor.padCentres[pad], centre) << "pad " << pad;

        // A corner points straight up and one straight down, radius hexSize / 2.
        const auto bounds = shown.editor.padPaths[pad].getBounds();
        EXPECT_FLOAT_EQ (bounds.getY(), centre.y - 33.0f);
        EXPECT_FLOAT_EQ (bounds.getBottom(), centre.y + 33.0f);
        EXPECT_NEAR (bounds.getWidth(), 2.0f * 33.0f * std::sin (juce::MathConstants<float>::pi / 3.0f), 0.01f);
    }
}

TEST (PadGridGeometry, BeforeTheFirstPaintNoClickHitsAPad)
{
    PavixData data;
    IsoEditor editor;
    editor.owner = &data;
    editor.setSize (800, 400);
    editor.fillIsoNoteMap();
    takeLedRequest (data);

    editor.mouseDown (mouseDownAt (editor, padCentre (0, editor.hexSize, 400), left));

    EXPECT_EQ (editor.clickedPad, -1);
    EXPECT_EQ (takeLedRequest (data), PavixData::noLedUpdate);
}

//==============================================================================
template <typename Editor>
class PadGridClicks : public testing::Test
{
protected:
    ShownEditor<Editor> shown;
    Editor& editor = shown.editor;

    void selectSettingMode (int mode) { editor.settingModeBox.setSelectedId (mode, juce::sendNotificationSync); }

    int padOfPitchClass (int pitchClass)
    {
        return shown.firstPadPlaying ([=] (int note)
                                      { return note >= 0 && (note + 3) % 12 == pitchClass; });
    }
};

using BothEditors = testing::Types<IsoEditor, ArbEditor>;
TYPED_TEST_SUITE (PadGridClicks, BothEditors);

TYPED_TEST (PadGridClicks, ByPadThreeClicksGoYellowRedOffAndPostThePad)
{
    this->selectSettingMode (ledsByPad);
    const auto viewBefore = valuesOf (this->editor.padLedView);

    for (const int expected : {ledYellow, ledRed, ledOff})
    {
        this->shown.request(); // the engine took the last one
        this->shown.clickPad (13);

        EXPECT_EQ (this->editor.clickedPad, 13);
        EXPECT_EQ (this->editor.padLedArray[13], expected);
        EXPECT_EQ (this->shown.request(), 13);

        auto expectedView = viewBefore;
        expectedView[13] = expected;
        EXPECT_EQ (valuesOf (this->editor.padLedView), expectedView) << "only the clicked pad changes";
    }
}

TYPED_TEST (PadGridClicks, ByPitchClassColoursEveryOctaveAndOneClickChangesThemAll)
{
    auto& e = this->editor;
    auto* notes = this->shown.notes();
    const auto expectedCode = [] (int note)
    {
        switch ((note + 3) % 12)
        {
            case 0: // A
            case 3: // C
                return ledRed;
            case 6: // Eb
            case 7: // E
                return ledYellow;
            default:
                return ledOff;
        }
    };

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
        EXPECT_EQ (e.padLedView[pad], expectedCode (notes[pad])) << "pad " << pad << " note " << notes[pad];

    const auto image = this->shown.snapshot();
    const auto cPad = this->padOfPitchClass (3);
    const auto fPad = this->padOfPitchClass (8);
    EXPECT_NE (ShownEditor<TypeParam>::padFill (image, this->shown.centreOf (cPad), e.hexSize), juce::Colours::grey);
    EXPECT_EQ (ShownEditor<TypeParam>::padFill (image, this->shown.centreOf (fPad), e.hexSize), juce::Colours::grey);

    this->shown.clickPad (cPad);

    EXPECT_EQ (e.pitchClassLedArray[3], ledOff);
    EXPECT_EQ (this->shown.request(), PavixData::allPadsLedUpdate);

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
        EXPECT_EQ (e.padLedView[pad], (notes[pad] + 3) % 12 == 3 ? ledOff : expectedCode (notes[pad])) << "pad " << pad;
}

TYPED_TEST (PadGridClicks, ByMidiNotePadsSharingANoteShareItsColour)
{
    auto& e = this->editor;
    auto* notes = this->shown.notes();
    this->selectSettingMode (ledsByMidiNote);
    notes[40] = notes[2].get(); // at least two pads play this note

    this->shown.clickPad (40);
    this->shown.clickPad (2);

    EXPECT_EQ (e.midiNoteLedArray[notes[2]], ledRed);
    EXPECT_EQ (this->shown.request(), PavixData::allPadsLedUpdate);

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
        EXPECT_EQ (e.padLedView[pad], notes[pad] == notes[2] ? ledRed : ledOff) << "pad " << pad;
}

TYPED_TEST (PadGridClicks, AClickOffEveryPadChangesNothing)
{
    const auto view = valuesOf (this->editor.padLedView);
    const auto byPitchClass = valuesOf (this->editor.pitchClassLedArray);

    for (const auto position : {juce::Point<float> (780, 20), juce::Point<float> (1, 1), this->shown.centreOf (0).translated (-34, 0)})
    {
        this->shown.clickAt (position);

        EXPECT_EQ (this->editor.clickedPad, -1);
        EXPECT_EQ (valuesOf (this->editor.padLedView), view);
        EXPECT_EQ (valuesOf (this->editor.pitchClassLedArray), byPitchClass);
        EXPECT_EQ (this->shown.request(), PavixData::noLedUpdate);
    }
}

TYPED_TEST (PadGridClicks, ClearEmptiesOnlyTheArrayOfTheModeShown)
{
    auto& e = this->editor;

    for (const int mode : {ledsByPitchClass, ledsByPad, ledsByMidiNote})
    {
        e.padLedArray[5] = ledYellow;
        e.midiNoteLedArray[64] = ledRed;
        e.pitchClassLedArray[3] = ledRed;
        this->selectSettingMode (mode);
        this->shown.request();

        e.buttonClicked (&e.clearButton);

        EXPECT_EQ (e.pitchClassLedArray[3], mode == ledsByPitchClass ? ledOff : ledRed) << "mode " << mode;
        EXPECT_EQ (e.padLedArray[5], mode == ledsByPad ? ledOff : ledYellow) << "mode " << mode;
        EXPECT_EQ (e.midiNoteLedArray[64], mode == ledsByMidiNote ? ledOff : ledRed) << "mode " << mode;
        EXPECT_THAT (valuesOf (e.padLedView), Each (Eq (ledOff))) << "mode " << mode;
        EXPECT_EQ (this->shown.request(), PavixData::allPadsLedUpdate);
    }

    // The arrays of the other modes kept their colours: switching back shows them again.
    e.padLedArray[5] = ledYellow;
    this->selectSettingMode (ledsByPad);
    EXPECT_EQ (e.padLedView[5], ledYellow);
}

TYPED_TEST (PadGridClicks, PavixLedModeChangesNoColourButAsksForAllPads)
{
    const auto view = valuesOf (this->editor.padLedView);

    this->editor.redAndYellowBox.setSelectedId (yellowOnTouchOnly + 1, juce::sendNotificationSync);

    EXPECT_EQ (this->editor.redAndYellowLEDs, yellowOnTouchOnly);
    EXPECT_EQ (valuesOf (this->editor.padLedView), view);
    EXPECT_EQ (this->shown.request(), PavixData::allPadsLedUpdate);
}

TYPED_TEST (PadGridClicks, LoadBoxesFromModelShowsTheFieldsWithoutRederiving)
{
    auto& e = this->editor;
    const auto view = valuesOf (e.padLedView);
    e.settingMode = ledsByMidiNote;
    e.redAndYellowLEDs = redOnlyYellowOnTouch;

    e.loadBoxesFromModel();

    EXPECT_EQ (e.settingModeBox.getSelectedId(), ledsByMidiNote);
    EXPECT_EQ (e.redAndYellowBox.getSelectedId(), redOnlyYellowOnTouch + 1);
    EXPECT_EQ (valuesOf (e.padLedView), view);
    EXPECT_EQ (this->shown.request(), PavixData::noLedUpdate);
}

TYPED_TEST (PadGridClicks, APadRequestNeverHidesAnotherPendingRequest)
{
    this->selectSettingMode (ledsByPad);
    this->shown.request();

    askForLeds (this->shown.data);
    this->shown.clickPad (4);
    EXPECT_EQ (this->shown.request(), PavixData::allPadsLedUpdate) << "a pending all-pads update stays";

    this->shown.clickPad (4);
    this->shown.clickPad (4);
    EXPECT_EQ (this->shown.request(), 4) << "the same pad twice is still one pad";

    this->shown.clickPad (4);
    this->shown.clickPad (9);
    EXPECT_EQ (this->shown.request(), PavixData::allPadsLedUpdate) << "two different pads widen to all";
}

//==============================================================================
// Notes the isomorphic layout can produce outside 0-127, or below -3, have no
// MIDI note or pitch class to take a colour from.
TYPED_TEST (PadGridClicks, APadWithoutAMidiNoteOrPitchClassShowsOffAndIgnoresLedClicks)
{
    auto& e = this->editor;
    auto* notes = this->shown.notes();
    std::fill (std::begin (e.midiNoteLedArray), std::end (e.midiNoteLedArray), ledYellow);
    std::fill (std::begin (e.pitchClassLedArray), std::end (e.pitchClassLedArray), ledYellow);
    notes[0] = 128;
    notes[1] = -1;
    notes[2] = -4;
    notes[3] = -3; // an A, with a pitch class

    const struct
    {
        int mode, pad, expectedView;
    } cases[] = {
        {ledsByMidiNote, 0, ledOff},
        {ledsByMidiNote, 1, ledOff},
        {ledsByPitchClass, 2, ledOff},
        {ledsByPitchClass, 3, ledYellow},
    };

    for (const auto& c : cases)
    {
        this->selectSettingMode (c.mode);
        EXPECT_EQ (e.padLedView[c.pad], c.expectedView) << "pad " << c.pad;

        if (c.expectedView == ledOff)
        {
            const auto byMidiNote = valuesOf (e.midiNoteLedArray);
            const auto byPitchClass = valuesOf (e.pitchClassLedArray);
            this->shown.request();

            this->shown.clickPad (c.pad);

            EXPECT_EQ (e.clickedPad, c.pad);
            EXPECT_EQ (valuesOf (e.midiNoteLedArray), byMidiNote) << "pad " << c.pad;
            EXPECT_EQ (valuesOf (e.pitchClassLedArray), byPitchClass) << "pad " << c.pad;
            EXPECT_EQ (this->shown.request(), PavixData::noLedUpdate);
        }
    }
}

TYPED_TEST (PadGridClicks, AClickByPadOnAPadWhoseStepDoesNotSoundLeavesItDark)
{
    // White keys mapped and black keys unmapped, with a scale or without:
    // the pad on C# keeps the colour clicked for it, and its LED stays dark.
    const auto kbm = juce::File (PAVIXER_TEST_DATA_DIR).getChildFile ("white-keys.kbm").loadFileAsString();

    for (const auto& scl : {juce::String(), Tuning::equalDivisionsText (12)})
    {
        Tuning::Problem problem;
        const auto tuning = Tuning::read (scl, kbm, problem);
        ASSERT_TRUE (tuning.has_value()) << problem.describe();
        this->shown.data.setTuning (*tuning, TuningTable::mpePitchBend);
        this->shown.notes()[13] = 61;
        this->editor.padLedArray[13] = ledOff;
        this->selectSettingMode (ledsByPad);
        this->shown.request();

        this->shown.clickPad (13);

        EXPECT_EQ (this->editor.padLedArray[13], ledYellow);
        EXPECT_EQ (this->editor.padLedView[13], ledOff);
        EXPECT_EQ (this->shown.request(), 13);
    }
}

TYPED_TEST (PadGridClicks, AnInvalidSettingModeIsRejectedBeforeAnyColourChanges)
{
    auto& e = this->editor;
    e.settingMode = 7; // only a bad settings file could bring this
    const auto view = valuesOf (e.padLedView);
    const auto byPitchClass = valuesOf (e.pitchClassLedArray);
    const auto byPad = valuesOf (e.padLedArray);

    const auto expectRejected = [] (auto&& operation)
    {
        try
        {
            operation();
            ADD_FAILURE() << "accepted";
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_STREQ (error.what(), "invalid ledsetting Mode");
        }
    };

    expectRejected ([&]
                    { e.refresh(); });
    expectRejected ([&]
                    { e.clearLEDs(); });
    expectRejected ([&]
                    { e.mouseDownLeds (mouseDownAt (e, this->shown.centreOf (3), left)); });

    // What the user reaches through the window reports it instead of ending the program.
    EXPECT_NO_THROW (this->shown.clickPad (3));
    EXPECT_NO_THROW (e.buttonClicked (&e.clearButton));
    EXPECT_NO_THROW (e.redAndYellowBox.setSelectedId (2, juce::sendNotificationSync));

    EXPECT_EQ (valuesOf (e.padLedView), view);
    EXPECT_EQ (valuesOf (e.pitchClassLedArray), byPitchClass);
    EXPECT_EQ (valuesOf (e.padLedArray), byPad);
    EXPECT_EQ (this->shown.request(), PavixData::noLedUpdate);
}

TYPED_TEST (PadGridClicks, AnInvalidColourCodeIsRejectedButPaintsAsOff)
{
    auto& e = this->editor;

    try
    {
        e.getPadColour (3);
        ADD_FAILURE() << "accepted";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ (error.what(), "invalid pad colour");
    }

    e.padLedView[20] = 3;
    e.padLedView[21] = -1;
    e.padLedView[22] = ledRed;

    juce::Image image;
    ASSERT_NO_THROW (image = this->shown.snapshot());

    EXPECT_EQ (ShownEditor<TypeParam>::padFill (image, e.padCentres[20], e.hexSize), juce::Colours::grey);
    EXPECT_EQ (ShownEditor<TypeParam>::padFill (image, e.padCentres[21], e.hexSize), juce::Colours::grey);
    EXPECT_EQ (ShownEditor<TypeParam>::padFill (image, e.padCentres[22], e.hexSize), e.getPadColour (ledRed))
        << "the pads after it are painted";
}

//==============================================================================
TEST (PadGridLiveView, DrawsWhatIsPlayedRepaintingOnlyWhatChangedAndNothingAtRest)
{
    ShownEditor<IsoEditor> shown;
    auto& editor = shown.editor;
    const auto restingImage = shown.snapshot();
    auto* watcher = new RepaintWatcher();
    editor.setCachedComponentImage (watcher);
    const DesktopWindow window (editor);

    LivePlayState state;
    editor.showLivePlay (&state);
    pumpMessages (100);

    const auto settle = [&]
    {
        pumpMessages (100);
        const auto areas = watcher->areas;
        watcher->areas.clear();
        return areas;
    };

    settle();
    EXPECT_THAT (settle(), IsEmpty()) << "nothing is played, nothing is repainted";

    // A pad pressed hard and sounding: only that pad is repainted, and it
    // shows the touch.
    const auto pad = 5;
    state.pressure[pad] = 255;
    state.note[pad] = 65;
    state.changed();
    const auto padArea = editor.padPaths[pad].getBounds().getSmallestIntegerContainer().expanded (3);
    auto areas = settle();
    ASSERT_THAT (areas, Not (IsEmpty()));

    for (const auto& area : areas)
        EXPECT_TRUE (padArea.contains (area)) << area.toString() << " is outside pad " << pad;

    const auto pressedImage = shown.snapshot();
    const auto fill = [&] (const juce::Image& image, int p)
    { return ShownEditor<IsoEditor>::padFill (image, editor.padCentres[p], editor.hexSize); };
    EXPECT_NE (fill (pressedImage, pad), fill (restingImage, pad)) << "the pressed pad is filled";
    EXPECT_EQ (fill (pressedImage, pad + 1), fill (restingImage, pad + 1)) << "its neighbour is not";

    // A slider and a button: only the strip.
    state.sliderPosition[0] = 2048;
    state.buttonPressure[2] = 200;
    state.changed();
    areas = settle();
    ASSERT_THAT (areas, Not (IsEmpty()));

    for (const auto& area : areas)
        EXPECT_EQ (area, editor.getLiveStripArea());

    // A count moved on with nothing different draws nothing.
    state.changed();
    EXPECT_THAT (settle(), IsEmpty());

    // Let go: the pad goes back to how it looked at rest.
    state.pressure[pad] = 0;
    state.note[pad] = LivePlayState::silent;
    state.changed();
    EXPECT_THAT (settle(), Not (IsEmpty()));
    editor.showLivePlay (nullptr);
    EXPECT_EQ (fill (shown.snapshot(), pad), fill (restingImage, pad));
}

TEST (PadGridLiveView, AnEditorOffScreenLooksAtNothingAndCatchesUpWhenShownAgain)
{
    ShownEditor<IsoEditor> shown;
    auto& editor = shown.editor;
    auto* watcher = new RepaintWatcher();
    editor.setCachedComponentImage (watcher);
    DesktopWindow window (editor);

    LivePlayState state;
    editor.showLivePlay (&state);
    const auto pad = 7;
    const auto padArea = editor.padPaths[pad].getBounds().getSmallestIntegerContainer().expanded (3);

    const auto settle = [&]
    {
        pumpMessages (100);
        const auto areas = watcher->areas;
        watcher->areas.clear();
        return areas;
    };

    // The panel takes the editor not shown off itself; a window can be hidden
    // or minimised. Either way the editor stays visible in itself.
    const struct
    {
        const char* what;
        std::function<void()> hide;
        std::function<void()> show;
    } cases[] = {
        {"its window hidden", [&]
         { window.setVisible (false); },
         [&]
         { window.setVisible (true); }},
        {"taken off the panel while the other editor is shown", [&]
         { window.removeChildComponent (&editor); },
         [&]
         { window.addAndMakeVisible (editor); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settle();
        c.hide();
        ASSERT_TRUE (editor.isVisible());
        settle();

        state.pressure[pad] = state.pressure[pad] == 0 ? 200 : 0;
        state.changed();
        EXPECT_THAT (settle(), IsEmpty()) << "nothing is looked at or repainted off screen";

        c.show();
        EXPECT_THAT (settle(), Contains (padArea)) << "what changed meanwhile is drawn";
    }

    editor.showLivePlay (nullptr);
}
