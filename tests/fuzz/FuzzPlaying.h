#pragma once

#include "FuzzSupport.h"

#include "../unit/SoundingNotes.h"
#include "AlsaSeqSim.h"
#include "HidSim.h"
#include "MyPavix.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

// What the fuzz targets that play the engine share: their input read front to
// back, the engine watched for the pads the controller reports held, and a
// synth's ear on both outputs.

/** The rig a fuzz target builds at its first input and keeps for the whole
    process. Never destroyed: libFuzzer leaves through exit(), after JUCE's
    own statics may already be gone. */
template <typename Rig>
Rig& theRig()
{
    static auto* rig = new Rig();
    return *rig;
}

/** Where every rig starts: standard output shut, since the trace lines are no
    part of what a fuzz target checks and would be written once for every line,
    and no controller plugged in. */
inline void startQuietly()
{
    std::cout.setstate (std::ios::badbit);
    hidsim::reset();
}

/** Puts one of the two layouts in force, as choosing its tab does. */
inline void showLayout (PavixData& d, bool free)
{
    d.freeLayoutShown = free;
    d.activeNoteMap = free ? d.arbEditor.arbNote : d.isoEditor.isoNote;
    d.activeLedMode = free ? &d.arbEditor.redAndYellowLEDs : &d.isoEditor.redAndYellowLEDs;
}

/** The input, read front to back; past its end every byte reads 0. */
class FuzzInput
{
public:
    FuzzInput (const std::uint8_t* d, std::size_t n)
        : data (d)
        , size (n)
    {
    }

    bool atEnd() const { return position >= size; }
    std::uint8_t next() { return position < size ? data[position++] : 0; }

    std::vector<std::uint8_t> take (std::size_t count)
    {
        const auto end = std::min (size, position + count);
        std::vector<std::uint8_t> bytes (data + position, data + end);
        position = end;
        return bytes;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

/** The engine, watching which pads the controller reports held. It only
    watches: every event is handled by the engine as it is. */
class WatchedEngine final : public MyPavix
{
public:
    void PadEvent (int row, int column, int pad, int value) override
    {
        held[pad] = value != 0;
        MyPavix::PadEvent (row, column, pad, value);
    }

    bool anyPadHeld() const
    {
        return std::find (std::begin (held), std::end (held), true) != std::end (held);
    }

private:
    bool held[numPads] = {};
};

/** Hears both outputs as a synth would: checks every message and keeps count
    of the notes still sounding. */
class SynthListener
{
public:
    /** Takes what both outputs sent since the last call. */
    void listen()
    {
        for (int output = 0; output < SoundingNotes::numOutputs; ++output)
            for (const auto& m : alsasim::messages (SoundingNotes::outputNames[output]))
                hear (m, output == 0);

        alsasim::clear();
    }

    void expectSilence (const char* when) const
    {
        if (! notes.silent())
            propertyFails (notes.stillSounding().front() + " still sounds " + when);
    }

private:
    void hear (const alsasim::Message& m, bool mainOutput)
    {
        if (m.empty())
            propertyFails ("an event that is no MIDI message");

        const auto status = m[0];
        const auto kind = status & 0xF0;

        if (status < 0x80 || status >= 0xF0)
            propertyFails ("a message that is no channel message: status " + std::to_string (status));

        const auto expectedLength = (kind == 0xC0 || kind == 0xD0) ? 2u : 3u;

        if (m.size() != expectedLength)
            propertyFails ("a message of " + std::to_string (m.size()) + " bytes with status " + std::to_string (status));

        for (std::size_t i = 1; i < m.size(); ++i)
            if (m[i] >= 0x80)
                propertyFails ("a data byte with its top bit set");

        const auto isNoteMessage = kind == 0x80 || kind == 0x90 || kind == 0xA0;

        if (isNoteMessage && ! mainOutput)
            propertyFails ("a note or poly aftertouch message on the expression output");

        notes.hear (m, mainOutput ? 0 : 1);
    }

    SoundingNotes notes;
};
