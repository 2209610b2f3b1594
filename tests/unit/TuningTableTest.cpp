// What the engine plays for each step of a tuning through each output: the MPE
// note and bend against the pitch (and as JUCE's MPE instrument hears them),
// MIDI Tuning Standard keys and their bytes against the message layout, and
// the tuning selection a channel gets.
#include "AlsaSeqSim.h"
#include "MidiIO.h"
#include "MtsMessages.h"
#include "TuningTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

Tuning readGood (const char* scl, const char* kbm = nullptr)
{
    const auto text = [] (const char* name)
    {
        return name == nullptr ? juce::String() : juce::File (PAVIXER_TEST_DATA_DIR).getChildFile (name).loadFileAsString();
    };

    Tuning::Problem problem;
    const auto tuning = Tuning::read (text (scl), text (kbm), problem);
    EXPECT_TRUE (tuning.has_value()) << problem.describe();
    return tuning.value_or (Tuning());
}

/** The tunings every output is tried with: equal, just with unmapped keys,
    and one whose steps run off both ends of the MIDI notes. */
std::vector<std::pair<const char*, Tuning>> tunings()
{
    return {{"19 equal", readGood ("edo19.scl")},
            {"31 equal", readGood ("edo31.scl")},
            {"just on the white keys", readGood ("just5limit.scl", "white-keys.kbm")},
            {"Bohlen-Pierce", readGood ("bohlen-pierce.scl")}};
}

Bytes bytesOf (const juce::MidiMessage& m)
{
    return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
}

/** The cents a key's MIDI Tuning Standard bytes stand for. */
double centsOfKeyTuning (const MtsMessages::KeyTuning& k)
{
    return 100.0 * (k[0] + ((k[1] << 7) | k[2]) / 16384.0);
}
} // namespace

//==============================================================================
TEST (TuningTable, TwelveToneTablesPlayEveryStepAsItsOwnNoteUnbent)
{
    for (const auto output : {TuningTable::mpePitchBend, TuningTable::tuningStandard, TuningTable::stepsAsNotes})
    {
        SCOPED_TRACE ("output " + std::to_string (output));
        const TuningTable table (Tuning(), output, 48);

        EXPECT_TRUE (table.isTwelveTone());

        for (int s = 0; s < TuningTable::numSteps; ++s)
        {
            const auto& step = table.step (s);
            EXPECT_TRUE (step.plays);
            EXPECT_EQ (step.note, s);
            EXPECT_EQ (step.bend, 8192);
            EXPECT_EQ (step.keyTuning, (MtsMessages::KeyTuning{(std::uint8_t) s, 0, 0}));
        }
    }

    EXPECT_TRUE (TuningTable().isTwelveTone());
    EXPECT_FALSE (TuningTable (readGood ("edo19.scl"), TuningTable::mpePitchBend, 48).isTwelveTone());
    EXPECT_FALSE (TuningTable().step (-1).plays);
    EXPECT_FALSE (TuningTable().step (128).plays);
    EXPECT_THROW (TuningTable (Tuning(), 3, 48), std::invalid_argument);
}

TEST (TuningTable, MpeNoteAndBendSoundTheStepsPitchWithinOneBendStep)
{
    for (const auto& [name, tuning] : tunings())
        for (const auto range : {1, 2, 12, 48, 96})
        {
            SCOPED_TRACE (std::string (name) + ", bend range " + std::to_string (range));
            const TuningTable table (tuning, TuningTable::mpePitchBend, range);
            const auto bendStep = 100.0 * range / 8192.0;

            for (int s = 0; s < TuningTable::numSteps; ++s)
            {
                SCOPED_TRACE ("step " + std::to_string (s));
                const auto& pitch = tuning.step (s);
                const auto& step = table.step (s);
                const auto nearest = std::round (pitch.cents / 100.0);

                // Nearest note outside the MIDI notes, or no degree: nothing plays.
                ASSERT_EQ (step.plays, pitch.mapped && nearest >= 0 && nearest <= 127);

                if (! step.plays)
                    continue;

                EXPECT_EQ (step.note, (int) nearest);
                EXPECT_GE (step.bend, 0);
                EXPECT_LE (step.bend, 16383);
                EXPECT_NEAR (100.0 * step.note + (step.bend - 8192) * bendStep, pitch.cents, bendStep);
            }
        }
}

TEST (TuningTable, JucesMpeInstrumentHearsEachStepAtItsPitch)
{
    // A receiver reads the bend sent before the note-on as the note's own, and
    // scales it by the member channels' bend range.
    for (const auto& [name, tuning] : tunings())
        for (const auto range : {2, 48})
        {
            SCOPED_TRACE (std::string (name) + ", bend range " + std::to_string (range));
            const TuningTable table (tuning, TuningTable::mpePitchBend, range);

            juce::MPEZoneLayout layout;
            layout.setLowerZone (15, range);
            juce::MPEInstrument synth;
            synth.setZoneLayout (layout);

            int played = 0;

            for (int s = 0; s < TuningTable::numSteps; ++s)
            {
                const auto& step = table.step (s);

                if (! step.plays)
                    continue;

                const auto channel = 2 + s % 15;
                synth.processNextMidiEvent (juce::MidiMessage::pitchWheel (channel, step.bend));
                synth.processNextMidiEvent (juce::MidiMessage::noteOn (channel, step.note, (juce::uint8) 100));

                const auto note = synth.getNote (channel, step.note);
                ASSERT_TRUE (note.isValid()) << "step " << s;

                const auto heard = 100.0 * (note.initialNote + note.totalPitchbendInSemitones);
                EXPECT_NEAR (heard, tuning.step (s).cents, 100.0 * range / 8192.0) << "step " << s;

                synth.processNextMidiEvent (juce::MidiMessage::noteOff (channel, step.note));
                ++played;
            }

            EXPECT_GT (played, 40);
        }
}

TEST (TuningTable, TuningStandardPlaysEachStepAsItsKeyRetunedToItsPitch)
{
    for (const auto& [name, tuning] : tunings())
    {
        SCOPED_TRACE (name);
        const TuningTable table (tuning, TuningTable::tuningStandard, 48);

        for (int s = 0; s < TuningTable::numSteps; ++s)
        {
            SCOPED_TRACE ("step " + std::to_string (s));
            const auto& pitch = tuning.step (s);
            const auto& step = table.step (s);

            // The standard names pitches from MIDI note 0 to just below 12800 cents.
            ASSERT_EQ (step.plays, pitch.mapped && pitch.cents >= 0.0 && pitch.cents < 12799.99);

            if (step.plays)
            {
                EXPECT_EQ (step.note, s);
                EXPECT_EQ (step.bend, 8192);
                EXPECT_NEAR (centsOfKeyTuning (step.keyTuning), pitch.cents, 0.5 * 100.0 / 16384.0);
            }
            else
            {
                EXPECT_EQ (step.keyTuning, MtsMessages::noChange);
            }
        }
    }
}

TEST (TuningTable, StepsAsNotesPlayEveryMappedStepAsItsOwnNote)
{
    for (const auto& [name, tuning] : tunings())
    {
        SCOPED_TRACE (name);
        const TuningTable table (tuning, TuningTable::stepsAsNotes, 48);

        for (int s = 0; s < TuningTable::numSteps; ++s)
        {
            EXPECT_EQ (table.step (s).plays, tuning.step (s).mapped) << "step " << s;
            EXPECT_EQ (table.step (s).note, s);
            EXPECT_EQ (table.step (s).bend, 8192);
        }
    }
}

//==============================================================================
TEST (TuningTable, KeyTuningBytesNameThePitchInSemitonesAndFourteenBitFractions)
{
    using K = MtsMessages::KeyTuning;

    struct Case
    {
        double cents;
        std::optional<K> expected;
    };

    // clang-format off
    const Case cases[] {
        { 0.0,                     K{ 0, 0, 0 } },
        { 6000.0,                  K{ 60, 0, 0 } },
        { 6050.0,                  K{ 60, 0x40, 0x00 } },          // half a semitone: 8192
        { 6063.157894736842,       K{ 60, 0x50, 0x6C } },          // 19 equal: 0.6315789 × 16384 = 10347.8 -> 10348
        { 100.0 / 16384.0,         K{ 0, 0, 1 } },
        { 12700.0 + 16383 * 100.0 / 16384.0, K{ 127, 0x7F, 0x7E } }, // all ones would mean "no change"
        { -0.001,                  K{ 0, 0, 0 } },                 // rounds to note 0
        { -0.01,                   std::nullopt },
        { 12800.0,                 std::nullopt },
        { std::nan (""),           std::nullopt },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (MtsMessages::keyTuning (c.cents), c.expected) << c.cents << " cents";
}

TEST (TuningTable, RetuningMessagesFollowTheSingleNoteTuningChangeLayout)
{
    // F0 7F <device: all 7F> 08 02 <program 0> <count 32>, then 32 times
    // <key> <semitone> <fraction MSB> <fraction LSB>, then F7: keys 0-31,
    // 32-63, 64-95 and 96-127, each message 136 bytes.
    const auto expectedFor = [] (const TuningTable& table)
    {
        std::vector<Bytes> messages;

        for (int first = 0; first < 128; first += 32)
        {
            Bytes m{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x20};

            for (int key = first; key < first + 32; ++key)
            {
                const auto& k = table.step (key).keyTuning;
                m.insert (m.end(), {(std::uint8_t) key, k[0], k[1], k[2]});
            }

            m.push_back (0xF7);
            messages.push_back (m);
        }

        return messages;
    };

    const auto actual = [] (const TuningTable& table)
    {
        std::vector<Bytes> messages;

        for (const auto& m : table.retuningMessages())
        {
            EXPECT_TRUE (m.isSysEx());
            messages.push_back (bytesOf (m));
        }

        return messages;
    };

    // Twelve-tone: every key its own semitone, no fraction.
    const TuningTable twelve;
    Bytes firstOfTwelve{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x20};

    for (int key = 0; key < 32; ++key)
        firstOfTwelve.insert (firstOfTwelve.end(), {(std::uint8_t) key, (std::uint8_t) key, 0, 0});

    firstOfTwelve.push_back (0xF7);
    ASSERT_EQ (actual (twelve).size(), 4u);
    EXPECT_EQ (actual (twelve)[0], firstOfTwelve);
    EXPECT_EQ (actual (twelve), expectedFor (twelve));

    // Unmapped keys (black keys, and below 21 and above 108) are left as they are.
    const TuningTable white (readGood ("just5limit.scl", "white-keys.kbm"), TuningTable::tuningStandard, 48);
    const auto messages = actual (white);
    EXPECT_EQ (messages, expectedFor (white));

    // Key 61 (C#, unmapped) is the 30th of the second message; key 69 (A at
    // exactly 440 Hz) the 6th of the third.
    EXPECT_EQ (Bytes (messages[1].begin() + 7 + 4 * 29, messages[1].begin() + 7 + 4 * 30), (Bytes{61, 0x7F, 0x7F, 0x7F}));
    EXPECT_EQ (Bytes (messages[2].begin() + 7 + 4 * 5, messages[2].begin() + 7 + 4 * 6), (Bytes{69, 69, 0x00, 0x00}));
}

TEST (TuningTable, OnlyTuningStandardRetunesTheKeysTheOtherOutputsPutThemBackToEqualTemperament)
{
    // A receiver's keys retuned for MIDI Tuning Standard must go back when
    // another output takes over: the others play from keys in equal
    // temperament, as twelve-tone does.
    const auto equal = [] (const TuningTable& table)
    {
        std::vector<Bytes> messages;

        for (const auto& m : table.retuningMessages())
            messages.push_back (bytesOf (m));

        return messages;
    };

    const auto twelveTone = equal (TuningTable());

    for (const auto& [name, tuning] : tunings())
        for (const auto output : {TuningTable::mpePitchBend, TuningTable::stepsAsNotes})
        {
            SCOPED_TRACE (std::string (name) + ", output " + std::to_string (output));
            const TuningTable table (tuning, output, 48);
            EXPECT_EQ (equal (table), twelveTone);

            for (int s = 0; s < TuningTable::numSteps; ++s)
                EXPECT_EQ (table.step (s).keyTuning, (MtsMessages::KeyTuning{(std::uint8_t) s, 0, 0})) << "step " << s;
        }
}

TEST (TuningTable, SelectingTheTuningSendsBankThenProgramEachClosedByTheNullParameter)
{
    alsasim::reset();
    testing::internal::CaptureStdout();
    {
        MidiIO midi;
        MtsMessages::selectTuning (midi, 3);
    }
    testing::internal::GetCapturedStdout();

    // RPN 4 (tuning bank) = 0, then RPN 3 (tuning program) = 0, on channel 3.
    const std::vector<alsasim::Message> expected{
        {0xB2, 101, 0}, {0xB2, 100, 4}, {0xB2, 6, 0}, {0xB2, 101, 127}, {0xB2, 100, 127}, {0xB2, 101, 0}, {0xB2, 100, 3}, {0xB2, 6, 0}, {0xB2, 101, 127}, {0xB2, 100, 127}};

    EXPECT_EQ (alsasim::messages ("PavixMainOut"), expected);
}
