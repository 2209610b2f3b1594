#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals with constant initialisers: reading them needs no
// initialisation call, so they are safe inside malloc itself.
thread_local bool counting = false;
thread_local std::int64_t allocations = 0;
thread_local int notCountedDepth = 0;

// The other thread being counted; watching is raised only once watchedThread is set.
std::atomic<pthread_t> watchedThread{};
std::atomic<bool> watching{false};
std::atomic<std::int64_t> watchedAllocations{0};
} // namespace

void AllocationCounter::start() noexcept
{
    allocations = 0;
    counting = true;
}

void AllocationCounter::pause() noexcept
{
    counting = false;
}

void AllocationCounter::resume() noexcept
{
    counting = true;
}

std::int64_t AllocationCounter::stop() noexcept
{
    counting = false;
    return allocations;
}

void AllocationCounter::watch (pthread_t thread) noexcept
{
    watchedAllocations = 0;
    watchedThread = thread;
    watching = true;
}

std::int64_t AllocationCounter::stopWatching() noexcept
{
    watching = false;
    return watchedAllocations;
}

void AllocationCounter::noteAllocation() noexcept
{
    if (notCountedDepth > 0)
        return;

    if (counting)
        ++allocations;

    if (watching.load (std::memory_order_acquire) && pthread_equal (pthread_self(), watchedThread.load (std::memory_order_relaxed)))
        ++watchedAllocations;
}

AllocationCounter::NotCounted::NotCounted() noexcept
{
    ++notCountedDepth;
}

AllocationCounter::NotCounted::~NotCounted()
{
    --notCountedDepth;
}

//==============================================================================
// glibc's own allocator under its exported internal names. Every replacement
// below ends there, so memory from any of them may be freed by any other, and
// an allocation made through operator new is counted once, not again in malloc.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size) noexcept
    {
        AllocationCounter::noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        AllocationCounter::noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, std::size_t size) noexcept
    {
        AllocationCounter::noteAllocation();
        return __libc_realloc (block, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        AllocationCounter::noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        return memalign (alignment, size);
    }

    int posix_memalign (void** block, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* allocated = memalign (alignment, size);

        if (allocated == nullptr)
            return ENOMEM;

        *block = allocated;
        return 0;
    }

    void free (void* block) noexcept
    {
        __libc_free (block);
    }
}

namespace
{
void* allocate (std::size_t size)
{
    AllocationCounter::noteAllocation();

    if (auto* block = __libc_malloc (size == 0 ? 1 : size))
        return block;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    AllocationCounter::noteAllocation();

    if (auto* block = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return block;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    AllocationCounter::noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    AllocationCounter::noteAllocation();
    return __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new (size, alignment, tag);
}

void operator delete (void* block) noexcept
{
    __libc_free (block);
}
void operator delete[] (void* block) noexcept
{
    __libc_free (block);
}
void operator delete (void* block, std::size_t) noexcept
{
    __libc_free (block);
}
void operator delete[] (void* block, std::size_t) noexcept
{
    __libc_free (block);
}
void operator delete (void* block, std::align_val_t) noexcept
{
    __libc_free (block);
}
void operator delete[] (void* block, std::align_val_t) noexcept
{
    __libc_free (block);
}
void operator delete (void* block, std::size_t, std::align_val_t) noexcept
{
    __libc_free (block);
}
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept
{
    __libc_free (block);
}
void operator delete (void* block, const std::nothrow_t&) noexcept
{
    __libc_free (block);
}
void operator delete[] (void* block, const std::nothrow_t&) noexcept
{
    __libc_free (block);
}
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    __libc_free (block);
}
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    __libc_free (block);
}
