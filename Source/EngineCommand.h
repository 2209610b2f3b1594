#pragma once

#include "LockFreeQueue.h"
#include "Scale.h"

/**
    One request to the engine, the only way into it from the other threads.

    The engine thread owns the play state (the notes sounding and their
    channels, the held pads, the pressures and what was last sent for them)
    while it runs: whatever else wants that state changed posts one of these
    and the engine applies it between two poll passes, in the order posted.
    While no engine thread runs, the message thread owns the play state and
    applies the request itself (see MyPavix::request).
*/
struct EngineCommand
{
    enum class Type : int
    {
        /** Forget every pad's pressure and last sent value, so the expression
            stream starts afresh (Panic, and settings that change its meaning). */
        forgetPressures,

        /** Empty the held-pad list (the polyphony mode changed). */
        clearHeldPads,

        /** Send LED value (a pad 0-47, or PavixData::allPadsLedUpdate) from the
            LED view in force; the view is written before the request is posted. */
        updateLeds,

        /** A settings file has replaced the settings: start the expression
            stream and the held-pad list afresh and relight every pad, and
            follow the MPE settings as for followMpeSettings. */
        settingsLoaded,

        /** The expression mode or an MPE setting changed. In MPE mode, end
            every note and tell the receiver the zone and bend range in force;
            out of it, if a receiver was told a zone, end every note and tell
            it the zone is gone. */
        followMpeSettings,

        /** The lights asked for through the MIDI input changed: relight every
            pad from them (see MidiInputLights). */
        inputLightsChanged,

        /** The scale lock: on (value 1) or off (0), and the notes it lets
            through. A touch that began before it keeps going to its release. */
        scaleLock,

        /** Another program was connected to the main output, where the notes
            go: tell it what the receivers already there were told before
            they played (the retuned keys and each channel's tuning
            selection, the MPE zone and bend range), ending no note. */
        receiverConnected
    };

    Type type = Type::updateLeds;
    int value = 0;

    /** scaleLock's notes, carried whole: two words no atomic could hand over
        without a lock. */
    Scale::NoteSet notes{};

    /** The LED request that serves both a pending one (or noLed) and asked:
        one pad asked for again stays one pad, anything more becomes every pad
        (allPads). */
    static constexpr int mergeLedRequests (int pending, int asked, int noLed, int allPads) noexcept
    {
        return (pending == noLed || pending == asked) ? asked : allPads;
    }
};

/** Room for far more requests than the engine's 5 ms between passes can
    collect from a player, or from a flood of LED requests. */
using EngineCommandQueue = LockFreeQueue<EngineCommand, 256>;
