// The simulated controller: its model, the C++ control API of HidSim.h, and the
// hidapi functions the device code calls, which land here instead of in
// libhidapi because this object is linked ahead of the system libraries.
#include "HidSim.h"

#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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
    constexpr size_t numPads = 48;
    constexpr size_t numButtons = 4;
    constexpr size_t numSliders = 2;
    constexpr size_t firstPadByte = 1;
    constexpr size_t firstButtonByte = firstPadByte + numPads;
    constexpr size_t firstSliderByte = firstButtonByte + numButtons;
    constexpr uint8_t wireBias = 0x80;

    constexpr int reportQueueCapacity = hidsim::reportCapacity;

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
        int readsToInterrupt = 0;
        bool failSerialRead = false;
        bool accessDenied = false;

        std::array<int, numPads> pads{};
        std::array<int, numButtons> buttons{};
        std::array<int, numSliders> sliders{sliderUntouched, sliderUntouched};

        // A fixed ring, so reading a report never touches the heap.
        std::array<InputReport, reportQueueCapacity> reports;
        int firstReport = 0;
        int reportCount = 0;

        std::vector<OutputReport> written;

        // Reports a timed read returned after it had started waiting for them.
        int readsAfterWaiting = 0;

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

        // Told of every change, so that a read waiting for a report returns
        // the moment one is queued or its controller goes away.
        std::condition_variable changed;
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
        Controller* reachable (hid_device* device)
        {
            auto* handle = openHandle (device);

            if (handle == nullptr)
                return nullptr;

            auto& target = controller (handle->controller);
            return target.plugged && target.generation == handle->generation ? &target : nullptr;
        }

        bool anyOpenHandle (int controllerIndex, bool mustBeNonBlocking) const
        {
            return std::any_of (handles.begin(), handles.end(), [=] (const hid_device_& h)
                                { return h.open && h.controller == controllerIndex && (h.nonBlocking || ! mustBeNonBlocking); });
        }
    };

    // Never destroyed: preloaded into the program, the model is also reached
    // by the control thread, which may still be serving a request while the
    // process runs its static destructors on the way out.
    Model& model()
    {
        static auto* instance = new Model();
        return *instance;
    }

    /** The model, held under its lock for as long as this lives. */
    class LockedModel
    {
    public:
        LockedModel()
            : lock (model().lock)
        {
        }

        ~LockedModel()
        {
            model().changed.notify_all();
        }

        Model* operator->() const { return &model(); }

    private:
        std::lock_guard<std::mutex> lock;
    };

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
    const LockedModel m;
    m->controllers.clear();
    m->handles.clear();
    m->exitCalls = 0;
    m->misuseCount = 0;
}

int attach (const std::string& serial)
{
    const LockedModel m;
    m->controllers.emplace_back();
    m->controllers.back().serial.assign (serial.begin(), serial.end());
    return static_cast<int> (m->controllers.size()) - 1;
}

void unplug (int controller)
{
    const LockedModel m;
    m->controller (controller).plugged = false;
}

void replug (int controller)
{
    const LockedModel m;
    auto& c = m->controller (controller);
    c.plugged = true;
    ++c.generation;
}

void denyAccess (int controller)
{
    const LockedModel m;
    m->controller (controller).accessDenied = true;
}

//==============================================================================
void setPad (int controller, int pad, int value)
{
    const LockedModel m;
    m->controller (controller).pads.at (static_cast<size_t> (pad)) = value;
}

void setButton (int controller, int button, int value)
{
    const LockedModel m;
    m->controller (controller).buttons.at (static_cast<size_t> (button)) = value;
}

void setSlider (int controller, int slider, int position)
{
    const LockedModel m;
    m->controller (controller).sliders.at (static_cast<size_t> (slider)) = position;
}

void queueReport (int controller)
{
    const LockedModel m;
    auto& c = m->controller (controller);

    InputReport report;
    report.length = inputReportSize;

    for (size_t pad = 0; pad < numPads; ++pad)
        report.bytes[firstPadByte + pad] = toWire (c.pads[pad]);

    for (size_t button = 0; button < numButtons; ++button)
        report.bytes[firstButtonByte + button] = toWire (c.buttons[button]);

    for (size_t slider = 0; slider < numSliders; ++slider)
    {
        report.bytes[firstSliderByte + 2 * slider] = toWire (c.sliders[slider]);
        report.bytes[firstSliderByte + 2 * slider + 1] = toWire (c.sliders[slider] >> 8);
    }

    c.queue (report);
}

void queueRawReport (int controller, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() > static_cast<size_t> (inputReportSize))
        throw std::length_error ("an input report holds at most 64 bytes");

    InputReport report;
    std::copy (bytes.begin(), bytes.end(), report.bytes.begin());
    report.length = static_cast<int> (bytes.size());

    const LockedModel m;
    m->controller (controller).queue (report);
}

int reportsReadAfterWaiting (int controller)
{
    const LockedModel m;
    return m->controller (controller).readsAfterWaiting;
}

int pendingReports (int controller)
{
    const LockedModel m;
    return m->controller (controller).reportCount;
}

//==============================================================================
void failNextWrite (int controller)
{
    const LockedModel m;
    m->controller (controller).failNextWrite = true;
}

void interruptNextRead (int controller)
{
    const LockedModel m;
    ++m->controller (controller).readsToInterrupt;
}

void failSerialRead (int controller)
{
    const LockedModel m;
    m->controller (controller).failSerialRead = true;
}

std::vector<OutputReport> writtenFrames (int controller)
{
    const LockedModel m;
    return m->controller (controller).written;
}

bool isOpen (int controller)
{
    const LockedModel m;
    return m->anyOpenHandle (controller, false);
}

bool isNonBlocking (int controller)
{
    const LockedModel m;
    return m->anyOpenHandle (controller, true);
}

int exitCalls()
{
    const LockedModel m;
    return m->exitCalls;
}

int misuseCount()
{
    const LockedModel m;
    return m->misuseCount;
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

std::vector<Colour> Frame::padColours() const
{
    std::vector<Colour> colours;

    for (size_t pad = 0; pad < numPads; ++pad)
        colours.push_back (padColour (static_cast<int> (pad)));

    return colours;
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
using hidsim::LockedModel;

int hid_init()
{
    return 0;
}

int hid_exit()
{
    const LockedModel m;
    ++m->exitCalls;
    return 0;
}

namespace
{
/** The node a controller would have: one per plug-in slot of the model. */
std::string nodePath (size_t controller)
{
    return "/dev/hidraw-sim" + std::to_string (controller);
}

/** Opens the controller as hidraw does: a node the user may not open fails. */
hid_device* openController (const LockedModel& m, size_t index)
{
    const auto& controller = m->controllers[index];

    if (controller.accessDenied)
        return nullptr;

    hid_device_ handle;
    handle.controller = static_cast<int> (index);
    handle.generation = controller.generation;
    m->handles.push_back (handle);
    return &m->handles.back();
}
} // namespace

hid_device_info* hid_enumerate (unsigned short vendor_id, unsigned short product_id)
{
    const LockedModel m;
    hid_device_info* first = nullptr;
    hid_device_info** next = &first;

    // 0 matches any id, as in hidapi.
    if ((vendor_id != 0 && vendor_id != hidsim::vendorId) || (product_id != 0 && product_id != hidsim::productId))
        return nullptr;

    for (size_t i = 0; i < m->controllers.size(); ++i)
    {
        const auto& controller = m->controllers[i];

        if (! controller.plugged)
            continue;

        auto* info = static_cast<hid_device_info*> (std::calloc (1, sizeof (hid_device_info)));
        info->path = strdup (nodePath (i).c_str());
        info->vendor_id = hidsim::vendorId;
        info->product_id = hidsim::productId;
        info->serial_number = wcsdup (controller.serial.c_str());
        *next = info;
        next = &info->next;
    }

    return first;
}

void hid_free_enumeration (hid_device_info* devices)
{
    while (devices != nullptr)
    {
        auto* next = devices->next;
        std::free (devices->path);
        std::free (devices->serial_number);
        std::free (devices);
        devices = next;
    }
}

hid_device* hid_open_path (const char* path)
{
    const LockedModel m;

    for (size_t i = 0; i < m->controllers.size(); ++i)
        if (m->controllers[i].plugged && nodePath (i) == path)
            return openController (m, i);

    return nullptr;
}

hid_device* hid_open (unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
{
    const LockedModel m;

    if (vendor_id != hidsim::vendorId || product_id != hidsim::productId)
        return nullptr;

    // Like hidapi, only the first match is tried.
    for (size_t i = 0; i < m->controllers.size(); ++i)
    {
        const auto& candidate = m->controllers[i];

        if (candidate.plugged && (serial_number == nullptr || candidate.serial == serial_number))
            return openController (m, i);
    }

    return nullptr;
}

int hid_get_serial_number_string (hid_device* dev, wchar_t* string, size_t maxlen)
{
    const LockedModel m;
    auto* target = m->reachable (dev);

    if (target == nullptr || target->failSerialRead || maxlen == 0)
        return -1;

    std::wcsncpy (string, target->serial.c_str(), maxlen - 1);
    string[maxlen - 1] = L'\0';
    return 0;
}

int hid_set_nonblocking (hid_device* dev, int nonblock)
{
    const LockedModel m;
    auto* handle = m->openHandle (dev);

    if (handle == nullptr)
        return -1;

    handle->nonBlocking = nonblock != 0;
    return 0;
}

int hid_read (hid_device* dev, unsigned char* data, size_t length)
{
    return hid_read_timeout (dev, data, length, 0);
}

int hid_read_timeout (hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    // Like hidraw under hidapi: a report already waiting is returned at once;
    // otherwise the read waits for one, returning when it is queued, or 0 when
    // the timeout passes first (never later), or -1 when the node hangs up.
    // A negative timeout waits for as long as it takes.
    auto& m = hidsim::model();
    std::unique_lock<std::mutex> lock (m.lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (std::max (0, milliseconds));
    auto timedOut = milliseconds == 0;
    auto waited = false;

    for (;;)
    {
        auto* target = m.reachable (dev);

        if (target == nullptr)
            return -1;

        if (target->readsToInterrupt > 0)
        {
            // hidapi's poll() was cut short by a signal: -1, errno EINTR.
            --target->readsToInterrupt;
            errno = EINTR;
            return -1;
        }

        if (target->reportCount > 0)
        {
            if (waited)
                ++target->readsAfterWaiting;

            const auto report = target->take();
            const auto count = std::min (length, static_cast<size_t> (report.length));
            std::copy (report.bytes.begin(), report.bytes.begin() + static_cast<long> (count), data);
            return static_cast<int> (count);
        }

        if (timedOut)
            return 0;

        waited = true;

        if (milliseconds < 0)
            m.changed.wait (lock);
        else
            timedOut = m.changed.wait_until (lock, deadline) == std::cv_status::timeout;
    }
}

int hid_write (hid_device* dev, const unsigned char* data, size_t length)
{
    const LockedModel m;
    auto* target = m->reachable (dev);

    if (target == nullptr)
        return -1;

    if (length != static_cast<size_t> (hidsim::outputReportSize))
    {
        ++m->misuseCount;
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
    const LockedModel m;

    if (auto* handle = m->openHandle (dev))
        handle->open = false;
}
