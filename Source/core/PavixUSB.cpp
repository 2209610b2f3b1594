#include "PavixUSB.h"

#include <algorithm>
#include <cerrno>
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
std::uint64_t PavixUSB::nextPlace = 0;
std::atomic<std::size_t> PavixUSB::queuedFrameCount{0};

//==============================================================================
PavixUSB::PavixUSB()
{
    for (auto& pending : pendingFrames)
        pending.entry.device = this;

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

        // The frames go with the device's ring; only the count still holds them.
        queuedFrameCount -= static_cast<std::size_t> (pendingCount);
        pendingCount = 0;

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
PavixUSB::PendingFrame& PavixUSB::pendingFrame (int index) const
{
    return pendingFrames[static_cast<std::size_t> ((firstPending + index) % txQueueCapacity)];
}

void PavixUSB::WriteFrame (const uint8_t* frame, bool forceQueued)
{
    const TransportLock lock (transportLock);

    if (! IsConnected())
        throw PavixNotConnectedException (this);

    // An unforced write joins the first waiting frame; a forced one that finds the
    // ring full joins the newest, which is never the first (see the class notes).
    const auto joinFirst = ! forceQueued && pendingCount > 0;
    const auto joinNewest = forceQueued && pendingCount == txQueueCapacity;

    if (joinFirst || joinNewest)
    {
        auto& pending = pendingFrame (joinFirst ? 0 : pendingCount - 1);
        std::copy (frame, frame + frameSize, pending.entry.outFrame + 1);
        DebugPrint ("%s-%d: (WriteFrame) Queued Transfer overwritten on Pavix %d", traceFile, __LINE__, serialNumber);
        return;
    }

    auto& pending = pendingFrame (pendingCount);
    pending.place = nextPlace++;
    pending.entry.outFrame[0] = 0;
    std::copy (frame, frame + frameSize, pending.entry.outFrame + 1);

    ++pendingCount;
    ++queuedFrameCount;

    DebugPrint ("%s-%d: (WriteFrame) Transfer Queued on Pavix %d", traceFile, __LINE__, serialNumber);
}

bool PavixUSB::MessageQueued() const
{
    const TransportLock lock (transportLock);
    return pendingCount > 0;
}

PavixUSB::PavixTxQueueEntry* PavixUSB::GetQueuedTxMessage() const
{
    const TransportLock lock (transportLock);
    return pendingCount > 0 ? &pendingFrame (0).entry : nullptr;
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
        for (int reads = 0; reads < maxReportsPerPass && device->readReport (0); ++reads)
        {
        }
    }
}

bool PavixUSB::WaitForReport (int timeoutMs)
{
    return readReport (std::max (0, timeoutMs));
}

bool PavixUSB::readReport (int timeoutMs)
{
    auto* handle = deviceHandle.load();

    if (handle == nullptr)
        return false;

    uint8_t buffer[inputReportSize] = {};

    // hidapi's read polls the node and returns -1 both when the controller
    // hangs up and when a signal cuts its wait short (errno EINTR). Only the
    // first is a loss; errno is cleared first because a hang-up leaves it as
    // it was.
    errno = 0;
    const auto bytesRead = hid_read_timeout (handle, buffer, sizeof (buffer), timeoutMs);

    if (bytesRead < 0 && errno == EINTR)
        return false;

    if (bytesRead < 0)
    {
        DebugPrint ("%s-%d: Read error on Pavix %d", traceFile, __LINE__, serialNumber);
        throw PavixCommunicationException (this);
    }

    if (bytesRead == 0)
        return false;

    if (bytesRead >= minimumReportSize)
        FrameReceived (reinterpret_cast<int8_t*> (buffer));

    return true;
}

PavixUSB* PavixUSB::deviceWithOldestFrame()
{
    // A device that was disconnected keeps its frames, in order, for when it is
    // connected again; the other devices' frames go out meanwhile.
    PavixUSB* oldest = nullptr;

    for (auto* device : pavixList)
        if (device->pendingCount > 0 && device->IsConnected() && (oldest == nullptr || device->pendingFrame (0).place < oldest->pendingFrame (0).place))
            oldest = device;

    return oldest;
}

void PavixUSB::writeNextFrame()
{
    if (queuedFrameCount.load() == 0)
        return;

    const TransportLock lock (transportLock);
    auto* device = deviceWithOldestFrame();

    if (device == nullptr)
        return;

    // Taken off the ring before the write: a frame whose write fails is lost, not
    // tried again.
    const auto entry = device->pendingFrame (0).entry;
    device->firstPending = (device->firstPending + 1) % txQueueCapacity;
    --device->pendingCount;
    --queuedFrameCount;

    const auto* report = entry.outFrame;
    const auto result = hid_write (device->deviceHandle.load(), report, sizeof (entry.outFrame));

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
