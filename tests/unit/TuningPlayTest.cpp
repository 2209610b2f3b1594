// Playing in a tuning: the settings that keep it (and a twelve-tone file that
// stays as it was), each pad's pitch through the real editor and engine as an
// MPE synth hears it, MIDI Tuning Standard and steps as notes on the wire,
// and a change of tuning ending what sounds.
#include "MpeReceiver.h"
#include "MyPavixTestFixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>

using testing::ElementsAreArray;

namespace
{
juce::File testData (const char* name)
{
    return juce::File (PAVIXER_TEST_DATA_DIR).getChildFile (name);
}

Tuning readTuning (const char* scl, const char* kbm = nullptr)
{
    Tuning::Problem problem;
    const auto tuning = Tuning::read (testData (scl).loadFileAsString(),
                                      kbm != nullptr ? testData (kbm).loadFileAsString() : juce::String(),
                                      problem);
    EXPECT_TRUE (tuning.has_value()) << problem.describe();
    return tuning.value_or (Tuning());
}

/** The bytes MIDI Tuning Standard gives a pitch, written out from the
    standard: the semitone, then 14 bits of the rest in 100/16384 cents. */
std::array<std::uint8_t, 3> keyBytes (double cents)
{
    auto semitone = (int) std::floor (cents / 100.0);
    auto fraction = (int) std::lround ((cents / 100.0 - semitone) * 16384.0);

    if (fraction == 16384)
    {
        ++semitone;
        fraction = 0;
    }

    return {(std::uint8_t) semitone, (std::uint8_t) (fraction >> 7), (std::uint8_t) (fraction & 0x7F)};
}

std::vector<alsasim::Message> registeredParameter (int channel, int parameter, int value)
{
    return {controllerChange (channel, 101, parameter >> 7), controllerChange (channel, 100, parameter & 0x7F),
            controllerChange (channel, 6, value), controllerChange (channel, 101, 127),
            controllerChange (channel, 100, 127)};
}

class TuningPlayTest : public MyPavixTest
{
protected:
    PavixData& data() { return engine->theData; }

    /** Puts a tuning in force as the window does, then gives the pads steps. */
    void play (const Tuning& tuning, int output, std::initializer_list<std::pair<int, int>> steps)
    {
        data().setTuning (tuning, output);
        setNotes (steps);
    }

    void chooseMpe (int bendRange)
    {
        data().mpeBendRange = bendRange;
        data().expressionMode = MyPavix::mpe;
        engine->followMpeSettings();
    }

    int velocityOf (int value) { return (int) (126.0f * data().activeCurve.get()->curveValue (value) + 1.0f); }
};

//==============================================================================
TEST (TuningSettings, TwelveToneSavesNoTuningKeyAndTheCommittedFileKeepsItsKeys)
{
    PavixData d;
    ASSERT_TRUE (d.loadFromFile (testData ("settings-2026-12.pavix")).wasOk());
    const auto tree = d.makeDataTree();

    for (auto* key : {"tuningScl", "tuningKbm", "tuningOutput"})
        EXPECT_FALSE (tree.hasProperty (key)) << key;

    EXPECT_FALSE (tree.getChildWithName ("degreeLedArray").isValid());
    EXPECT_FALSE (d.hasTuning());

    // Saved and loaded again, the file's tree is the same tree.
    const auto file = juce::File::createTempFile (".pavix");
    ASSERT_TRUE (PavixData::writeTreeToFile (tree, file).wasOk());
    PavixData again;
    ASSERT_TRUE (again.loadFromFile (file).wasOk());
    EXPECT_TRUE (again.makeDataTree().isEquivalentTo (tree));
    file.deleteFile();
}

TEST (TuningSettings, ATuningItsOutputColoursAndWideIntervalsComeBackFromAFile)
{
    PavixData d;
    const auto tuning = readTuning ("just5limit.scl", "white-keys.kbm");
    d.setTuning (tuning, 1);
    d.degreeLeds[2] = ledYellow;
    d.isoEditor.upLeft = 0;
    d.isoEditor.upRight = 0;

    const auto edo31 = readTuning ("edo31.scl");
    PavixData wide;
    wide.setTuning (edo31, 2);
    wide.isoEditor.upLeft = -31;
    wide.isoEditor.upRight = 18;

    for (auto* model : {&d, &wide})
    {
        const auto file = juce::File::createTempFile (".pavix");
        ASSERT_TRUE (PavixData::writeTreeToFile (model->makeDataTree(), file).wasOk());

        PavixData loaded;
        juce::StringArray outOfRange;
        const auto result = loaded.loadFromFile (file, nullptr, &outOfRange);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (outOfRange.isEmpty()) << outOfRange.joinIntoString (", ");
        EXPECT_TRUE (loaded.tuning == model->tuning);
        EXPECT_EQ (loaded.tuningOutput, model->tuningOutput);
        EXPECT_EQ (loaded.degreeLeds, model->degreeLeds);
        EXPECT_EQ (loaded.isoEditor.upLeft, model->isoEditor.upLeft);
        EXPECT_EQ (loaded.isoEditor.upRight, model->isoEditor.upRight);

        // The engine gets the loaded tuning's table.
        EXPECT_EQ (loaded.tuningTables.latest().getOutput(), model->tuningOutput);
        file.deleteFile();
    }
}

TEST (TuningSettings, AMalformedTuningTakesItsDefaultAndTheRestLoads)
{
    PavixData d;
    d.setTuning (readTuning ("edo19.scl", "white-keys.kbm"), 1);
    d.channel = 9;
    auto tree = d.makeDataTree();

    struct Case
    {
        const char* key;
        juce::var value;
        juce::StringArray named;
        bool scaleKept;
    };

    const Case cases[] = {
        {"tuningScl", "broken\n 2\n fifth\n 2/1\n", {"tuningScl"}, false},
        {"tuningKbm", "12\n", {"tuningKbm"}, true},
        {"tuningOutput", 3, {"tuningOutput"}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        auto damaged = tree.createCopy();
        damaged.setProperty (c.key, c.value, nullptr);
        const auto file = juce::File::createTempFile (".pavix");
        ASSERT_TRUE (PavixData::writeTreeToFile (damaged, file).wasOk());

        PavixData loaded;
        juce::StringArray outOfRange;
        ASSERT_TRUE (loaded.loadFromFile (file, nullptr, &outOfRange).wasOk());
        EXPECT_EQ (outOfRange, c.named);
        EXPECT_EQ (loaded.channel.get(), 9);
        EXPECT_EQ (loaded.hasTuning(), c.scaleKept);
        file.deleteFile();
    }
}

TEST (TuningSettings, IntervalsBeyondTwelveNeedATuningOfThatManySteps)
{
    PavixData d;
    d.isoEditor.upLeft = 13;
    auto tree = d.makeDataTree();
    const auto file = juce::File::createTempFile (".pavix");

    ASSERT_TRUE (PavixData::writeTreeToFile (tree, file).wasOk());
    EXPECT_EQ (PavixData().loadFromFile (file).getErrorMessage(), "upLeft 13 is not -12 to 12");

    tree.setProperty ("tuningScl", Tuning::equalDivisionsText (19), nullptr);
    ASSERT_TRUE (PavixData::writeTreeToFile (tree, file).wasOk());
    PavixData loaded;
    ASSERT_TRUE (loaded.loadFromFile (file).wasOk());
    EXPECT_EQ (loaded.isoEditor.upLeft, 13);
    file.deleteFile();
}

//==============================================================================
TEST_F (TuningPlayTest, EveryPadOfTheLayoutSoundsItsStepsPitchAsAnMpeSynthHearsIt)
{
    // The real editor's layout in 19 equal divisions: Wicki-Hayden in steps.
    MpeReceiver receiver;
    chooseMpe (48);
    const auto tuning = readTuning ("edo19.scl");
    data().setTuning (tuning, 0);
    auto& iso = data().isoEditor;
    EXPECT_EQ (iso.upLeft, 8);
    EXPECT_EQ (iso.upRight, 11);

    const auto bendStepCents = 100.0 * 48.0 / 8192.0;

    for (int pad = 0; pad < Pavix::numPads; ++pad)
    {
        SCOPED_TRACE (pad);
        const int step = iso.isoNote[pad];
        report ({{pad, 100}});
        receiver.listen();

        if (! data().tuningTables.latest().step (step).plays)
        {
            EXPECT_EQ (receiver.numNotes(), 0);
            continue;
        }

        ASSERT_EQ (receiver.numNotes(), 1);
        const auto heard = receiver.instrument.getNote (0);
        const auto cents = 100.0 * (heard.initialNote + heard.totalPitchbendInSemitones);
        EXPECT_NEAR (cents, tuning.step (step).cents, bendStepCents);

        report ({{pad, 0}});
        receiver.listen();
        EXPECT_EQ (receiver.numNotes(), 0);
    }
}

TEST_F (TuningPlayTest, MidiTuningStandardRetunesTheKeysSelectsTheTuningAndPlaysStepsAsKeys)
{
    const auto tuning = readTuning ("edo19.scl");
    data().expressionMode = MyPavix::polyAftertouch;
    play (tuning, 1, {{0, 60}, {1, 71}});

    report ({{0, 100}});
    const auto sent = takeMainOut();
    ASSERT_EQ (sent.size(), 4u + 10u + 2u);

    // Four retuning messages, 32 keys each, in key order.
    for (int m = 0; m < 4; ++m)
    {
        const auto& sysex = sent[(size_t) m];
        ASSERT_EQ (sysex.size(), 8u + 4u * 32u);
        EXPECT_THAT (std::vector<std::uint8_t> (sysex.begin(), sysex.begin() + 7),
                     ElementsAreArray ({0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x20}));
        EXPECT_EQ (sysex.back(), 0xF7);

        for (int k = 0; k < 32; ++k)
        {
            const auto key = 32 * m + k;
            const auto at = sysex.begin() + 7 + 4 * k;
            EXPECT_EQ (*at, key);
            const auto expected = tuning.step (key).cents < 12800.0 - 100.0 / 16384.0
                                      ? keyBytes (tuning.step (key).cents)
                                      : std::array<std::uint8_t, 3>{0x7F, 0x7F, 0x7F};
            EXPECT_THAT (std::vector<std::uint8_t> (at + 1, at + 4), ElementsAreArray (expected)) << key;
        }
    }

    // The tuning selected on the channel, then the step as the key.
    auto expected = registeredParameter (1, 4, 0);
    const auto program = registeredParameter (1, 3, 0);
    expected.insert (expected.end(), program.begin(), program.end());
    expected.push_back (noteOn (1, 60, velocityOf (100)));
    expected.push_back (polyAfter (1, 60, (int) (data().activeCurve.get()->curveValue (100) * 127.0f)));
    EXPECT_THAT (std::vector<alsasim::Message> (sent.begin() + 4, sent.end()), ElementsAreArray (expected));

    // The channel has its tuning now: the next note is just the note.
    report ({{1, 100}});
    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAreArray ({noteOn (1, 71, velocityOf (100))}));
}

TEST_F (TuningPlayTest, StepsAsNotesSendTheStepAndAnUnmappedStepPlaysNothing)
{
    // White keys mapped, black keys (61) unmapped.
    data().expressionMode = MyPavix::polyAftertouch;
    play (readTuning ("just5limit.scl", "white-keys.kbm"), 2, {{0, 60}, {1, 61}});

    report ({{0, 100}, {1, 100}});
    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAreArray ({noteOn (1, 60, velocityOf (100))}));

    report ({{0, 0}, {1, 0}});
    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAreArray ({noteOff (1, 60)}));
}

TEST_F (TuningPlayTest, ChangingTheTuningEndsTheNotesSoundingFirstAndLeavingStandardPutsTheKeysBack)
{
    data().expressionMode = MyPavix::polyAftertouch;
    play (readTuning ("edo19.scl"), 1, {{0, 60}});
    report ({{0, 100}});
    takeMainOut();

    // Back to twelve-tone while the pad is held: the note it started ends,
    // and the receiver's keys go back to equal temperament.
    data().setTuning (Tuning(), 1);
    setNotes ({{0, 60}});
    report ({{0, 120}});
    const auto sent = takeMainOut();
    ASSERT_GE (sent.size(), 5u);
    EXPECT_EQ (sent[0], noteOff (1, 60));

    for (int m = 1; m <= 4; ++m)
    {
        const auto& sysex = sent[(size_t) m];
        ASSERT_EQ (sysex.size(), 8u + 4u * 32u);

        for (int k = 0; k < 32; ++k)
        {
            const auto at = sysex.begin() + 7 + 4 * k;
            const auto key = 32 * (m - 1) + k;
            EXPECT_THAT (std::vector<std::uint8_t> (at + 1, at + 4), ElementsAreArray (keyBytes (100.0 * key))) << key;
        }
    }

    // From then on twelve-tone plays as it always did: nothing more.
    report ({{0, 0}});
    report ({{0, 100}});
    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAreArray ({noteOn (1, 60, velocityOf (100))}));
}

TEST_F (TuningPlayTest, LeavingStandardForAnotherOutputOfTheTuningPutsTheKeysBackToEqualTemperament)
{
    // MPE pitch bend bends from keys in equal temperament, and steps as notes
    // leave the pitch to the receiver: keys still retuned would detune both.
    const auto tuning = readTuning ("edo19.scl");
    data().expressionMode = MyPavix::polyAftertouch;

    for (const auto output : {TuningTable::mpePitchBend, TuningTable::stepsAsNotes})
    {
        SCOPED_TRACE ("output " + std::to_string (output));
        play (tuning, TuningTable::tuningStandard, {{0, 62}});
        report ({{0, 100}});
        report ({{0, 0}});
        takeMainOut();

        play (tuning, output, {{0, 62}});
        report ({{0, 100}});
        std::vector<alsasim::Message> retuning;

        for (const auto& m : takeMainOut())
            if (m[0] == 0xF0)
                retuning.push_back (m);

        ASSERT_EQ (retuning.size(), 4u);

        for (int m = 0; m < 4; ++m)
        {
            std::vector<std::uint8_t> keys;

            for (int key = 32 * m; key < 32 * (m + 1); ++key)
            {
                const auto bytes = keyBytes (100.0 * key);
                keys.insert (keys.end(), {(std::uint8_t) key, bytes[0], bytes[1], bytes[2]});
            }

            EXPECT_THAT (std::vector<std::uint8_t> (retuning[(size_t) m].begin() + 7, retuning[(size_t) m].end() - 1), ElementsAreArray (keys)) << "keys from " << 32 * m;
        }

        // Once they are back, nothing retunes them again.
        report ({{0, 0}});
        play (tuning, output == TuningTable::mpePitchBend ? TuningTable::stepsAsNotes : TuningTable::mpePitchBend, {{0, 62}});
        report ({{0, 100}});
        report ({{0, 0}});

        for (const auto& m : takeMainOut())
            EXPECT_NE (m[0], 0xF0);
    }
}

TEST_F (TuningPlayTest, LeavingABentTuningOutOfMpeCentresEachChannelItBentOnce)
{
    // Out of MPE mode a note's bend stays on its channel after the note: a
    // table that sends no bend would play every later note under it.
    const auto tuning = readTuning ("edo19.scl");

    struct Case
    {
        const char* name;
        int expressionMode;
        Tuning next;
        int nextOutput;
    };

    const Case cases[] = {
        {"one channel, then twelve-tone", MyPavix::polyAftertouch, Tuning(), TuningTable::mpePitchBend},
        {"multi channel, then twelve-tone", MyPavix::multiChannelCC, Tuning(), TuningTable::mpePitchBend},
        {"one channel, then MIDI Tuning Standard", MyPavix::polyAftertouch, tuning, TuningTable::tuningStandard},
        {"multi channel, then steps as notes", MyPavix::multiChannelCC, tuning, TuningTable::stepsAsNotes},
    };

    const auto bendsIn = [] (const std::vector<alsasim::Message>& messages)
    {
        std::vector<alsasim::Message> bends;

        for (const auto& m : messages)
            if ((m[0] & 0xF0) == 0xE0)
                bends.push_back (m);

        return bends;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        data().expressionMode = c.expressionMode;
        play (tuning, TuningTable::mpePitchBend, {{0, 64}, {1, 67}});
        report ({{0, 100}, {1, 100}});
        report ({{0, 0}, {1, 0}});

        // Each channel as the tuning's notes left it.
        std::map<int, int> bendOn;

        for (const auto& m : bendsIn (takeMainOut()))
            bendOn[(m[0] & 0x0F) + 1] = m[1] | (m[2] << 7);

        std::vector<alsasim::Message> centred;

        for (const auto& [channel, bend] : bendOn)
            if (bend != 8192)
                centred.push_back ({std::uint8_t (0xE0 | (channel - 1)), 0x00, 0x40});

        ASSERT_FALSE (centred.empty());

        play (c.next, c.nextOutput, {{0, 60}, {1, 64}});
        report ({{0, 100}, {1, 100}});
        EXPECT_THAT (bendsIn (takeMainOut()), ElementsAreArray (centred));

        // Once centred, the notes go out as that output sends them.
        report ({{0, 0}, {1, 0}});
        report ({{0, 100}, {1, 100}});
        report ({{0, 0}, {1, 0}});
        EXPECT_THAT (bendsIn (takeMainOut()), testing::IsEmpty());
    }
}

TEST_F (TuningPlayTest, OneChannelPlayAfterATuningInMpeFindsTheMemberChannelsCentred)
{
    // MPE bends each member channel before its note, and leaves it bent: once
    // the tuning is gone, a one-channel mode on a former member channel
    // sends no bend of its own.
    chooseMpe (48);
    play (readTuning ("edo19.scl"), TuningTable::mpePitchBend, {{0, 64}, {1, 67}});
    const auto bends = std::pair{data().tuningTables.latest().step (64).bend, data().tuningTables.latest().step (67).bend};
    report ({{0, 100}, {1, 100}});
    report ({{0, 0}, {1, 0}});

    play (Tuning(), TuningTable::mpePitchBend, {{0, 60}, {1, 64}});
    pass();
    data().expressionMode = MyPavix::polyAftertouch;
    engine->followMpeSettings();

    for (const auto channel : {2, 3})
    {
        data().channel = channel;
        report ({{0, 100}});
        report ({{0, 0}});
    }

    // Each note-on, with its channel's bend as the receiver holds it then.
    std::map<int, int> bendOn;
    std::vector<std::pair<int, int>> bendAtNoteOn;

    for (const auto& m : takeMainOut())
    {
        const auto channel = (m[0] & 0x0F) + 1;

        if ((m[0] & 0xF0) == 0xE0)
            bendOn[channel] = m[1] | (m[2] << 7);
        else if ((m[0] & 0xF0) == 0x90)
            bendAtNoteOn.push_back ({channel, bendOn.count (channel) != 0 ? bendOn[channel] : 8192});
    }

    const std::vector<std::pair<int, int>> expected{{2, bends.first}, {3, bends.second}, {2, 8192}, {3, 8192}};
    ASSERT_NE (expected[0].second, 8192);
    ASSERT_NE (expected[1].second, 8192);
    EXPECT_EQ (bendAtNoteOn, expected);
}

TEST_F (TuningPlayTest, MpeAfterOneChannelPlayInTheTuningFindsNoBendLeftOnTheMasterChannel)
{
    // In MPE the master channel's bend bends every note of the zone: the one
    // a one-channel mode's last note left there must not detune them.
    MpeReceiver receiver;
    data().expressionMode = MyPavix::polyAftertouch;
    const auto tuning = readTuning ("edo19.scl");
    play (tuning, TuningTable::mpePitchBend, {{0, 64}});
    ASSERT_NE (data().tuningTables.latest().step (64).bend, 8192);
    report ({{0, 100}});
    report ({{0, 0}});

    chooseMpe (48);
    report ({{0, 100}});
    receiver.listen();
    ASSERT_EQ (receiver.numNotes(), 1);
    const auto heard = receiver.instrument.getNote (0);
    EXPECT_NEAR (100.0 * (heard.initialNote + heard.totalPitchbendInSemitones), tuning.step (64).cents, 100.0 * 48.0 / 8192.0);
}

TEST_F (TuningPlayTest, MonoLegatoBetweenTwoStepsMovesThePitchAndOnOneStepSendsNothing)
{
    // In 19 equal divisions step 70 is bent from MIDI note 66 and step 66
    // from note 64, while steps 61 and 62 are both bent from note 61: the
    // note sent names no step, so the legato goes by the steps.
    MpeReceiver receiver;
    chooseMpe (48);
    data().polyMono = MyPavix::monoLegato;
    const auto tuning = readTuning ("edo19.scl");
    data().setTuning (tuning, TuningTable::mpePitchBend);
    ASSERT_EQ (data().tuningTables.latest().step (70).note, 66);
    ASSERT_EQ (data().tuningTables.latest().step (61).note, data().tuningTables.latest().step (62).note);

    struct Case
    {
        const char* name;
        int firstStep, secondStep;
        std::vector<std::pair<int, int>> touches;
        int soundingStep, notesStarted;
    };

    const Case cases[] = {
        {"to a step numbered as the note sounding", 70, 66, {{0, 100}, {1, 100}}, 66, 2},
        {"between two steps bent from one note", 62, 61, {{0, 100}, {1, 100}}, 61, 2},
        {"back to the held step numbered as the note sounding", 66, 70, {{0, 100}, {1, 100}, {1, 0}}, 66, 3},
        {"between two pads on one step", 66, 66, {{0, 100}, {1, 100}, {0, 0}}, 66, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setNotes ({{0, c.firstStep}, {1, c.secondStep}});
        const auto startedBefore = receiver.notesStarted;

        for (const auto& [pad, value] : c.touches)
            report ({{pad, value}});

        receiver.listen();
        ASSERT_EQ (receiver.numNotes(), 1);
        const auto heard = receiver.instrument.getNote (0);
        EXPECT_NEAR (100.0 * (heard.initialNote + heard.totalPitchbendInSemitones), tuning.step (c.soundingStep).cents, 100.0 * 48.0 / 8192.0);
        EXPECT_EQ (receiver.notesStarted - startedBefore, c.notesStarted);

        report ({{0, 0}, {1, 0}});
        receiver.listen();
        EXPECT_EQ (receiver.numNotes(), 0);
    }
}

TEST_F (TuningPlayTest, MonoLegatoOnOneChannelBendsTheNoteSoundingToAStepOfTheSameNote)
{
    // Steps 62 and 61 both send note 61: a note-on of the new step and the
    // note-off of the old one on the same channel would end the one note,
    // so the note goes on under the new step's bend.
    data().expressionMode = MyPavix::polyAftertouch;
    data().polyMono = MyPavix::monoLegato;
    play (readTuning ("edo19.scl"), TuningTable::mpePitchBend, {{0, 62}, {1, 61}});
    const auto& table = data().tuningTables.latest();
    const auto bendOf = [&table] (int step)
    {
        const auto bend = table.step (step).bend;
        return alsasim::Message{0xE0, std::uint8_t (bend & 0x7F), std::uint8_t (bend >> 7)};
    };

    const auto notesAndBends = [this]
    {
        std::vector<alsasim::Message> kept;

        for (const auto& m : takeMainOut())
            if ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0x90 || (m[0] & 0xF0) == 0xE0)
                kept.push_back (m);

        return kept;
    };

    report ({{0, 100}});
    EXPECT_THAT (notesAndBends(), ElementsAreArray ({bendOf (62), noteOn (1, 61, velocityOf (100))}));

    report ({{1, 100}});
    EXPECT_THAT (notesAndBends(), ElementsAreArray ({bendOf (61)}));

    // Back to the pad held first: its step again, the note still the same.
    report ({{1, 0}});
    EXPECT_THAT (notesAndBends(), ElementsAreArray ({bendOf (62)}));

    report ({{0, 0}});
    EXPECT_THAT (notesAndBends(), ElementsAreArray ({noteOff (1, 61)}));
}

TEST_F (TuningPlayTest, TwelveToneTablesOfAnyOutputOrBendRangeLeaveTheBytesAsTheyWere)
{
    chooseMpe (24);
    setNotes ({{0, 60}});
    report ({{0, 100}});
    takeMainOut();

    // Another output while twelve-tone: the held note is not ended by it, and
    // the next note starts from the centre as always.
    data().setTuning (Tuning(), 2);
    setNotes ({{0, 60}});
    report ({{0, 110}});
    EXPECT_THAT (notesOnly (takeMainOut()), testing::IsEmpty());
    report ({{0, 0}});
    takeMainOut();
    report ({{0, 100}});
    const auto sent = takeMainOut();
    ASSERT_GE (sent.size(), 3u);
    EXPECT_EQ (sent[0], (alsasim::Message{0xE2, 0x00, 0x40}));
    EXPECT_EQ (sent[2], noteOn (3, 60, velocityOf (100)));
}
} // namespace
