#include "PavixUSB.h"

#include <algorithm>
#include <climits>
#include <cwchar>

namespace
{
// A fixed origin rather than __FILE__, so traces read the same whichever
// directory the program was built in.
constexpr const char* traceFile = "../../Source/core/PavixUSB";

constexpr int serialBufferLength = 32;

/** The leading decimal digits of a serial string; 0 when there are none. */
int parseSerial (const wchar_t* text)
{
    long long value = 0;

    for (auto* c = text; *c >= L'0' && *c <= L'9'; ++c)
    {
        value = value * 10 + (*c - L'0');

        if (value > INT_MAX)
            return INT_MAX;
    }

    return static_cast<int> (value);
}
} // namespace

std::recursive_mutex PavixUSB::transportLock;
std::vector<PavixUSB*> PavixUSB::pavixList;
std::deque<std::unique_ptr<PavixUSB::PavixTxQueueEntry>> PavixUSB::txQueue;
std::atomic<std::size_t> PavixUSB::queuedFrameCount{0};

//==============================================================================
PavixUSB::PavixUSB()
{
    const TransportLock lock (transportLock);
    pavixList.push_back (this);
}

PavixUSB::~PavixUSB()
{
    bool wasLastDevice = false;

    {
        const TransportLock lock (transportLock);

        if (auto* handle = deviceHandle.exchange (nullptr))
            hid_close (handle);

        // Frames left behind would otherwise be written through a dangling device.
        dropFramesOf (this);

        pavixList.erase (std::remove (pavixList.begin(), pavixList.end(), this), pavixList.end());
        wasLastDevice = pavixList.empty();
    }

    if (wasLastDevice)
        hid_exit();
}

void PavixUSB::DebugPrint (const char*, ...)
{
}

//==============================================================================
void PavixUSB::Connect (int serial)
{
    const TransportLock lock (transportLock);

    if (IsConnected())
        return;

    DebugPrint ("%s-%d: Attempting to Connect to Pavix %d...", traceFile, __LINE__, serial);

    wchar_t filter[serialBufferLength] = {};

    if (serial != 0)
        std::swprintf (filter, serialBufferLength, L"%d", serial);

    auto* handle = hid_open (vendorId, productId, serial != 0 ? filter : nullptr);

    if (handle == nullptr)
        throw PavixNotFoundException();

    // Keep the serial the controller reports rather than the one asked for: with 0
    // we asked for any controller, and the panel shows which one it got.
    wchar_t readBack[serialBufferLength] = {};

    if (hid_get_serial_number_string (handle, readBack, serialBufferLength) == 0)
    {
        readBack[serialBufferLength - 1] = L'\0';
        serialNumber = parseSerial (readBack);
    }
    else
    {
        serialNumber = 0;
    }

    hid_set_nonblocking (handle, 1);
    deviceHandle = handle;
}

void PavixUSB::Disconnect()
{
    const TransportLock lock (transportLock);

    if (! IsConnected())
        return;

    DebugPrint ("%s-%d: Pavix %d Disconnecting...", traceFile, __LINE__, serialNumber);
    hid_close (deviceHandle.exchange (nullptr));
}

bool PavixUSB::IsConnected() const noexcept
{
    return deviceHandle.load() != nullptr;
}

int PavixUSB::GetSerialNumber() const noexcept
{
    return serialNumber;
}

//==============================================================================
void PavixUSB::WriteFrame (const uint8_t* frame, bool forceQueued)
{
    const TransportLock lock (transportLock);

    if (! IsConnected())
        throw PavixNotConnectedException (this);

    if (! forceQueued)
    {
        if (auto* pending = GetQueuedTxMessage())
        {
            std::copy (frame, frame + frameSize, pending->outFrame + 1);
            DebugPrint ("%s-%d: (WriteFrame) Queued Transfer overwritten on Pavix %d", traceFile, __LINE__, serialNumber);
            return;
        }
    }

    auto entry = std::make_unique<PavixTxQueueEntry>();
    entry->device = this;
    entry->outFrame[0] = 0;
    std::copy (frame, frame + frameSize, entry->outFrame + 1);

    txQueue.push_back (std::move (entry));
    queuedFrameCount = txQueue.size();

    DebugPrint ("%s-%d: (WriteFrame) Transfer Queued on Pavix %d", traceFile, __LINE__, serialNumber);
}

bool PavixUSB::MessageQueued() const
{
    const TransportLock lock (transportLock);
    return GetQueuedTxMessage() != nullptr;
}

PavixUSB::PavixTxQueueEntry* PavixUSB::GetQueuedTxMessage() const
{
    const TransportLock lock (transportLock);

    for (auto& entry : txQueue)
        if (entry->device == this)
            return entry.get();

    return nullptr;
}

void PavixUSB::dropFramesOf (PavixUSB* device)
{
    txQueue.erase (std::remove_if (txQueue.begin(), txQueue.end(),
                                   [device] (const auto& entry)
                                   { return entry->device == device; }),
                   txQueue.end());
    queuedFrameCount = txQueue.size();
}

//==============================================================================
void PavixUSB::HandleEvents()
{
    readReports();
    writeNextFrame();
}

void PavixUSB::readReports()
{
    // The list only changes when a device is built or destroyed, which never
    // happens during a pass, so the read path runs without the lock.
    for (std::size_t i = 0; i < pavixList.size(); ++i)
    {
        auto* device = pavixList[i];

        // Every report waiting is read in this pass. Reading one per pass fell
        // behind whenever the controller reported faster than the engine's poll
        // rhythm: the reports piled up in the kernel (a hidraw node keeps 63 and
        // drops newer ones), so touches sounded hundreds of milliseconds late and
        // a dropped release left its note hanging. The limit only keeps a
        // runaway device from holding the pass forever.
        for (int reads = 0; reads < maxReportsPerPass; ++reads)
        {
            auto* handle = device->deviceHandle.load();

            if (handle == nullptr)
                break;

            uint8_t buffer[inputReportSize] = {};
            const auto bytesRead = hid_read (handle, buffer, sizeof (buffer));

            if (bytesRead < 0)
            {
                device->DebugPrint ("%s-%d: Read error on Pavix %d", traceFile, __LINE__, device->serialNumber);
                throw PavixCommunicationException (device);
            }

            if (bytesRead == 0)
                break;

            if (bytesRead >= minimumReportSize)
                device->FrameReceived (reinterpret_cast<int8_t*> (buffer));
        }
    }
}

void PavixUSB::writeNextFrame()
{
    if (queuedFrameCount.load() == 0)
        return;

    const TransportLock lock (transportLock);

    // A device that was disconnected keeps its frames, in order, for when it is
    // connected again; the other devices' frames go out meanwhile.
    auto next = std::find_if (txQueue.begin(), txQueue.end(),
                              [] (const auto& entry)
                              { return entry->device->IsConnected(); });

    if (next == txQueue.end())
        return;

    const std::unique_ptr<PavixTxQueueEntry> entry (std::move (*next));
    txQueue.erase (next);
    queuedFrameCount = txQueue.size();

    auto* device = entry->device;
    const auto* report = entry->outFrame;
    const auto result = hid_write (device->deviceHandle.load(), report, sizeof (entry->outFrame));

    const auto* frame = report + 1;
    device->DebugPrint ("%s-%d: Frame Written to Pavix %d", traceFile, __LINE__, device->serialNumber);
    device->DebugPrint ("\t\t%x %x %x %x %x %x %x %x", frame[0], frame[1], frame[2], frame[3], frame[4], frame[5], frame[6], frame[7]);
    device->DebugPrint ("\t\t%x %x %x %x %x %x %x %x", frame[8], frame[9], frame[10], frame[11], frame[12], frame[13], frame[14], frame[15]);

    if (result < 0)
    {
        device->DebugPrint ("%s-%d: Write error on Pavix %d", traceFile, __LINE__, device->serialNumber);
        throw PavixCommunicationException (device);
    }
}
