// The program's entry point: answers --help and --version itself, before JUCE
// opens a display, so that both work on a terminal without X; otherwise hands
// over to JUCE, which creates the application object and runs the message
// loop until the window is closed. Any other argument is ignored, as before.
#include "PavixerApplication.h"

#include <cstdio>
#include <cstring>

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new PavixerApplication();
}

namespace
{
constexpr auto helpText =
    "Usage: pavixer [--help | --version]\n"
    "\n"
    "Plays the Pavix USB controller as a MIDI instrument. Pavixer opens its window,\n"
    "connects to the first controller it finds and plays its pads, sliders and\n"
    "buttons on the ALSA sequencer client \"Pavixer\": notes on \"PavixMainOut\",\n"
    "controllers and channel pressure there or on \"PavixExpOut\", or MPE (a\n"
    "channel per note) on \"PavixMainOut\". Notes sent to its input \"PavixIn\" light\n"
    "the pads. The layout editors show what is played as it happens.\n"
    "\n"
    "The settings in force are kept in $XDG_CONFIG_HOME/pavixer/session.pavix\n"
    "(~/.config/pavixer/session.pavix when XDG_CONFIG_HOME is not set) and come\n"
    "back at the next start; a session file that cannot be read is set aside as\n"
    "session.pavix.bad. Settings files (.pavix) are saved and loaded in the window.\n"
    "A second start with the same session brings the running window to the front\n"
    "and exits.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

/** Prints the answer to a --help or --version among the arguments, the first
    one given winning; returns false when there is none. */
bool answeredInformationRequest (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0)
        {
            std::fputs (helpText, stdout);
            return true;
        }

        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("%s %s\n", JUCE_APPLICATION_NAME_STRING, JUCE_APPLICATION_VERSION_STRING);
            return true;
        }
    }

    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    if (answeredInformationRequest (argc, argv))
        return std::fflush (stdout) == 0 ? 0 : 1;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
