// The engine thread against the message thread, for as long as a short gig:
// the player keeps playing while every control of the panel changes, LED
// updates are handed over, the held-pad list is emptied, Panic sends from the
// message thread while the engine sends notes, and the controller is
// connected, let go, pulled out and closed over and over. The assertions
// check what a synth would see; the ThreadSanitizer build checks every access
// the two threads share.
#include "MainContentComponentTestFixture.h"
#include "EngineRequests.h"
#include "PlayingSupport.h"

#include <functional>

namespace
{
/** Every message is a whole MIDI channel message. */
void expectWellFormed (const std::vector<alsasim::Message>& messages)
{
    for (auto& m : messages)
    {
        ASSERT_FALSE (m.empty());
        const auto kind = m[0] & 0xF0;
        ASSERT_GE (m[0], 0x80);
        ASSERT_LT (m[0], 0xF0);
        ASSERT_EQ (m.size(), (kind == 0xC0 || kind == 0xD0) ? 2u : 3u) << "status " << (int) m[0];

        for (size_t i = 1; i < m.size(); ++i)
            ASSERT_LT (m[i], 0x80);
    }
}

class EngineThreadRacesTest : public MainPanelTest
{
protected:
    /** Picks a random item of a box, as a player's pick arrives. */
    void pickAny (juce::ComboBox& box)
    {
        pick (box, box.getItemId (random.nextInt (box.getNumItems())));
    }

    /** The player's hands: a few pads, now and then a slider or a button. */
    void playSomething()
    {
        for (int i = random.nextInt (4); i >= 0; --i)
            hidsim::setPad (controller, random.nextInt (Pavix::numPads), random.nextBool() ? 0 : random.nextInt (256));

        if (random.nextInt (8) == 0)
            hidsim::setSlider (controller, random.nextInt (2), random.nextInt (5000));

        if (random.nextInt (16) == 0)
            hidsim::setButton (controller, random.nextInt (4), random.nextBool() ? 0 : 100);

        hidsim::queueReport (controller);
    }

    void letGoOfEverything()
    {
        for (int pad = 0; pad < Pavix::numPads; ++pad)
            hidsim::setPad (controller, pad, 0);

        for (int button = 0; button < Pavix::numButtons; ++button)
            hidsim::setButton (controller, button, 0);

        for (int slider = 0; slider < Pavix::numSliders; ++slider)
            hidsim::setSlider (controller, slider, hidsim::sliderUntouched);

        hidsim::queueReport (controller);
    }

    bool reportsRead()
    {
        return engineReadEveryReport (controller);
    }

    juce::Random random{20240611};
};
} // namespace

//==============================================================================
TEST_F (EngineThreadRacesTest, PlayingWhileEveryControlChangesKeepsEveryMessageWhole)
{
    buildWithController ("1234");
    auto& d = data();

    const std::vector<std::function<void()>> panelActions = {
        [&]
        { pickAny (p().channelBox); },
        [&]
        { pickAny (p().thinBox); },
        [&]
        { pickAny (p().pollIntervalBox); },
        [&]
        { pickAny (p().slider0CCBox); },
        [&]
        { pickAny (p().slider1CCBox); },
        [&]
        { pickAny (p().expressionModeBox); },
        [&]
        { pickAny (p().ccToUseBox); },
        [&]
        { pickAny (p().hiresBox); },
        [&]
        { pickAny (p().exprOutBox); },
        [&]
        { pickAny (p().numMultiChannelsBox); },
        [&]
        { pickAny (p().polyMonoBox); }, // also has the engine empty its held pads
        [&]
        { pickAny (p().copyLedsIsoToFreeBox); },
        [&]
        { click (p().allNotesOffButton); }, // sends on the engine's output
        [&]
        { click (p().fastVelButton); },
        [&]
        { click (random.nextBool() ? p().octaveUpButton : p().semitoneDownButton); },
        [&]
        { click (random.nextBool() ? p().isoLayoutButton : p().freeLayoutButton); },
        [&]
        { click (random.nextBool() ? p().expGraphButton : p().expGraph2Button); },
        [&]
        {
            // An LED edit: the view is re-derived and handed to the engine.
            d.isoEditor.pitchClassLedArray[random.nextInt (PadGridEditor::numPitchClassEntries)] = random.nextInt (3);
            d.isoEditor.refresh();
        },
        [&]
        {
            // A curve edit while the engine reads the curve.
            if (random.nextBool())
                d.mapperGraph.invert();
            else
                d.lineGraph.flip();
        },
    };

    for (int i = 0; i < 400; ++i)
    {
        playSomething();
        panelActions[(size_t) random.nextInt ((int) panelActions.size())]();
        pumpMessages (1);
    }

    letGoOfEverything();
    ASSERT_TRUE (reportsRead());
    pumpMessages (20);

    EXPECT_TRUE (p().engine.isThreadRunning()) << "no setting the panel offers stops the engine";
    EXPECT_EQ (status().contains ("error"), false) << status();

    for (auto* output : {"PavixMainOut", "PavixExpOut"})
    {
        SCOPED_TRACE (output);
        EXPECT_EQ (alsasim::overlappingWrites (output), 0);
        expectWellFormed (alsasim::messages (output));
    }
}

//==============================================================================
TEST_F (EngineThreadRacesTest, ConnectLetGoUnplugAndCloseOverAndOver)
{
    for (int cycle = 0; cycle < 12; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        hidsim::reset();
        buildWithController ("1234");
        ASSERT_TRUE (p().engine.isThreadRunning());

        for (int i = 0; i < 3; ++i)
            playSomething();

        switch (cycle % 4)
        {
            case 0: // the player lets it go and takes it back
                click (p().connectButton);
                click (p().connectButton);
                break;

            case 1: // the cable is pulled and plugged in again
                hidsim::unplug (controller);
                ASSERT_TRUE (engineThreadEnds());
                hidsim::replug (controller);
                click (p().connectButton);
                break;

            case 2: // a write fails while the LEDs change
                hidsim::failNextWrite (controller);
                askForLeds (data());
                ASSERT_TRUE (engineThreadEnds());
                click (p().connectButton);
                break;

            default: // the window closes in the middle of it all
                break;
        }

        if (cycle % 4 != 3)
        {
            ASSERT_TRUE (p().engine.isThreadRunning());
            playSomething();
            ASSERT_TRUE (reportsRead());
        }

        startTrace();
        panel.reset();
        takeTrace();
        pumpMessages (5);

        EXPECT_FALSE (hidsim::isOpen (controller));
        EXPECT_EQ (hidsim::misuseCount(), 0);
        EXPECT_EQ (alsasim::overlappingWrites ("PavixMainOut"), 0);
    }
}
