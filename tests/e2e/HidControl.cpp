// The simulated controller as a library preloaded into the real program: at
// load time it plugs in the controllers named in PAVIXER_HID_SIM_CONTROLLERS
// (serial strings separated by commas), so the program finds them when it
// starts, and serves the socket named in PAVIXER_HID_SIM_SOCKET.
//
// Requests, one per line, each answered by one line "ok ..." or "error ...":
//   attach SERIAL          plugs in a controller          -> ok INDEX
//   unplug C | replug C    pulls or restores its cable
//   pad C PAD VALUE        a pad's raw sensor value, 0-255
//   button C BUTTON VALUE  a button's raw sensor value, 0-255
//   slider C SLIDER POS    a slider position, above 4095 untouched
//   report C [N]           queues N input reports of the current state (1)
//   pending C              reports not read yet               -> ok N
//   frames C               output reports written so far      -> ok N
//   leds C [I]             frame I (negative: from the end, default -1)
//                          -> ok PADS BUTTONS CONTROL, one letter per pad
//                          and button: . off, y yellow, r red, b both
//   frame C [I]            frame I as hex bytes               -> ok HEX
//   open C                 whether a handle is open           -> ok 0|1
//   misuse                 calls on closed handles            -> ok N
//
// When PAVIXER_HID_SIM_EXIT_REPORT names a file, the answers to "frames 0",
// "leds 0", "open 0" and "misuse" are written there as the program exits,
// one "request|answer" per line.
#include "ControlServer.h"
#include "HidSim.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace
{
char letter (hidsim::Colour colour)
{
    switch (colour)
    {
        case hidsim::Colour::yellow:
            return 'y';
        case hidsim::Colour::red:
            return 'r';
        case hidsim::Colour::yellowAndRed:
            return 'b';
        case hidsim::Colour::off:
            break;
    }

    return '.';
}

hidsim::OutputReport writtenFrame (int controller, int index)
{
    const auto frames = hidsim::writtenFrames (controller);
    const auto count = static_cast<int> (frames.size());
    const auto position = index < 0 ? count + index : index;

    if (position < 0 || position >= count)
        throw std::out_of_range ("no frame " + std::to_string (index) + " of " + std::to_string (count));

    return frames[static_cast<std::size_t> (position)];
}

std::string describeLeds (const hidsim::OutputReport& report)
{
    const hidsim::Frame frame (report);
    std::string pads, buttons;

    for (int pad = 0; pad < 48; ++pad)
        pads += letter (frame.padColour (pad));

    for (int button = 0; button < 4; ++button)
        buttons += letter (frame.buttonColour (button));

    const auto control = frame.control();
    return pads + " " + buttons + " " + ControlServer::hex (&control, 1);
}

std::string ok (long long value)
{
    return "ok " + std::to_string (value);
}

std::string handle (const std::vector<std::string>& words)
{
    const auto& command = words[0];
    const auto arg = [&words] (std::size_t index)
    { return ControlServer::intArgument (words, index); };

    if (command == "attach")
    {
        if (words.size() < 2)
            throw std::invalid_argument ("attach needs a serial");

        return ok (hidsim::attach (words[1]));
    }

    if (command == "unplug")
        return hidsim::unplug (arg (1)), "ok";

    if (command == "deny")
        return hidsim::denyAccess (arg (1)), "ok";

    if (command == "replug")
        return hidsim::replug (arg (1)), "ok";

    if (command == "pad")
        return hidsim::setPad (arg (1), arg (2), arg (3)), "ok";

    if (command == "button")
        return hidsim::setButton (arg (1), arg (2), arg (3)), "ok";

    if (command == "slider")
        return hidsim::setSlider (arg (1), arg (2), arg (3)), "ok";

    if (command == "report")
    {
        const auto count = ControlServer::intArgument (words, 2, 1);

        for (int i = 0; i < count; ++i)
            hidsim::queueReport (arg (1));

        return "ok";
    }

    if (command == "pending")
        return ok (hidsim::pendingReports (arg (1)));

    if (command == "frames")
        return ok (static_cast<long long> (hidsim::writtenFrames (arg (1)).size()));

    if (command == "leds")
        return "ok " + describeLeds (writtenFrame (arg (1), ControlServer::intArgument (words, 2, -1)));

    if (command == "frame")
    {
        const auto report = writtenFrame (arg (1), ControlServer::intArgument (words, 2, -1));
        return "ok " + ControlServer::hex (report.data(), report.size());
    }

    if (command == "open")
        return ok (hidsim::isOpen (arg (1)) ? 1 : 0);

    if (command == "misuse")
        return ok (hidsim::misuseCount());

    throw std::invalid_argument ("unknown request " + command);
}

// Where the state of controller 0 is written when the program exits, so the
// driver can still see what a closing program left on the controller.
std::string* exitReportPath = nullptr;

__attribute__ ((destructor)) void writeExitReport()
{
    if (exitReportPath == nullptr)
        return;

    if (auto* file = std::fopen (exitReportPath->c_str(), "w"))
    {
        for (const auto* request : {"frames 0", "leds 0", "open 0", "misuse"})
            std::fprintf (file, "%s|%s\n", request, ControlServer::answer (handle, request).c_str());

        std::fclose (file);
    }
}

__attribute__ ((constructor)) void startHidControl()
{
    if (const auto* path = std::getenv ("PAVIXER_HID_SIM_EXIT_REPORT"))
    {
        exitReportPath = new std::string (path);
        ::unsetenv ("PAVIXER_HID_SIM_EXIT_REPORT");
    }

    if (const auto* serials = std::getenv ("PAVIXER_HID_SIM_CONTROLLERS"))
    {
        std::istringstream list (serials);

        for (std::string serial; std::getline (list, serial, ',');)
            if (! serial.empty())
                hidsim::attach (serial);

        ::unsetenv ("PAVIXER_HID_SIM_CONTROLLERS");
    }

    ControlServer::start ("PAVIXER_HID_SIM_SOCKET", handle);
}
} // namespace
