// What the status line tells the player when something keeps the instrument
// from playing, and how long it keeps telling it.
#include "MainContentComponentTestFixture.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
const juce::String noPermission = "No permission to open the Pavix: install /etc/udev/rules.d/70-pavixer.rules";
const juce::String noMainOut = "No MIDI out: ALSA sequencer missing. Run sudo modprobe snd-seq; check /dev/snd/seq";
const juce::String noExpOut = "No PavixExpOut: the ALSA sequencer refused it. Restart Pavixer";
const juce::String noInput = "No PavixIn: the ALSA sequencer refused it. Restart Pavixer";
const juce::String lineGraphHelp = "double click to add or remove points";

/** Whether the label shows its text whole on one line, squeezed no more than
    JUCE squeezes a label's text before it cuts it short. */
bool showsWhole (const juce::Label& label)
{
    const auto font = label.getFont();
    const auto room = (float) label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
    return font.getStringWidthFloat (label.getText()) * juce::Font::getDefaultMinimumHorizontalScaleFactor() <= room;
}
} // namespace

TEST_F (MainPanelTest, AControllerThisUserMayNotOpenIsNamedWithTheUdevRuleThatFixesIt)
{
    controller = hidsim::attach ("77");
    hidsim::denyAccess (controller);

    const auto trace = build();

    EXPECT_THAT (trace, HasSubstr ("Could not find an attached Pavix.\n")) << "the trace stays as it was";
    EXPECT_EQ (status(), noPermission);
    EXPECT_FALSE (p().connectButton.getToggleState());
    EXPECT_FALSE (hidsim::isOpen (controller)) << "the check opened nothing it left open";
    EXPECT_EQ (hidsim::misuseCount(), 0);

    // Unplugged, it is simply not found; with permission it connects.
    hidsim::unplug (controller);
    click (p().connectButton);
    EXPECT_EQ (status(), "Could not find an attached Pavix.");

    const auto permitted = hidsim::attach ("78");
    click (p().connectButton);
    EXPECT_EQ (status(), "Connected successfully to serial 78");
    EXPECT_TRUE (hidsim::isOpen (permitted));
}

TEST_F (MainPanelTest, AMissingMidiOutputIsShownInPlaceOfEveryHelpLine)
{
    const struct
    {
        const char* what;
        std::function<void()> arrange;
        juce::String problem;
    } cases[] = {
        {"main output refused", []
         { alsasim::refuseNextPort ("PavixMainOut"); },
         noMainOut},
        {"expression output refused", []
         { alsasim::refuseNextPort ("PavixExpOut"); },
         noExpOut},
        {"input refused", []
         { alsasim::refuseNextPort ("PavixIn"); },
         noInput},
        // Last: JUCE keeps its sequencer client for the rest of the process.
        {"no sequencer", []
         { alsasim::setAvailable (false); },
         noMainOut},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        panel.reset();
        hidsim::reset();
        alsasim::reset();
        c.arrange();

        const auto trace = buildWithController ("5");
        // The input is no output: the outputs' trace lines tell nothing of it.
        if (c.problem != noInput)
            EXPECT_THAT (trace, HasSubstr ("failed to create")) << "the trace lines stay as they were";
        else
            EXPECT_THAT (trace, Not (HasSubstr ("failed to create")));

        // The problem stands wherever a help line would, from the first layout on.
        EXPECT_EQ (status(), c.problem);
        click (p().isoLayoutButton);
        EXPECT_EQ (status(), c.problem);
        p().setSize (500, 500);
        EXPECT_EQ (status(), c.problem);
        EXPECT_TRUE (showsWhole (p().statusLabel)) << "readable at the smallest window";

        click (p().connectButton);
        EXPECT_EQ (status(), "Disconnected");
        click (p().expGraphButton);
        EXPECT_EQ (status(), c.problem);
    }
}

TEST_F (MainPanelTest, EveryStatusMessageFitsTheStatusLineAtTheSmallestWindow)
{
    build();
    p().setSize (500, 500);

    for (const auto& text : {noPermission, noMainOut, noExpOut, noInput, juce::String ("Could not find an attached Pavix.")})
    {
        p().statusLabel.setText (text, juce::dontSendNotification);
        EXPECT_TRUE (showsWhole (p().statusLabel)) << text;
    }
}

TEST_F (MainPanelTest, WithBothOutputsAndAControllerTheHelpLineIsShownAsBefore)
{
    buildWithController ("5");
    EXPECT_EQ (status(), lineGraphHelp) << "a confirmation gives way to the first layout";
    click (p().expGraph2Button);
    EXPECT_EQ (status(), "drag to draw");
    click (p().expGraphButton);
    EXPECT_EQ (status(), lineGraphHelp);
}
