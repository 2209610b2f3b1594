// The MPE stream as a synth in MPE mode receives it: JUCE's MPE instrument
// learns the zone and the bend range from the configuration alone, each note
// plays on a member channel of its own with its pad's pressure, and every
// note it hears start, it hears end.
#include "MpeReceiver.h"
#include "MyPavixTestFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAreArray;
using testing::IsEmpty;

namespace
{
/** A registered parameter set and then closed, as a receiver must read it. */
std::vector<alsasim::Message> registeredParameter (int channel, int parameter, int value)
{
    return {controllerChange (channel, 101, parameter >> 7), controllerChange (channel, 100, parameter & 0x7F),
            controllerChange (channel, 6, value), controllerChange (channel, 101, 127),
            controllerChange (channel, 100, 127)};
}

alsasim::Message pitchBendCentre (int channel)
{
    return {std::uint8_t (0xE0 | (channel - 1)), 0x00, 0x40};
}

class MpeStreamTest : public MyPavixTest
{
protected:
    /** Chooses MPE with members member channels and a bend range, as the
        panel does; no engine thread runs, so it is applied at once. */
    void chooseMpe (int members, int bendRange)
    {
        data().mpeChannels = members;
        data().mpeBendRange = bendRange;
        data().expressionMode = MyPavix::mpe;
        engine->followMpeSettings();
    }

    void leaveMpeFor (int mode)
    {
        data().expressionMode = mode;
        engine->followMpeSettings();
    }

    /** What the main output sent since the last call, heard by the receiver. */
    Messages hear()
    {
        const auto sent = takeMainOut();

        for (auto& m : sent)
            receiver.hear (m);

        return sent;
    }

    /** The pressure the receiver should show for a pad value: through the
        curve in force, in seven bits. */
    int pressureOf (int value) { return (int) (data().activeCurve.get()->curveValue (value) * 127.0f); }

    PavixData& data() { return engine->theData; }

    MpeReceiver receiver;
};
} // namespace

//==============================================================================
TEST_F (MpeStreamTest, ChoosingMpeTellsTheReceiverTheZoneAndTheBendRange)
{
    const struct
    {
        int members, bendRange;
    } cases[] = {{2, 24}, {15, 48}, {1, 96}, {7, 1}};

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.members) + " members, bend " + std::to_string (c.bendRange));
        receiver.restart();
        leaveMpeFor (MyPavix::polyAftertouch);
        takeMainOut();

        chooseMpe (c.members, c.bendRange);
        const auto sent = hear();

        // The zone on the master channel, then the range on every member.
        auto expected = registeredParameter (1, 6, c.members);

        for (int channel = 2; channel <= 1 + c.members; ++channel)
            for (auto& m : registeredParameter (channel, 0, c.bendRange))
                expected.push_back (m);

        EXPECT_THAT (sent, ElementsAreArray (expected));

        const auto zone = receiver.lowerZone();
        EXPECT_EQ (zone.numMemberChannels, c.members);
        EXPECT_EQ (zone.perNotePitchbendRange, c.bendRange);
        EXPECT_FALSE (receiver.instrument.getZoneLayout().getUpperZone().isActive());
    }
}

TEST_F (MpeStreamTest, ANoteStartsFromRestOnItsMemberChannelAndItsPressureFollowsThePad)
{
    setNotes ({{0, 60}});
    chooseMpe (15, 48);
    hear();

    report ({{0, 100}});
    const auto velocity = (int) (126.0f * data().activeCurve.get()->curveValue (100) + 1.0f);
    EXPECT_THAT (hear(), ElementsAreArray ({pitchBendCentre (2), channelPressure (2, 0), noteOn (2, 60, velocity),
                                            channelPressure (2, pressureOf (100))}));

    const auto n = receiver.note (2, 60);
    ASSERT_TRUE (n.isValid());
    EXPECT_EQ (n.pitchbend, juce::MPEValue::centreValue());
    EXPECT_EQ (n.pressure.as7BitInt(), pressureOf (100));

    for (auto value : {160, 210, 40})
    {
        report ({{0, value}});
        hear();
        EXPECT_EQ (receiver.note (2, 60).pressure.as7BitInt(), pressureOf (value)) << value;
    }

    // The pressure comes to rest, then the note ends.
    report ({{0, 0}});
    EXPECT_THAT (hear(), ElementsAreArray ({channelPressure (2, 0), noteOff (2, 60)}));
    EXPECT_EQ (receiver.numNotes(), 0);
}

TEST_F (MpeStreamTest, NotesTakeTheFreeChannelUsedLeastRecentlyAndTheOldestGivesWayWhenAllAreBusy)
{
    setNotes ({{0, 60}, {1, 61}, {2, 62}, {3, 63}, {4, 64}});
    chooseMpe (3, 48);
    hear();

    report ({{0, 100}});
    report ({{1, 100}});
    report ({{0, 0}});   // channel 2 is free again, but used last
    report ({{2, 100}}); // channel 4 has never been used
    report ({{3, 100}}); // channel 2 is the only one free
    hear();

    EXPECT_TRUE (receiver.note (3, 61).isValid());
    EXPECT_TRUE (receiver.note (4, 62).isValid());
    EXPECT_TRUE (receiver.note (2, 63).isValid());

    // Every channel is busy: pad 1's note, the oldest, ends before pad 4's
    // note starts on its channel.
    report ({{4, 100}});
    const auto sent = hear();
    ASSERT_GE (sent.size(), 4u);
    EXPECT_THAT (std::vector (sent.begin(), sent.begin() + 4),
                 ElementsAreArray ({channelPressure (3, 0), noteOff (3, 61), pitchBendCentre (3), channelPressure (3, 0)}));
    EXPECT_FALSE (receiver.note (3, 61).isValid());
    EXPECT_TRUE (receiver.note (3, 64).isValid());
    EXPECT_EQ (receiver.numNotes(), 3);

    // Pad 1 is still held, its note gone: its pressure and its release say
    // nothing, where they could only disturb pad 4's note.
    report ({{1, 180}});
    report ({{1, 0}});
    EXPECT_THAT (hear(), IsEmpty());
    EXPECT_EQ (receiver.note (3, 64).pressure.as7BitInt(), pressureOf (100));

    report ({{2, 0}, {3, 0}, {4, 0}});
    hear();
    EXPECT_EQ (receiver.numNotes(), 0) << testing::PrintToString (receiver.notesPlaying());
}

TEST_F (MpeStreamTest, TheSameNoteOnTwoPadsSoundsOnTwoChannelsAndEachEndsOnItsOwn)
{
    setNotes ({{0, 60}, {7, 60}});
    chooseMpe (15, 48);

    report ({{0, 100}, {7, 150}});
    hear();
    ASSERT_EQ (receiver.numNotes(), 2);
    EXPECT_EQ (receiver.note (2, 60).pressure.as7BitInt(), pressureOf (100));
    EXPECT_EQ (receiver.note (3, 60).pressure.as7BitInt(), pressureOf (150));

    report ({{0, 0}});
    hear();
    EXPECT_FALSE (receiver.note (2, 60).isValid());
    EXPECT_TRUE (receiver.note (3, 60).isValid());

    report ({{7, 0}});
    hear();
    EXPECT_EQ (receiver.numNotes(), 0);
}

TEST_F (MpeStreamTest, LeavingMpeEndsEveryNoteBeforeTellingTheReceiverTheZoneIsGone)
{
    setNotes ({{0, 60}, {1, 64}});
    chooseMpe (4, 48);
    report ({{0, 100}, {1, 120}});
    hear();
    ASSERT_EQ (receiver.numNotes(), 2);

    leaveMpeFor (MyPavix::polyAftertouch);
    const auto sent = hear();

    ASSERT_GE (sent.size(), 5u);
    EXPECT_THAT (std::vector (sent.end() - 5, sent.end()), ElementsAreArray (registeredParameter (1, 6, 0)));
    EXPECT_THAT (notesOnly (sent), testing::UnorderedElementsAre (noteOff (2, 60), noteOff (3, 64)));
    EXPECT_EQ (receiver.numNotes(), 0);
    EXPECT_FALSE (receiver.lowerZone().isActive());

    // The pads let go afterwards: nothing more to end.
    report ({{0, 0}, {1, 0}});
    EXPECT_THAT (notesOnly (hear()), IsEmpty());

    // Leaving a mode that is not MPE says nothing.
    leaveMpeFor (MyPavix::ccOneChannel);
    EXPECT_THAT (hear(), IsEmpty());
}

TEST_F (MpeStreamTest, EverythingGoesToTheMainOutputAndTheSlidersToTheMasterChannel)
{
    setNotes ({{0, 60}});
    data().channel = 5;
    data().slider1CC = 11; // the full scale: portamento time would halve it
    engine->midi.expOut = true;
    chooseMpe (15, 48);
    hear();

    report ({{0, 100}});
    hidsim::setSlider (controller, 0, 3200);
    pass();
    report ({{0, 0}});

    const auto sent = hear();
    EXPECT_THAT (sent, testing::Contains (controllerChange (1, data().slider0CC, 100)));
    EXPECT_THAT (sent, testing::Contains (channelPressure (2, pressureOf (100))));
    EXPECT_THAT (alsasim::messages ("PavixExpOut"), IsEmpty());
    EXPECT_EQ (receiver.numNotes(), 0);
}

TEST_F (MpeStreamTest, AConnectionWhileMpeIsInForceConfiguresTheReceiverAgain)
{
    chooseMpe (6, 12);
    takeMainOut();

    // A synth started after MPE was chosen learns the zone at connection.
    engine->onRun();
    hear();
    EXPECT_EQ (receiver.lowerZone().numMemberChannels, 6);
    EXPECT_EQ (receiver.lowerZone().perNotePitchbendRange, 12);

    leaveMpeFor (MyPavix::expressionOff);
    takeMainOut();
    engine->onRun();
    EXPECT_THAT (takeMainOut(), IsEmpty());
}
