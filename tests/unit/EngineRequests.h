#pragma once

#include "PavixData.h"

/** Takes every request waiting for the engine and returns the LED request they
    add up to, gathered as the engine gathers them: PavixData::noLedUpdate when
    none asked for LEDs. */
inline int takeLedRequest (PavixData& data)
{
    auto merged = PavixData::noLedUpdate;

    for (EngineCommand command; data.engineCommands.pop (command);)
        if (command.type == EngineCommand::Type::updateLeds)
            merged = EngineCommand::mergeLedRequests (merged, command.value, PavixData::noLedUpdate, PavixData::allPadsLedUpdate);

    return merged;
}

/** Asks the engine for LEDs as an editor does, after writing the LED view. */
inline void askForLeds (PavixData& data, int request = PavixData::allPadsLedUpdate)
{
    data.engineCommands.push ({EngineCommand::Type::updateLeds, request});
}
