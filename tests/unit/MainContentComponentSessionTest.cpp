// The panel and the window with a session: kept settings in force before the
// controller is connected, a refused or unwritable session in the status line,
// the last change written on the way out, and the window at its kept size.

#include "ApplicationTestFixture.h"
#include "SessionStore.h"
#include "SessionTestSupport.h"

using namespace sessiontest;
using testing::HasSubstr;

namespace
{
/** A session file as the program leaves it, with settings changed by change. */
template <typename Change>
void writeSession (const juce::File& file, Change change, int width = 600, int height = 600)
{
    PavixData data;
    change (data);
    auto tree = data.makeDataTree();
    tree.setProperty (SessionStore::windowWidthKey, width, nullptr);
    tree.setProperty (SessionStore::windowHeightKey, height, nullptr);
    tree.setProperty (SessionStore::polyMonoKey, data.polyMono.get(), nullptr);
    tree.setProperty (SessionStore::expChanKey, data.expChan.get(), nullptr);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (PavixData::writeTreeToFile (tree, file).wasOk());
}

/** The Harmonic Table on channel 5, played mono legato, with expression on
    channel 6 and the input's direct lights on channel 3. */
void keptLayout (PavixData& d)
{
    harmonicTableOnChannel5 (d);
    d.expChan = 6;
    d.inputDirectChannel = 3;
}
} // namespace

class MainPanelSessionTest : public MainPanelTest
{
protected:
    ~MainPanelSessionTest() override
    {
        // The panel writes the session as it goes, so it goes first.
        panel.reset();
    }

    std::string buildWithSession (const std::string& serial)
    {
        controller = hidsim::attach (serial);
        startTrace();
        panel = std::make_unique<MainContentComponent> (store);
        return takeTrace();
    }

    TemporaryFolder config;
    juce::File file = config.folder.getChildFile ("pavixer/session.pavix");
    SessionStore store{file};
};

//==============================================================================
TEST_F (MainPanelSessionTest, KeptSettingsAreInForceBeforeTheControllerIsConnected)
{
    writeSession (file, keptLayout);

    const auto trace = buildWithSession ("1234");

    EXPECT_LT (trace.find ("refreshing gui from model"), trace.find ("serial is 1234"));
    EXPECT_EQ (p().channelBox.getSelectedId(), 5);
    EXPECT_EQ (p().polyMonoBox.getSelectedId(), 2);
    EXPECT_EQ (p().expChanBox.getSelectedId(), 6);
    EXPECT_EQ (data().polyMono.get(), 2);
    EXPECT_EQ (data().inputDirectChannel.get(), 3);
    EXPECT_EQ (p().inputDirectChannelBox.getText(), "3");
    EXPECT_TRUE (p().isoLayoutButton.getToggleState());
    EXPECT_EQ (data().isoEditor.layoutBox.getText(), "Harmonic Table");
    EXPECT_EQ (data().activeNoteMap.get(), data().isoEditor.isoNote);

    // The first LED frame the controller gets already shows the kept layout.
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return ! hidsim::writtenFrames (controller).empty(); }));
    const hidsim::Frame first (hidsim::writtenFrames (controller).front());
    EXPECT_EQ (first.padColours(), coloursOfView (data().isoEditor));
}

TEST_F (MainPanelSessionTest, AfterARestartTheBoxesEnabledAreThoseOfTheModeInForce)
{
    for (const auto padController : {7, 8}) // CC11, channel pressure
    {
        for (int mode = 1; mode <= 5; ++mode)
        {
            SCOPED_TRACE ("mode " + std::to_string (mode) + ", pad controller " + std::to_string (padController));
            file.deleteFile();
            buildWithSession ("1");
            pick (p().expressionModeBox, 2);
            pick (p().ccToUseBox, padController);
            pick (p().expressionModeBox, mode);
            const auto picked = expressionBoxesEnabled();

            panel.reset(); // the session is written on the way out
            buildWithSession ("1");
            ASSERT_EQ (data().expressionMode.get(), mode);
            EXPECT_EQ (expressionBoxesEnabled(), picked);
            panel.reset();
        }
    }
}

TEST_F (MainPanelSessionTest, ARefusedSessionIsNamedInTheStatusLineOverTheConnection)
{
    file.create();
    file.replaceWithText ("<dataTree channel=\"99\"/>");

    buildWithSession ("1234");

    EXPECT_EQ (status(), "Session reset to defaults: channel 99 is not 1 to 16");
    EXPECT_EQ (p().channelBox.getSelectedId(), 1);
    EXPECT_TRUE (store.getSetAsideFile().existsAsFile());
    EXPECT_TRUE (p().engine.isThreadRunning()) << "the program plays on from the defaults";
}

TEST_F (MainPanelSessionTest, AnUnwritableConfigFolderIsNamedAndThePanelRunsOn)
{
    const auto folder = unmakeableFolder (config.folder).getChildFile ("pavixer");
    SessionStore unwritable (folder.getChildFile ("session.pavix"));
    controller = hidsim::attach ("1234");
    panel = std::make_unique<MainContentComponent> (unwritable);

    EXPECT_EQ (status(), "Session not kept: cannot create the folder " + folder.getFullPathName());
    EXPECT_TRUE (p().engine.isThreadRunning());

    panel.reset();
}

TEST_F (MainPanelSessionTest, TheLastChangeIsWrittenOnTheWayOut)
{
    buildWithSession ("1234");
    pick (p().channelBox, 7);
    pick (data().isoEditor.layoutBox, 3); // Gerhard

    panel.reset(); // before the store's next look

    PavixData restarted;
    ASSERT_TRUE (SessionStore (file).restore (restarted).settingsLoaded);
    EXPECT_EQ (restarted.channel.get(), 7);
    EXPECT_EQ (restarted.isoEditor.upLeft, 3);
    EXPECT_EQ (restarted.isoEditor.upRight, 4);
}

TEST_F (MainPanelSessionTest, AConnectionRemovedJustBeforeTheWayOutIsNotKept)
{
    const auto synth = alsasim::openClient ("Synth");
    const alsasim::Address synthIn{synth, alsasim::addPort (synth, "in", alsasim::writablePort)};

    buildWithSession ("1234");
    ASSERT_EQ (alsasim::connect (alsasim::findPort (MidiIO::mainOutName), synthIn), 0);
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return ! p().engine.midi.connections.getRemembered().empty(); }));

    // A script's aconnect -d, then systemctl --user stop pavixer.
    ASSERT_EQ (alsasim::disconnect (alsasim::findPort (MidiIO::mainOutName), synthIn), 0);
    panel.reset();

    PavixData restarted;
    SessionStore kept (file);
    ASSERT_TRUE (kept.restore (restarted).settingsLoaded);
    EXPECT_THAT (kept.getRestoredConnections(), testing::IsEmpty());
}

TEST_F (MainPanelSessionTest, AStartWithoutASequencerKeepsTheRememberedConnectionsForTheNext)
{
    const auto synth = alsasim::openClient ("Synth");
    const alsasim::Address synthIn{synth, alsasim::addPort (synth, "in", alsasim::writablePort)};
    const ConnectionKeeper::Connection synthOnMain{MidiIO::mainOutName, "Synth", "in"};

    buildWithSession ("1234");
    ASSERT_EQ (alsasim::connect (alsasim::findPort (MidiIO::mainOutName), synthIn), 0);
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return ! p().engine.midi.connections.getRemembered().empty(); }));
    panel.reset();

    // snd-seq not loaded yet: the session is written all the same, with a
    // change, and keeps the connection for the start after modprobe snd-seq.
    // (JUCE keeps its sequencer client for the rest of the process, so that
    // start is the keeper's own tests' to show.)
    alsasim::setAvailable (false);
    buildWithSession ("1234");
    ASSERT_FALSE (p().engine.midi.hasMainOut());
    pick (p().channelBox, 7);
    panel.reset();

    PavixData restarted;
    SessionStore kept (file);
    ASSERT_TRUE (kept.restore (restarted).settingsLoaded);
    EXPECT_EQ (restarted.channel.get(), 7);
    EXPECT_THAT (kept.getRestoredConnections(), testing::ElementsAre (synthOnMain));
}

//==============================================================================
using WindowSessionTest = ApplicationTest;

TEST_F (WindowSessionTest, TheWindowOpensCentredAtItsKeptSizeWithinItsLimits)
{
    const struct
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {
        {800, 700, 800, 700},
        {5000, 300, 1200, 500}, // held to 500 to 1200 each way
    };

    for (const auto& c : cases)
    {
        writeSession (
            SessionStore::defaultFile(), [] (PavixData&) {}, c.width, c.height);
        app->initialise ({});
        auto& window = *app->mainWindow;

        EXPECT_EQ (window.getContentComponent()->getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ (window.getContentComponent()->getHeight(), c.expectedHeight) << c.height;

        const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        EXPECT_EQ (window.getBounds().getCentre(), screen.getCentre());

        app->shutdown();
        EXPECT_THAT (SessionStore::defaultFile().loadFileAsString().toStdString(),
                     HasSubstr ("windowWidth=\"" + std::to_string (c.expectedWidth) + "\""))
            << "the size in force is what is kept";
    }
}
