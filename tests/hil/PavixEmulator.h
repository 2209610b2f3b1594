#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

/**
    A Pavix made of the kernel's user-space HID driver (/dev/uhid): to the
    kernel, hidapi and the program it is a controller like any other, with the
    controller's vendor and product id, its serial string and its report
    formats (a 64-byte input report, a 16-byte LED and control output report,
    no report ids).

    The test sets sensor values and sends input reports of them; every output
    report the host writes is kept, with the time it arrived, and written to
    the log together with the host opening and closing the device. Unplugging
    destroys the device as pulling the cable does, and plugging creates it
    again under the same identity.

    Threads: one thread of its own answers the kernel's events; any one other
    thread may call the rest.
*/
class PavixEmulator
{
public:
    PavixEmulator (std::string serialNumber, std::ostream& log);
    ~PavixEmulator();

    //==============================================================================
    /** Creates the device; false (with the reason in error()) when the kernel refuses. */
    bool plug();

    /** Destroys the device: the host's open handle reports hang-up from then on. */
    bool unplug();

    bool isPlugged() const noexcept { return plugged; }

    /** Whether the host has the device open: the HID core tells the driver
        when its first user opens it and when its last user closes it. */
    bool isOpen() const noexcept { return openByHost; }

    std::string error() const;

    //==============================================================================
    /** Raw sensor readings as the controller measures them, 0 to 255. */
    void setPad (int pad, int value);
    void setButton (int button, int value);

    /** A slider's 16-bit position: 0 to 4095 touched, 0xFFFF not touched. */
    void setSlider (int slider, int position);

    /** Sends one input report of the current sensor state. Returns the
        CLOCK_MONOTONIC time in nanoseconds just before the report went to the
        kernel, or -1 if it could not be sent. */
    std::int64_t sendReport();

    //==============================================================================
    struct OutputReport
    {
        std::vector<std::uint8_t> bytes; // as the host wrote them, report number included
        std::int64_t time = 0;           // CLOCK_MONOTONIC nanoseconds at arrival
    };

    std::size_t outputReportCount() const;
    OutputReport outputReport (std::size_t index) const;

    static std::int64_t now() noexcept;

    /** Bytes as lower-case hex digits, "-" for none. */
    static std::string hex (const std::vector<std::uint8_t>& bytes);

private:
    //==============================================================================
    bool writeEvent (const void* event, std::size_t size);
    void note (std::int64_t time, const std::string& what);
    void answerKernel();

    const std::string serial;
    std::ostream& log;
    int uhid = -1;
    std::string lastError;

    std::atomic<bool> plugged{false};
    std::atomic<bool> openByHost{false};
    std::atomic<bool> stopping{false};

    // Sensor bytes 1 to 52 and slider bytes 53 to 56 of the next input report.
    std::array<std::uint8_t, 64> inputReport{};

    mutable std::mutex writeLock;
    mutable std::mutex outputLock;
    std::mutex logLock;
    std::vector<OutputReport> outputReports;

    std::thread kernelThread;
};
