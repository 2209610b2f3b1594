#pragma once

#include <functional>
#include <memory>

/**
    Wakes the message thread from any thread, without allocating, locking or
    waiting: ring() writes to an eventfd that JUCE's message loop watches, and
    the message thread then runs the handler once for however many rings came
    since it last ran.

    It stands in for juce::AsyncUpdater where the engine thread has to tell the
    message thread something: posting a JUCE message allocates whenever JUCE's
    message queue has just run empty (it gives its storage back each time), and
    the engine thread must never allocate while it plays.

    Threads: construct and destroy on the message thread, once JUCE's message
    loop exists (without one the bell stays silent); ring() from any thread.
    The handler never runs after the bell is destroyed.
*/
class MessageThreadBell
{
public:
    explicit MessageThreadBell (std::function<void()> handler);
    ~MessageThreadBell();

    void ring() const noexcept;

private:
    struct Line;
    std::shared_ptr<Line> line;

    MessageThreadBell (const MessageThreadBell&) = delete;
    MessageThreadBell& operator= (const MessageThreadBell&) = delete;
};
