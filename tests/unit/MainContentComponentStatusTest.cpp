// What the status line tells the player when something keeps the instrument
// from playing, and how long it keeps telling it.
#include "MainContentComponentTestFixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace
{
const juce::String packagedRule = "/usr/lib/udev/rules.d/70-pavixer.rules";
const juce::String localRule = "/etc/udev/rules.d/70-pavixer.rules";
const juce::String noPermission = "No permission to open the Pavix: install " + localRule;
const juce::String noPermissionPackaged = "No permission to open the Pavix: install " + packagedRule;
const juce::String noMainOut = "No MIDI out: ALSA sequencer missing. Run sudo modprobe snd-seq; check /dev/snd/seq";
const juce::String noExpOut = "No PavixExpOut: the ALSA sequencer refused it. Restart Pavixer";
const juce::String noInput = "No PavixIn: the ALSA sequencer refused it. Restart Pavixer";
const juce::String lineGraphHelp = "double click to add or remove points";

/**
    The machine's two udev rule folders, as the calling thread alone sees them
    while this lives: each an empty folder in memory, in a mount namespace of
    the thread's own, so the machine's rules are neither read nor touched and
    no other test sees these. Needs the right to mount (root); problem() says
    why not.
*/
class RuleFolders
{
public:
    RuleFolders()
    {
        workingFolder = ::open (".", O_PATH | O_CLOEXEC);
        machineNamespace = ::open ("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);

        if (workingFolder < 0 || machineNamespace < 0 || ::unshare (CLONE_NEWNS) != 0)
        {
            why = "no mount namespace of this thread's own: " + juce::String (std::strerror (errno));
            return;
        }

        // Nothing mounted from here on may reach the machine's namespace.
        if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        {
            why = "mounts stay shared: " + juce::String (std::strerror (errno));
            return;
        }

        for (const auto* folder : {"/usr/lib/udev", "/etc/udev"})
        {
            if (::mount ("rules", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            {
                why = "no folder in memory at " + juce::String (folder) + ": " + juce::String (std::strerror (errno));
                return;
            }
        }
    }

    ~RuleFolders()
    {
        // Back to the machine's folders; that also moves the thread to "/".
        if (machineNamespace >= 0)
        {
            [[maybe_unused]] const auto back = ::setns (machineNamespace, CLONE_NEWNS);
            ::close (machineNamespace);
        }

        if (workingFolder >= 0)
        {
            [[maybe_unused]] const auto there = ::fchdir (workingFolder);
            ::close (workingFolder);
        }
    }

    const juce::String& problem() const { return why; }

    static void install (const juce::String& rule)
    {
        const juce::File file (rule);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("# the controller's rule\n"));
    }

private:
    int workingFolder = -1;
    int machineNamespace = -1;
    juce::String why;

    JUCE_DECLARE_NON_COPYABLE (RuleFolders)
};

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
    // The rule is named where it is: the package's, unless the administrator's
    // folder holds one, which udev reads instead; with none, where a local
    // install puts it.
    const struct
    {
        const char* what;
        std::vector<juce::String> installed;
        juce::String problem;
    } cases[] = {
        {"none installed", {}, noPermission},
        {"installed from the package", {packagedRule}, noPermissionPackaged},
        {"a local rule beside the package's", {packagedRule, localRule}, noPermission},
    };

    std::string trace;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        panel.reset();
        hidsim::reset();
        const RuleFolders folders;

        if (folders.problem().isNotEmpty())
            GTEST_SKIP() << folders.problem();

        for (const auto& rule : c.installed)
            RuleFolders::install (rule);

        controller = hidsim::attach ("77");
        hidsim::denyAccess (controller);
        trace = build();
        EXPECT_EQ (status(), c.problem);
    }

    EXPECT_THAT (trace, HasSubstr ("Could not find an attached Pavix.\n")) << "the trace stays as it was";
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

    for (const auto& text : {noPermission, noPermissionPackaged, noMainOut, noExpOut, noInput, juce::String ("Could not find an attached Pavix.")})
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
