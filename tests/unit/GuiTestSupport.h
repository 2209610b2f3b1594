#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// What the GUI tests share: running the message loop, mouse events built the
// way JUCE delivers them to a component, and watching what a component asks to
// have repainted.

namespace juce
{
// JUCE's own Linux message-queue step (what runDispatchLoopUntil uses when
// modal loops are enabled). The program keeps modal loops off, so the tests
// drive the queue through it directly.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Delivers pending messages (async calls, repaints, timers, X events) on the
    calling message thread for the given time, or until `done` returns true. */
template <typename Predicate>
inline bool pumpMessagesUntil (Predicate done, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

inline void pumpMessages (int milliseconds)
{
    pumpMessagesUntil ([]
                       { return false; },
                       milliseconds);
}

/** A mouse event on a component at a position, as JUCE delivers it. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component,
                                        juce::Point<float> position,
                                        juce::ModifierKeys modifiers,
                                        juce::Point<float> downPosition,
                                        int numberOfClicks = 1,
                                        bool wasDragged = false)
{
    const auto now = juce::Time::getCurrentTime();

    return {juce::Desktop::getInstance().getMainMouseSource(),
            position,
            modifiers,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &component,
            &component,
            now,
            downPosition,
            now,
            numberOfClicks,
            wasDragged};
}

/** Sees every area a component asks to have repainted, through JUCE's own
    image-cache interface; an empty rectangle stands for the whole component.
    Given to the component with setCachedComponentImage, which owns it from
    then on. */
struct RepaintWatcher : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}

    bool invalidateAll() override
    {
        areas.push_back ({});
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }

    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;
};

/** A window on the desktop holding a component, so that the component is on
    screen (isShowing) as in the running program. The component stays its
    owner's and leaves the window with it. */
struct DesktopWindow : public juce::Component
{
    explicit DesktopWindow (juce::Component& content)
    {
        content.setTopLeftPosition (0, 0);
        setSize (content.getWidth(), content.getHeight());
        addAndMakeVisible (content);
        addToDesktop (0);
        setVisible (true);
    }

    ~DesktopWindow() override { removeAllChildren(); }
};
