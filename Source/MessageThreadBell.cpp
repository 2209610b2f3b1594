#include "MessageThreadBell.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

// What the message loop's callback holds. JUCE may already have picked the
// callback to run in the pass that destroys the bell, so the callback keeps the
// line alive and finds it silenced rather than reaching a bell that is gone.
struct MessageThreadBell::Line
{
    int fd = -1;
    bool registered = false;
    bool silenced = false;
    std::function<void()> handler;
};

MessageThreadBell::MessageThreadBell (std::function<void()> handler)
    : line (std::make_shared<Line>())
{
    line->handler = std::move (handler);
    line->fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    // JUCE's message loop watches descriptors only once it exists.
    if (line->fd < 0 || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    line->registered = true;
    juce::LinuxEventLoop::registerFdCallback (line->fd, [l = line] (int)
                                              {
                                                  if (l->silenced)
                                                      return;

                                                  std::uint64_t rings = 0;
                                                  [[maybe_unused]] const auto read = ::read (l->fd, &rings, sizeof (rings));
                                                  l->handler(); });
}

MessageThreadBell::~MessageThreadBell()
{
    line->silenced = true;

    if (line->registered && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::LinuxEventLoop::unregisterFdCallback (line->fd);

    if (line->fd >= 0)
        ::close (line->fd);
}

void MessageThreadBell::ring() const noexcept
{
    // A full counter (after 2^64 - 2 rings nobody heard) still has the
    // message thread called, so a failed write loses nothing.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (line->fd, &one, sizeof (one));
}
