#pragma once

/** The colour of one LED, as the layout editors' LED arrays, the settings
    files, the engine and the MIDI input's lights all name it. Kept apart from
    any editor, so that the engine and the input need no editor to speak of a
    colour. */
enum LedColourCode : int
{
    ledOff = 0,
    ledYellow = 1,
    ledRed = 2
};
