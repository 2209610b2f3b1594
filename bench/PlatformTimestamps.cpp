#include "PlatformTimestamps.h"

#include "AllocationCounter.h"

#include <alsa/asoundlib.h>
#include <hidapi.h>

#include <atomic>

namespace
{
std::atomic<std::int64_t> firstReportRead{0};
std::atomic<std::int64_t> firstMidiWritten{0};
std::atomic<bool> enabled{false};
std::atomic<std::int64_t> readCalls{0};

/** Keeps only the first moment after arm(). */
void keepFirst (std::atomic<std::int64_t>& slot, std::int64_t time) noexcept
{
    std::int64_t none = 0;
    slot.compare_exchange_strong (none, time);
}
} // namespace

std::int64_t PlatformTimestamps::now() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now().time_since_epoch()).count();
}

void PlatformTimestamps::enable (bool shouldTakeTimestamps) noexcept
{
    enabled = shouldTakeTimestamps;
}

void PlatformTimestamps::arm() noexcept
{
    firstReportRead = 0;
    firstMidiWritten = 0;
}

std::int64_t PlatformTimestamps::reportRead() noexcept
{
    return firstReportRead;
}

std::int64_t PlatformTimestamps::midiWritten() noexcept
{
    return firstMidiWritten;
}

std::int64_t PlatformTimestamps::reads() noexcept
{
    return readCalls;
}

//==============================================================================
// The linker sends the library's calls here (--wrap) and __real_ names the
// function it would have called: the simulation's. Besides the timestamps, the
// wrappers keep what the simulation allocates for its own bookkeeping out of
// the allocation count.
extern "C"
{
    int __real_hid_read_timeout (hid_device* device, unsigned char* data, size_t length, int milliseconds);
    int __real_hid_write (hid_device* device, const unsigned char* data, size_t length);
    int __real_snd_seq_event_output_direct (snd_seq_t* handle, snd_seq_event_t* event);

    int __wrap_hid_read_timeout (hid_device* device, unsigned char* data, size_t length, int milliseconds)
    {
        const AllocationCounter::NotCounted simulation;

        if (! enabled.load (std::memory_order_relaxed))
            return __real_hid_read_timeout (device, data, length, milliseconds);

        const auto started = PlatformTimestamps::now();
        const auto result = __real_hid_read_timeout (device, data, length, milliseconds);
        ++readCalls;

        // A read that waited for its report took it when it returned.
        if (result > 0)
            keepFirst (firstReportRead, milliseconds > 0 ? PlatformTimestamps::now() : started);

        return result;
    }

    int __wrap_hid_write (hid_device* device, const unsigned char* data, size_t length)
    {
        const AllocationCounter::NotCounted simulation;
        return __real_hid_write (device, data, length);
    }

    int __wrap_snd_seq_event_output_direct (snd_seq_t* handle, snd_seq_event_t* event)
    {
        int result = 0;

        {
            const AllocationCounter::NotCounted simulation;
            result = __real_snd_seq_event_output_direct (handle, event);
        }

        if (enabled.load (std::memory_order_relaxed))
            keepFirst (firstMidiWritten, PlatformTimestamps::now());

        return result;
    }
}
