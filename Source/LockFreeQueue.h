#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

/**
    A fixed-capacity first-in first-out queue that any number of threads may
    push to and pop from at once, without locks and without allocating: the
    hand-over between the engine thread and the threads around it.

    Every slot carries a sequence number telling whose turn it is (a bounded
    queue after Dmitry Vyukov's design): a pusher claims the tail position with
    one compare-and-swap and publishes its item by advancing the slot's number,
    a popper does the same at the head. Neither ever waits for the other; a push
    into a full queue and a pop from an empty one simply fail.

    The release on publishing and the acquire on taking order everything the
    pusher wrote before the push before everything the popper reads after it,
    so an item may stand for memory written beside it (an LED view, say).
*/
template <typename Item, std::size_t capacity>
class LockFreeQueue
{
public:
    static_assert (capacity >= 2 && (capacity & (capacity - 1)) == 0, "capacity must be a power of two");
    static_assert (std::is_trivially_copyable_v<Item>, "items are copied in and out whole");

    LockFreeQueue() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            slots[i].turn.store (i, std::memory_order_relaxed);
    }

    /** Appends a copy of item; false when the queue is full. */
    bool push (const Item& item) noexcept
    {
        auto position = tail.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = slots[position & mask];
            const auto turn = slot.turn.load (std::memory_order_acquire);
            const auto lag = static_cast<std::ptrdiff_t> (turn) - static_cast<std::ptrdiff_t> (position);

            if (lag == 0)
            {
                if (tail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    slot.item = item;
                    slot.turn.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (lag < 0)
            {
                return false;
            }
            else
            {
                position = tail.load (std::memory_order_relaxed);
            }
        }
    }

    /** Takes the oldest item into item; false when the queue is empty. */
    bool pop (Item& item) noexcept
    {
        auto position = head.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = slots[position & mask];
            const auto turn = slot.turn.load (std::memory_order_acquire);
            const auto lag = static_cast<std::ptrdiff_t> (turn) - static_cast<std::ptrdiff_t> (position + 1);

            if (lag == 0)
            {
                if (head.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    item = slot.item;
                    slot.turn.store (position + capacity, std::memory_order_release);
                    return true;
                }
            }
            else if (lag < 0)
            {
                return false;
            }
            else
            {
                position = head.load (std::memory_order_relaxed);
            }
        }
    }

    /** A copy of the oldest item, left in place; false when the queue is empty.
        Only for a queue with one popping thread: that thread's next pop takes
        this very item. */
    bool peek (Item& item) const noexcept
    {
        const auto position = head.load (std::memory_order_relaxed);
        const auto& slot = slots[position & mask];

        if (slot.turn.load (std::memory_order_acquire) != position + 1)
            return false;

        item = slot.item;
        return true;
    }

    /** Items waiting, as seen at some moment during the call. */
    std::size_t size() const noexcept
    {
        const auto t = tail.load (std::memory_order_relaxed);
        const auto h = head.load (std::memory_order_relaxed);
        return t > h ? t - h : 0;
    }

    static constexpr std::size_t getCapacity() noexcept { return capacity; }

private:
    static constexpr std::size_t mask = capacity - 1;

    struct Slot
    {
        std::atomic<std::size_t> turn{0};
        Item item{};
    };

    std::array<Slot, capacity> slots;
    alignas (64) std::atomic<std::size_t> tail{0};
    alignas (64) std::atomic<std::size_t> head{0};

    LockFreeQueue (const LockFreeQueue&) = delete;
    LockFreeQueue& operator= (const LockFreeQueue&) = delete;
};
