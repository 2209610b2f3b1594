// MidiIO through JUCE's real ALSA output code, read back from the simulated
// sequencer as the bytes a connected synth would receive.
#include "AlsaSeqSim.h"
#include "MidiIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using alsasim::Message;
using Messages = std::vector<Message>;

namespace
{
// These names are the keys for refusing a port and for reading its log, so they must match the
// names MidiIO gives its ports exactly.
const std::string mainOutName = "PavixMainOut";
const std::string expOutName = "PavixExpOut";

// The bytes one panic must send: controller 0x7B, All Notes Off, with value 0 on all 16 channels
// in ascending order. Channel index 3, for example, gives B3 7B 00.
Messages panicBurst()
{
    Messages burst;

    for (int channel = 0; channel < 16; ++channel)
        burst.push_back ({std::uint8_t (0xB0 | channel), 0x7B, 0x00});

    return burst;
}

// One call and the bytes it must produce. The table also pins what happens to out-of-range
// arguments. Channels are limited to 1 to 16, so -3 gives 0xB0 and 17 gives 0x8F. Note-on
// velocities are limited too: 300 becomes 0x7F and -5 becomes 0. Other data bytes keep their low
// seven bits, so note 188 becomes 60 and pressure 200 becomes 72.
struct SendCase
{
    const char* call;
    std::function<void (MidiIO&)> send;
    // In sending order. A high-resolution controller takes two messages, the second on the
    // controller number plus 32, wrapped to seven bits: 1 pairs with 0x21, and 100 pairs with 132
    // - 128 = 4.
    Messages expected;
    bool followsExpOut; // controllers and channel pressure; never notes or poly aftertouch
};

// One case a line, so the table reads as the byte table it is.
// clang-format off
const std::vector<SendCase> sendCases {
    { "sendNoteOn (1, 60, 100)",                    [] (MidiIO& m) { m.sendNoteOn (1, 60, 100); },                    { { 0x90, 0x3C, 0x64 } }, false },
    { "sendNoteOn (16, 60, 300)",                   [] (MidiIO& m) { m.sendNoteOn (16, 60, 300); },                   { { 0x9F, 0x3C, 0x7F } }, false },
    { "sendNoteOn (2, 188, -5)",                    [] (MidiIO& m) { m.sendNoteOn (2, 188, -5); },                    { { 0x91, 0x3C, 0x00 } }, false },
    { "sendNoteOff (3, 60, 99)",                    [] (MidiIO& m) { m.sendNoteOff (3, 60, 99); },                    { { 0x82, 0x3C, 0x00 } }, false },
    { "sendNoteOff (17, 128, 0)",                   [] (MidiIO& m) { m.sendNoteOff (17, 128, 0); },                   { { 0x8F, 0x00, 0x00 } }, false },
    { "sendPolyAfter (4, 61, 130)",                 [] (MidiIO& m) { m.sendPolyAfter (4, 61, 130); },                 { { 0xA3, 0x3D, 0x02 } }, false },
    { "sendContController (0, 7, 127)",             [] (MidiIO& m) { m.sendContController (0, 7, 127); },             { { 0xB0, 0x07, 0x7F } }, true },
    { "sendContController (-3, 135, 130)",          [] (MidiIO& m) { m.sendContController (-3, 135, 130); },          { { 0xB0, 0x07, 0x02 } }, true },
    { "sendContControllerHiRes (1, 1, 64, 100)",    [] (MidiIO& m) { m.sendContControllerHiRes (1, 1, 64, 100); },    { { 0xB0, 0x01, 0x40 }, { 0xB0, 0x21, 0x64 } }, true },
    { "sendContControllerHiRes (9, 100, 200, 129)", [] (MidiIO& m) { m.sendContControllerHiRes (9, 100, 200, 129); }, { { 0xB8, 0x64, 0x48 }, { 0xB8, 0x04, 0x01 } }, true },
    { "sendChannelPressure (5, 200)",               [] (MidiIO& m) { m.sendChannelPressure (5, 200); },               { { 0xD4, 0x48 } }, true },
    { "panicButton()",                              [] (MidiIO& m) { m.panicButton(); },                              panicBurst(), false },
};
// clang-format on

// Plays every case with both routings and checks each output receives
// exactly what it should, given which outputs could be created.
void expectEveryCaseRouted (MidiIO& midi, bool mainOutExists, bool expOutExists)
{
    for (const auto routeToExpOut : {false, true})
    {
        for (const auto& sendCase : sendCases)
        {
            SCOPED_TRACE (std::string (sendCase.call) + (routeToExpOut ? " with expOut" : " without expOut"));
            // Drops what the previous case sent, so both comparisons below see this case alone.
            alsasim::clear();
            midi.expOut = routeToExpOut;

            sendCase.send (midi);

            // Notes, poly aftertouch and panic stay on the main output even when expOut is set.
            const auto toExpOut = routeToExpOut && sendCase.followsExpOut;
            // Both logs are compared every time, so a message sent to the wrong output or to both
            // fails. A message whose output is missing must vanish: it is not diverted to the
            // other one.
            EXPECT_EQ (alsasim::messages (mainOutName), ! toExpOut && mainOutExists ? sendCase.expected : Messages{});
            EXPECT_EQ (alsasim::messages (expOutName), toExpOut && expOutExists ? sendCase.expected : Messages{});
        }
    }
}

class MidiIOTest : public testing::Test
{
protected:
    // One test ends with the sequencer unavailable, so the simulation has to be restored before
    // the next test starts.
    void SetUp() override { alsasim::reset(); }
};
} // namespace

//==============================================================================
TEST_F (MidiIOTest, BothOutputsAppearForTheObjectsLifetime)
{
    testing::internal::CaptureStdout();
    // Held by pointer so that the object can be destroyed in mid-test and its ports seen to close.
    auto midi = std::make_unique<MidiIO>();

    EXPECT_EQ (testing::internal::GetCapturedStdout(), "created PavixOut main out \ncreated PavixOut exp out \n");
    EXPECT_THAT (alsasim::openPorts(), testing::ElementsAre (mainOutName, expOutName));

    midi.reset();
    EXPECT_THAT (alsasim::openPorts(), testing::IsEmpty());
}

TEST_F (MidiIOTest, EveryMessageHasItsExactBytesOnItsOutput)
{
    MidiIO midi;
    expectEveryCaseRouted (midi, true, true);
}

TEST_F (MidiIOTest, RoutingChangeTakesEffectWithTheNextMessage)
{
    MidiIO midi;

    midi.sendContController (1, 74, 10);
    midi.expOut = true;
    midi.sendContController (1, 74, 20);
    midi.sendChannelPressure (1, 30);
    midi.expOut = false;
    midi.sendContController (1, 74, 40);

    // The flag is read at each send: values 10 and 40 went out while it was false, 20 and the
    // pressure of 30 while it was true.
    EXPECT_EQ (alsasim::messages (mainOutName), (Messages{{0xB0, 74, 10}, {0xB0, 74, 40}}));
    EXPECT_EQ (alsasim::messages (expOutName), (Messages{{0xB0, 74, 20}, {0xD0, 30}}));
}

TEST_F (MidiIOTest, AnOutputThatCannotBeCreatedDropsItsMessagesAndTheOtherStillWorks)
{
    struct Failure
    {
        const char* what;
        // Must run before the MidiIO is built, because the constructor is what creates the ports.
        std::function<void()> arrange;
        std::string trace;
        bool mainOutExists, expOutExists;
    };

    // clang-format off
    const Failure failures[] {
        { "main output refused",       [] { alsasim::refuseNextPort (mainOutName); }, "failed to create main out \ncreated PavixOut exp out \n", false, true },
        { "expression output refused", [] { alsasim::refuseNextPort (expOutName); },  "created PavixOut main out \nfailed to create exp out \n", true, false },
        { "no sequencer at all",       [] { alsasim::setAvailable (false); },          "failed to create main out \nfailed to create exp out \n", false, false },
    };
    // clang-format on

    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.what);
        // Undoes the previous case's failure first; resetting after arrange() would cancel the one
        // being set up.
        alsasim::reset();
        failure.arrange();

        testing::internal::CaptureStdout();
        MidiIO midi;
        EXPECT_EQ (testing::internal::GetCapturedStdout(), failure.trace);

        // Filled in creation order, main before expression, since comparing vectors is sensitive
        // to order.
        std::vector<std::string> expectedPorts;

        if (failure.mainOutExists)
            expectedPorts.push_back (mainOutName);

        if (failure.expOutExists)
            expectedPorts.push_back (expOutName);

        EXPECT_EQ (alsasim::openPorts(), expectedPorts);
        EXPECT_EQ (midi.hasMainOut(), failure.mainOutExists);
        EXPECT_EQ (midi.hasExpOut(), failure.expOutExists);
        expectEveryCaseRouted (midi, failure.mainOutExists, failure.expOutExists);
    }
}

//==============================================================================
TEST_F (MidiIOTest, NotesAndPanicFromTwoThreadsArriveWholeAndNoneLost)
{
    MidiIO midi;
    // 64000 notes face 4000 bursts of 16 messages, also 64000, so both threads have a similar
    // amount to send.
    constexpr int notes = 64000;
    constexpr int panics = 4000;

    // Both threads start sending at the same moment, so their sends overlap.
    std::atomic<int> threadsReady{0};
    // A spinning barrier: each thread adds itself to the count, then yields until both have
    // arrived.
    const auto startTogether = [&]
    {
        ++threadsReady;

        while (threadsReady < 2)
            std::this_thread::yield();
    };

    // The engine thread playing while the panel's Panic button fires.
    const auto playNotes = [&]
    {
        startTogether();

        // Channel, note and velocity cycle at different lengths, so neighbouring notes differ and
        // a lost or swapped one is noticed. For i = 130 the call is channel 3, note 2, velocity 4,
        // sent as 92 02 04. Velocity stays within 1 to 127, avoiding 0, which MIDI reads as a note
        // off.
        for (int i = 0; i < notes; ++i)
            midi.sendNoteOn (1 + i % 16, i % 128, 1 + i % 127);
    };

    const auto pressPanic = [&]
    {
        startTogether();

        for (int i = 0; i < panics; ++i)
            midi.panicButton();
    };

    std::thread engine (playNotes);
    std::thread panel (pressPanic);
    // Both threads must finish before the log is read, or messages would still be arriving.
    engine.join();
    panel.join();

    // Each thread's messages must appear whole and in the order it sent them.
    int nextNote = 0, nextAllNotesOff = 0;

    // Walks the mixed log with one cursor per thread. Each message must be the next one due from
    // either sender; the status bytes 0x9n and 0xBn keep the two apart. Notes may fall between the
    // messages of a burst, since only the order within each thread is fixed.
    for (const auto& message : alsasim::messages (mainOutName))
    {
        const Message expectedNote{std::uint8_t (0x90 | nextNote % 16), std::uint8_t (nextNote % 128), std::uint8_t (1 + nextNote % 127)};
        // The cursor counts single messages, so its remainder by 16 is the channel within the
        // burst: message 35 belongs to the third burst, as B3 7B 00.
        const Message expectedAllNotesOff{std::uint8_t (0xB0 | nextAllNotesOff % 16), 0x7B, 0x00};

        if (nextNote < notes && message == expectedNote)
            ++nextNote;
        else if (nextAllNotesOff < panics * 16 && message == expectedAllNotesOff)
            ++nextAllNotesOff;
        else
            FAIL() << "torn or out-of-order message after " << nextNote << " notes and " << nextAllNotesOff << " All Notes Off";
    }

    // The loop alone would accept a log that stopped early; the totals show that nothing is
    // missing at the end.
    EXPECT_EQ (nextNote, notes);
    EXPECT_EQ (nextAllNotesOff, panics * 16);
    EXPECT_EQ (alsasim::overlappingWrites (mainOutName), 0);
}

TEST_F (MidiIOTest, HighResolutionPairIsNeverSplitWhileRoutingFlips)
{
    MidiIO midi;
    constexpr int pairs = 64000;
    std::atomic<bool> done{false};

    // The panel flipping the Exp Out setting as fast as it can.
    const auto flipRouting = [&]
    {
        while (! done)
            midi.expOut = ! midi.expOut;
    };

    std::thread panel (flipRouting);

    for (int i = 0; i < pairs; ++i)
        midi.sendContControllerHiRes (1, 1, i % 128, i % 128);

    // Has to come before the join, which would otherwise wait forever on the flipping loop.
    done = true;
    panel.join();

    int pairsSeen = 0;

    for (const auto& name : {mainOutName, expOutName})
    {
        SCOPED_TRACE (name);
        const auto log = alsasim::messages (name);
        // An odd count means a pair was divided between the outputs. Stopping here also keeps
        // log[i + 1] below within range.
        ASSERT_EQ (log.size() % 2, 0u);

        for (std::size_t i = 0; i < log.size(); i += 2)
        {
            // Checked before the third byte is read on the next line.
            ASSERT_EQ (log[i].size(), 3u);
            const auto value = log[i][2];
            ASSERT_EQ (log[i], (Message{0xB0, 0x01, value}));
            ASSERT_EQ (log[i + 1], (Message{0xB0, 0x21, value}));
            ++pairsSeen;
        }
    }

    // How the pairs divide between the outputs depends on timing, so only their sum is fixed.
    EXPECT_EQ (pairsSeen, pairs);
}
