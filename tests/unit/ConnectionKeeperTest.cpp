// The MIDI ports' connections remembered by name: heard through the announce
// port of the simulated sequencer, kept when the other side goes away,
// forgotten when removed, and made again when a port of that name appears.

#include "AlsaSeqSim.h"
#include "ConnectionsPanel.h"
#include "GuiTestSupport.h"
#include "MidiIO.h"
#include "PavixData.h"
#include "SessionStore.h"
#include "SessionTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

// Found by gtest beside the type, to print a connection in a failure.
static void PrintTo (const ConnectionKeeper::Connection& c, std::ostream* out)
{
    *out << c.port << " ~ " << c.client << ": " << c.clientPort;
}

namespace
{
using Connection = ConnectionKeeper::Connection;
using Connections = std::vector<Connection>;

struct NoInput : juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};

/** Waits for a condition the keeper's thread brings about, for a few seconds at most. */
template <typename Condition>
bool eventually (Condition condition)
{
    for (int i = 0; i < 500; ++i)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return condition();
}

/** Long enough for the keeper to have read everything announced so far and
    settled any removal it heard: what it still remembers then, it keeps. */
void letTheKeeperSettle()
{
    ASSERT_TRUE (eventually ([]
                             { return alsasim::inputWaiting ("announcements") == 0; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (ConnectionKeeper::settleMs * 3));
}

/** Another program's port: a synth's input or a keyboard's output. */
struct Program
{
    Program (const std::string& clientName, const std::string& portName, unsigned int caps)
        : client (alsasim::openClient (clientName))
        , port (alsasim::addPort (client, portName, caps))
    {
    }

    alsasim::Address address() const { return {client, port}; }

    int client;
    int port;
};

class ConnectionKeeperTest : public testing::Test
{
protected:
    void SetUp() override { alsasim::reset(); }
    void TearDown() override { alsasim::reset(); }

    static alsasim::Address own (const char* name) { return alsasim::findPort (name); }

    /** Whether the own port is connected, in its direction, to a port of these names. */
    static bool connected (const std::string& ownPort, const std::string& client, const std::string& port)
    {
        for (const auto& c : alsasim::connections())
            if ((c.senderPort == ownPort && c.destClient == client && c.destPort == port) || (c.destPort == ownPort && c.senderClient == client && c.senderPort == port))
                return true;

        return false;
    }

    static int connectionsOf (const std::string& ownPort)
    {
        int count = 0;

        for (const auto& c : alsasim::connections())
            count += c.senderPort == ownPort || c.destPort == ownPort ? 1 : 0;

        return count;
    }

    Connections remembered() const { return midi->connections.getRemembered(); }

    /** Writes the session of data and window with the connections the keeper
        remembers, as the program does as it ends. */
    void writeSession (const juce::File& file, PavixData& data, juce::Component& window)
    {
        SessionStore store (file);
        store.keepConnections (midi->connections);
        store.keep (data, window, [] (const juce::String&) {});
        store.finish();
    }

    NoInput receiver;
    std::unique_ptr<MidiIO> midi = std::make_unique<MidiIO> (&receiver);
};

const Connection synthOnMain{"PavixMainOut", "Synth", "in"};
} // namespace

//==============================================================================
TEST_F (ConnectionKeeperTest, AConnectionMadeByAnotherToolIsRememberedAndMadeAgainUnderANewClientNumber)
{
    // A program leaves in one of two ways, which the sequencer tells in
    // opposite orders: it closes (the port is announced gone, then its
    // connection removed), or it deletes its port (the connection is
    // removed, then the port announced gone). Neither is the player's removal.
    struct Case
    {
        const char* what;
        const char* ownPort;
        unsigned int caps;
        bool closes;
    };

    const Case cases[] = {
        {"a synth on the main output closes", MidiIO::mainOutName, alsasim::writablePort, true},
        {"a synth on the expression output deletes its port", MidiIO::expOutName, alsasim::writablePort, false},
        {"a keyboard into the input closes", MidiIO::inputName, alsasim::readablePort, true},
        {"a keyboard into the input deletes its port", MidiIO::inputName, alsasim::readablePort, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        alsasim::reset();
        midi = std::make_unique<MidiIO> (&receiver);
        ASSERT_TRUE (midi->keepConnections ({}));

        const bool receives = juce::String (c.ownPort) == MidiIO::inputName;
        const Connection expected{c.ownPort, "Synth", "in"};
        std::optional<Program> synth{std::in_place, "Synth", "in", c.caps};

        ASSERT_EQ (receives ? alsasim::connect (synth->address(), own (c.ownPort))
                            : alsasim::connect (own (c.ownPort), synth->address()),
                   0);
        ASSERT_TRUE (eventually ([&]
                                 { return remembered() == Connections{expected}; }));

        const auto oldNumber = synth->client;

        if (c.closes)
            alsasim::closeClient (synth->client);
        else
            alsasim::deletePort (synth->address());

        letTheKeeperSettle();
        EXPECT_EQ (remembered(), Connections{expected});

        // Another program takes the old number, so the synth comes back under a new one.
        const Program other ("Other", "elsewhere", 0);
        const Program restarted ("Synth", "in", c.caps);
        EXPECT_NE (restarted.client, oldNumber);
        EXPECT_TRUE (eventually ([&]
                                 { return connected (c.ownPort, "Synth", "in"); }));
        EXPECT_EQ (connectionsOf (c.ownPort), 1);
        EXPECT_EQ (remembered(), Connections{expected});
    }
}

TEST_F (ConnectionKeeperTest, AConnectionThePlayerRemovesIsForgottenWhicheverToolRemovesIt)
{
    ASSERT_TRUE (midi->keepConnections ({}));
    const Program synth ("Synth", "in", alsasim::writablePort);
    const Program keyboard ("Keys", "out", alsasim::readablePort);

    ASSERT_EQ (alsasim::connect (own (MidiIO::mainOutName), synth.address()), 0);
    ASSERT_EQ (alsasim::connect (keyboard.address(), own (MidiIO::inputName)), 0);
    ASSERT_TRUE (eventually ([&]
                             { return remembered().size() == 2; }));

    // aconnect -d
    ASSERT_EQ (alsasim::disconnect (own (MidiIO::mainOutName), synth.address()), 0);
    EXPECT_TRUE (eventually ([&]
                             { return remembered() == Connections{{MidiIO::inputName, "Keys", "out"}}; }));

    // The window, through the keeper
    const auto peers = midi->connections.connectedTo (MidiIO::inputName);
    ASSERT_EQ (peers.size(), 1u);
    ASSERT_TRUE (midi->connections.disconnect (MidiIO::inputName, peers[0]));
    EXPECT_TRUE (eventually ([&]
                             { return remembered().empty(); }));

    // Forgotten means not made again when a port appears.
    const Program later ("Later", "in", alsasim::writablePort);
    letTheKeeperSettle();
    EXPECT_EQ (connectionsOf (MidiIO::mainOutName), 0);
    EXPECT_EQ (connectionsOf (MidiIO::inputName), 0);
}

TEST_F (ConnectionKeeperTest, ARemovalJustBeforeTheKeeperStopsIsSettledByTheStop)
{
    // The program ends right after a removal (aconnect -d, then a stop
    // signal): the session written at exit must not keep it. What tells a
    // removal from a synth's leaving still holds at the stop.
    const auto remove = [] (Program& synth)
    { alsasim::disconnect (own (MidiIO::mainOutName), synth.address()); };
    const auto close = [] (Program& synth)
    { alsasim::closeClient (synth.client); };
    const auto deleteItsPort = [] (Program& synth)
    { alsasim::deletePort (synth.address()); };

    struct Case
    {
        const char* what;
        std::function<void (Program&)> before;
        std::function<void (Program&)> whileStopping;
        bool kept;
    };

    const Case cases[] = {
        {"the player removes it", remove, nullptr, false},
        {"the synth closes", close, nullptr, true},
        {"the synth deletes its port", deleteItsPort, nullptr, true},
        {"the synth removes its connection, then closes as the keeper stops", remove, close, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        alsasim::reset();
        midi = std::make_unique<MidiIO> (&receiver);
        ASSERT_TRUE (midi->keepConnections ({}));

        Program synth ("Synth", "in", alsasim::writablePort);
        ASSERT_EQ (alsasim::connect (own (MidiIO::mainOutName), synth.address()), 0);
        ASSERT_TRUE (eventually ([&]
                                 { return remembered() == Connections{synthOnMain}; }));

        c.before (synth);
        auto stopping = std::async (std::launch::async, [this]
                                    { midi->connections.stop(); });

        if (c.whileStopping)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (ConnectionKeeper::settleMs / 5));
            c.whileStopping (synth);
        }

        stopping.wait();
        EXPECT_EQ (remembered(), c.kept ? Connections{synthOnMain} : Connections{});
    }
}

TEST_F (ConnectionKeeperTest, TheExactNameWinsThenTheFirstOfTheSameNameIsTaken)
{
    struct Case
    {
        const char* what;
        Connection remembered;
        const char* expectedClient;
        const char* expectedPort;
    };

    // The sequencer lists "FLUID Synth (200)" first, then "(100)", then two "Twin".
    const Case cases[] = {
        {"the exact name wins over an earlier loose match",
         {MidiIO::mainOutName, "FLUID Synth (100)", "Synth input port (100:0)"},
         "FLUID Synth (100)",
         "Synth input port (100:0)"},
        {"a new process number matches the first listed",
         {MidiIO::mainOutName, "FLUID Synth (999)", "Synth input port (999:0)"},
         "FLUID Synth (200)",
         "Synth input port (200:0)"},
        {"of two clients with the same name, the first found",
         {MidiIO::mainOutName, "Twin", "in"},
         "Twin",
         "in"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        alsasim::reset();
        midi = std::make_unique<MidiIO> (&receiver);

        const Program fluid200 ("FLUID Synth (200)", "Synth input port (200:0)", alsasim::writablePort);
        const Program fluid100 ("FLUID Synth (100)", "Synth input port (100:0)", alsasim::writablePort);
        const Program twin1 ("Twin", "in", alsasim::writablePort);
        const Program twin2 ("Twin", "in", alsasim::writablePort);

        ASSERT_TRUE (midi->keepConnections ({c.remembered}));
        const auto connections = alsasim::connections();
        const auto toOwnPort = std::count_if (connections.begin(), connections.end(), [] (const auto& x)
                                              { return x.senderPort == MidiIO::mainOutName; });
        ASSERT_EQ (toOwnPort, 1);

        const auto made = std::find_if (connections.begin(), connections.end(), [] (const auto& x)
                                        { return x.senderPort == MidiIO::mainOutName; });
        EXPECT_EQ (made->destClient, c.expectedClient);
        EXPECT_EQ (made->destPort, c.expectedPort);

        if (std::string (c.expectedClient) == "Twin")
        {
            const auto peers = midi->connections.connectedTo (MidiIO::mainOutName);
            ASSERT_EQ (peers.size(), 1u);
            EXPECT_EQ (peers[0].client, twin1.client);
        }

        // Remembered from now on under the names it has this time.
        EXPECT_EQ (remembered(), (Connections{{MidiIO::mainOutName, c.expectedClient, c.expectedPort}}));
    }
}

TEST_F (ConnectionKeeperTest, TwoSynthsOfOneNameEachGetTheirOwnConnectionBack)
{
    const Connections both{{MidiIO::mainOutName, "FLUID Synth (2222)", "Synth input port (2222:0)"},
                           {MidiIO::mainOutName, "FLUID Synth (3333)", "Synth input port (3333:0)"}};
    ASSERT_TRUE (midi->keepConnections (both));

    // The second comes back first: it is the one its exact names connect,
    // not taken by the first one's loose match.
    const Program second ("FLUID Synth (3333)", "Synth input port (3333:0)", alsasim::writablePort);
    letTheKeeperSettle();
    EXPECT_TRUE (connected (MidiIO::mainOutName, "FLUID Synth (3333)", "Synth input port (3333:0)"));
    EXPECT_EQ (connectionsOf (MidiIO::mainOutName), 1);

    const Program first ("FLUID Synth (2222)", "Synth input port (2222:0)", alsasim::writablePort);
    EXPECT_TRUE (eventually ([]
                             { return connected (MidiIO::mainOutName, "FLUID Synth (2222)", "Synth input port (2222:0)"); }));
    letTheKeeperSettle();
    EXPECT_EQ (connectionsOf (MidiIO::mainOutName), 2);
    EXPECT_EQ (remembered(), (Connections{both[1], both[0]})) << "the one connected last at the back";
}

TEST_F (ConnectionKeeperTest, ARemovedConnectionStaysRemovedThoughAnotherEntryMatchesItsPortLoosely)
{
    // A night with two FluidSynths left two entries that differ only in their
    // process numbers; tonight FluidSynth runs under new ones.
    const Connections twoNights{{MidiIO::mainOutName, "FLUID Synth (100)", "Synth input port (100:0)"},
                                {MidiIO::mainOutName, "FLUID Synth (200)", "Synth input port (200:0)"}};

    struct Case
    {
        const char* what;
        bool twoTonight;
        bool portAppearsJustBefore;
    };

    const Case cases[] = {
        {"one FluidSynth, removed", false, false},
        {"one FluidSynth, removed just after another port appeared", false, true},
        {"two FluidSynths, one removed: the other stays", true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        alsasim::reset();
        midi = std::make_unique<MidiIO> (&receiver);

        const Program fluid ("FLUID Synth (300)", "Synth input port (300:0)", alsasim::writablePort);
        std::optional<Program> second;

        if (c.twoTonight)
            second.emplace ("FLUID Synth (400)", "Synth input port (400:0)", alsasim::writablePort);

        const auto connectedTonight = c.twoTonight ? 2 : 1;
        ASSERT_TRUE (midi->keepConnections (twoNights));
        ASSERT_EQ (connectionsOf (MidiIO::mainOutName), connectedTonight);

        // The restore this port brings comes while the removal may yet be forgotten.
        std::optional<Program> monitor;

        if (c.portAppearsJustBefore)
        {
            monitor.emplace ("Monitor", "in", alsasim::writablePort);
            std::this_thread::sleep_for (std::chrono::milliseconds (ConnectionKeeper::restoreDelayMs / 2));
        }

        ASSERT_EQ (alsasim::disconnect (own (MidiIO::mainOutName), fluid.address()), 0);
        letTheKeeperSettle();

        const Program later ("Later", "in", alsasim::writablePort);
        letTheKeeperSettle();
        EXPECT_FALSE (connected (MidiIO::mainOutName, "FLUID Synth (300)", "Synth input port (300:0)"));
        EXPECT_EQ (connectionsOf (MidiIO::mainOutName), connectedTonight - 1);

        const auto kept = c.twoTonight ? Connections{{MidiIO::mainOutName, "FLUID Synth (400)", "Synth input port (400:0)"}} : Connections{};
        const auto rememberedTonight = remembered();
        EXPECT_EQ (rememberedTonight, kept);

        // Nor at the next start.
        midi = std::make_unique<MidiIO> (&receiver);
        ASSERT_TRUE (midi->keepConnections (rememberedTonight));
        EXPECT_FALSE (connected (MidiIO::mainOutName, "FLUID Synth (300)", "Synth input port (300:0)"));
        EXPECT_EQ (connectionsOf (MidiIO::mainOutName), connectedTonight - 1);
    }
}

TEST_F (ConnectionKeeperTest, ASynthRestartedUnderANewProcessNumberIsConnectedWhenItsPortAppears)
{
    ASSERT_TRUE (midi->keepConnections ({{MidiIO::mainOutName, "FLUID Synth (12345)", "Synth input port (12345:0)"}}));
    EXPECT_EQ (connectionsOf (MidiIO::mainOutName), 0);

    // Client start comes first, before there is a port to connect.
    const Program fluid ("FLUID Synth (23456)", "Synth input port (23456:0)", alsasim::writablePort);
    EXPECT_TRUE (eventually ([]
                             { return connected (MidiIO::mainOutName, "FLUID Synth (23456)", "Synth input port (23456:0)"); }));

    // One connection remembered, under its new names, not one for each run.
    EXPECT_TRUE (eventually ([&]
                             { return remembered() == Connections{{MidiIO::mainOutName, "FLUID Synth (23456)", "Synth input port (23456:0)"}}; }));

    // A different port of the same program is not the one remembered.
    alsasim::closeClient (fluid.client);
    const Program other ("FLUID Synth (34567)", "Synth output port (34567:1)", alsasim::writablePort);
    letTheKeeperSettle();
    EXPECT_EQ (connectionsOf (MidiIO::mainOutName), 0);
}

TEST_F (ConnectionKeeperTest, AProgramThatConnectsItselfOnStartIsNotRefusedAsBusy)
{
    // aseqdump -p PavixMainOut makes its port, then subscribes it at once.
    ASSERT_TRUE (midi->keepConnections ({{MidiIO::mainOutName, "aseqdump", "aseqdump"}}));
    const auto dump = alsasim::openClient ("aseqdump");
    const alsasim::Address dumpPort{dump, alsasim::addPort (dump, "aseqdump", alsasim::writablePort)};

    EXPECT_EQ (alsasim::connect (own (MidiIO::mainOutName), dumpPort, dump), 0);
    letTheKeeperSettle();
    EXPECT_EQ (connectionsOf (MidiIO::mainOutName), 1);
    EXPECT_EQ (remembered(), (Connections{{MidiIO::mainOutName, "aseqdump", "aseqdump"}}));
}

TEST_F (ConnectionKeeperTest, NamesBeyondAsciiAreReadAsUtf8KeptInTheSessionAndFoundAgain)
{
    const auto utf8 = [] (const char* name)
    { return juce::String::fromUTF8 (name); };

    ASSERT_TRUE (midi->keepConnections ({}));
    const Program synth ("Synth über (100)", "Eingang für Töne (100:0)", alsasim::writablePort);
    ASSERT_EQ (alsasim::connect (own (MidiIO::mainOutName), synth.address()), 0);
    ASSERT_TRUE (eventually ([&]
                             { return remembered().size() == 1; }));
    EXPECT_EQ (remembered(), (Connections{{MidiIO::mainOutName, utf8 ("Synth über (100)"), utf8 ("Eingang für Töne (100:0)")}}));

    const auto peers = midi->connections.connectedTo (MidiIO::mainOutName);
    ASSERT_EQ (peers.size(), 1u);
    EXPECT_EQ (peers[0].label(), utf8 ("Synth über (100): Eingang für Töne (100:0)"));

    sessiontest::TemporaryFolder config;
    const auto file = config.folder.getChildFile ("session.pavix");
    PavixData data;
    juce::Component window;
    writeSession (file, data, window);

    // The next night: Pavixer restarted, then the synth under a new process
    // number. (The synth comes second because JUCE's own listing of the
    // ports, when the main output is made, reads names as ASCII and asserts
    // on this one in a Debug build.)
    alsasim::closeClient (synth.client);

    SessionStore nextStart (file);
    PavixData nextData;
    ASSERT_TRUE (nextStart.restore (nextData).settingsLoaded);
    midi = std::make_unique<MidiIO> (&receiver);
    ASSERT_TRUE (midi->keepConnections (nextStart.getRestoredConnections()));
    const Program restarted ("Synth über (200)", "Eingang für Töne (200:0)", alsasim::writablePort);
    EXPECT_TRUE (eventually ([&]
                             { return connected (MidiIO::mainOutName, "Synth über (200)", "Eingang für Töne (200:0)"); }));
    EXPECT_EQ (remembered(), (Connections{{MidiIO::mainOutName, utf8 ("Synth über (200)"), utf8 ("Eingang für Töne (200:0)")}}));
}

TEST (ConnectionKeeper, ANumberInParenthesesDoesNotCountInAName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"FLUID Synth (12345)", "FLUID Synth"},
        {"Synth input port (12345:0)", "Synth input port"},
        {"Synth (live) 2", "Synth (live) 2"},
        {"Pad (7) Out (8:1)", "Pad Out"},
        {"()", "()"},
        {"(:)", "(:)"},
        {"Midi Through Port-0", "Midi Through Port-0"},
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (ConnectionKeeper::withoutProcessNumbers (name), expected) << name;
}

TEST_F (ConnectionKeeperTest, TheSessionKeepsTheConnectionsAndASavedSettingsFileDoesNot)
{
    sessiontest::TemporaryFolder config;
    const auto file = config.folder.getChildFile ("pavixer/session.pavix");
    juce::Component window;
    window.setSize (600, 600);

    ASSERT_TRUE (midi->keepConnections ({}));
    const Program fluid ("FLUID Synth (4242)", "Synth input port (4242:0)", alsasim::writablePort);
    ASSERT_EQ (alsasim::connect (own (MidiIO::expOutName), fluid.address()), 0);
    ASSERT_TRUE (eventually ([&]
                             { return remembered().size() == 1; }));

    PavixData data;
    writeSession (file, data, window);

    SessionStore restarted (file);
    PavixData restartedData;
    ASSERT_TRUE (restarted.restore (restartedData).settingsLoaded);
    EXPECT_EQ (restarted.getRestoredConnections(), (Connections{{MidiIO::expOutName, "FLUID Synth (4242)", "Synth input port (4242:0)"}}));

    EXPECT_FALSE (data.makeDataTree().getChildWithName (SessionStore::connectionsKey).isValid());
}

TEST_F (ConnectionKeeperTest, ASessionFullOfConnectionsStillLoads)
{
    sessiontest::TemporaryFolder config;
    const auto file = config.folder.getChildFile ("session.pavix");
    Connections many;

    for (std::size_t i = 0; i < ConnectionKeeper::maxRemembered; ++i)
        many.push_back ({MidiIO::mainOutName, "Client " + juce::String ((int) i), "Port (" + juce::String ((int) i) + ":0)"});

    ASSERT_TRUE (midi->keepConnections (many));
    EXPECT_EQ (remembered(), many);

    PavixData data;
    juce::Component window;
    writeSession (file, data, window);

    // One more, heard from the sequencer, pushes out the oldest.
    const Program synth ("Synth", "in", alsasim::writablePort);
    ASSERT_EQ (alsasim::connect (own (MidiIO::mainOutName), synth.address()), 0);
    ASSERT_TRUE (eventually ([&]
                             { return remembered().back() == synthOnMain; }));
    EXPECT_EQ (remembered().size(), ConnectionKeeper::maxRemembered);
    EXPECT_EQ (remembered().front(), many[1]);

    SessionStore restarted (file);
    PavixData restartedData;
    const auto restored = restarted.restore (restartedData);
    EXPECT_TRUE (restored.settingsLoaded) << restored.problem;
    EXPECT_EQ (restarted.getRestoredConnections(), many);
}

TEST_F (ConnectionKeeperTest, AKeeperThatCannotStartStillRemembersWhatItWasGiven)
{
    const Connections kept{synthOnMain, {MidiIO::inputName, "Keys", "out"}};
    const std::pair<const char*, bool> cases[] = {
        {"the sequencer gone after the ports were made", false},
        // Last: JUCE keeps its sequencer client for the rest of the process.
        {"no sequencer, so no ports", true},
    };

    for (const auto& [what, beforeThePorts] : cases)
    {
        SCOPED_TRACE (what);
        alsasim::reset();

        if (beforeThePorts)
            alsasim::setAvailable (false);

        midi = std::make_unique<MidiIO> (&receiver);
        alsasim::setAvailable (false);

        EXPECT_FALSE (midi->keepConnections (kept));
        EXPECT_FALSE (midi->connections.isRunning());
        EXPECT_EQ (remembered(), kept);
    }
}

TEST_F (ConnectionKeeperTest, WhenTheListIsFullTheOneConnectedLeastRecentlyGivesWay)
{
    // The main synth was remembered first, and is connected again every day.
    Connections many{synthOnMain};

    for (std::size_t i = 1; i < ConnectionKeeper::maxRemembered; ++i)
        many.push_back ({MidiIO::mainOutName, "Client " + juce::String ((int) i), "Port (" + juce::String ((int) i) + ":0)"});

    ASSERT_TRUE (midi->keepConnections (many));
    const Program synth ("Synth", "in", alsasim::writablePort);
    ASSERT_TRUE (eventually ([&]
                             { return remembered().back() == synthOnMain; }));

    const Program keyboard ("Keys", "out", alsasim::readablePort);
    ASSERT_EQ (alsasim::connect (keyboard.address(), own (MidiIO::inputName)), 0);
    const Connection keys{MidiIO::inputName, "Keys", "out"};
    ASSERT_TRUE (eventually ([&]
                             { return remembered().back() == keys; }));

    Connections expected (many.begin() + 2, many.end());
    expected.push_back (synthOnMain);
    expected.push_back (keys);
    EXPECT_EQ (remembered(), expected);
}

TEST_F (ConnectionKeeperTest, APortHiddenFromOtherToolsIsNotRemembered)
{
    // The keeper would never make it again: only its own program may.
    ASSERT_TRUE (midi->keepConnections ({}));
    const Program hidden ("Hidden", "in", alsasim::writablePort | SND_SEQ_PORT_CAP_NO_EXPORT);
    const Program synth ("Synth", "in", alsasim::writablePort);

    // A receiver all the same, to be told what the others were told.
    ASSERT_EQ (alsasim::connect (own (MidiIO::mainOutName), hidden.address(), hidden.client), 0);
    EXPECT_TRUE (eventually ([&]
                             { return midi->connections.receiversJoined (MidiIO::mainOutName) > 0; }));

    ASSERT_EQ (alsasim::connect (own (MidiIO::mainOutName), synth.address()), 0);
    EXPECT_TRUE (eventually ([&]
                             { return remembered() == Connections{synthOnMain}; }));
}

TEST_F (ConnectionKeeperTest, ThePanelListsThePortsToConnectToAndConnectsAndDisconnects)
{
    ASSERT_TRUE (midi->keepConnections ({}));
    const Program synth ("Synth", "in", alsasim::writablePort);
    const Program keyboard ("Keys", "out", alsasim::readablePort);

    ConnectionsPanel panel (midi->connections, {MidiIO::mainOutName, MidiIO::inputName});
    const auto labels = [&panel] (const char* port)
    {
        juce::StringArray result;

        for (const auto& [peer, ticked] : panel.menuEntries (port))
            result.add (peer.label() + (ticked ? " *" : ""));

        return result;
    };

    // Outputs go to writable ports, the input reads readable ones; the
    // program's own ports and the System client's are not offered.
    EXPECT_EQ (labels (MidiIO::mainOutName), juce::StringArray ("Synth: in"));
    EXPECT_EQ (labels (MidiIO::inputName), juce::StringArray ("Keys: out"));
    EXPECT_EQ (panel.connectionsText (MidiIO::mainOutName), "not connected");

    panel.choose (MidiIO::mainOutName, panel.menuEntries (MidiIO::mainOutName)[0].first, false);
    EXPECT_TRUE (connected (MidiIO::mainOutName, "Synth", "in"));
    EXPECT_EQ (panel.connectionsText (MidiIO::mainOutName), "Synth: in");
    EXPECT_EQ (labels (MidiIO::mainOutName), juce::StringArray ("Synth: in *"));
    EXPECT_TRUE (eventually ([&]
                             { return remembered() == Connections{synthOnMain}; }));

    panel.choose (MidiIO::mainOutName, panel.menuEntries (MidiIO::mainOutName)[0].first, true);
    EXPECT_FALSE (connected (MidiIO::mainOutName, "Synth", "in"));
    EXPECT_TRUE (eventually ([&]
                             { return remembered().empty(); }));
}
