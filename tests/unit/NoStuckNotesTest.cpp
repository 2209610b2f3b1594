// No note left sounding: whatever the player changes from the window while
// pads are held (base channel, expression mode, mono mode, channel count,
// velocity mode, transposition, layout, a settings file, Panic) and however the
// controller goes away, every note the engine starts is ended on the output and
// channel it started on. Whenever no pad is held any more, and whenever the
// engine has lost the controller, nothing sounds on either output.
#include "MainContentComponentTestFixture.h"
#include "PlayingSupport.h"
#include "SoundingNotes.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
class NoStuckNotesTest;

/** One thing the player does: a touch, a release, a pick in the window. */
struct Step
{
    std::string what;
    std::function<void (NoStuckNotesTest&)> act;
};

struct Row
{
    const char* name;
    std::vector<Step> steps;
};

/** The main panel with a controller played by the test and read by the
    engine thread, as in the program. */
class NoStuckNotesTest : public MainPanelTest
{
public:
    /** Plays each row on a fresh panel and checks silence after every step
        that leaves no pad held or the controller lost. */
    void playRows (const std::vector<Row>& rows)
    {
        for (auto& row : rows)
        {
            SCOPED_TRACE (row.name);
            panel.reset();
            hidsim::reset();
            alsasim::reset();
            buildWithController ("1234");
            ASSERT_TRUE (p().engine.isThreadRunning());

            notes.restart();
            held.clear();
            connected = true;

            for (auto& step : row.steps)
            {
                SCOPED_TRACE (step.what);
                step.act (*this);

                if (connected)
                    settle();

                notes.listen();

                if (held.empty() || ! connected)
                {
                    EXPECT_THAT (notes.stillSounding(), testing::IsEmpty());
                }
            }
        }
    }

    //==============================================================================
    /** Sets pads to values (0 lets go) and, while connected, lets the engine
        read the report. */
    void setPads (const std::vector<std::pair<int, int>>& pads)
    {
        for (auto& [pad, value] : pads)
        {
            hidsim::setPad (controller, pad, value);

            if (value > 0)
                held.insert (pad);
            else
                held.erase (pad);
        }

        if (connected)
        {
            ASSERT_TRUE (playReport (controller, {}));
        }
    }

    /** One more report of the same state, read to its end: the report before
        it has been handled completely, its device velocity included. */
    void settle()
    {
        ASSERT_TRUE (playReport (controller, {}));
    }

    void pressControllerButton (int button)
    {
        hidsim::setButton (controller, button, 150);
        settle();
        hidsim::setButton (controller, button, 0);
        settle();
    }

    void moveSlider (int slider, int position)
    {
        hidsim::setSlider (controller, slider, position);
        settle();
    }

    /** The engine thread has ended: the cable was pulled or the player
        disconnected. */
    void lose (bool pullTheCable)
    {
        if (pullTheCable)
            hidsim::unplug (controller);
        else
            click (p().connectButton);

        ASSERT_TRUE (engineThreadEnds());
        connected = false;
    }

    void connectAgain()
    {
        hidsim::replug (controller);
        click (p().connectButton);
        ASSERT_TRUE (p().engine.isThreadRunning());
        connected = true;
    }

    /** A settings file another session saved: another base channel, Mono
        Legato, one channel per note over three channels, the free layout
        shown. Loaded as the panel loads a file the player picked. */
    void loadAnotherSessionsFile()
    {
        PavixData saved;
        saved.channel = 7;
        saved.polyMono = MyPavix::monoLegato;
        saved.expressionMode = MyPavix::multiChannelCC;
        saved.numMultiChannels = 3;
        saved.editMode = MainContentComponent::freeLayoutMode;

        const juce::TemporaryFile file (".pavix");
        ASSERT_TRUE (PavixData::writeTreeToFile (saved.makeDataTree(), file.getFile()).wasOk());
        ASSERT_TRUE (data().loadFromFile (file.getFile()).wasOk());
        p().loadGuiFromModel();
    }

    void pickIn (juce::ComboBox MainContentComponent::*box, int id) { pick (p().*box, id); }
    void clickOn (juce::TextButton MainContentComponent::*button) { click (p().*button); }
    PavixData& model() { return data(); }

    SoundingNotes notes;
    std::set<int> held;
    bool connected = true;
};

//==============================================================================
Step hold (std::initializer_list<std::pair<int, int>> touches)
{
    const std::vector<std::pair<int, int>> pads (touches);
    std::string what = "hold";

    for (auto& [pad, value] : pads)
        what += " " + std::to_string (pad) + "=" + std::to_string (value);

    return {what, [pads] (NoStuckNotesTest& t)
            { t.setPads (pads); }};
}

Step letGo (std::initializer_list<int> pads)
{
    std::vector<std::pair<int, int>> released;
    std::string what = "let go of";

    for (auto pad : pads)
    {
        released.push_back ({pad, 0});
        what += " " + std::to_string (pad);
    }

    return {what, [released] (NoStuckNotesTest& t)
            { t.setPads (released); }};
}

Step letGoOfEverything()
{
    return {"let go of everything", [] (NoStuckNotesTest& t)
            {
                std::vector<std::pair<int, int>> released;

                for (auto pad : t.held)
                    released.push_back ({pad, 0});

                t.setPads (released);
            }};
}

/** Picks an item of one of the panel's boxes by its id. */
Step pickIn (const char* what, juce::ComboBox MainContentComponent::*box, int id)
{
    return {std::string (what) + " " + std::to_string (id), [box, id] (NoStuckNotesTest& t)
            { t.pickIn (box, id); }};
}

Step baseChannel (int channel)
{
    return pickIn ("base channel", &MainContentComponent::channelBox, channel);
}
Step expressionMode (int mode)
{
    return pickIn ("expression mode", &MainContentComponent::expressionModeBox, mode);
}
Step polyMono (int mode)
{
    return pickIn ("polyphony mode", &MainContentComponent::polyMonoBox, mode);
}
Step channelCount (int count)
{
    return pickIn ("channel count", &MainContentComponent::numMultiChannelsBox, count);
}

/** Clicks one of the panel's buttons. */
Step clickOn (const char* what, juce::TextButton MainContentComponent::*button)
{
    return {what, [button] (NoStuckNotesTest& t)
            { t.clickOn (button); }};
}

Step velocityMode()
{
    return clickOn ("switch velocity mode", &MainContentComponent::fastVelButton);
}
Step octaveUp()
{
    return clickOn ("octave up in the window", &MainContentComponent::octaveUpButton);
}
Step semitoneDown()
{
    return clickOn ("semitone down in the window", &MainContentComponent::semitoneDownButton);
}
Step panic()
{
    return clickOn ("Panic", &MainContentComponent::allNotesOffButton);
}
Step showFreeLayout()
{
    return clickOn ("show the free layout", &MainContentComponent::freeLayoutButton);
}
Step showIsoLayout()
{
    return clickOn ("show the isomorphic layout", &MainContentComponent::isoLayoutButton);
}

Step isoUpRight (int interval)
{
    return {"upper-right interval " + std::to_string (interval), [interval] (NoStuckNotesTest& t)
            { t.model().isoEditor.upRightBox.setSelectedItemIndex (12 - interval, juce::sendNotificationSync); }};
}

Step controllerButton (int button)
{
    return {"controller button " + std::to_string (button), [button] (NoStuckNotesTest& t)
            { t.pressControllerButton (button); }};
}

Step slider (int which, int position)
{
    return {"slider " + std::to_string (which), [which, position] (NoStuckNotesTest& t)
            { t.moveSlider (which, position); }};
}

Step loadSettingsFile()
{
    return {"load a settings file", [] (NoStuckNotesTest& t)
            { t.loadAnotherSessionsFile(); }};
}

Step unplug()
{
    return {"pull the cable", [] (NoStuckNotesTest& t)
            { t.lose (true); }};
}

Step disconnect()
{
    return {"click Disconnect", [] (NoStuckNotesTest& t)
            { t.lose (false); }};
}

Step reconnect()
{
    return {"connect again", [] (NoStuckNotesTest& t)
            { t.connectAgain(); }};
}

constexpr int legato = MyPavix::monoLegato;
constexpr int retrig = MyPavix::monoRetrig;
constexpr int polyphonic = MyPavix::polyphonic;
constexpr int multiChannel = MyPavix::multiChannelCC;
constexpr int polyAftertouch = MyPavix::polyAftertouch;
constexpr int ccOneChannel = MyPavix::ccOneChannel;
} // namespace

//==============================================================================
TEST_F (NoStuckNotesTest, ChangesFromTheWindowWhilePadsAreHeldLeaveNothingSounding)
{
    playRows ({
        {"base channel, polyphonic", {hold ({{0, 120}, {9, 90}}), baseChannel (5), hold ({{0, 160}, {20, 100}}), letGo ({0}), baseChannel (2), letGoOfEverything(), hold ({{3, 120}}), letGoOfEverything()}},
        {"base channel, each mono mode", {polyMono (legato), hold ({{0, 120}}), hold ({{1, 120}}), baseChannel (9), letGo ({1}), letGo ({0}), polyMono (retrig), hold ({{0, 120}, {1, 130}}), baseChannel (3), hold ({{2, 110}}), letGo ({2}), letGoOfEverything()}},
        {"expression mode", {hold ({{0, 120}, {1, 100}}), expressionMode (multiChannel), hold ({{2, 120}}), expressionMode (polyAftertouch), hold ({{0, 200}, {2, 50}}), letGo ({0, 1}), expressionMode (ccOneChannel), letGoOfEverything()}},
        {"channel count shrinks while notes hold their channels", {expressionMode (multiChannel), channelCount (8), hold ({{0, 120}, {1, 120}, {2, 120}, {3, 120}, {4, 120}, {5, 120}}), channelCount (2), hold ({{6, 120}, {7, 120}}), baseChannel (2), letGo ({0, 6}), hold ({{8, 120}}), letGoOfEverything()}},
        {"polyphonic to Mono Retrig and back", {hold ({{0, 120}, {1, 120}}), polyMono (retrig), letGo ({0}), hold ({{0, 130}, {2, 140}}), polyMono (polyphonic), letGo ({2}), hold ({{3, 120}}), letGoOfEverything()}},
        {"polyphonic to Mono Legato, to Mono Retrig", {hold ({{0, 120}, {1, 120}}), polyMono (legato), hold ({{2, 120}}), letGo ({2}), polyMono (retrig), hold ({{3, 120}}), letGo ({3}), letGoOfEverything()}},
        {"Mono Legato to polyphonic with one channel per note", {expressionMode (multiChannel), polyMono (legato), hold ({{0, 120}}), hold ({{1, 120}}), hold ({{2, 120}}), polyMono (polyphonic), letGo ({2}), hold ({{2, 140}}), letGoOfEverything()}},
        {"velocity mode", {hold ({{0, 120}}), velocityMode(), hold ({{1, 120}}), letGo ({0}), velocityMode(), hold ({{2, 120}}), letGoOfEverything(), velocityMode(), polyMono (legato), hold ({{0, 120}, {1, 90}}), velocityMode(), letGoOfEverything()}},
        {"transposition from the window and from the controller", {hold ({{0, 120}, {1, 120}}), octaveUp(), hold ({{2, 120}}), controllerButton (0), letGo ({1}), semitoneDown(), polyMono (legato), hold ({{3, 120}}), controllerButton (3), letGoOfEverything()}},
        {"layout edits", {hold ({{0, 120}, {9, 120}}), isoUpRight (3), hold ({{10, 120}}), showFreeLayout(), letGo ({0}), polyMono (retrig), hold ({{11, 120}}), showIsoLayout(), letGoOfEverything()}},
        {"a settings file loaded while playing, twice", {hold ({{0, 120}, {1, 130}}), loadSettingsFile(), hold ({{2, 120}}), hold ({{3, 120}}), letGo ({0, 3}), loadSettingsFile(), letGoOfEverything(), hold ({{4, 120}}), letGoOfEverything()}},
        {"Panic, then the held pads play again", {hold ({{0, 120}, {1, 120}}), panic(), hold ({{0, 150}, {1, 150}}), letGoOfEverything(), expressionMode (multiChannel), hold ({{0, 120}}), panic(), hold ({{0, 160}}), polyMono (retrig), hold ({{1, 120}}), panic(), hold ({{1, 170}, {0, 170}}), letGoOfEverything()}},
        {"sliders and buttons between touches", {hold ({{0, 120}}), slider (0, 1000), controllerButton (2), slider (1, 3000), polyMono (legato), hold ({{1, 120}}), slider (0, hidsim::sliderUntouched), letGoOfEverything()}},
    });
}

TEST_F (NoStuckNotesTest, LosingTheControllerWhilePadsAreHeldEndsEveryNoteAndAReconnectStartsClean)
{
    playRows ({
        {"polyphonic, cable pulled, let go while out", {hold ({{0, 120}, {1, 120}}), unplug(), letGo ({0, 1}), reconnect(), hold ({{2, 120}}), letGoOfEverything()}},
        {"polyphonic, cable pulled, still held at reconnect", {hold ({{0, 120}, {1, 120}}), unplug(), reconnect(), hold ({{0, 150}, {2, 120}}), letGoOfEverything()}},
        {"one channel per note, cable pulled, channels free again", {expressionMode (multiChannel), channelCount (2), hold ({{0, 120}, {1, 120}, {2, 120}}), unplug(), letGoOfEverything(), reconnect(), hold ({{3, 120}, {4, 120}}), letGoOfEverything()}},
        {"Mono Legato, cable pulled", {polyMono (legato), hold ({{0, 120}}), hold ({{1, 120}}), unplug(), letGo ({1}), reconnect(), hold ({{2, 120}}), letGo ({2}), letGoOfEverything()}},
        {"Mono Retrig, cable pulled, still held at reconnect", {polyMono (retrig), hold ({{0, 120}}), hold ({{1, 120}}), unplug(), reconnect(), hold ({{2, 120}}), letGo ({2}), letGoOfEverything()}},
        {"the player disconnects and connects again", {velocityMode(), hold ({{0, 120}, {1, 120}}), disconnect(), letGo ({0}), reconnect(), hold ({{3, 120}}), letGoOfEverything()}},
        {"lost after a settings file and a base channel change", {hold ({{0, 120}}), loadSettingsFile(), hold ({{1, 120}}), baseChannel (4), hold ({{2, 120}}), unplug(), reconnect(), letGoOfEverything()}},
    });
}
