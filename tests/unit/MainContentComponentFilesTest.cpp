// Saving and loading settings files through the panel's file box and the file
// dialog, as a player does it.
#include "MainContentComponentTestFixture.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace
{
template <typename Child>
Child* findChild (juce::Component& parent, std::function<bool (Child&)> wanted)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<Child*> (child); c != nullptr && wanted (*c))
            return c;

        if (auto* c = findChild<Child> (*child, wanted))
            return c;
    }

    return nullptr;
}

/** The note-ons a port received. */
std::vector<alsasim::Message> noteOns (const std::string& port)
{
    std::vector<alsasim::Message> found;

    for (auto& m : alsasim::messages (port))
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90)
            found.push_back (m);

    return found;
}
} // namespace

class MainPanelFiles : public MainPanelTest
{
protected:
    void SetUp() override
    {
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "zenity or kdialog would open a dialog of its own process";

        // A name of its own: CTest runs tests in parallel processes, and two
        // that picked the same free name would remove each other's files.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pavixer-panel-" + juce::Uuid().toString());
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }

    void TearDown() override
    {
        if (dir != juce::File())
            dir.deleteRecursively();
    }

    /** A settings file holding another model's settings, changed by edit. */
    juce::File settingsFile (const char* name, std::function<void (PavixData&)> edit,
                             std::function<void (juce::ValueTree&)> editTree = {})
    {
        PavixData other;
        other.exprOut = true;
        edit (other);

        auto tree = other.makeDataTree();

        if (editTree)
            editTree (tree);

        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (PavixData::writeTreeToFile (tree, file).wasOk());
        return file;
    }

    /** Picks "load" or "save" in the file box and answers the dialog with the
        file, or cancels it when the file is empty. */
    void useFileBox (int item, const juce::File& file)
    {
        pick (p().saveLoadBox, item);
        EXPECT_EQ (p().saveLoadBox.getText(), "file");

        juce::FileChooserDialogBox* box = nullptr;
        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return (box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent())) != nullptr; }));

        const auto buttonText = file == juce::File() ? "Cancel" : item == 2 ? "Save"
                                                                            : "Open";

        if (file != juce::File())
            findChild<juce::FileBrowserComponent> (*box, [] (auto&)
                                                   { return true; })
                ->setFileName (file.getFullPathName());

        findChild<juce::TextButton> (*box, [&] (juce::TextButton& b)
                                     { return b.getButtonText() == buttonText; })
            ->onClick();

        ASSERT_TRUE (pumpMessagesUntil ([]
                                        { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        pumpMessages (50);
    }

    juce::File dir;
};

//==============================================================================
TEST_F (MainPanelFiles, ALoadedFileIsShownAndItsFreeLayoutIsTheOnePlayed)
{
    const auto file = settingsFile ("gig.pavix", [] (PavixData& d)
                                    {
                                        d.editMode = 4;
                                        d.fastVel = false;
                                        d.thin = 4.0f;
                                        d.slider1CC = 5;
                                        d.arbEditor.arbNote[0] = 72; });
    buildWithController ("1");

    startTrace();
    useFileBox (3, file);
    EXPECT_THAT (takeTrace(), HasSubstr ("load2\n"));

    EXPECT_EQ (status(), "left click for leds, right click for semis, middle or shift click for 8ves");
    EXPECT_TRUE (p().freeLayoutButton.getToggleState());
    EXPECT_FALSE (p().expGraphButton.getToggleState());
    EXPECT_EQ (data().arbEditor.getParentComponent(), &p());
    EXPECT_EQ (p().fastVelButton.getButtonText(), "Pavix Vel Mode");
    EXPECT_EQ (p().thinBox.getText(), "4");
    EXPECT_EQ (p().slider1CCBox.getSelectedId(), 8);

    // Pad 0 now plays the free layout's note. (Pavix velocity mode sends the
    // note-on with the second report of the touch.)
    alsasim::clear();
    hidsim::setPad (controller, 0, 100);
    hidsim::queueReport (controller);
    hidsim::setPad (controller, 0, 140);
    hidsim::queueReport (controller);
    ASSERT_TRUE (pumpMessagesUntil ([]
                                    { return ! noteOns ("PavixMainOut").empty(); }));
    EXPECT_EQ (noteOns ("PavixMainOut").front()[1], 72);
}

TEST_F (MainPanelFiles, ARejectedFileSaysWhyInTheStatusLineAndChangesNothing)
{
    const auto file = settingsFile (
        "broken.pavix", [] (PavixData& d)
        { d.channel = 9; },
        [] (juce::ValueTree& tree)
        { tree.setProperty ("editMode", 9, nullptr); });
    const auto reason = PavixData().loadFromFile (file).getErrorMessage();
    ASSERT_TRUE (reason.isNotEmpty());

    build();
    const auto before = data().makeDataTree();

    useFileBox (3, file);

    EXPECT_EQ (status(), reason);
    EXPECT_TRUE (data().makeDataTree().isEquivalentTo (before));
    EXPECT_EQ (p().channelBox.getSelectedId(), 1);
    EXPECT_TRUE (p().expGraphButton.getToggleState());
}

TEST_F (MainPanelFiles, AFileWithAnAddedKeyOutOfRangeLoadsAndTheStatusLineNamesTheKey)
{
    const auto file = settingsFile (
        "later.pavix", [] (PavixData& d)
        { d.channel = 9; },
        [] (juce::ValueTree& tree)
        { tree.setProperty ("mpeBendRange", 120, nullptr); });

    build();
    useFileBox (3, file);

    EXPECT_EQ (status(), "Settings loaded; mpeBendRange out of range, default used");
    EXPECT_EQ (p().channelBox.getSelectedId(), 9);
    EXPECT_EQ (p().mpeBendRangeBox.getSelectedId(), PavixData::defaultMpeBendRange);
}

TEST_F (MainPanelFiles, ACancelledDialogStaysSilent)
{
    build();
    const auto before = data().makeDataTree();

    useFileBox (3, {});
    EXPECT_EQ (status(), "double click to add or remove points");

    useFileBox (2, {});
    EXPECT_EQ (status(), "double click to add or remove points");
    EXPECT_TRUE (data().makeDataTree().isEquivalentTo (before));
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (MainPanelFiles, SavedSettingsComeBackOnLoadingAndAFailedSaveSaysWhy)
{
    build();
    pick (p().channelBox, 4);
    const auto target = dir.getChildFile ("mine.pavix");

    startTrace();
    useFileBox (2, target);
    EXPECT_THAT (takeTrace(), HasSubstr ("save1\n"));
    ASSERT_TRUE (target.existsAsFile());

    // The model starts with Exp Out on while the outputs and the box start
    // with it off; the file records the model, and loading it turns the
    // routing on.
    const auto saved = juce::ValueTree::fromXml (*juce::parseXML (target));
    EXPECT_EQ (saved["channel"].toString(), "4");
    EXPECT_EQ (saved["exprOut"].toString(), "1");
    EXPECT_EQ (p().exprOutBox.getText(), "Normal");

    pick (p().channelBox, 1);
    useFileBox (3, target);
    EXPECT_EQ (p().channelBox.getSelectedId(), 4);
    EXPECT_EQ (data().channel.get(), 4);
    EXPECT_EQ (p().exprOutBox.getText(), "Exp Out");
    EXPECT_TRUE (p().engine.midi.expOut.get());

    // A file inside a file cannot be written.
    const auto unwritable = target.getChildFile ("inside.pavix");
    useFileBox (2, unwritable);
    EXPECT_THAT (status().toStdString(), StartsWith ("Could not save inside.pavix"));
}

TEST_F (MainPanelFiles, ALoadedFileRelightsTheControllerAndRedrawsBothLayoutsWhateverEditorIsShown)
{
    // Both layouts set their LEDs by pad, each in a pattern of its own.
    const auto file = settingsFile ("leds.pavix", [] (PavixData& d)
                                    {
                                        d.editMode = 1;
                                        d.isoEditor.settingMode = 2;
                                        d.arbEditor.settingMode = 2;

                                        for (int pad = 0; pad < 48; ++pad)
                                        {
                                            d.isoEditor.padLedArray[pad] = pad % 3;
                                            d.arbEditor.padLedArray[pad] = pad % 2 == 0 ? 2 : 0;
                                        } });
    buildWithController ("1");

    std::vector<int> isoPattern, arbPattern;
    std::vector<hidsim::Colour> isoColours, arbColours;

    for (int pad = 0; pad < 48; ++pad)
    {
        isoPattern.push_back (pad % 3);
        arbPattern.push_back (pad % 2 == 0 ? 2 : 0);
        const hidsim::Colour byCode[] = {hidsim::Colour::off, hidsim::Colour::yellow, hidsim::Colour::red};
        isoColours.push_back (byCode[pad % 3]);
        arbColours.push_back (byCode[arbPattern.back()]);
    }

    const auto viewOf = [] (const PadGridEditor& editor)
    { return std::vector<int> (editor.padLedView, editor.padLedView + 48); };

    // The line graph is shown while the isomorphic, then the free layout is in force.
    const struct
    {
        juce::Button* layoutButtonFirst;
        const std::vector<hidsim::Colour>& lit;
    } cases[] = {{nullptr, isoColours}, {&p().freeLayoutButton, arbColours}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layoutButtonFirst == nullptr ? "isomorphic layout in force" : "free layout in force");

        if (c.layoutButtonFirst != nullptr)
        {
            click (*c.layoutButtonFirst);
            click (p().expGraphButton);
        }

        // Pad 0 set apart from what the file says, in both layouts.
        for (auto* editor : {(PadGridEditor*) &data().isoEditor, (PadGridEditor*) &data().arbEditor})
        {
            editor->padLedArray[0] = 1;
            editor->refresh();
        }

        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return ! lastPadColours().empty() && lastPadColours() != c.lit; }));
        useFileBox (3, file);

        EXPECT_EQ (data().lineGraph.getParentComponent(), &p());
        EXPECT_EQ (viewOf (data().isoEditor), isoPattern);
        EXPECT_EQ (viewOf (data().arbEditor), arbPattern);
        EXPECT_TRUE (pumpMessagesUntil ([&]
                                        { return lastPadColours() == c.lit; }));
    }
}
