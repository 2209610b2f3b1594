// A synth connected to the main output while Pavixer plays, by any tool or by
// the connection keeper bringing back a restarted synth, is told what the
// receivers already there were told: the retuned keys and each channel's
// tuning selection, the MPE zone once no note sounds. No held note is ended
// for it, and twelve-tone play sends nothing more than before.
#include "MpeReceiver.h"
#include "MyPavixTestFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAreArray;
using testing::IsEmpty;

namespace
{
/** A synth's input port, on a client of its own, named as FluidSynth names
    them: with its process number, which a restart changes. */
struct Synth
{
    explicit Synth (int processNumber, const std::string& name = "FLUID Synth")
        : client (alsasim::openClient (name + " (" + std::to_string (processNumber) + ")"))
        , port (alsasim::addPort (client, "Synth input port (" + std::to_string (processNumber) + ":0)", alsasim::writablePort))
    {
    }

    ~Synth() { alsasim::closeClient (client); }

    alsasim::Address address() const { return {client, port}; }

    const int client;
    const int port;
};

std::vector<alsasim::Message> registeredParameter (int channel, int parameter, int value)
{
    return {controllerChange (channel, 101, parameter >> 7), controllerChange (channel, 100, parameter & 0x7F),
            controllerChange (channel, 6, value), controllerChange (channel, 101, 127),
            controllerChange (channel, 100, 127)};
}

/** Tuning bank then tuning program, as a channel selects the retuned keys. */
std::vector<alsasim::Message> tuningSelection (int channel)
{
    auto selection = registeredParameter (channel, 4, 0);
    const auto program = registeredParameter (channel, 3, 0);
    selection.insert (selection.end(), program.begin(), program.end());
    return selection;
}

Tuning nineteenEqualSteps()
{
    Tuning::Problem problem;
    const auto scale = juce::File (PAVIXER_TEST_DATA_DIR).getChildFile ("edo19.scl").loadFileAsString();
    const auto tuning = Tuning::read (scale, {}, problem);
    EXPECT_TRUE (tuning.has_value()) << problem.describe();
    return tuning.value_or (Tuning());
}

constexpr auto mtsOutput = 1;

class ReceiverConnectedTest : public MyPavixTest
{
protected:
    ReceiverConnectedTest()
    {
        EXPECT_TRUE (engine->midi.keepConnections ({}));
    }

    PavixData& data() { return engine->theData; }

    /** Runs the message loop until the engine has been told that a receiver
        joined the output. */
    bool engineHearsOfAJoin (const char* output, std::uint32_t joinedBefore)
    {
        const auto heard = pumpMessagesUntil ([&]
                                              { return engine->midi.connections.receiversJoined (output) > joinedBefore; });

        // The keeper posts its news before the count can be read: once the
        // messages waiting are dispatched, the engine has it.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        return heard;
    }

    /** Connects the synth to the output as aconnect does, and lets the engine hear of it. */
    bool connect (const char* output, const Synth& synth)
    {
        const auto before = engine->midi.connections.receiversJoined (output);
        return alsasim::connect (alsasim::findPort (output), synth.address()) == 0 && engineHearsOfAJoin (output, before);
    }
};
} // namespace

//==============================================================================
TEST_F (ReceiverConnectedTest, ASynthConnectedWhileKeysAreRetunedGetsTheKeysAndEachChannelSelectsTheTuningAgain)
{
    data().expressionMode = MyPavix::polyAftertouch;
    data().setTuning (nineteenEqualSteps(), mtsOutput);
    setNotes ({{0, 60}, {1, 71}, {2, 65}});

    report ({{0, 100}});
    const auto first = takeMainOut();
    ASSERT_GE (first.size(), 4u);
    const std::vector<alsasim::Message> retuning (first.begin(), first.begin() + 4);
    ASSERT_EQ (retuning[0][0], 0xF0);

    // Connected while pad 0 holds its note: the same keys again, and the
    // held note goes on.
    auto synth = std::make_unique<Synth> (4242);
    ASSERT_TRUE (connect (MidiIO::mainOutName, *synth));
    EXPECT_THAT (takeMainOut(), ElementsAreArray (retuning));

    // The channel played on already selects the tuning again before its next note.
    report ({{1, 100}});
    const auto sent = takeMainOut();
    ASSERT_GE (sent.size(), 10u);
    EXPECT_THAT (std::vector<alsasim::Message> (sent.begin(), sent.begin() + 10), ElementsAreArray (tuningSelection (1)));
    EXPECT_THAT (notesOnly (sent), ElementsAreArray ({noteOn (1, 71, sent[10][2])}));

    // The synth restarts under a new process number and the keeper connects
    // it again by its name: it is retuned too.
    const auto joined = engine->midi.connections.receiversJoined (MidiIO::mainOutName);
    synth.reset();
    synth = std::make_unique<Synth> (4343);
    ASSERT_TRUE (engineHearsOfAJoin (MidiIO::mainOutName, joined));
    EXPECT_THAT (takeMainOut(), ElementsAreArray (retuning));

    report ({{2, 100}});
    const auto next = takeMainOut();
    ASSERT_GE (next.size(), 10u);
    EXPECT_THAT (std::vector<alsasim::Message> (next.begin(), next.begin() + 10), ElementsAreArray (tuningSelection (1)));
}

TEST_F (ReceiverConnectedTest, AnMpeSynthConnectedWhileAPadIsHeldIsToldTheZoneOnlyOnceNoNoteSoundsAndTheNoteGoesOn)
{
    data().mpeChannels = 14;
    data().mpeBendRange = 48;
    data().expressionMode = MyPavix::mpe;
    engine->followMpeSettings();
    setNotes ({{0, 60}});

    MpeReceiver listening;
    report ({{0, 100}});
    listening.listen();
    ASSERT_EQ (listening.numNotes(), 1);

    // The newcomer hears only what is sent from its connection on. Told the
    // zone now, a synth listening already could end or detune the held note:
    // nothing goes out while it sounds.
    alsasim::clear();
    listening.restartReading();
    MpeReceiver newcomer;
    const Synth synth (4242);
    ASSERT_TRUE (connect (MidiIO::mainOutName, synth));
    EXPECT_THAT (alsasim::messages (MidiIO::mainOutName), IsEmpty());

    report ({{0, 120}});
    listening.listen();
    newcomer.listen();
    EXPECT_EQ (listening.numNotes(), 1);
    EXPECT_FALSE (newcomer.lowerZone().isActive());

    // The release ends the last note, and the zone follows in the same pass.
    report ({{0, 0}});
    listening.listen();
    newcomer.listen();
    EXPECT_EQ (listening.numNotes(), 0);
    ASSERT_TRUE (newcomer.lowerZone().isActive());
    EXPECT_EQ (newcomer.lowerZone().numMemberChannels, 14);
    EXPECT_EQ (newcomer.lowerZone().perNotePitchbendRange, 48);

    // Told once: the next note is just a note, heard on a member channel.
    takeMainOut();
    newcomer.restartReading();
    report ({{0, 100}});
    newcomer.listen();
    EXPECT_EQ (newcomer.numNotes(), 1);
    const auto next = takeMainOut();
    EXPECT_TRUE (std::none_of (next.begin(), next.end(), [] (const alsasim::Message& m)
                               { return (m[0] & 0xF0) == 0xB0; }))
        << "no controller, so no zone again";
}

TEST_F (ReceiverConnectedTest, AConnectionThatNeedsNoSetupSendsNothing)
{
    struct Case
    {
        const char* what;
        bool retuned;
        const char* output;
        const char* synthName;
    };

    // Synths of different names: the keeper connects the first one's name
    // wherever it appears again.
    for (const auto& c : {Case{"twelve-tone, a synth on the main output", false, MidiIO::mainOutName, "Synth A"},
                          Case{"retuned keys, a synth on the expression output", true, MidiIO::expOutName, "Synth B"}})
    {
        SCOPED_TRACE (c.what);
        data().expressionMode = MyPavix::polyAftertouch;
        data().setTuning (c.retuned ? nineteenEqualSteps() : Tuning(), mtsOutput);
        setNotes ({{0, 60}, {1, 64}});
        report ({{0, 100}});
        report ({{0, 0}});
        report ({{0, 100}});
        alsasim::clear();

        const Synth synth (4242, c.synthName);
        ASSERT_TRUE (connect (c.output, synth));
        EXPECT_THAT (alsasim::messages (MidiIO::mainOutName), IsEmpty());
        EXPECT_THAT (alsasim::messages (MidiIO::expOutName), IsEmpty());

        // The next note on the channel is just the note and its pressure.
        report ({{1, 100}});
        const auto sent = takeMainOut();
        ASSERT_EQ (sent.size(), 2u);
        EXPECT_EQ (sent[0][0], 0x90);

        report ({{0, 0}, {1, 0}});
    }
}
