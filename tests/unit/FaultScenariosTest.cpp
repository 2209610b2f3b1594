// What happens when the controller fails the player: pulled out in the middle
// of a poll pass, refusing a write, coming back with a pad still held, lost
// while the window closes, and a Connect button clicked faster than the engine
// can stop and start.
#include "MainContentComponentTestFixture.h"
#include "EngineRequests.h"
#include "MyPavixTestFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
using hidsim::Colour;

/** The main panel with a controller that the test plays like a player would,
    with the engine thread reading it. */
class FaultTest : public MainPanelTest
{
protected:
    /** Sets pads, queues the report, and waits until the engine has read it. */
    void play (std::initializer_list<std::pair<int, int>> pads)
    {
        ASSERT_TRUE (playReport (controller, pads));
    }

    bool mainOutReaches (size_t count)
    {
        return pumpMessagesUntil ([count]
                                  { return notesOnly (alsasim::messages ("PavixMainOut")).size() >= count; });
    }

    bool ledsShowTheLayout()
    {
        return pumpMessagesUntil ([this]
                                  { return lastPadColours() == coloursOfView (data().isoEditor); });
    }

    bool lossIsShown()
    {
        return pumpMessagesUntil ([this]
                                  { return status() == "The Pavix was unexpectedly disconnected"; });
    }

    /** Waits for the engine thread to end without delivering any message, so
        whatever it posted on its way out is still on its way. */
    bool engineThreadEndsUnseen()
    {
        for (int i = 0; i < 2000 && p().engine.isThreadRunning(); ++i)
            juce::Thread::sleep (1);

        return ! p().engine.isThreadRunning();
    }

    void expectConnected (bool connected)
    {
        EXPECT_EQ (p().connectButton.getToggleState(), connected);
        EXPECT_EQ (p().connectButton.getButtonText(), connected ? "Connected to 1234" : "Connect");
        EXPECT_EQ (p().engine.IsConnected(), connected);
        EXPECT_EQ (hidsim::isOpen (controller), connected);
        EXPECT_EQ (hidsim::misuseCount(), 0);
    }
};
} // namespace

//==============================================================================
TEST_F (MyPavixTest, UnplugMidPassWithReportsAndFramesQueuedLosesOnlyTheController)
{
    setNotes ({{0, 60}});

    // Three touches wait in the controller, two frames in the transmit queue.
    for (auto value : {105, 120, 140})
    {
        hidsim::setPad (controller, 0, value);
        hidsim::queueReport (controller);
    }

    engine->SetPadLED (PavixServer::Red, 5);
    engine->SetLEDControl (PavixServer::ControlBit0, false);

    PavixUSB::HandleEvents();
    ASSERT_EQ (hidsim::writtenFrames (controller).size(), 1u);
    ASSERT_THAT (notesOnly (takeMainOut()), ElementsAre (noteOn (1, 60, 64)));

    // The cable goes between two passes: the next read fails before anything
    // is written, and the engine's way out cannot reach the controller either.
    hidsim::unplug (controller);
    EXPECT_THROW (PavixUSB::HandleEvents(), PavixCommunicationException);

    testing::internal::CaptureStdout();
    engine->onExit();
    printEngineTraces();
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "exiting thread  \nPavixCommunicationException\n");

    EXPECT_FALSE (engine->IsConnected());
    EXPECT_FALSE (hidsim::isOpen (controller));
    EXPECT_EQ (hidsim::writtenFrames (controller).size(), 1u);
    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAre (noteOff (1, 60))) << "a lost controller leaves no note sounding";
    EXPECT_EQ (hidsim::misuseCount(), 0);

    // Plugged in again, the frame that waited goes out first. The engine's
    // way out wrote into it (an unforced write joins the first frame still
    // waiting), so it carries the engine's last word: pads dark and handed
    // back to the host. Letting go of the pad sends nothing more: its note
    // ended with the connection.
    hidsim::replug (controller);
    engine->Connect (0);

    hidsim::setPad (controller, 0, 0);
    hidsim::queueReport (controller);

    for (int i = 0; i < 8; ++i)
        PavixUSB::HandleEvents();

    const auto frames = hidsim::writtenFrames (controller);
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (hidsim::Frame (frames[1]).control() & 0x01, 0x01);
    EXPECT_EQ (hidsim::Frame (frames[1]).padColours(), std::vector<Colour> (Pavix::numPads, Colour::off));
    EXPECT_FALSE (engine->MessageQueued());

    EXPECT_THAT (notesOnly (takeMainOut()), IsEmpty());
    EXPECT_EQ (hidsim::misuseCount(), 0);
}

//==============================================================================
TEST_F (FaultTest, AWriteErrorIsShownAsALossAndTheControllerCanBeConnectedAgain)
{
    buildWithController ("1234");
    ASSERT_TRUE (ledsShowTheLayout());
    const auto framesBefore = hidsim::writtenFrames (controller).size();

    hidsim::failNextWrite (controller);
    askForLeds (data());

    ASSERT_TRUE (lossIsShown());
    ASSERT_TRUE (engineThreadEnds());
    expectConnected (false);

    // The controller itself is still there, so the engine's way out clears it.
    EXPECT_GT (hidsim::writtenFrames (controller).size(), framesBefore);
    EXPECT_EQ (lastPadColours(), allPadsOff());

    click (p().connectButton);
    expectConnected (true);
    EXPECT_TRUE (ledsShowTheLayout());
}

//==============================================================================
TEST_F (FaultTest, ReconnectAfterALossWithAPadHeldEndsItsNoteOnceAtTheLoss)
{
    const struct
    {
        const char* name;
        bool fastVelocity;
        bool heldAtReconnect;
    } cases[] = {
        {"fast velocity, let go while unplugged", true, false},
        {"fast velocity, still held at reconnect", true, true},
        {"device velocity, let go while unplugged", false, false},
        {"device velocity, still held at reconnect", false, true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.reset();
        hidsim::reset();
        alsasim::reset();
        buildWithController ("1234");

        if (! c.fastVelocity)
            click (p().fastVelButton);

        const int note = data().isoEditor.isoNote[0];

        // The pad is pressed when the cable goes; its note ends with the loss,
        // and letting go of the pad after the reconnect ends nothing more.
        play ({{0, 150}});
        play ({{0, 150}});
        ASSERT_TRUE (mainOutReaches (1));

        hidsim::unplug (controller);
        ASSERT_TRUE (lossIsShown());
        ASSERT_TRUE (engineThreadEnds());
        ASSERT_EQ (notesOnly (alsasim::messages ("PavixMainOut")).size(), 2u) << "the note ends with the loss";
        const auto sentByTheLoss = alsasim::messages ("PavixMainOut").size();

        hidsim::replug (controller);
        click (p().connectButton);
        ASSERT_TRUE (p().engine.isThreadRunning());

        if (c.heldAtReconnect)
        {
            play ({{0, 160}});
            play ({{0, 170}});
        }

        play ({{0, 0}});
        ASSERT_TRUE (mainOutReaches (2));
        pumpMessages (20); // room for a message too many to show up

        const auto notes = notesOnly (alsasim::messages ("PavixMainOut"));
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes[0][0], 0x90);
        EXPECT_EQ (notes[0][1], note);
        EXPECT_EQ (notes[1], noteOff (1, note));
        EXPECT_EQ (hidsim::misuseCount(), 0);

        // Not even the pressure at rest: the pad's note is gone, and a 0 for
        // the note it maps to would reach another pad sounding that note.
        if (! c.heldAtReconnect)
        {
            EXPECT_EQ (alsasim::messages ("PavixMainOut").size(), sentByTheLoss) << "a release after the reconnect";
        }
    }
}

//==============================================================================
TEST_F (FaultTest, ClosingTheWindowWhileTheLostControllerNoticeIsOnItsWay)
{
    const struct
    {
        const char* name;
        bool engineHasEnded;
    } cases[] = {
        {"the engine has ended, its notice not yet delivered", true},
        {"the engine is still handling the loss", false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hidsim::reset();
        buildWithController ("1234");
        ASSERT_TRUE (ledsShowTheLayout());

        hidsim::unplug (controller);

        if (c.engineHasEnded)
        {
            ASSERT_TRUE (engineThreadEndsUnseen());
            ASSERT_NE (status(), "The Pavix was unexpectedly disconnected") << "the notice is still on its way";
        }

        startTrace();
        panel.reset();
        takeTrace();

        // Whatever was posted for the panel arrives to nobody.
        pumpMessages (50);
        EXPECT_FALSE (hidsim::isOpen (controller));
        EXPECT_EQ (hidsim::misuseCount(), 0);
    }
}

//==============================================================================
TEST_F (FaultTest, RapidConnectClicksEndWhereTheLastClickSaysWithOneEngine)
{
    buildWithController ("1234");
    ASSERT_TRUE (ledsShowTheLayout());
    auto connected = true;

    for (int clicks : {1, 2, 3, 6, 8})
    {
        SCOPED_TRACE (std::to_string (clicks) + " clicks");

        // Posted at once, as a player's quick clicks are queued, and run in turn.
        for (int i = 0; i < clicks; ++i)
            p().connectButton.triggerClick();

        drainMessages();
        connected = connected != (clicks % 2 == 1);

        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return p().engine.isThreadRunning() == connected; }));
        expectConnected (connected);
    }

    // One engine plays: a touch sounds once.
    ASSERT_TRUE (connected);
    alsasim::clear();
    play ({{0, 120}});
    play ({{0, 0}});
    ASSERT_TRUE (mainOutReaches (2));
    pumpMessages (20);
    EXPECT_EQ (notesOnly (alsasim::messages ("PavixMainOut")).size(), 2u);
}
