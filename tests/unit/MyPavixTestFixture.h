#pragma once

#include "AlsaSeqSim.h"
#include "GuiTestSupport.h"
#include "HidSim.h"
#include "PlayingSupport.h"
#include "MyPavix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

/**
    Plays the engine the way the program does: a simulated controller holds the
    pads, a poll pass (or the engine thread itself) reads its reports, and what
    a synth would receive is read back from the simulated sequencer's ports.

    Every sensor maximum is set to 210, so a raw pad value reaches the engine
    unchanged and the tests can speak in the values the engine sees.
*/
class MyPavixTest : public testing::Test
{
protected:
    using Messages = std::vector<alsasim::Message>;

    /** Stands in for the main panel: counts the lost-controller notices. */
    struct Panel final : public MyPavix::ConnectionListener
    {
        void pavixDisconnected() override { ++notices; }
        std::atomic<int> notices{0};
    };

    MyPavixTest()
    {
        hidsim::reset();
        alsasim::reset();
        controller = hidsim::attach ("1");

        engine = std::make_unique<MyPavix>();
        engine->mainComponent = &panel;

        std::vector<int> maxima (Pavix::sensorTableSize, 210);
        engine->SetMaxSensorValues (maxima.data());
        engine->Connect (0);

        alsasim::clear();
    }

    ~MyPavixTest() override
    {
        stopEngineThread();
    }

    //==============================================================================
    /** Sets the given pads (pad, value) and has one poll pass read the report. */
    void report (std::initializer_list<std::pair<int, int>> pads)
    {
        for (auto& [pad, value] : pads)
            hidsim::setPad (controller, pad, value);

        pass();
    }

    void pass()
    {
        hidsim::queueReport (controller);
        PavixUSB::HandleEvents();
    }

    /** What "PavixMainOut" sent since the last call. */
    Messages takeMainOut()
    {
        auto sent = alsasim::messages ("PavixMainOut");
        alsasim::clear();
        return sent;
    }

    /** Gives pads notes in the layout in force, as an editor would. */
    void setNotes (std::initializer_list<std::pair<int, int>> notes)
    {
        for (auto& [pad, note] : notes)
            engine->theData.activeNoteMap.get()[pad] = note;
    }

    /** Prints the trace lines the engine has handed to the message thread,
        as the message thread does; for engine calls made on the test thread. */
    void printEngineTraces() { engine->waitForEngineToEnd (0); }

    //==============================================================================
    void stopEngineThread()
    {
        engine->signalThreadShouldExit();
        engine->notify();
        engine->waitForThreadToExit (2000);
    }

    /** Runs the message loop until the engine thread has ended, so that what
        it posted on its way out has been delivered. */
    bool engineThreadEnds()
    {
        return pumpMessagesUntil ([this]
                                  { return ! engine->isThreadRunning(); });
    }

    int controller = 0;
    Panel panel;
    std::unique_ptr<MyPavix> engine;
};

/** Shifts every note of the layout in force, as a transposition does. */
inline void shiftNotes (PavixData& data, int semitones)
{
    for (int pad = 0; pad < MyPavix::numPadEntries; ++pad)
        data.activeNoteMap.get()[pad] += semitones;
}

/** Note and controller messages, spelled as on the wire. */
inline alsasim::Message noteOn (int channel, int note, int velocity)
{
    return {std::uint8_t (0x90 | (channel - 1)), std::uint8_t (note), std::uint8_t (velocity)};
}

inline alsasim::Message noteOff (int channel, int note)
{
    return {std::uint8_t (0x80 | (channel - 1)), std::uint8_t (note), 0};
}

inline alsasim::Message polyAfter (int channel, int note, int value)
{
    return {std::uint8_t (0xA0 | (channel - 1)), std::uint8_t (note), std::uint8_t (value)};
}

inline alsasim::Message controllerChange (int channel, int controllerNumber, int value)
{
    return {std::uint8_t (0xB0 | (channel - 1)), std::uint8_t (controllerNumber), std::uint8_t (value)};
}

inline alsasim::Message channelPressure (int channel, int value)
{
    return {std::uint8_t (0xD0 | (channel - 1)), std::uint8_t (value)};
}

/** Only the note-ons and note-offs among the messages. */
inline std::vector<alsasim::Message> notesOnly (const std::vector<alsasim::Message>& messages)
{
    std::vector<alsasim::Message> notes;

    for (auto& m : messages)
        if (! m.empty() && ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0x90))
            notes.push_back (m);

    return notes;
}
