#pragma once

#include "RelaxedAtomic.h"

#include <atomic>
#include <cstdint>

/**
    What the player is doing right now, as the engine last saw it: each pad's
    pressure and the note it sounds, the sliders' positions and the buttons'
    pressures. The engine thread writes it as events come; the window reads it
    to draw, never waiting and never making the engine wait.

    Each value is read whole. changes counts the engine's updates, so a reader
    that finds it as it was last time has nothing to draw.
*/
struct LivePlayState
{
    static constexpr int numPads = 48;
    static constexpr int numSliders = 2;
    static constexpr int numButtons = 4;

    /** note's value for a pad that sounds nothing. */
    static constexpr int silent = -1;

    /** sliderPosition's value while no finger is on the slider. */
    static constexpr int untouched = -1;

    LivePlayState() noexcept
    {
        clear();
    }

    /** Nothing pressed, nothing sounding. */
    void clear() noexcept
    {
        for (int pad = 0; pad < numPads; ++pad)
        {
            pressure[pad] = 0;
            note[pad] = silent;
        }

        for (auto& position : sliderPosition)
            position = untouched;

        for (auto& amount : buttonPressure)
            amount = 0;

        changed();
    }

    /** Called by the writer after each update; release, so a reader that sees
        the new count also sees the values written before it. */
    void changed() noexcept { changes.fetch_add (1, std::memory_order_release); }

    std::uint32_t getChanges() const noexcept { return changes.load (std::memory_order_acquire); }

    RelaxedAtomic<int> pressure[numPads];
    RelaxedAtomic<int> note[numPads];
    RelaxedAtomic<int> sliderPosition[numSliders];
    RelaxedAtomic<int> buttonPressure[numButtons];

private:
    std::atomic<std::uint32_t> changes{0};
};
