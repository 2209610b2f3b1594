// The tuning controls in the window: the column's button naming the tuning
// opens them readably at any window size; a tuning chosen or loaded changes
// the layout's boxes, the pads' colours and the expression mode, a file
// refused changes nothing and says why, and twelve-tone brings back today's
// boxes.
#include "MainContentComponentTestFixture.h"
#include "PlayingSupport.h"

#include <gmock/gmock.h>

namespace
{
class TuningWindowTest : public MainPanelTest
{
protected:
    TuningWindowTest()
    {
        buildWithController ("1");
        click (p().isoLayoutButton);
    }

    TuningPanel& tuningPanel() { return data().isoEditor.tuningPanel; }
    IsoEditor& iso() { return data().isoEditor; }

    juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        auto file = folder.getFile().getChildFile (name);
        folder.getFile().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    std::vector<juce::String> itemsOf (juce::ComboBox& box)
    {
        std::vector<juce::String> items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.push_back (box.getItemText (i));

        return items;
    }

    /** A button's text on one line within the margins JUCE's look and feel
        keeps either side (at most 0.6 of the font's height each). */
    static void expectTextFits (juce::TextButton& button)
    {
        const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
        const auto margins = 2.0f * font.getHeight() * 0.6f;
        EXPECT_LE (font.getStringWidthFloat (button.getButtonText()) + margins, (float) button.getWidth())
            << button.getButtonText() << " at " << button.getWidth() << " px";
    }

    /** Every item of a box fits the text area JUCE's look and feel gives it:
        the box less its arrow's 30 px, less the label's border either side. */
    static void expectItemsFit (juce::ComboBox& box)
    {
        const auto font = box.getLookAndFeel().getComboBoxFont (box);

        for (int i = 0; i < box.getNumItems(); ++i)
            EXPECT_LE (font.getStringWidthFloat (box.getItemText (i)), (float) (box.getWidth() - 30 - 10))
                << box.getItemText (i) << " at " << box.getWidth() << " px";
    }

    static void expectTextFits (juce::Label& label)
    {
        const auto border = label.getBorderSize().getLeftAndRight();
        EXPECT_LE (label.getFont().getStringWidthFloat (label.getText()), (float) (label.getWidth() - border)) << label.getText();
    }

    /** Every tuning control at least as tall as the column's boxes, inside
        the panel, and every text of it fitting where it is drawn. */
    void expectControlsReadable (int columnRowHeight)
    {
        auto& panel = tuningPanel();

        for (auto* control : std::initializer_list<juce::Component*>{&panel.kindBox, &panel.divisionsBox, &panel.outputBox,
                                                                     &panel.loadSclButton, &panel.loadKbmButton})
        {
            EXPECT_GE (control->getHeight(), columnRowHeight);
            EXPECT_TRUE (panel.getLocalBounds().contains (control->getBounds()));
        }

        for (auto* box : {&panel.kindBox, &panel.divisionsBox, &panel.outputBox})
            expectItemsFit (*box);

        for (auto* label : {&panel.kindLabel, &panel.divisionsLabel, &panel.outputLabel})
            expectTextFits (*label);

        expectTextFits (panel.loadSclButton);
        expectTextFits (panel.loadKbmButton);
    }

    juce::TemporaryFile folder;
};
} // namespace

TEST_F (TuningWindowTest, AtTheSmallestWindowTheColumnButtonOpensTheControlsAtLeastAsTallAsItsBoxes)
{
    // The window's smallest size, the one the panel starts at.
    ASSERT_EQ (p().getBounds(), juce::Rectangle<int> (600, 600));
    DesktopWindow window (p());
    auto& button = iso().tuningButton;
    const auto rowHeight = iso().layoutBox.getHeight();

    // One row of the column like the others, below the Key and Scale boxes
    // and clear of the live strip; the rows above keep their height.
    EXPECT_EQ (button.getHeight(), rowHeight);
    EXPECT_EQ (iso().scaleBox.getHeight(), rowHeight);
    EXPECT_EQ (iso().settingModeBox.getHeight(), rowHeight);
    EXPECT_GT (button.getY(), iso().scaleBox.getBottom());
    EXPECT_LE (button.getBottom(), iso().getLiveStripArea().getY());
    EXPECT_EQ (button.getButtonText(), "Tuning: 12-tone equal");
    expectTextFits (button);

    click (button);
    auto* callOut = button.getCallOut();
    ASSERT_NE (callOut, nullptr);
    EXPECT_EQ (tuningPanel().getParentComponent(), callOut);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), callOut);

    // Within the window, so none of it is cut off.
    EXPECT_TRUE (window.getLocalBounds().contains (window.getLocalArea (callOut->getParentComponent(), callOut->getBounds())));

    expectControlsReadable (rowHeight);

    // Working the controls in the call-out renames the tuning on the button.
    pick (tuningPanel().kindBox, TuningPanel::equalDivisions);
    EXPECT_EQ (button.getButtonText(), "Tuning: 19-EDO, MPE pitch bend");
    EXPECT_EQ (button.getCallOut(), callOut);

    // A click outside closes it; the panel lives on with the editor.
    callOut->inputAttemptWhenModal();
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return button.getCallOut() == nullptr; }));
    EXPECT_EQ (tuningPanel().getParentComponent(), nullptr);
    EXPECT_EQ (data().tuning.equalDivisions(), 19);
}

TEST_F (TuningWindowTest, InALargeWindowTheControlsGrowWithTheColumn)
{
    p().setSize (1400, 1000);
    DesktopWindow window (p());
    const auto rowHeight = iso().layoutBox.getHeight();
    ASSERT_GT (rowHeight, TuningPanel::smallestRowHeight);

    click (iso().tuningButton);
    ASSERT_NE (iso().tuningButton.getCallOut(), nullptr);
    expectControlsReadable (rowHeight);
}

TEST_F (TuningWindowTest, TheButtonNamesTheTuningAndItsOutputInWhatFitsAtEverySize)
{
    const auto longScale = writeFile ("long.scl", "A scale whose description runs on and on past any button's width\n 2\n 700.0\n 2/1\n");

    for (auto size : {juce::Point<int> (600, 600), juce::Point<int> (1400, 1000)})
    {
        SCOPED_TRACE (size.toString());
        p().setSize (size.x, size.y);
        auto& button = iso().tuningButton;
        EXPECT_EQ (button.getHeight(), iso().layoutBox.getHeight());

        // What fits in full is shown in full; the tooltip always is.
        pick (tuningPanel().kindBox, TuningPanel::twelveTone);
        EXPECT_EQ (button.getButtonText(), "Tuning: 12-tone equal");
        expectTextFits (button);

        // A mapping alone moves or silences keys: no plain twelve-tone then.
        tuningPanel().loadFile (juce::File (PAVIXER_TEST_DATA_DIR).getChildFile ("white-keys.kbm"), false);
        EXPECT_EQ (button.getTooltip(), "Tuning: 12-tone + .kbm, " + tuningPanel().outputName (data().tuningOutput));
        EXPECT_THAT (button.getButtonText().toStdString(), testing::HasSubstr ("12-tone + .kbm"));
        EXPECT_EQ (tuningPanel().kindBox.getSelectedId(), TuningPanel::twelveTone);
        expectTextFits (button);

        pick (tuningPanel().kindBox, TuningPanel::equalDivisions);
        pick (tuningPanel().divisionsBox, 31);

        for (int output : {TuningTable::mpePitchBend, TuningTable::tuningStandard, TuningTable::stepsAsNotes})
        {
            pick (tuningPanel().outputBox, output + 1);
            EXPECT_THAT (button.getButtonText().toStdString(), testing::HasSubstr ("31-EDO, "));
            EXPECT_EQ (button.getTooltip(), "Tuning: 31-EDO, " + tuningPanel().outputName (output));
            expectTextFits (button);
        }

        tuningPanel().loadFile (longScale, true);
        EXPECT_THAT (button.getButtonText().toStdString(), testing::HasSubstr ("A scale whose"));
        EXPECT_EQ (button.getTooltip(), "Tuning: A scale whose description runs on and on past any button's width, Steps as notes");
        expectTextFits (button);
    }
}

TEST_F (TuningWindowTest, TheControlsWorkFromTheKeyboardAndEscapeClosesThem)
{
    DesktopWindow window (p());
    auto& button = iso().tuningButton;
    click (button);
    ASSERT_NE (button.getCallOut(), nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return tuningPanel().kindBox.hasKeyboardFocus (false); }));

    // Tab goes round the panel's controls, passing the disabled divisions
    // box; Shift+Tab from the kind box reaches the file buttons, last first.
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto tab = [&] (bool forward)
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey, forward ? juce::ModifierKeys() : juce::ModifierKeys::shiftModifier, 0));
        return juce::Component::getCurrentlyFocusedComponent();
    };

    EXPECT_EQ (tab (true), &tuningPanel().outputBox);
    EXPECT_EQ (tab (true), &tuningPanel().loadSclButton);
    EXPECT_EQ (tab (true), &tuningPanel().loadKbmButton);
    EXPECT_EQ (tab (true), &tuningPanel().kindBox);
    EXPECT_EQ (tab (false), &tuningPanel().loadKbmButton);
    EXPECT_EQ (tab (false), &tuningPanel().loadSclButton);

    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return button.getCallOut() == nullptr; }));
}

TEST_F (TuningWindowTest, AWindowClosedWithTheControlsOpenClosesThemFirst)
{
    DesktopWindow window (p());
    click (iso().tuningButton);
    ASSERT_NE (iso().tuningButton.getCallOut(), nullptr);

    // The call-out shows the editor's panel: it must not outlive it.
    panel.reset();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    drainMessages();
}

TEST_F (TuningWindowTest, EqualDivisionsOfferTheirStepsTheirLayoutsAndPutMpeInForce)
{
    // The box suggests 19.
    pick (tuningPanel().kindBox, TuningPanel::equalDivisions);

    EXPECT_EQ (data().tuning.equalDivisions(), 19);
    EXPECT_EQ (data().tuning.scl(), Tuning::equalDivisionsText (19));

    // MPE pitch bend is the output: the MPE expression mode comes with it.
    EXPECT_EQ (data().expressionMode.get(), MyPavix::mpe);
    EXPECT_EQ (p().expressionModeBox.getSelectedId(), MyPavix::mpe);
    EXPECT_EQ (status(), "Tuning output MPE pitch bend: expression mode set to MPE");

    // The boxes count steps: 19 down to -19; Wicki-Hayden is a fourth and a
    // fifth of 19 equal steps, and every pad plays its step.
    EXPECT_EQ (iso().upLeftBox.getNumItems(), 39);
    EXPECT_EQ (iso().upLeftBox.getItemText (0), "19");
    EXPECT_EQ (iso().upLeft, 8);
    EXPECT_EQ (iso().upRight, 11);
    EXPECT_EQ (iso().layoutBox.getText(), "Wicki-Hayden");
    EXPECT_EQ ((int) iso().isoNote[1] - (int) iso().isoNote[0], 3);

    // By pitch class the colours go by degree: the tuning's defaults.
    for (int pad = 0; pad < Pavix::numPads; ++pad)
    {
        const auto step = data().tuning.step (iso().isoNote[pad]);
        EXPECT_EQ (iso().padLedView[pad].get(), data().degreeLeds[(size_t) step.degree]) << pad;
    }

    // Back to twelve-tone: today's boxes and layouts exactly.
    pick (tuningPanel().kindBox, TuningPanel::twelveTone);
    EXPECT_FALSE (data().hasTuning());
    EXPECT_EQ (iso().upLeftBox.getNumItems(), 25);
    EXPECT_THAT (itemsOf (iso().layoutBox),
                 testing::ElementsAre ("Wicki-Hayden", "Harmonic Table", "Gerhard", "Janko", "Chromatic", "Custom"));
    EXPECT_EQ (iso().upLeft, 5);
    EXPECT_EQ (iso().upRight, 7);
}

TEST_F (TuningWindowTest, ALayoutWithEqualOrZeroStepsInTheTuningIsNotOffered)
{
    // In 5 equal divisions of 240 cents a semitone comes out as no step at
    // all: Janko and Chromatic go.
    pick (tuningPanel().kindBox, TuningPanel::equalDivisions);
    pick (tuningPanel().divisionsBox, 5);
    EXPECT_THAT (itemsOf (iso().layoutBox), testing::ElementsAre ("Wicki-Hayden", "Harmonic Table", "Gerhard", "Custom"));
    EXPECT_EQ (iso().upLeftBox.getNumItems(), 11);
}

TEST_F (TuningWindowTest, AFileRefusedSaysWhyOnTheStatusLineAndChangesNothing)
{
    tuningPanel().loadFile (writeFile ("good.scl", "good\n 3\n 400.0\n 700.0\n 2/1\n"), true);
    tuningPanel().loadFile (juce::File (PAVIXER_TEST_DATA_DIR).getChildFile ("white-keys.kbm"), false);
    ASSERT_EQ (data().tuning.numDegrees(), 3);
    ASSERT_TRUE (data().tuning.kbm().isNotEmpty());
    const auto before = data().makeDataTree();

    struct Case
    {
        juce::File file;
        const char* status;
        bool scale;
    };

    juce::MemoryBlock large (Tuning::maxFileBytes + 1, true);
    auto largeFile = folder.getFile().getChildFile ("large.scl");
    largeFile.replaceWithData (large.getData(), large.getSize());

    // Only in a settings file does an empty text mean twelve-tone or the
    // default mapping; an empty file, or one holding only a UTF-8 mark, lacks
    // what a file must hold as much as one holding only comments.
    auto markOnly = folder.getFile().getChildFile ("mark.scl");
    markOnly.replaceWithData ("\xef\xbb\xbf", 3);

    const Case cases[] = {
        {writeFile ("fifth.scl", "words\n 2\n fifth\n 2/1\n"), "fifth.scl refused: line 3: ", true},
        {writeFile ("count.scl", "short\n 3\n 700.0\n 2/1\n"), "count.scl refused: ", true},
        {writeFile ("bad.kbm", "12\n 0\n"), "bad.kbm refused: ", false},
        {writeFile ("empty.scl", ""), "empty.scl refused: line 1: the description line is missing", true},
        {markOnly, "mark.scl refused: line 1: the description line is missing", true},
        {writeFile ("comments.scl", "! nothing but comments\n!\n"), "comments.scl refused: line 3: the description line is missing", true},
        {writeFile ("blank.scl", "  \n\n"), "blank.scl refused: line 3: the number of notes is missing", true},
        {writeFile ("empty.kbm", ""), "empty.kbm refused: line 1: the map size is missing", false},
        {largeFile, "large.scl refused: larger than 1 MB", true},
        {folder.getFile().getChildFile ("missing.scl"), "missing.scl refused: no such file", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        tuningPanel().loadFile (c.file, c.scale);
        EXPECT_THAT (status().toStdString(), testing::StartsWith (c.status));
        EXPECT_TRUE (data().makeDataTree().isEquivalentTo (before));
        EXPECT_EQ (tuningPanel().kindBox.getSelectedId(), TuningPanel::scalaFile);
    }
}

TEST_F (TuningWindowTest, AFileOfAtMost1MbOnDiskLoadsWhateverItsEncoding)
{
    // Files of exactly 1 MB whose text takes more in UTF-8: Windows-1252 with
    // an accent in every comment byte, and UTF-16 with a euro sign (three
    // bytes in UTF-8) in every comment character.
    const std::string header = "accents\n 3\n 400.0\n 700.0\n 2/1\n!";
    const auto size = (size_t) Tuning::maxFileBytes;

    std::string windows1252 = header;
    windows1252.resize (size, '\xe9');

    std::string utf16 = "\xff\xfe";

    for (auto c : header)
        utf16 += {c, '\0'};

    while (utf16.size() < size)
        utf16 += "\xac\x20";

    for (const auto& [name, bytes] : {std::pair{"windows-1252.scl", windows1252}, std::pair{"utf-16.scl", utf16}})
    {
        SCOPED_TRACE (name);
        pick (tuningPanel().kindBox, TuningPanel::twelveTone);
        auto file = folder.getFile().getChildFile (name);
        folder.getFile().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        ASSERT_EQ (file.getSize(), Tuning::maxFileBytes);

        tuningPanel().loadFile (file, true);
        EXPECT_THAT (status().toStdString(), testing::Not (testing::HasSubstr ("refused")));
        EXPECT_EQ (data().tuning.description(), "accents");
        EXPECT_EQ (data().tuning.numDegrees(), 3);
    }
}

TEST_F (TuningWindowTest, LoadedFilesAndTheOutputShowAfterALoadOfTheSettings)
{
    tuningPanel().loadFile (juce::File (PAVIXER_TEST_DATA_DIR).getChildFile ("just5limit.scl"), true);
    tuningPanel().loadFile (juce::File (PAVIXER_TEST_DATA_DIR).getChildFile ("white-keys.kbm"), false);
    pick (tuningPanel().outputBox, TuningTable::tuningStandard + 1);
    EXPECT_EQ (data().tuningOutput, (int) TuningTable::tuningStandard);
    EXPECT_TRUE (data().tuning.kbm().isNotEmpty());

    const auto file = folder.getFile().getSiblingFile ("tuned.pavix");
    ASSERT_TRUE (PavixData::writeTreeToFile (data().makeDataTree(), file).wasOk());

    pick (tuningPanel().kindBox, TuningPanel::twelveTone);
    ASSERT_TRUE (data().loadFromFile (file).wasOk());
    p().loadGuiFromModel();
    EXPECT_EQ (tuningPanel().kindBox.getSelectedId(), TuningPanel::scalaFile);
    EXPECT_EQ (tuningPanel().outputBox.getSelectedId(), TuningTable::tuningStandard + 1);
    EXPECT_EQ (iso().upLeftBox.getNumItems(), 2 * 12 + 1);
    file.deleteFile();
}

TEST_F (TuningWindowTest, APadWhoseStepDoesNotSoundIsDarkInEveryLedMode)
{
    // White keys mapped, black keys unmapped: the pads on black keys play
    // nothing, so no colour may tell the player otherwise, whether the
    // mapping comes with a scale or alone, in twelve-tone equal temperament.
    for (const auto* scale : {"", "just5limit.scl"})
    {
        SCOPED_TRACE (scale);

        if (*scale != 0)
            tuningPanel().loadFile (juce::File (PAVIXER_TEST_DATA_DIR).getChildFile (scale), true);

        tuningPanel().loadFile (juce::File (PAVIXER_TEST_DATA_DIR).getChildFile ("white-keys.kbm"), false);
        ASSERT_EQ (data().hasTuning(), *scale != 0);
        const auto& table = data().tuningTables.latest();
        ASSERT_FALSE (table.step (61).plays);

        for (int mode : {ledsByPitchClass, ledsByPad, ledsByMidiNote})
        {
            SCOPED_TRACE (mode);
            std::fill (std::begin (iso().padLedArray), std::end (iso().padLedArray), ledRed);
            std::fill (std::begin (iso().pitchClassLedArray), std::end (iso().pitchClassLedArray), ledRed);
            std::fill (std::begin (iso().midiNoteLedArray), std::end (iso().midiNoteLedArray), ledRed);
            std::fill (data().degreeLeds.begin(), data().degreeLeds.end(), ledRed);
            pick (iso().settingModeBox, mode);
            iso().refresh();

            for (int pad = 0; pad < Pavix::numPads; ++pad)
                EXPECT_EQ (iso().padLedView[pad].get(), table.step (iso().isoNote[pad]).plays ? ledRed : ledOff) << pad;
        }
    }
}

TEST_F (TuningWindowTest, AFileWithMpeBendOutsideMpeLoadsAsSavedAndBendsEachNoteOnItsOwnChannel)
{
    // Chosen in the window: the tuning puts MPE in force, and the player then
    // picks Multi channel CC. The file keeps what the player set...
    pick (tuningPanel().kindBox, TuningPanel::equalDivisions);
    pick (p().expressionModeBox, MyPavix::multiChannelCC);
    const auto file = folder.getFile().getSiblingFile ("bend-out-of-mpe.pavix");
    ASSERT_TRUE (PavixData::writeTreeToFile (data().makeDataTree(), file).wasOk());

    pick (tuningPanel().kindBox, TuningPanel::twelveTone);
    pick (p().expressionModeBox, MyPavix::polyAftertouch);

    // ... and loading it gives back just that, with nothing changed behind
    // the player's back.
    ASSERT_TRUE (data().loadFromFile (file).wasOk());
    p().loadGuiFromModel();
    file.deleteFile();
    EXPECT_EQ (data().expressionMode.get(), MyPavix::multiChannelCC);
    EXPECT_EQ (p().expressionModeBox.getSelectedId(), MyPavix::multiChannelCC);
    EXPECT_EQ (data().tuning.equalDivisions(), 19);
    EXPECT_EQ (data().tuningOutput, (int) TuningTable::mpePitchBend);
    EXPECT_EQ (iso().tuningButton.getButtonText(), "Tuning: 19-EDO, MPE pitch bend");

    // Each note takes a channel of its own, its bend sent there first: two
    // held notes sound their own pitches.
    const auto& table = data().tuningTables.latest();
    alsasim::clear();
    ASSERT_TRUE (playReport (controller, {{19, 150}}));
    ASSERT_TRUE (playReport (controller, {{19, 150}, {20, 150}}));
    ASSERT_TRUE (pumpMessagesUntil ([]
                                    { return alsasim::messages ("PavixMainOut").size() >= 4; }));

    std::vector<alsasim::Message> heard;

    for (auto m : alsasim::messages ("PavixMainOut"))
        if ((m[0] & 0xF0) == 0xE0 || (m[0] & 0xF0) == 0x90)
            heard.push_back ((m[0] & 0xF0) == 0x90 ? alsasim::Message{m[0], m[1]} : m);

    ASSERT_EQ (heard.size(), 4u);
    EXPECT_NE (heard[0][0] & 0x0F, heard[2][0] & 0x0F) << "one channel each";

    for (int i = 0; i < 2; ++i)
    {
        const auto& step = table.step (iso().isoNote[19 + i]);
        const auto channel = (std::uint8_t) (heard[(size_t) (2 * i)][0] & 0x0F);
        EXPECT_EQ (heard[(size_t) (2 * i)], (alsasim::Message{(std::uint8_t) (0xE0 | channel), (std::uint8_t) (step.bend & 0x7F), (std::uint8_t) (step.bend >> 7)}));
        EXPECT_EQ (heard[(size_t) (2 * i + 1)], (alsasim::Message{(std::uint8_t) (0x90 | channel), (std::uint8_t) step.note}));
    }
}
