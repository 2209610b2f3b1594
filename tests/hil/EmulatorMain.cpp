// The controller emulator as a process the scenario driver steers: one
// request per line on standard input, one answer per line on standard output,
// "ok" and its values or "error" and the reason.
//
//   plug | unplug                  create the device, or destroy it as a pulled cable does
//   pad P V | button B V           raw sensor reading 0-255 of pad 0-47, button 0-3
//   slider S POS                   position 0-4095 of slider 0-1, 65535 for not touched
//   report [COUNT [INTERVAL_MS]]   input reports of the current state -> ok FIRST-TIME LAST-TIME
//   outputs                        -> ok NUMBER of output reports the host wrote so far
//   output I                       -> ok TIME HEX-BYTES of output report I (report number included)
//   open                           -> ok 1 while the host has the device open, else ok 0
//   quit
//
// Times are CLOCK_MONOTONIC nanoseconds, the clock of Python's time.monotonic_ns().
// Standard error is the emulator's log: plugging, the host opening and closing
// the device, and every output report.
#include "PavixEmulator.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace
{
bool inRange (long value, long low, long high)
{
    return value >= low && value <= high;
}

std::string answer (PavixEmulator& emulator, const std::string& line)
{
    std::istringstream words (line);
    std::string request;
    words >> request;
    long first = -1, second = -1;
    words >> first >> second;

    const auto done = [&emulator] (bool ok)
    { return ok ? std::string ("ok") : "error " + emulator.error(); };

    if (request == "plug")
        return done (emulator.plug());

    if (request == "unplug")
        return done (emulator.unplug());

    if (request == "pad" && inRange (first, 0, 47) && inRange (second, 0, 255))
    {
        emulator.setPad ((int) first, (int) second);
        return "ok";
    }

    if (request == "button" && inRange (first, 0, 3) && inRange (second, 0, 255))
    {
        emulator.setButton ((int) first, (int) second);
        return "ok";
    }

    if (request == "slider" && inRange (first, 0, 1) && inRange (second, 0, 65535))
    {
        emulator.setSlider ((int) first, (int) second);
        return "ok";
    }

    if (request == "report")
    {
        const auto count = first < 1 ? 1 : first;
        const auto interval = std::chrono::milliseconds (second < 0 ? 0 : second);
        std::int64_t firstSent = -1, lastSent = -1;

        for (long i = 0; i < count; ++i)
        {
            if (i > 0)
                std::this_thread::sleep_for (interval);

            lastSent = emulator.sendReport();

            if (lastSent < 0)
                return done (false);

            if (i == 0)
                firstSent = lastSent;
        }

        return "ok " + std::to_string (firstSent) + " " + std::to_string (lastSent);
    }

    if (request == "outputs")
        return "ok " + std::to_string (emulator.outputReportCount());

    if (request == "output" && inRange (first, 0, (long) emulator.outputReportCount() - 1))
    {
        const auto report = emulator.outputReport ((std::size_t) first);
        return "ok " + std::to_string (report.time) + " " + PavixEmulator::hex (report.bytes);
    }

    if (request == "open")
        return emulator.isOpen() ? "ok 1" : "ok 0";

    return "error cannot do: " + line;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " SERIAL-STRING" << std::endl;
        return 2;
    }

    PavixEmulator emulator (argv[1], std::cerr);

    if (! emulator.error().empty())
    {
        std::cerr << emulator.error() << std::endl;
        return 1;
    }

    for (std::string line; std::getline (std::cin, line);)
    {
        if (line == "quit")
            break;

        std::cout << answer (emulator, line) << std::endl;
    }

    // Leaving destroys the device, as unplugging would.
    return 0;
}
