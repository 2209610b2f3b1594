#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/**
    A simulated Pavix controller behind the hidapi functions.

    HidSim.cpp defines hid_enumerate, hid_open, hid_read, hid_write and the rest over a model of
    any number of attached controllers, so the device code runs unchanged while a
    test plays the controller. The model knows only the wire formats: input reports
    of 64 bytes carrying each value with its top bit inverted (sliders low byte
    first), output reports of 17 bytes (report number, then the LED frame).

    Every function here is thread-safe: a test thread may set pads, queue reports
    and inspect written frames while another thread polls through hidapi.
*/
namespace hidsim
{
constexpr unsigned short vendorId = 0x2424;
constexpr unsigned short productId = 0x2424;
constexpr int inputReportSize = 64;
constexpr int outputReportSize = 17;

/** A slider position above 4095 means the slider is not touched. */
constexpr int sliderUntouched = 0xffff;

using OutputReport = std::array<uint8_t, outputReportSize>;

//==============================================================================
/** Forgets every controller, handle, report and written frame. */
void reset();

/** Plugs in a controller with the given serial string; returns its index. */
int attach (const std::string& serial);

/** Pulls the cable: open handles fail from now on, and hid_open no longer finds
    the controller. Its sensor state is kept. */
void unplug (int controller);

/** Plugs it in again. Handles from before the unplug stay dead, as a hidraw
    node does; the controller has to be opened again. */
void replug (int controller);

/** Takes away the user's permission to open the controller's node, as
    without the udev rule: hid_enumerate still lists it, opening it fails. */
void denyAccess (int controller);

//==============================================================================
/** Sensor values as the controller measures them, 0 to 255 (before scaling). */
void setPad (int controller, int pad, int value);
void setButton (int controller, int button, int value);

/** 16-bit slider position; sliderUntouched when no finger is on it. */
void setSlider (int controller, int slider, int position);

/** Like a hidraw node, a controller holds at most this many unread reports
    (the kernel's ring of 64 keeps one slot free) and drops new ones when full. */
constexpr int reportCapacity = 63;

/** Queues an input report built from the current sensor state. */
void queueReport (int controller);

/** Queues bytes as they are, already in wire form, of any length (up to 64). */
void queueRawReport (int controller, const std::vector<uint8_t>& bytes);

/** Reports queued and not read yet. */
int pendingReports (int controller);

/** Reports that hid_read_timeout handed out after it had been waiting for
    them: read the moment they came, not found by a later poll. */
int reportsReadAfterWaiting (int controller);

//==============================================================================
/** The next hid_write to this controller fails and records nothing. */
void failNextWrite (int controller);

/** The next read of this controller fails as one does when a signal comes
    while it waits: hid_read_timeout returns -1 with errno EINTR, and the
    reports waiting stay queued. Each call interrupts one more read. */
void interruptNextRead (int controller);

/** hid_get_serial_number_string fails for this controller. */
void failSerialRead (int controller);

/** Every output report this controller accepted, in order. */
std::vector<OutputReport> writtenFrames (int controller);

/** Whether a handle to this controller is open, and whether it reads without
    blocking. */
bool isOpen (int controller);
bool isNonBlocking (int controller);

/** Calls of hid_exit so far. */
int exitCalls();

/** Calls on handles that were already closed or never opened; a sound host
    makes none. */
int misuseCount();

//==============================================================================
enum class Colour
{
    off,
    yellow,
    red,
    yellowAndRed
};

/** What the controller makes of one output report. */
class Frame
{
public:
    explicit Frame (const OutputReport& report);

    Colour padColour (int pad) const;
    Colour buttonColour (int button) const;

    /** Every pad's colour, pad 0 first. */
    std::vector<Colour> padColours() const;

    /** The slider's LED byte as sent: bit 0 is the first bit on the wire. */
    uint8_t sliderBits (int slider) const;

    uint8_t control() const;
    uint8_t reportNumber() const;

private:
    OutputReport bytes;
};
} // namespace hidsim
