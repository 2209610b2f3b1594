#pragma once

#include "PavixExceptions.h"

#include <hidapi.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

/**
    The USB HID link to one Pavix controller.

    It opens the controller through hidapi, reads its input reports without ever
    blocking and sends its 16-byte output frames. All device objects of the process
    share one device list and one transmit queue, and one static HandleEvents pass
    serves them all: it reads every report waiting from each device and writes at
    most one queued frame, so a pass costs the same however busy the LEDs are.

    The transmit queue never allocates, so the engine thread can queue LED frames
    while it plays. Its storage is a fixed ring of txQueueCapacity frames inside
    each device object; every frame carries its place in the one queue all devices
    share, so the frames still go out one per pass, in the order they were queued,
    whichever device they are for. A destroyed device's frames are dropped with
    it, and a device that is not polled can fill only its own ring, never crowd
    out another device's frames.

    Queueing rules: an unforced write replaces the device's first waiting frame,
    so a burst of changes goes out as its final state; a forced write gets a frame
    of its own, so a sequence of states (a control bit set, then cleared) reaches
    the controller frame by frame, in order. A disconnected device keeps its
    frames, in order, for its next connection; the other devices' frames go out
    meanwhile.

    When the device's ring is full, a forced write replaces the device's newest
    waiting frame instead: nothing is allocated, nothing is thrown, the newest
    state still goes out, and it still goes out last, after the first waiting frame
    that unforced writes collect into. That keeps the engine's LED update intact
    (its frame with ControlBit0 set, then the forced one with it clear), since the
    newest frame is never the first one. What a full ring loses is the steps
    between forced states: a pulse of two forced writes in a row (Recalibrate's bit
    set, then clear) arrives as its final frame only. A device that is polled never
    gets near full: see txQueueCapacity.

    Threading: HandleEvents, Connect, Disconnect, construction and destruction belong
    to one thread at a time (the engine thread while it runs, the message thread
    otherwise). IsConnected may be read from any thread. Writes to the transmit
    queue are serialised by a lock, so the message thread may switch LEDs off while
    the engine thread is still polling; that lock is never held while a report is
    being decoded, so client callbacks are free to take other locks.
*/
class PavixUSB
{
public:
    /** One pending output report: report number 0, then the 16-byte frame. */
    struct PavixTxQueueEntry
    {
        PavixUSB* device = nullptr;
        uint8_t outFrame[17] = {};
    };

    static constexpr unsigned short vendorId = 0x2424;
    static constexpr unsigned short productId = 0x2424;
    static constexpr int frameSize = 16;
    static constexpr int inputReportSize = 64;

    /** Bytes 0 to 56 carry the sensors and sliders; a shorter report would leave
        the decoder reading what the previous report left in the buffer. */
    static constexpr int minimumReportSize = 57;

    /** A pass reads at most this many reports of one device: more than a hidraw
        node can hold, so one pass always empties what the kernel kept. */
    static constexpr int maxReportsPerPass = 64;

    /** Frames one device can have waiting. One engine cycle queues at most two
        (one frame that every unforced change of the cycle coalesces into, and the
        forced frame that releases ControlBit0) and each pass writes one, so a
        device that is polled never holds more than two. The rest is room for a
        device that is not polled for a while (disconnected and connected again,
        its thread being restarted) before the full-ring rule above applies. */
    static constexpr int txQueueCapacity = 8;

    //==============================================================================
    PavixUSB();
    virtual ~PavixUSB();

    PavixUSB (const PavixUSB&) = delete;
    PavixUSB& operator= (const PavixUSB&) = delete;

    /** Handles one input report of up to 64 bytes, byte 0 first. */
    virtual void FrameReceived (int8_t* report) = 0;

    /** printf-style trace hook; the transport's traces go nowhere unless overridden. */
    virtual void DebugPrint (const char* format, ...);

    //==============================================================================
    /** Opens a controller: 0 for the first one found, otherwise only the one whose
        serial string is exactly this number in decimal. Does nothing when already
        connected. Throws PavixNotFoundException. */
    void Connect (int serial);

    /** Closes the device. Its pending frames stay queued for a later Connect. */
    void Disconnect();

    bool IsConnected() const noexcept;

    /** The serial number read back at the last successful Connect (0 before it). */
    int GetSerialNumber() const noexcept;

    /** Queues a copy of the 16 bytes at frame. An unforced write replaces the
        device's first pending frame when there is one, so a burst of changes goes
        out as its final state; a forced write gets a frame of its own, or replaces
        the device's newest pending frame when its ring is full. Never allocates.
        Throws PavixNotConnectedException. */
    void WriteFrame (const uint8_t* frame, bool forceQueued);

    bool MessageQueued() const;

    /** The first pending entry of this device, or null. Only valid until the next
        pass or write, so call it on the polling thread. */
    PavixTxQueueEntry* GetQueuedTxMessage() const;

    /** One poll pass over every connected device and the transmit queue. Never
        waits. Throws PavixCommunicationException when a read or write fails; what
        a client callback throws passes through unchanged. */
    static void HandleEvents();

    /** Waits up to timeoutMs for this device's next input report and hands it
        to FrameReceived exactly as a pass does; returns at once when one is
        waiting. Returns whether a report came (false when not connected, and
        when a signal ended the wait early). On the polling thread, between
        passes. Throws PavixCommunicationException when the read fails. */
    bool WaitForReport (int timeoutMs);

protected:
    /** Guards the device list, the transmit queue and any frame a subclass builds
        before queueing it. Recursive so that an LED change can queue its frame
        while it still holds the lock. */
    static std::recursive_mutex transportLock;
    using TransportLock = std::lock_guard<std::recursive_mutex>;

private:
    //==============================================================================
    /** A frame waiting in a device's ring, with its place in the shared queue. */
    struct PendingFrame
    {
        PavixTxQueueEntry entry;
        std::uint64_t place = 0;
    };

    static void readReports();

    /** Reads this device's next report, waiting up to timeoutMs for one, and
        decodes it; whether one was read. */
    bool readReport (int timeoutMs);
    static void writeNextFrame();
    static PavixUSB* deviceWithOldestFrame();

    PendingFrame& pendingFrame (int index) const;

    static std::vector<PavixUSB*> pavixList;

    // The place the next queued frame takes; 64 bits never wrap.
    static std::uint64_t nextPlace;

    // Frames waiting across all devices, so a pass can see that there is nothing
    // to write without taking the lock.
    static std::atomic<std::size_t> queuedFrameCount;

    // This device's share of the transmit queue: pendingCount frames from
    // firstPending on, oldest first. The frames belong to the queue rather than to
    // the device's state, so a const device still hands out its first one.
    mutable std::array<PendingFrame, txQueueCapacity> pendingFrames;
    int firstPending = 0;
    int pendingCount = 0;

    static_assert (txQueueCapacity >= 2, "a full ring must keep its first frame apart from its newest");

    int serialNumber = 0;

    // Atomic because the message thread asks whether we are connected while the
    // engine thread may be disconnecting.
    std::atomic<hid_device*> deviceHandle{nullptr};
};
