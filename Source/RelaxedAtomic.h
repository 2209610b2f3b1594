#pragma once

#include <atomic>
#include <type_traits>

/**
    A setting or array entry that one thread writes while the other reads it.

    The message thread changes settings, note maps, LED colours and curve points
    while the engine thread plays from them. Each value stands on its own: the
    engine only needs to see it whole, old or new, never torn, so every access is
    a relaxed atomic load or store. Hand-overs that must order other memory (the
    LED update request) use a plain std::atomic with acquire/release instead.

    The compound operators are read-modify-write by the single thread that owns
    the value at that moment; they are not atomic as a whole.
*/
template <typename T>
class RelaxedAtomic
{
public:
    static_assert (std::atomic<T>::is_always_lock_free, "must be readable whole without a lock");

    constexpr RelaxedAtomic() noexcept : value (T {}) {}
    constexpr RelaxedAtomic (T initial) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.get()) {}

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        set (other.get());
        return *this;
    }

    RelaxedAtomic& operator= (T newValue) noexcept
    {
        set (newValue);
        return *this;
    }

    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

    operator T() const noexcept { return get(); }

    /** For pointers: lets a RelaxedAtomic<Thing*> be used like the pointer. */
    T operator->() const noexcept { return get(); }

    RelaxedAtomic& operator+= (T delta) noexcept
    {
        set (static_cast<T> (get() + delta));
        return *this;
    }

    RelaxedAtomic& operator-= (T delta) noexcept
    {
        set (static_cast<T> (get() - delta));
        return *this;
    }

    RelaxedAtomic& operator++() noexcept { return *this += T (1); }
    RelaxedAtomic& operator--() noexcept { return *this -= T (1); }

private:
    std::atomic<T> value;
};
