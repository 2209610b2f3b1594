// Any sequence of input reports through the whole device path: the transport's
// poll pass, the decoding of each report, the engine's event handlers and JUCE's
// MIDI output, with the simulated controller and sequencer at the edges.
//
// The first 16 bytes of an input choose the settings (each byte is taken modulo
// the number of choices, so every input plays under valid settings); the rest is
// cut into 64-byte input reports, the last one possibly shorter, each read by
// one poll pass. Then every pad, button and slider is let go in one more report.
//
// What must hold: nothing crashes or throws, every byte sent on either output is
// a well-formed MIDI channel message, notes and poly aftertouch only ever go to
// "PavixMainOut", and once everything is let go no note is left sounding.
#include "FuzzSupport.h"

#include "AlsaSeqSim.h"
#include "HidSim.h"
#include "MyPavix.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t settingsBytes = 16;
constexpr std::size_t reportBytes = 64;

constexpr float thinSteps[] = {0.0f, 0.2f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
constexpr int padControllers[] = {1, 2, 3, 4, 7, 10, 11, -1};
constexpr int sliderControllers[] = {1, 2, 3, 4, 7, 10, 11, 5};

template <typename T, std::size_t n>
T pick (const T (&choices)[n], std::uint8_t byte)
{
    return choices[byte % n];
}

/** Puts the engine under the settings the header chooses, the way the panel
    and the editors would set them. */
void applySettings (MyPavix& engine, const std::array<std::uint8_t, settingsBytes>& s)
{
    auto& d = engine.theData;

    d.polyMono = 1 + s[0] % 3;
    d.expressionMode = 1 + s[1] % 4;
    d.fastVel = (s[2] & 1) != 0;
    d.thin = pick (thinSteps, s[3]);
    d.ccToUse = pick (padControllers, s[4]);
    d.hirescc = (s[5] & 1) != 0;
    d.numMultiChannels = 2 + s[6] % 15;
    d.channel = 1 + s[7] % 16;
    d.slider0CC = pick (sliderControllers, s[8]);
    d.slider1CC = pick (sliderControllers, s[9]);
    d.exprOut = (s[10] & 1) != 0;
    engine.midi.expOut = d.exprOut.get();

    // Any isomorphic layout the interval boxes offer; its notes may lie
    // outside 0-127.
    d.isoEditor.upLeft = s[11] % 25 - 12;
    d.isoEditor.upRight = s[12] % 25 - 12;
    d.isoEditor.fillIsoNoteMap();

    auto& layout = (s[13] & 1) != 0 ? static_cast<PadGridEditor&> (d.arbEditor) : d.isoEditor;
    d.freeLayoutShown = &layout == &d.arbEditor;
    d.activeNoteMap = &layout == &d.arbEditor ? d.arbEditor.arbNote : d.isoEditor.isoNote;
    layout.redAndYellowLEDs = s[15] % 3;
    d.activeLedMode = &layout.redAndYellowLEDs;

    // Either curve, as reset, flipped or inverted by its buttons.
    auto& curve = (s[14] & 1) != 0 ? static_cast<CurveEditor&> (d.mapperGraph) : d.lineGraph;
    curve.reset();

    if ((s[14] & 2) != 0)
        curve.flip();

    if ((s[14] & 4) != 0)
        curve.invert();

    d.lineGraph.recalcGraphMap();
    d.activeCurve = &curve == &d.mapperGraph ? static_cast<ExpressionCurve*> (&d.mapperGraph) : &d.lineGraph;
}

//==============================================================================
/** Reads what the outputs sent as a synth would, and keeps count of the notes
    still sounding on each channel. */
class Listener
{
public:
    void hear (const std::vector<alsasim::Message>& messages, bool mainOutput)
    {
        for (const auto& m : messages)
            hear (m, mainOutput);
    }

    void expectSilence() const
    {
        for (int channel = 0; channel < 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (sounding[channel][note] != 0)
                    propertyFails ("note " + std::to_string (note) + " on channel " + std::to_string (channel + 1) + " still sounds after every pad was let go");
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

        auto& count = sounding[status & 0x0F][m[1]];

        if (kind == 0x90 && m[2] > 0)
            ++count;
        else if ((kind == 0x80 || kind == 0x90) && count > 0)
            --count;
    }

    int sounding[16][128] = {};
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    initialiseJuceOnce();
    hidsim::reset();
    alsasim::reset();
    const auto controller = hidsim::attach ("1");

    std::array<std::uint8_t, settingsBytes> settings{};

    for (std::size_t i = 0; i < settingsBytes && i < size; ++i)
        settings[i] = data[i];

    {
        MyPavix engine;
        engine.Connect (0);
        applySettings (engine, settings);
        alsasim::clear();

        for (auto offset = settingsBytes; offset < size; offset += reportBytes)
        {
            const auto end = std::min (size, offset + reportBytes);
            hidsim::queueRawReport (controller, std::vector<std::uint8_t> (data + offset, data + end));
            PavixUSB::HandleEvents();
        }

        // The simulated controller has not been touched: its own report has
        // every sensor at rest and both sliders free.
        hidsim::queueReport (controller);
        PavixUSB::HandleEvents();

        Listener synth;
        synth.hear (alsasim::messages ("PavixMainOut"), true);
        synth.hear (alsasim::messages ("PavixExpOut"), false);
        synth.expectSilence();
    }

    drainMessages();
    return 0;
}
