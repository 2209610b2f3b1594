// The session file: where it lives, what a restart restores, what happens to
// one that is damaged, and keeping it up to date while the program runs.

#include "GuiTestSupport.h"
#include "PavixData.h"
#include "SessionStore.h"
#include "SessionTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace sessiontest;
using testing::HasSubstr;
using testing::StartsWith;

namespace
{
/** A few settings from every part of the model, away from their defaults. */
void changeSettings (PavixData& data)
{
    harmonicTableOnChannel5 (data);
    data.thin = 0.2f;
    data.arbEditor.arbNote[7] = 99;
    data.mapperGraph.graphMap[100] = 64.0f;
    data.expChan = 9; // kept by the session alone
}

/** The settings as a file holds them, window keys aside. */
juce::ValueTree settingsOf (const PavixData& data)
{
    return data.makeDataTree();
}

struct Session
{
    Session() { window.setSize (800, 700); }

    juce::File file() const { return config.folder.getChildFile ("pavixer/session.pavix"); }

    /** Writes a session file of data's settings, changed by prepare, with edit
        made to the tree as written. */
    void write (std::function<void (PavixData&)> prepare, std::function<void (juce::ValueTree&)> edit)
    {
        PavixData data;
        prepare (data);
        auto tree = settingsOf (data);
        edit (tree);
        file().create();
        ASSERT_TRUE (PavixData::writeTreeToFile (tree, file()).wasOk());
    }

    /** A store that keeps data, as the running program's does; problems are collected. */
    std::unique_ptr<SessionStore> keeping (PavixData& data, juce::File where = {})
    {
        auto store = std::make_unique<SessionStore> (where == juce::File() ? file() : where);
        store->keep (data, window, [this] (const juce::String& problem)
                     { problems.add (problem); });
        return store;
    }

    TemporaryFolder config;
    juce::Component window;
    juce::StringArray problems;
};
} // namespace

//==============================================================================
TEST (SessionStore, LivesInTheXdgConfigHomeOrElseInDotConfig)
{
    TemporaryFolder home;
    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);

    const struct
    {
        const char* configHome;
        juce::File expected;
    } cases[] = {
        {"/somewhere/else", juce::File ("/somewhere/else/pavixer/session.pavix")},
        {"", home.folder.getChildFile (".config/pavixer/session.pavix")},
        {"relative/path", home.folder.getChildFile (".config/pavixer/session.pavix")}, // to be ignored
    };

    for (const auto& c : cases)
    {
        ConfigHome configHome{juce::File()};
        setenv ("XDG_CONFIG_HOME", c.configHome, 1);
        EXPECT_EQ (SessionStore::defaultFile(), c.expected) << "XDG_CONFIG_HOME=" << c.configHome;
    }

    {
        ConfigHome configHome{juce::File()};
        unsetenv ("XDG_CONFIG_HOME");
        EXPECT_EQ (SessionStore::defaultFile(), home.folder.getChildFile (".config/pavixer/session.pavix"));
    }

    setenv ("HOME", oldHome.toRawUTF8(), 1);
}

TEST (SessionStore, ARestartRestoresTheSettingsAndTheWindowSize)
{
    Session session;
    juce::ValueTree kept;

    {
        PavixData data;
        auto store = session.keeping (data);
        changeSettings (data);
        kept = settingsOf (data);
        store->finish(); // at exit
    }

    ASSERT_TRUE (session.file().existsAsFile());

    PavixData restarted;
    SessionStore store (session.file());
    const auto restored = store.restore (restarted);

    EXPECT_TRUE (restored.settingsLoaded);
    EXPECT_EQ (restored.problem, "");
    EXPECT_TRUE (settingsOf (restarted).isEquivalentTo (kept));
    EXPECT_EQ (restarted.polyMono.get(), 2);
    EXPECT_EQ (restarted.expChan.get(), 9);
    ASSERT_TRUE (store.getRestoredWindowSize().has_value());
    EXPECT_EQ (*store.getRestoredWindowSize(), juce::Point<int> (800, 700));
    EXPECT_TRUE (session.problems.isEmpty());
}

TEST (SessionStore, TheLargestScaleTheWindowTakesComesBackAtTheNextStart)
{
    // A scale file as large as the window takes, written on Windows: the
    // session holds its text, each line break in it as an entity.
    const juce::String header = "documented\r\n1\r\n2/1\r\n";
    const auto comment = "!" + juce::String::repeatedString ("a", 197) + "\r\n";
    const auto scl = header + juce::String::repeatedString (comment, ((int) Tuning::maxFileBytes - header.length()) / comment.length());
    Tuning::Problem problem;
    const auto tuning = Tuning::read (scl, {}, problem);
    ASSERT_TRUE (tuning.has_value()) << problem.describe();

    Session session;

    {
        PavixData data;
        auto store = session.keeping (data);
        data.setTuning (*tuning, TuningTable::mpePitchBend);
        store->finish();
    }

    PavixData restarted;
    SessionStore store (session.file());
    const auto restored = store.restore (restarted);

    EXPECT_TRUE (restored.settingsLoaded) << restored.problem;
    EXPECT_EQ (restored.problem, "");
    EXPECT_TRUE (restarted.tuning == *tuning);
    EXPECT_FALSE (store.getSetAsideFile().exists());
}

TEST (SessionStore, NoFileMeansTheDefaultsAndNoComplaint)
{
    Session session;
    PavixData data;
    const auto defaults = settingsOf (data);

    SessionStore store (session.file());
    const auto restored = store.restore (data);

    EXPECT_FALSE (restored.settingsLoaded);
    EXPECT_EQ (restored.problem, "");
    EXPECT_FALSE (store.getRestoredWindowSize().has_value());
    EXPECT_TRUE (settingsOf (data).isEquivalentTo (defaults));
    EXPECT_FALSE (session.file().exists()) << "restoring writes nothing";
}

TEST (SessionStore, ADamagedFileIsSetAsideAndTheDefaultsStay)
{
    const struct
    {
        const char* text;
        const char* reason;
    } cases[] = {
        {"<dataTree channel=\"3\" <<< not xml", "Session reset to defaults: session.pavix is not a settings file: not well-formed XML"},
        {"<somethingElse/>", "Session reset to defaults: session.pavix is not a settings file"},
        {"", "Session reset to defaults: session.pavix is not a settings file: not well-formed XML"},
    };

    for (const auto& c : cases)
    {
        Session session;
        session.file().create();
        session.file().replaceWithText (c.text);

        PavixData data;
        const auto defaults = settingsOf (data);
        SessionStore store (session.file());
        const auto restored = store.restore (data);

        EXPECT_FALSE (restored.settingsLoaded) << c.text;
        EXPECT_EQ (restored.problem, c.reason);
        EXPECT_TRUE (settingsOf (data).isEquivalentTo (defaults)) << c.text;
        EXPECT_FALSE (session.file().exists()) << c.text;
        EXPECT_EQ (store.getSetAsideFile().loadFileAsString(), c.text) << "kept as it was";
        EXPECT_EQ (store.getSetAsideFile().getFileName(), "session.pavix.bad");
    }
}

TEST (SessionStore, ASettingOutOfRangeRefusesTheWholeFileAndSaysWhich)
{
    Session session;

    session.write (changeSettings, [] (juce::ValueTree& tree)
                   { tree.setProperty ("pollInterval", 9, nullptr); });

    PavixData data;
    const auto defaults = settingsOf (data);
    SessionStore store (session.file());
    const auto restored = store.restore (data);

    EXPECT_EQ (restored.problem, "Session reset to defaults: pollInterval 9 is not 1 to 6");
    EXPECT_TRUE (settingsOf (data).isEquivalentTo (defaults)) << "nothing of it is taken, not even the channel";
    EXPECT_TRUE (store.getSetAsideFile().existsAsFile());

    // The next run starts clean: the bad file no longer stands in the way.
    PavixData next;
    EXPECT_EQ (SessionStore (session.file()).restore (next).problem, "");
}

TEST (SessionStore, AnAddedKeyOutOfRangeKeepsItsDefaultAndTheRestIsRestored)
{
    Session session;

    session.write (changeSettings, [] (juce::ValueTree& tree)
                   {
                       tree.setProperty ("mpeChannels", 0, nullptr); // hand-edited, or from a later version
                       tree.setProperty (SessionStore::expChanKey, 9, nullptr); });

    PavixData data;
    SessionStore store (session.file());
    const auto restored = store.restore (data);

    EXPECT_TRUE (restored.settingsLoaded);
    EXPECT_EQ (restored.problem, "Session loaded; mpeChannels out of range, default used");
    EXPECT_EQ (data.mpeChannels.get(), PavixData::defaultMpeChannels);
    EXPECT_EQ (data.channel.get(), 5);
    EXPECT_EQ (data.isoEditor.upLeft, 3);
    EXPECT_EQ (data.arbEditor.arbNote[7], 99);
    EXPECT_EQ (data.expChan.get(), 9);
    EXPECT_TRUE (session.file().existsAsFile()) << "nothing is set aside";
    EXPECT_FALSE (store.getSetAsideFile().exists());
}

TEST (SessionStore, TheSessionsOwnKeysOutOfRangeKeepTheirDefaultsAndRefuseNothing)
{
    Session session;

    session.write ([] (PavixData&) {}, [] (juce::ValueTree& tree)
                   {
                       tree.setProperty ("channel", 4, nullptr);
                       tree.setProperty (SessionStore::windowWidthKey, -5, nullptr);
                       tree.setProperty (SessionStore::windowHeightKey, 700, nullptr);
                       tree.setProperty (SessionStore::polyMonoKey, 7, nullptr);
                       tree.setProperty (SessionStore::expChanKey, 0, nullptr); });

    PavixData data;
    SessionStore store (session.file());
    const auto restored = store.restore (data);

    EXPECT_TRUE (restored.settingsLoaded);
    EXPECT_EQ (restored.problem, "");
    EXPECT_EQ (data.channel.get(), 4);
    EXPECT_EQ (data.polyMono.get(), 1);
    EXPECT_EQ (data.expChan.get(), 1);
    EXPECT_FALSE (store.getRestoredWindowSize().has_value());
}

TEST (SessionStore, ASettingsFileFromAnEarlierVersionRestoresWithoutAWindowSize)
{
    Session session;
    session.file().getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File (PAVIXER_TEST_DATA_DIR).getChildFile ("settings-2026-12.pavix").copyFileTo (session.file()));

    PavixData data;
    SessionStore store (session.file());

    EXPECT_TRUE (store.restore (data).settingsLoaded);
    EXPECT_EQ (data.channel.get(), 5);
    EXPECT_FALSE (store.getRestoredWindowSize().has_value());
}

TEST (SessionStore, TheSessionFileLoadsAsAPlayersSettingsFile)
{
    Session session;
    PavixData data;
    changeSettings (data);
    session.keeping (data)->finish();

    // The window's size rides along in keys the loader passes over.
    PavixData other;
    EXPECT_TRUE (other.loadFromFile (session.file()).wasOk());
    EXPECT_TRUE (settingsOf (other).isEquivalentTo (settingsOf (data)));
    EXPECT_THAT (session.file().loadFileAsString().toStdString(), HasSubstr ("windowWidth=\"800\""));
}

//==============================================================================
TEST (SessionStore, AMissingConfigFolderIsMade)
{
    Session session;
    const auto deep = session.config.folder.getChildFile ("not/yet/there/pavixer/session.pavix");
    PavixData data;

    auto store = session.keeping (data, deep);

    EXPECT_TRUE (deep.existsAsFile()) << "written at once";
    EXPECT_TRUE (session.problems.isEmpty());
}

TEST (SessionStore, AFolderThatCannotBeWrittenIsReportedOnceAndTheRestGoesOn)
{
    Session session;
    const auto folder = unmakeableFolder (session.config.folder).getChildFile ("pavixer");
    PavixData data;

    auto store = session.keeping (data, folder.getChildFile ("session.pavix"));

    ASSERT_EQ (session.problems.size(), 1) << "reported at start";
    EXPECT_EQ (session.problems[0], "Session not kept: cannot create the folder " + folder.getFullPathName());

    data.channel = 9;
    store->finish();
    EXPECT_EQ (session.problems.size(), 1) << "the same reason is not repeated at every change";
}

TEST (SessionStore, AChangeIsWrittenWithinMomentsAndNothingElseIs)
{
    Session session;
    PavixData data;
    auto store = session.keeping (data);
    ASSERT_TRUE (session.file().existsAsFile());

    // With nothing changed, nothing is written again.
    session.file().deleteFile();
    pumpMessages (SessionStore::checkIntervalMs + 500);
    EXPECT_FALSE (session.file().exists());

    // A transposition at the controller's buttons reaches the file like any change.
    data.transpose (12);
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return session.file().existsAsFile(); },
                                    3 * SessionStore::checkIntervalMs));

    PavixData restarted;
    SessionStore (session.file()).restore (restarted);
    EXPECT_EQ (restarted.isoEditor.isoNote[0].get(), 42);

    // So is a new window size.
    session.window.setSize (900, 650);
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return session.file().loadFileAsString().contains ("windowWidth=\"900\""); },
                                    3 * SessionStore::checkIntervalMs));
}

TEST (SessionStore, AfterFinishingNothingMoreIsWritten)
{
    Session session;
    PavixData data;
    auto store = session.keeping (data);
    store->finish();
    session.file().deleteFile();

    data.channel = 12;
    pumpMessages (SessionStore::checkIntervalMs + 500);

    EXPECT_FALSE (session.file().exists());
}
