// The Key and Scale boxes and the scale lock in the layout editors: the
// colours a choice writes, the box that never claims a scale the pads do not
// show, the pads the lock darkens and the notes it hands the engine, and the
// free layout filled with a scale.

#include "PadGridTestFixture.h"

#include <gmock/gmock.h>

using namespace padgrid;

namespace
{
constexpr int off = ledOff, yel = ledYellow, red = ledRed;

/** The settings model with both layout editors sized and painted, as the
    window shows them, and the requests of start-up taken. */
struct Editors
{
    Editors()
    {
        for (PadGridEditor* editor : {(PadGridEditor*) &data.isoEditor, (PadGridEditor*) &data.arbEditor})
        {
            editor->setSize (800, 400);
            editor->createComponentSnapshot (editor->getLocalBounds());
        }

        takeRequests();
    }

    /** A pick in a box, delivered as JUCE delivers the player's. */
    static void pick (juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return box.setSelectedItemIndex (i, juce::sendNotificationSync);

        FAIL() << "no item " << text;
    }

    /** The scale lock requests waiting for the engine, the last one last. */
    std::vector<EngineCommand> takeRequests()
    {
        std::vector<EngineCommand> locks;

        for (EngineCommand command; data.engineCommands.pop (command);)
            if (command.type == EngineCommand::Type::scaleLock)
                locks.push_back (command);

        return locks;
    }

    void clickPad (PadGridEditor& editor, int pad)
    {
        const auto centre = padCentre (pad, editor.hexSize, editor.getHeight());
        editor.mouseDown (mouseDownAt (editor, centre, left));
    }

    PavixData data;
};

RelaxedAtomic<int>* notesOf (PavixData& data, const PadGridEditor& editor)
{
    return &editor == &data.isoEditor ? data.isoEditor.isoNote : data.arbEditor.arbNote;
}

std::vector<int> pitchClassColours (const PadGridEditor& editor)
{
    return {std::begin (editor.pitchClassLedArray), std::begin (editor.pitchClassLedArray) + 12};
}

int firstPadPlaying (RelaxedAtomic<int>* notes, int pitchClassFromC)
{
    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
        if (notes[pad] % 12 == pitchClassFromC)
            return pad;

    return -1;
}
} // namespace

//==============================================================================
// Colours indexed from A, as the editors keep them: A Bb B C C# D Eb E F F# G G#.
TEST (ScaleChoice, AKeyAndScaleChosenLightTheRootRedTheScaleYellowAndTheRestOffByPitchClass)
{
    const struct
    {
        const char* key;
        const char* scale;
        std::vector<int> colours;
    } cases[] = {
        {"C", "Major", {yel, off, yel, red, off, yel, off, yel, yel, off, yel, off}},
        {"D", "Dorian", {yel, off, yel, yel, off, red, off, yel, yel, off, yel, off}},
        {"A", "Harmonic minor", {red, off, yel, yel, off, yel, off, yel, yel, off, off, yel}},
        {"F#", "Minor pentatonic", {yel, off, yel, off, yel, off, off, yel, off, red, off, off}},
        {"Bb", "Blues", {off, red, off, off, yel, off, yel, yel, yel, off, off, yel}},
        {"E", "Whole tone", {off, yel, off, yel, off, yel, off, red, off, yel, off, yel}},
    };

    for (auto* editorOf : {+[] (PavixData& d) -> PadGridEditor&
                           { return d.isoEditor; },
                           +[] (PavixData& d) -> PadGridEditor&
                           { return d.arbEditor; }})
    {
        for (const auto& c : cases)
        {
            Editors e;
            auto& editor = editorOf (e.data);
            auto& other = &editor == &e.data.isoEditor ? (PadGridEditor&) e.data.arbEditor : e.data.isoEditor;
            const auto otherColours = pitchClassColours (other);
            editor.settingModeBox.setSelectedId (ledsByPad, juce::sendNotificationSync);

            // The scale first, then the key: the key keeps the scale.
            Editors::pick (editor.scaleBox, c.scale);
            Editors::pick (editor.keyBox, c.key);

            EXPECT_EQ (pitchClassColours (editor), c.colours) << c.key << " " << c.scale;
            EXPECT_EQ ((int) editor.settingMode, (int) ledsByPitchClass);
            EXPECT_EQ (editor.settingModeBox.getSelectedId(), (int) ledsByPitchClass);
            EXPECT_EQ (editor.scaleBox.getText(), c.scale);
            EXPECT_EQ (editor.keyBox.getText(), c.key);
            EXPECT_EQ (e.data.scaleName, c.scale);
            EXPECT_EQ (pitchClassColours (other), otherColours) << "the other layout keeps its colours";
            EXPECT_EQ (other.keyBox.getText(), c.key) << "one key for both layouts";

            // The controller follows at once: the view is derived and every pad asked for.
            for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
            {
                const int note = notesOf (e.data, editor)[pad];
                ASSERT_EQ ((int) editor.padLedView[pad], c.colours[(size_t) PadGridEditor::pitchClassIndex (note)]) << pad;
            }

            EXPECT_EQ (takeLedRequest (e.data), PavixData::allPadsLedUpdate);
        }
    }
}

TEST (ScaleChoice, TheScaleBoxSaysCustomWhileThePadsDoNotShowTheScaleItWouldName)
{
    Editors e;
    auto& iso = e.data.isoEditor;
    EXPECT_EQ (iso.scaleBox.getText(), "Custom") << "the colours a fresh start shows are no scale";
    EXPECT_EQ (iso.keyBox.getText(), "C");

    Editors::pick (iso.keyBox, "G");
    Editors::pick (iso.scaleBox, "Mixolydian");
    ASSERT_EQ (iso.scaleBox.getText(), "Mixolydian");

    // A click on a G# pad lights a note outside the scale; two more bring it
    // back to off, and the pads show the scale again.
    const auto gSharpPad = firstPadPlaying (iso.isoNote, 8);
    e.clickPad (iso, gSharpPad);
    EXPECT_EQ (iso.scaleBox.getText(), "Custom");
    EXPECT_EQ (iso.keyBox.getText(), "G") << "the key the lock follows stays";
    EXPECT_EQ (e.data.scaleName, "Mixolydian") << "a hand click changes what the pads show, not the lock";
    e.clickPad (iso, gSharpPad);
    e.clickPad (iso, gSharpPad);
    EXPECT_EQ (iso.scaleBox.getText(), "Mixolydian");

    // Choosing "Custom" lights nothing, and the box goes back to what the pads show.
    const auto before = pitchClassColours (iso);
    Editors::pick (iso.scaleBox, "Custom");
    EXPECT_EQ (pitchClassColours (iso), before);
    EXPECT_EQ (iso.scaleBox.getText(), "Mixolydian");

    // Colours by pad or by note do not show the scale on every octave, nor
    // does a cleared or copied set of pitch-class colours.
    iso.settingModeBox.setSelectedId (ledsByPad, juce::sendNotificationSync);
    EXPECT_EQ (iso.scaleBox.getText(), "Custom");
    iso.settingModeBox.setSelectedId (ledsByPitchClass, juce::sendNotificationSync);
    EXPECT_EQ (iso.scaleBox.getText(), "Mixolydian");
    iso.clearLEDs();
    EXPECT_EQ (iso.scaleBox.getText(), "Custom");

    // The other layout shows the same key, and its own colours.
    EXPECT_EQ (e.data.arbEditor.keyBox.getText(), "G");
    EXPECT_EQ (e.data.arbEditor.scaleBox.getText(), "Custom");

    // A colour file loaded: the boxes show what it holds.
    e.data.isoEditor.loadBoxesFromModel();
    EXPECT_EQ (iso.keyBox.getText(), "G");
}

TEST (ScaleChoice, ATranspositionMovesTheNotesUnderTheColoursAndTheKeyStays)
{
    Editors e;
    auto& iso = e.data.isoEditor;
    Editors::pick (iso.keyBox, "C");
    Editors::pick (iso.scaleBox, "Major");
    const auto colours = pitchClassColours (iso);

    e.data.transpose (1);

    EXPECT_EQ (pitchClassColours (iso), colours);
    EXPECT_EQ (iso.keyBox.getText(), "C");
    EXPECT_EQ (iso.scaleBox.getText(), "Major");
    const auto pad = firstPadPlaying (iso.isoNote, 1); // C# now
    EXPECT_EQ ((int) iso.padLedView[pad], off);
}

//==============================================================================
TEST (ScaleLock, APadOutsideTheScaleIsDarkAndDimmedWhileTheLockIsOnWhateverItsColour)
{
    Editors e;
    auto& arb = e.data.arbEditor;

    // Every pad red, by pad: only the lock can darken one.
    arb.settingModeBox.setSelectedId (ledsByPad, juce::sendNotificationSync);

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
        arb.padLedArray[pad] = red;

    Editors::pick (e.data.isoEditor.keyBox, "D");
    Editors::pick (e.data.isoEditor.scaleBox, "Major"); // D E F# G A B C#
    arb.refresh();
    e.takeRequests();

    const auto inScale = firstPadPlaying (arb.arbNote, 2); // D
    const auto outside = firstPadPlaying (arb.arbNote, 0); // C
    const auto before = arb.createComponentSnapshot (arb.getLocalBounds());

    e.data.setScaleLock (true);

    const auto locks = e.takeRequests();
    ASSERT_EQ (locks.size(), 1u);
    EXPECT_EQ (locks[0].value, 1);

    for (int note = 0; note < 128; ++note)
    {
        const auto pitchClass = note % 12;
        const auto inD = pitchClass == 2 || pitchClass == 4 || pitchClass == 6 || pitchClass == 7 || pitchClass == 9 || pitchClass == 11 || pitchClass == 1;
        ASSERT_EQ (locks[0].notes.contains (note), inD) << note;
    }

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
        ASSERT_EQ ((int) arb.padLedView[pad], e.data.isLockedOut (arb.arbNote[pad]) ? off : red) << pad;

    EXPECT_EQ ((int) arb.padLedView[inScale], red);
    EXPECT_EQ ((int) arb.padLedView[outside], off);

    // On screen the locked pad fades; the pad in the scale looks as before.
    const auto after = arb.createComponentSnapshot (arb.getLocalBounds());
    const auto fill = [&] (const juce::Image& image, int pad)
    { return ShownEditor<ArbEditor>::padFill (image, padCentre (pad, arb.hexSize, arb.getHeight()), arb.hexSize); };
    EXPECT_EQ (fill (after, inScale), fill (before, inScale));
    EXPECT_NE (fill (after, outside), fill (before, outside));
    EXPECT_NE (fill (after, outside), arb.getPadColour (off)) << "dimmed, not just off";

    // Clicks by pad on a locked pad (red to off to yellow) keep it dark;
    // with the lock off, the colours come back.
    e.clickPad (arb, outside);
    e.clickPad (arb, outside);
    EXPECT_EQ ((int) arb.padLedArray[outside], yel);
    EXPECT_EQ ((int) arb.padLedView[outside], off);
    e.data.setScaleLock (false);
    EXPECT_EQ ((int) arb.padLedView[inScale], red);
    EXPECT_EQ ((int) arb.padLedView[outside], yel);
    ASSERT_EQ (e.takeRequests().size(), 1u);
}

TEST (ScaleLock, FollowsTheKeyAndScaleAFileNamesWhateverItsColours)
{
    PavixData saved;
    saved.scaleRoot = 9;
    saved.scaleName = "Minor pentatonic"; // A C D E G
    saved.scaleLock = true;
    const auto tree = saved.makeDataTree();
    EXPECT_EQ (tree["scaleRoot"].toString(), "9");
    EXPECT_EQ (tree["scaleName"].toString(), "Minor pentatonic");
    EXPECT_EQ (tree["scaleLock"].toString(), "1");

    juce::TemporaryFile file (".pavix");
    ASSERT_TRUE (PavixData::writeTreeToFile (tree, file.getFile()).wasOk());

    Editors e;
    e.takeRequests();
    ASSERT_TRUE (e.data.loadFromFile (file.getFile()).wasOk());

    const auto locks = e.takeRequests();
    ASSERT_EQ (locks.size(), 1u);
    EXPECT_EQ (locks[0].value, 1);
    EXPECT_EQ (locks[0].notes, Scale::find (Scale::getOfferedScales(), "Minor pentatonic")->getNoteSet (9));
    EXPECT_TRUE (e.data.isLockedOut (61));
    EXPECT_FALSE (e.data.isLockedOut (57));

    // The colours stayed the defaults: the boxes name the key, and no scale.
    e.data.isoEditor.loadBoxesFromModel();
    EXPECT_EQ (e.data.isoEditor.keyBox.getText(), "A");
    EXPECT_EQ (e.data.isoEditor.scaleBox.getText(), "Custom");

    // An older file without the keys: no lock.
    auto older = tree;
    for (auto key : {"scaleRoot", "scaleName", "scaleLock"})
        older.removeProperty (key, nullptr);
    ASSERT_TRUE (PavixData::writeTreeToFile (older, file.getFile()).wasOk());
    juce::StringArray outOfRange;
    ASSERT_TRUE (e.data.loadFromFile (file.getFile(), nullptr, &outOfRange).wasOk());
    EXPECT_TRUE (outOfRange.isEmpty());
    EXPECT_FALSE (e.data.scaleLock);
    EXPECT_EQ (e.data.scaleName, "Chromatic");
    EXPECT_FALSE (e.data.isLockedOut (61));
}

//==============================================================================
// Rows from the bottom, pad 0 on the root in the octave of the isomorphic
// base note (30, F#2, so from C 24).
TEST (ScaleFill, TheFreeLayoutTakesTheScaleRowAfterRowAndLightsIt)
{
    const struct
    {
        const char* key;
        const char* scale;
        int rowStep;
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {"C", "Major", 3, {{24, 26, 28, 29, 31, 33, 35, 36}, {29, 31, 33, 35, 36, 38, 40, 41}, {35, 36, 38, 40, 41, 43, 45, 47}, {40, 41, 43, 45, 47, 48, 50, 52}, {45, 47, 48, 50, 52, 53, 55, 57}, {50, 52, 53, 55, 57, 59, 60, 62}}},
        {"A", "Minor pentatonic", 2, // A C D E G
         {{33, 36, 38, 40, 43, 45, 48, 50}, {38, 40, 43, 45, 48, 50, 52, 55}, {43, 45, 48, 50, 52, 55, 57, 60}, {48, 50, 52, 55, 57, 60, 62, 64}, {52, 55, 57, 60, 62, 64, 67, 69}, {57, 60, 62, 64, 67, 69, 72, 74}}},
        // A whole row up each row: past 127 a note goes down an octave.
        {"B", "Major pentatonic", 8, // B C# D# F# G#
         {{35, 37, 39, 42, 44, 47, 49, 51}, {54, 56, 59, 61, 63, 66, 68, 71}, {73, 75, 78, 80, 83, 85, 87, 90}, {92, 95, 97, 99, 102, 104, 107, 109}, {111, 114, 116, 119, 121, 123, 126, 128 - 12}, {131 - 12, 133 - 12, 135 - 12, 138 - 12, 140 - 24, 143 - 24, 145 - 24, 147 - 24}}},
    };

    for (const auto& c : cases)
    {
        Editors e;
        auto& arb = e.data.arbEditor;
        arb.settingModeBox.setSelectedId (ledsByMidiNote, juce::sendNotificationSync);
        Editors::pick (e.data.isoEditor.keyBox, c.key);
        Editors::pick (e.data.isoEditor.scaleBox, c.scale);
        e.takeRequests();

        e.data.fillFreeLayoutWithScale (c.rowStep);

        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 8; ++column)
                ASSERT_EQ ((int) arb.arbNote[row * 8 + column], c.rows[(size_t) row][(size_t) column])
                    << c.key << " " << c.scale << " row " << row << " column " << column;

        EXPECT_EQ ((int) arb.arbNote[48], 0);
        EXPECT_EQ ((int) arb.settingMode, (int) ledsByPitchClass) << "the pads light the scale";
        EXPECT_EQ (arb.scaleBox.getText(), c.scale);
        EXPECT_EQ ((int) arb.padLedView[0], red) << "pad 0 is the root";
        EXPECT_EQ (takeLedRequest (e.data), PavixData::allPadsLedUpdate);

        // Still the free layout: a right click moves a note.
        arb.mouseDown (mouseDownAt (arb, padCentre (0, arb.hexSize, arb.getHeight()).translated (0.0f, -5.0f), right));
        EXPECT_EQ ((int) arb.arbNote[0], c.rows[0][0] + 1);
    }
}

//==============================================================================
// In a tuning of 19 equal divisions the keys are its degrees, and a scale its
// nearest degrees: the major scale's 0 200 400 500 700 900 1100 cents land on
// degrees 0 3 6 8 11 14 17 (of 63.2 cents each).
namespace
{
Tuning tuningOf (const juce::String& scl, const juce::String& kbm = {})
{
    Tuning::Problem problem;
    const auto tuning = Tuning::read (scl, kbm, problem);
    EXPECT_TRUE (tuning.has_value()) << problem.describe();
    return tuning.value_or (Tuning());
}

const std::vector<int> major19{0, 3, 6, 8, 11, 14, 17};

/** Twelve keys on 19 equal divisions, C on degree 0: the white keys play a
    major scale of the nineteen, the black keys degrees outside it, and Bb
    is left unmapped. */
const char* const twelveKeysOn19 = "! twelve keys on 19 equal divisions\n"
                                   "12\n0\n127\n60\n60\n261.625565\n19\n"
                                   "0\n2\n3\n5\n6\n8\n9\n11\n13\n14\nx\n17\n";

std::vector<juce::String> itemsOf (const juce::ComboBox& box)
{
    std::vector<juce::String> items;

    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back (box.getItemText (i));

    return items;
}
} // namespace

TEST (ScaleChoiceInATuning, TheBoxesListItsDegreesAndScalesAndAChoiceLightsTheDegreeColours)
{
    Editors e;
    e.data.setTuning (tuningOf (Tuning::equalDivisionsText (19)), TuningTable::stepsAsNotes);
    auto& iso = e.data.isoEditor;
    auto& arb = e.data.arbEditor;

    std::vector<juce::String> keys, scales;

    for (int degree = 0; degree < 19; ++degree)
        keys.push_back (juce::String (degree));

    for (const auto& scale : Scale::getOfferedScales (Scale::TuningDegrees{std::vector<double> (e.data.tuning.degreesInCents()), 1200.0}))
        scales.push_back (scale.getName());

    scales.push_back ("Custom");

    for (PadGridEditor* editor : {(PadGridEditor*) &iso, (PadGridEditor*) &arb})
    {
        EXPECT_EQ (itemsOf (editor->keyBox), keys);
        EXPECT_EQ (itemsOf (editor->scaleBox), scales);
    }

    ASSERT_EQ (scales.front(), "All degrees");

    // Key 5, Major: red on degree 5, yellow on 5 + 3, 5 + 6, ... round the period.
    iso.settingModeBox.setSelectedId (ledsByPad, juce::sendNotificationSync);
    Editors::pick (iso.scaleBox, "Major");
    Editors::pick (iso.keyBox, "5");

    std::vector<int> expected (19, off);

    for (const auto degree : major19)
        expected[(size_t) ((5 + degree) % 19)] = degree == 0 ? red : yel;

    EXPECT_EQ (e.data.degreeLeds, expected);
    EXPECT_EQ ((int) iso.settingMode, (int) ledsByPitchClass);
    EXPECT_EQ (e.data.scaleRoot, 5);
    EXPECT_EQ (e.data.scaleName, "Major");
    EXPECT_EQ (iso.scaleBox.getText(), "Major");
    EXPECT_EQ (arb.scaleBox.getText(), "Major") << "both layouts show the one set of degree colours";

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
    {
        const int step = iso.isoNote[pad];
        const auto colour = juce::isPositiveAndBelow (step, 128) ? expected[(size_t) e.data.tuning.step (step).degree] : off;
        ASSERT_EQ ((int) iso.padLedView[pad], colour) << pad;
    }

    // A hand click on a degree outside the scale: no scale is shown any more,
    // in either layout, while the key and scale the lock follows stay.
    int outside = 0;

    while (! juce::isPositiveAndBelow ((int) iso.isoNote[outside], 128) || expected[(size_t) e.data.tuning.step (iso.isoNote[outside]).degree] != off)
        ++outside;

    e.clickPad (iso, outside);
    EXPECT_EQ (iso.scaleBox.getText(), "Custom");
    EXPECT_EQ (arb.scaleBox.getText(), "Custom");
    EXPECT_EQ (iso.keyBox.getText(), "5");
    EXPECT_EQ (e.data.scaleName, "Major");

    // Two more clicks bring it back to off: the scale shows again.
    e.clickPad (iso, outside);
    e.clickPad (iso, outside);
    EXPECT_EQ (iso.scaleBox.getText(), "Major");

    // Clear turns off the colours this mode shows: the degrees'.
    iso.clearLEDs();
    EXPECT_EQ (e.data.degreeLeds, std::vector<int> (19, off));
    EXPECT_EQ (iso.scaleBox.getText(), "Custom");
}

TEST (ScaleChoiceInATuning, AChangeOfTuningKeepsTheKeyAndScaleItOffersAndDropsTheOthers)
{
    Editors e;
    auto& iso = e.data.isoEditor;
    Editors::pick (iso.keyBox, "D");
    Editors::pick (iso.scaleBox, "Major");

    // 19 equal divisions has a major scale and a degree 2.
    e.data.setTuning (tuningOf (Tuning::equalDivisionsText (19)), TuningTable::stepsAsNotes);
    EXPECT_EQ (e.data.scaleRoot, 2);
    EXPECT_EQ (e.data.scaleName, "Major");
    EXPECT_EQ (iso.keyBox.getText(), "2");

    // Degree 15 has no pitch class, nor "All degrees" a twelve-tone scale.
    Editors::pick (iso.keyBox, "15");
    Editors::pick (iso.scaleBox, "All degrees");
    e.takeRequests();
    e.data.setTuning (Tuning(), TuningTable::mpePitchBend);
    EXPECT_EQ (e.data.scaleRoot, 0);
    EXPECT_EQ (e.data.scaleName, "Chromatic");
    EXPECT_EQ (iso.keyBox.getNumItems(), 12);
    EXPECT_EQ (iso.keyBox.getText(), "C");
    EXPECT_EQ (iso.scaleBox.getItemText (0), "Major");

    // Five equal divisions offer every degree and nothing else.
    Editors::pick (iso.scaleBox, "Major");
    e.data.setTuning (tuningOf (Tuning::equalDivisionsText (5)), TuningTable::stepsAsNotes);
    EXPECT_EQ (e.data.scaleName, "All degrees");
    EXPECT_EQ (itemsOf (iso.scaleBox), (std::vector<juce::String>{"All degrees", "Custom"}));

    // The engine's lock follows each tuning.
    const auto locks = e.takeRequests();
    ASSERT_FALSE (locks.empty());
    EXPECT_EQ (locks.back().notes, Scale::getOfferedScales (Scale::TuningDegrees{{0.0, 240.0, 480.0, 720.0, 960.0}, 1200.0}).front().getNoteSet (0));
}

TEST (ScaleChoiceInATuning, AFileMayNameADegreeOfItsOwnTuningAsTheKeyAndAScaleItOffers)
{
    PavixData saved;
    saved.scaleRoot = 15;
    saved.scaleName = "All degrees";
    saved.scaleLock = true;
    auto tree = saved.makeDataTree();
    tree.setProperty ("tuningScl", Tuning::equalDivisionsText (19), nullptr);
    juce::TemporaryFile file (".pavix");

    ASSERT_TRUE (PavixData::writeTreeToFile (tree, file.getFile()).wasOk());
    PavixData loaded;
    juce::StringArray outOfRange;
    ASSERT_TRUE (loaded.loadFromFile (file.getFile(), nullptr, &outOfRange).wasOk());
    EXPECT_TRUE (outOfRange.isEmpty()) << outOfRange.joinIntoString (", ");
    EXPECT_EQ (loaded.scaleRoot, 15);
    EXPECT_EQ (loaded.scaleName, "All degrees");
    EXPECT_EQ (loaded.isoEditor.keyBox.getText(), "15");

    // Without the tuning neither is a twelve-tone key or scale: both take
    // their defaults, and the status line names them.
    tree.removeProperty ("tuningScl", nullptr);
    ASSERT_TRUE (PavixData::writeTreeToFile (tree, file.getFile()).wasOk());
    ASSERT_TRUE (loaded.loadFromFile (file.getFile(), nullptr, &outOfRange).wasOk());
    EXPECT_EQ (outOfRange, juce::StringArray ("scaleRoot", "scaleName"));
    EXPECT_EQ (loaded.scaleRoot, 0);
    EXPECT_EQ (loaded.scaleName, "Chromatic");
    EXPECT_EQ (loaded.isoEditor.keyBox.getText(), "C");
    EXPECT_TRUE (loaded.scaleLock);
}

// Rows from the bottom, pad 0 on the root in the period of the isomorphic
// base note, step 30.
TEST (ScaleFillInATuning, TheFreeLayoutTakesTheScalesDegreesOnTheStepsTheMappingGivesThem)
{
    const auto rows = [] (auto stepOfCount)
    {
        std::vector<int> steps;

        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 8; ++column)
                steps.push_back (stepOfCount (row * 3 + column));

        return steps;
    };

    // Without a mapping degree 0 sits on step 60, so the period of step 30
    // starts on 60 - 2 * 19 = 22; with the twelve keys on 19 the major scale
    // is on the white keys, where C major is in twelve-tone (from C 24).
    const auto inOrder = rows ([] (int count)
                               { return 22 + 19 * (count / 7) + major19[(size_t) (count % 7)]; });
    const std::vector<int> whiteKeys{0, 2, 4, 5, 7, 9, 11};
    const auto onWhiteKeys = rows ([&] (int count)
                                   { return 24 + 12 * (count / 7) + whiteKeys[(size_t) (count % 7)]; });

    const struct
    {
        const char* kbm;
        std::vector<int> steps;
    } cases[] = {{"", inOrder}, {twelveKeysOn19, onWhiteKeys}};

    for (const auto& c : cases)
    {
        Editors e;
        auto& arb = e.data.arbEditor;
        e.data.setTuning (tuningOf (Tuning::equalDivisionsText (19), c.kbm), TuningTable::stepsAsNotes);
        Editors::pick (e.data.isoEditor.keyBox, "0");
        Editors::pick (e.data.isoEditor.scaleBox, "Major");
        arb.settingModeBox.setSelectedId (ledsByPad, juce::sendNotificationSync);

        e.data.fillFreeLayoutWithScale (3);

        for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
            ASSERT_EQ ((int) arb.arbNote[pad], c.steps[(size_t) pad]) << c.kbm << " pad " << pad;

        EXPECT_EQ ((int) arb.settingMode, (int) ledsByPitchClass);
        EXPECT_EQ ((int) arb.padLedView[0], red) << "pad 0 is the root";
        EXPECT_EQ ((int) arb.padLedView[1], yel);
        EXPECT_EQ (arb.scaleBox.getText(), "Major");
    }

    // Every degree on the twelve keys: a degree no key plays (1, the first
    // black key's neighbour) leaves its pad on no step, silent and dark.
    Editors e;
    e.data.setTuning (tuningOf (Tuning::equalDivisionsText (19), twelveKeysOn19), TuningTable::stepsAsNotes);
    Editors::pick (e.data.isoEditor.scaleBox, "All degrees");
    e.data.fillFreeLayoutWithScale (3);
    EXPECT_EQ ((int) e.data.arbEditor.arbNote[0], 24);
    EXPECT_EQ ((int) e.data.arbEditor.arbNote[1], -1);
    EXPECT_EQ ((int) e.data.arbEditor.arbNote[2], 25);
    EXPECT_EQ ((int) e.data.arbEditor.padLedView[1], off);
}
