// The simulated controller: its model, the C++ control API of HidSim.h, and the
// hidapi functions the device code calls, which land here instead of in
// libhidapi because this object is linked ahead of the system libraries.
#include "HidSim.h"

#include <hidapi.h>

#include <algorithm>
#include <cwchar>
#include <deque>
#include <mutex>
#include <stdexcept>

/** One hid_open: which controller, and which plug-in of it, the handle reaches. */
struct hid_device_
{
    int controller = 0;
    int generation = 0;
    bool nonBlocking = false;
    bool open = true;
};

namespace hidsim
{
namespace
{
    constexpr int numPads = 48;
    constexpr int numButtons = 4;
    constexpr int numSliders = 2;
    constexpr int firstPadByte = 1;
    constexpr int firstButtonByte = firstPadByte + numPads;
    constexpr int firstSliderByte = firstButtonByte + numButtons;
    constexpr uint8_t wireBias = 0x80;

    // Like a hidraw node, the controller holds a bounded number of unread
    // reports and drops new ones when that fills up.
    constexpr int reportQueueCapacity = 1024;

    struct InputReport
    {
        std::array<uint8_t, inputReportSize> bytes{};
        int length = 0;
    };

    struct Controller
    {
        std::wstring serial;
        bool plugged = true;
        int generation = 0;
        bool failNextWrite = false;
        bool failSerialRead = false;

        std::array<int, numPads> pads{};
        std::array<int, numButtons> buttons{};
        std::array<int, numSliders> sliders{sliderUntouched, sliderUntouched};

        // A fixed ring, so reading a report never touches the heap.
        std::array<InputReport, reportQueueCapacity> reports;
        int firstReport = 0;
        int reportCount = 0;

        std::vector<OutputReport> written;

        void queue (const InputReport& report)
        {
            if (reportCount == reportQueueCapacity)
                return;

            reports[static_cast<size_t> ((firstReport + reportCount) % reportQueueCapacity)] = report;
            ++reportCount;
        }

        InputReport take()
        {
            const auto report = reports[static_cast<size_t> (firstReport)];
            firstReport = (firstReport + 1) % reportQueueCapacity;
            --reportCount;
            return report;
        }
    };

    struct Model
    {
        std::mutex lock;
        std::deque<Controller> controllers;
        std::deque<hid_device_> handles; // a deque keeps handed-out pointers valid
        int exitCalls = 0;
        int misuseCount = 0;

        Controller& controller (int index)
        {
            if (index < 0 || index >= static_cast<int> (controllers.size()))
                throw std::out_of_range ("no such simulated controller");

            return controllers[static_cast<size_t> (index)];
        }

        /** The handle if it is one of ours and still open; a misuse otherwise. */
        hid_device_* openHandle (hid_device* device)
        {
            for (auto& handle : handles)
                if (&handle == device && handle.open)
                    return &handle;

            ++misuseCount;
            return nullptr;
        }

        /** The controller behind an open handle, or null once it was unplugged. */
        Controller* reachable (hid_device_& handle)
        {
            auto& target = controller (handle.controller);
            return target.plugged && target.generation == handle.generation ? &target : nullptr;
        }
    };

    Model& model()
    {
        static Model instance;
        return instance;
    }

    using Lock = std::lock_guard<std::mutex>;

    uint8_t toWire (int value)
    {
        return static_cast<uint8_t> ((value & 0xff) ^ wireBias);
    }

    bool bitSet (uint8_t byte, int bit)
    {
        return (byte >> bit) & 1;
    }

    Colour colourOf (bool yellow, bool red)
    {
        if (yellow && red)
            return Colour::yellowAndRed;

        return yellow ? Colour::yellow : (red ? Colour::red : Colour::off);
    }
} // namespace

//==============================================================================
void reset()
{
    auto& m = model();
    const Lock lock (m.lock);
    m.controllers.clear();
    m.handles.clear();
    m.exitCalls = 0;
    m.misuseCount = 0;
}

int attach (const std::string& serial)
{
    auto& m = model();
    const Lock lock (m.lock);
    m.controllers.emplace_back();
    m.controllers.back().serial.assign (serial.begin(), serial.end());
    return static_cast<int> (m.controllers.size()) - 1;
}

void unplug (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    m.controller (controller).plugged = false;
}

void replug (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    auto& target = m.controller (controller);
    target.plugged = true;
    ++target.generation;
}

//==============================================================================
void setPad (int controller, int pad, int value)
{
    auto& m = model();
    const Lock lock (m.lock);
    m.controller (controller).pads.at (static_cast<size_t> (pad)) = value;
}

void setButton (int controller, int button, int value)
{
    auto& m = model();
    const Lock lock (m.lock);
    m.controller (controller).buttons.at (static_cast<size_t> (button)) = value;
}

void setSlider (int controller, int slider, int position)
{
    auto& m = model();
    const Lock lock (m.lock);
    m.controller (controller).sliders.at (static_cast<size_t> (slider)) = position;
}

void queueReport (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    auto& target = m.controller (controller);

    InputReport report;
    report.length = inputReportSize;

    for (int pad = 0; pad < numPads; ++pad)
        report.bytes[static_cast<size_t> (firstPadByte + pad)] = toWire (target.pads[static_cast<size_t> (pad)]);

    for (int button = 0; button < numButtons; ++button)
        report.bytes[static_cast<size_t> (firstButtonByte + button)] = toWire (target.buttons[static_cast<size_t> (button)]);

    for (int slider = 0; slider < numSliders; ++slider)
    {
        const auto position = target.sliders[static_cast<size_t> (slider)];
        report.bytes[static_cast<size_t> (firstSliderByte + 2 * slider)] = toWire (position);
        report.bytes[static_cast<size_t> (firstSliderByte + 2 * slider + 1)] = toWire (position >> 8);
    }

    target.queue (report);
}

void queueRawReport (int controller, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() > static_cast<size_t> (inputReportSize))
        throw std::length_error ("an input report holds at most 64 bytes");

    auto& m = model();
    const Lock lock (m.lock);

    InputReport report;
    std::copy (bytes.begin(), bytes.end(), report.bytes.begin());
    report.length = static_cast<int> (bytes.size());
    m.controller (controller).queue (report);
}

int pendingReports (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    return m.controller (controller).reportCount;
}

//==============================================================================
void failNextWrite (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    m.controller (controller).failNextWrite = true;
}

void failSerialRead (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    m.controller (controller).failSerialRead = true;
}

std::vector<OutputReport> writtenFrames (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    return m.controller (controller).written;
}

bool isOpen (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    return std::any_of (m.handles.begin(), m.handles.end(),
                        [controller] (const hid_device_& h)
                        { return h.open && h.controller == controller; });
}

bool isNonBlocking (int controller)
{
    auto& m = model();
    const Lock lock (m.lock);
    return std::any_of (m.handles.begin(), m.handles.end(),
                        [controller] (const hid_device_& h)
                        { return h.open && h.controller == controller && h.nonBlocking; });
}

int exitCalls()
{
    auto& m = model();
    const Lock lock (m.lock);
    return m.exitCalls;
}

int misuseCount()
{
    auto& m = model();
    const Lock lock (m.lock);
    return m.misuseCount;
}

//==============================================================================
Frame::Frame (const OutputReport& report)
    : bytes (report)
{
}

Colour Frame::padColour (int pad) const
{
    const auto row = static_cast<size_t> (pad / 8);
    const auto column = pad % 8;
    return colourOf (bitSet (bytes.at (1 + row), column), bitSet (bytes.at (11 + row), column));
}

Colour Frame::buttonColour (int button) const
{
    return colourOf (bitSet (bytes[7], button), bitSet (bytes[7], button + 4));
}

uint8_t Frame::sliderBits (int slider) const
{
    return bytes.at (static_cast<size_t> (8 + slider));
}

uint8_t Frame::control() const
{
    return bytes[10];
}

uint8_t Frame::reportNumber() const
{
    return bytes[0];
}
} // namespace hidsim

//==============================================================================
// The hidapi functions. Their C linkage comes from the declarations in hidapi.h.
using hidsim::model;

int hid_init()
{
    return 0;
}

int hid_exit()
{
    auto& m = model();
    const hidsim::Lock lock (m.lock);
    ++m.exitCalls;
    return 0;
}

hid_device* hid_open (unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
{
    auto& m = model();
    const hidsim::Lock lock (m.lock);

    if (vendor_id != hidsim::vendorId || product_id != hidsim::productId)
        return nullptr;

    for (size_t i = 0; i < m.controllers.size(); ++i)
    {
        const auto& candidate = m.controllers[i];

        if (candidate.plugged && (serial_number == nullptr || candidate.serial == serial_number))
        {
            hid_device_ handle;
            handle.controller = static_cast<int> (i);
            handle.generation = candidate.generation;
            m.handles.push_back (handle);
            return &m.handles.back();
        }
    }

    return nullptr;
}

int hid_get_serial_number_string (hid_device* dev, wchar_t* string, size_t maxlen)
{
    auto& m = model();
    const hidsim::Lock lock (m.lock);
    auto* handle = m.openHandle (dev);
    auto* target = handle != nullptr ? m.reachable (*handle) : nullptr;

    if (target == nullptr || target->failSerialRead || maxlen == 0)
        return -1;

    std::wcsncpy (string, target->serial.c_str(), maxlen - 1);
    string[maxlen - 1] = L'\0';
    return 0;
}

int hid_set_nonblocking (hid_device* dev, int nonblock)
{
    auto& m = model();
    const hidsim::Lock lock (m.lock);
    auto* handle = m.openHandle (dev);

    if (handle == nullptr)
        return -1;

    handle->nonBlocking = nonblock != 0;
    return 0;
}

int hid_read (hid_device* dev, unsigned char* data, size_t length)
{
    auto& m = model();
    const hidsim::Lock lock (m.lock);
    auto* handle = m.openHandle (dev);
    auto* target = handle != nullptr ? m.reachable (*handle) : nullptr;

    // A vanished controller shows up as a hang-up on the node: every read fails.
    if (target == nullptr)
        return -1;

    if (target->reportCount == 0)
        return 0;

    const auto report = target->take();
    const auto count = std::min (length, static_cast<size_t> (report.length));
    std::copy (report.bytes.begin(), report.bytes.begin() + static_cast<long> (count), data);
    return static_cast<int> (count);
}

int hid_write (hid_device* dev, const unsigned char* data, size_t length)
{
    auto& m = model();
    const hidsim::Lock lock (m.lock);
    auto* handle = m.openHandle (dev);
    auto* target = handle != nullptr ? m.reachable (*handle) : nullptr;

    if (target == nullptr)
        return -1;

    if (length != static_cast<size_t> (hidsim::outputReportSize))
    {
        ++m.misuseCount;
        return -1;
    }

    if (target->failNextWrite)
    {
        target->failNextWrite = false;
        return -1;
    }

    hidsim::OutputReport report;
    std::copy (data, data + length, report.begin());
    target->written.push_back (report);
    return static_cast<int> (length);
}

void hid_close (hid_device* dev)
{
    auto& m = model();
    const hidsim::Lock lock (m.lock);

    if (auto* handle = m.openHandle (dev))
        handle->open = false;
}
