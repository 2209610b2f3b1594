#include "PavixEmulator.h"

#include <linux/uhid.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace
{
constexpr std::uint16_t pavixId = 0x2424; // vendor and product alike

// Bytes of the input report: pads at 1 to 48, buttons at 49 to 52, the two
// slider positions low byte first at 53 to 56.
constexpr int firstPadByte = 1;
constexpr int firstButtonByte = 49;
constexpr int firstSliderByte = 53;

// Vendor-defined, without report ids: hidraw then hands the host every input
// report as its 64 bytes, and passes every output report on to us as written,
// with the report number 0 in front of the 16 frame bytes.
constexpr std::uint8_t reportDescriptor[] = {
    0x06, 0x00, 0xFF, // usage page: vendor defined
    0x09, 0x01,       // usage: the controller
    0xA1, 0x01,       // collection: application
    0x15, 0x00,       //   logical minimum 0
    0x26, 0xFF, 0x00, //   logical maximum 255
    0x75, 0x08,       //   report size: 8 bits
    0x09, 0x02,       //   usage: sensors
    0x95, 0x40,       //   report count: 64
    0x81, 0x02,       //   input (data, variable, absolute)
    0x09, 0x03,       //   usage: LEDs and control
    0x95, 0x10,       //   report count: 16
    0x91, 0x02,       //   output (data, variable, absolute)
    0xC0              // end collection
};

// The controller sends each reading minus 128 as a signed byte, which is the
// reading with its top bit flipped.
std::uint8_t onTheWire (int value)
{
    return (std::uint8_t) ((value & 0xFF) ^ 0x80);
}

std::string describeErrno (const char* what)
{
    return std::string (what) + ": " + std::strerror (errno);
}

// The controller has no feature reports, so every request for one is refused.
uhid_event refusal (const uhid_event& request)
{
    uhid_event reply{};

    if (request.type == UHID_GET_REPORT)
    {
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = request.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
    }
    else
    {
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = request.u.set_report.id;
        reply.u.set_report_reply.err = EIO;
    }

    return reply;
}

void copyString (__u8* target, std::size_t size, const std::string& text)
{
    std::snprintf ((char*) target, size, "%s", text.c_str());
}
} // namespace

//==============================================================================
PavixEmulator::PavixEmulator (std::string serialNumber, std::ostream& logStream)
    : serial (std::move (serialNumber))
    , log (logStream)
{
    for (int sensor = firstPadByte; sensor < firstSliderByte; ++sensor)
        inputReport[(size_t) sensor] = onTheWire (0);

    for (int slider = 0; slider < 2; ++slider)
        setSlider (slider, 0xFFFF);

    uhid = ::open ("/dev/uhid", O_RDWR | O_CLOEXEC);

    if (uhid < 0)
        lastError = describeErrno ("open /dev/uhid");
    else
        kernelThread = std::thread ([this]
                                    { answerKernel(); });
}

PavixEmulator::~PavixEmulator()
{
    stopping = true;

    if (kernelThread.joinable())
        kernelThread.join();

    // Closing the uhid file destroys a device still plugged.
    if (uhid >= 0)
        ::close (uhid);
}

//==============================================================================
bool PavixEmulator::plug()
{
    if (uhid < 0)
        return false;

    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& create = event.u.create2;
    copyString (create.name, sizeof (create.name), "Pavix");
    copyString (create.phys, sizeof (create.phys), "pavix-emulator/uhid");
    // hidapi reads the serial string of a hidraw device from the HID uniq field.
    copyString (create.uniq, sizeof (create.uniq), serial);
    std::memcpy (create.rd_data, reportDescriptor, sizeof (reportDescriptor));
    create.rd_size = sizeof (reportDescriptor);
    create.bus = 0x03; // USB
    create.vendor = pavixId;
    create.product = pavixId;
    create.version = 0x0100;

    if (! writeEvent (&event, sizeof (event)))
        return false;

    plugged = true;
    note (now(), "plugged in");
    return true;
}

bool PavixEmulator::unplug()
{
    uhid_event event{};
    event.type = UHID_DESTROY;

    if (! writeEvent (&event, sizeof (event)))
        return false;

    plugged = false;
    openByHost = false;
    note (now(), "unplugged");
    return true;
}

//==============================================================================
void PavixEmulator::setPad (int pad, int value)
{
    const std::lock_guard<std::mutex> hold (writeLock);
    inputReport[(size_t) (firstPadByte + pad)] = onTheWire (value);
}

void PavixEmulator::setButton (int button, int value)
{
    const std::lock_guard<std::mutex> hold (writeLock);
    inputReport[(size_t) (firstButtonByte + button)] = onTheWire (value);
}

void PavixEmulator::setSlider (int slider, int position)
{
    const std::lock_guard<std::mutex> hold (writeLock);
    const auto at = (size_t) (firstSliderByte + 2 * slider);
    inputReport[at] = onTheWire (position & 0xFF);
    inputReport[at + 1] = onTheWire ((position >> 8) & 0xFF);
}

std::int64_t PavixEmulator::sendReport()
{
    uhid_event event{};
    event.type = UHID_INPUT2;

    {
        const std::lock_guard<std::mutex> hold (writeLock);
        event.u.input2.size = (__u16) inputReport.size();
        std::memcpy (event.u.input2.data, inputReport.data(), inputReport.size());
    }

    // Only the header and the report itself: the kernel reads no further.
    const auto size = offsetof (uhid_event, u.input2.data) + inputReport.size();
    const auto sent = now();
    return writeEvent (&event, size) ? sent : -1;
}

std::string PavixEmulator::error() const
{
    const std::lock_guard<std::mutex> hold (writeLock);
    return lastError;
}

//==============================================================================
std::size_t PavixEmulator::outputReportCount() const
{
    const std::lock_guard<std::mutex> hold (outputLock);
    return outputReports.size();
}

PavixEmulator::OutputReport PavixEmulator::outputReport (std::size_t index) const
{
    const std::lock_guard<std::mutex> hold (outputLock);
    return index < outputReports.size() ? outputReports[index] : OutputReport{};
}

std::string PavixEmulator::hex (const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[3];

    for (auto byte : bytes)
    {
        std::snprintf (digits, sizeof (digits), "%02x", byte);
        text += digits;
    }

    return text.empty() ? "-" : text;
}

std::int64_t PavixEmulator::now() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (std::int64_t) t.tv_sec * 1000000000 + t.tv_nsec;
}

//==============================================================================
void PavixEmulator::note (std::int64_t time, const std::string& what)
{
    const std::lock_guard<std::mutex> hold (logLock);
    log << time << " " << what << std::endl;
}

bool PavixEmulator::writeEvent (const void* event, std::size_t size)
{
    const std::lock_guard<std::mutex> hold (writeLock);

    if (uhid < 0)
        return false;

    if (::write (uhid, event, size) != (ssize_t) size)
    {
        lastError = describeErrno ("write /dev/uhid");
        return false;
    }

    return true;
}

void PavixEmulator::answerKernel()
{
    // The kernel queues only a few dozen events for us and drops output
    // reports beyond that, so this thread does nothing but keep up with it.
    while (! stopping)
    {
        pollfd ready{uhid, POLLIN, 0};

        if (::poll (&ready, 1, 50) <= 0)
            continue;

        uhid_event event{};

        if (::read (uhid, &event, sizeof (event)) <= 0)
            continue;

        switch (event.type)
        {
            case UHID_OPEN:
                openByHost = true;
                note (now(), "opened by the host");
                break;

            case UHID_CLOSE:
                openByHost = false;
                note (now(), "closed by the host");
                break;

            case UHID_OUTPUT:
            {
                OutputReport report;
                report.time = now();
                report.bytes.assign (event.u.output.data, event.u.output.data + event.u.output.size);
                note (report.time, "output report " + hex (report.bytes));
                const std::lock_guard<std::mutex> hold (outputLock);
                outputReports.push_back (std::move (report));
                break;
            }

            case UHID_GET_REPORT:
            case UHID_SET_REPORT:
            {
                const auto reply = refusal (event);
                writeEvent (&reply, sizeof (reply));
                break;
            }

            default:
                break;
        }
    }
}
