#pragma once

#include "HidSim.h"
#include "Pavix.h"

#include <cstdarg>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

/**
    A device object that writes down what it is told: every client event as a line
    ("PadEvent 1 0 8 100"), every trace, and the last decoded frame. It can also be
    made to throw from one event, as a client callback might.
*/
class RecordingPavix : public Pavix
{
public:
    ~RecordingPavix() override = default;

    void PadEvent (int row, int column, int id, int value) override
    {
        record ("PadEvent " + numbers ({row, column, id, value}));
    }

    void PadVelocityEvent (int row, int column, int id, int velocity) override
    {
        record ("PadVelocityEvent " + numbers ({row, column, id, velocity}));
    }

    void ButtonEvent (int id, int value) override { record ("ButtonEvent " + numbers ({id, value})); }
    void ButtonVelocityEvent (int id, int velocity) override { record ("ButtonVelocityEvent " + numbers ({id, velocity})); }
    void SliderEvent (int id, int value) override { record ("SliderEvent " + numbers ({id, value})); }

    void FrameEvent (uint8_t* frame) override
    {
        lastFrame.assign (frame, frame + hidsim::inputReportSize);
        ++framesDecoded;
    }

    void DebugPrint (const char* format, ...) override
    {
        char line[256];
        va_list args;
        va_start (args, format);
        std::vsnprintf (line, sizeof (line), format, args);
        va_end (args);
        traces.emplace_back (line);
    }

    /** The events since the last call. */
    std::vector<std::string> takeEvents()
    {
        auto taken = std::move (events);
        events.clear();
        return taken;
    }

    /** The traces, each "../../Source/core/PavixUSB-<line>: " origin replaced by
        nothing; a line with any other origin stays whole so it shows up in a diff. */
    std::vector<std::string> traceMessages() const
    {
        static const std::regex origin (R"(^\.\./\.\./Source/core/PavixUSB-[0-9]+: )");
        std::vector<std::string> messages;

        for (auto& line : traces)
            messages.push_back (std::regex_replace (line, origin, "", std::regex_constants::format_first_only));

        return messages;
    }

    std::vector<std::string> events;
    std::vector<std::string> traces;
    std::vector<uint8_t> lastFrame;
    int framesDecoded = 0;

    /** An event line starting with this throws, as a failing client would. */
    std::string throwOn;

private:
    void record (const std::string& event)
    {
        events.push_back (event);

        if (! throwOn.empty() && event.rfind (throwOn, 0) == 0)
            throw std::runtime_error ("client failed on " + event);
    }

    static std::string numbers (std::initializer_list<int> values)
    {
        std::string text;

        for (auto v : values)
            text += (text.empty() ? "" : " ") + std::to_string (v);

        return text;
    }
};

/** A 16-byte LED frame with the given bytes set and the rest 0. */
inline std::array<uint8_t, Pavix::frameSize> frameWith (std::initializer_list<std::pair<int, uint8_t>> bytes)
{
    std::array<uint8_t, Pavix::frameSize> frame{};

    for (auto& [index, value] : bytes)
        frame[static_cast<size_t> (index)] = value;

    return frame;
}

/** The 16-byte frame part of a written output report. */
inline std::array<uint8_t, Pavix::frameSize> frameOf (const hidsim::OutputReport& report)
{
    std::array<uint8_t, Pavix::frameSize> frame{};
    std::copy (report.begin() + 1, report.end(), frame.begin());
    return frame;
}
