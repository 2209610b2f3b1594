#pragma once

#include "GuiTestSupport.h"
#include "HidSim.h"

#include <initializer_list>
#include <utility>

/** Runs the message loop until a running engine thread has read every report
    queued for the controller. */
inline bool engineReadEveryReport (int controller)
{
    return pumpMessagesUntil ([controller]
                              { return hidsim::pendingReports (controller) == 0; });
}

/** Sets the given pads (pad, value), queues one report and lets a running
    engine thread read it, as a player's touch reaches the program. */
inline bool playReport (int controller, std::initializer_list<std::pair<int, int>> pads)
{
    for (auto& [pad, value] : pads)
        hidsim::setPad (controller, pad, value);

    hidsim::queueReport (controller);
    return engineReadEveryReport (controller);
}
