#pragma once

#include <atomic>

/**
    The settings model: every setting the engine plays from, and the hand-over
    through which the editors and the main panel ask the engine thread to light
    the controller's pads.

    This is the part the layout editors rely on; the other settings, the four
    editors it owns and the settings files come with the rest of the model.
*/
class PavixData
{
public:
    /** The request value that asks for every pad's LED. */
    static constexpr int allPadsLedUpdate = 50;

    /** The request value that means nothing is pending. */
    static constexpr int noLedUpdate = -1;

    /** The LED update the engine thread is to carry out next: noLedUpdate, a
        pad 0-47 or allPadsLedUpdate. Writers publish the LED view first and
        then store here with release order; the engine takes the request with
        one exchange back to noLedUpdate, so a request posted meanwhile by the
        other thread is never lost.
    */
    std::atomic<int> ledUpdateRequest{noLedUpdate};
};
