// Bytes another program writes into a virtual MIDI input, read by JUCE's real
// ALSA input thread from the simulated sequencer.
#include "AlsaSeqSim.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

using alsasim::Message;
using Messages = std::vector<Message>;

namespace
{
const std::string inputName = "SimIn";

// Sent after the bytes under test: once it arrives, everything those bytes
// made has arrived too, so a test can say nothing else came.
const Message endMark{0xCF, 0x7F};

/** Collects what JUCE hands to an input's callback, on whichever thread. */
class Collector : public juce::MidiInputCallback
{
public:
    /** The messages that arrived before the next endMark, which is consumed;
        with whatever came before a failure if it does not arrive within five
        seconds. */
    Messages untilEndMark()
    {
        std::unique_lock<std::mutex> hold (lock);
        const auto marked = [this]
        { return std::find (received.begin(), received.end(), endMark) != received.end(); };

        EXPECT_TRUE (arrived.wait_for (hold, std::chrono::seconds (5), marked)) << "the end mark never arrived";
        const auto mark = std::find (received.begin(), received.end(), endMark);
        Messages before (received.begin(), mark);
        received.erase (received.begin(), mark == received.end() ? mark : mark + 1);
        return before;
    }

    /** Whether any message arrived on a thread other than JUCE's MIDI input thread. */
    bool cameOffInputThread()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return offInputThread;
    }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const auto* thread = juce::Thread::getCurrentThread();
        const std::lock_guard<std::mutex> hold (lock);
        offInputThread = offInputThread || thread == nullptr || thread->getThreadName() != "JUCE MIDI Input";
        received.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
        arrived.notify_all();
    }

    std::mutex lock;
    std::condition_variable arrived;
    Messages received;
    bool offInputThread = false;
};

Message longSysEx (std::size_t length, bool terminated)
{
    Message sysEx{0xF0};

    while (sysEx.size() < length - 1)
        sysEx.push_back (std::uint8_t (sysEx.size() & 0x7F));

    sysEx.push_back (terminated ? 0xF7 : 0x01);
    return sysEx;
}

class AlsaSeqSimInputTest : public testing::Test
{
protected:
    void SetUp() override { alsasim::reset(); }

    Collector collector;
    std::unique_ptr<juce::MidiInput> input = juce::MidiInput::createNewDevice (inputName, &collector);
};
} // namespace

//==============================================================================
TEST_F (AlsaSeqSimInputTest, MessagesReachTheCallbackWholeAndInOrderOnJucesInputThread)
{
    ASSERT_NE (input, nullptr);
    input->start();

    // The long SysEx leaves the encoder in three events whose bytes must
    // survive until the reader has joined them up again.
    const Messages sent{
        {0x90, 0x3C, 0x64},
        {0x80, 0x3C, 0x40},
        {0xB3, 0x07, 0x7F},
        {0xF0, 0x7D, 0x01, 0x02, 0xF7},
        longSysEx (600, true),
    };

    for (const auto& message : sent)
        EXPECT_EQ (alsasim::send (inputName, message), message.size() > 256 ? 3 : 1);

    alsasim::send (inputName, endMark);
    EXPECT_EQ (collector.untilEndMark(), sent);
    EXPECT_FALSE (collector.cameOffInputThread());
    EXPECT_EQ (alsasim::inputWaiting (inputName), 0);
}

TEST_F (AlsaSeqSimInputTest, BrokenStreamsYieldOnlyTheCompleteMessagesInsideThem)
{
    struct Stream
    {
        const char* what;
        Message bytes;
        int events;
        Messages expected;
    };

    // clang-format off
    const Stream streams[] {
        { "nothing",                     {},                                   0, {} },
        { "stray data bytes first",      { 0x3C, 0x64, 0x90, 0x3C, 0x64 },     1, { { 0x90, 0x3C, 0x64 } } },
        { "a truncated message",         { 0x90, 0x3C },                       0, {} },
        { "a status byte mid-message",   { 0x90, 0x3C, 0x80, 0x3C, 0x00 },     1, { { 0x80, 0x3C, 0x00 } } },
        { "running status",              { 0x90, 0x3C, 0x64, 0x3E, 0x64 },     2, { { 0x90, 0x3C, 0x64 }, { 0x90, 0x3E, 0x64 } } },
        { "a clock inside a message",    { 0x90, 0xF8, 0x3C, 0x64 },           2, { { 0xF8 }, { 0x90, 0x3C, 0x64 } } },
        { "undefined status bytes",      { 0xF4, 0xF5, 0xF9, 0xFD, 0xC0, 0x05 }, 1, { { 0xC0, 0x05 } } },
        { "a stray SysEx end",           { 0xF7, 0x90, 0x3C, 0x64 },           1, { { 0x90, 0x3C, 0x64 } } },
        { "an unterminated SysEx",       { 0xF0, 0x7D, 0x01, 0x02 },           0, {} },
        { "a SysEx cut by a message",    { 0xF0, 0x7D, 0x01, 0x90, 0x3C, 0x64 }, 1, { { 0x90, 0x3C, 0x64 } } },
        // Its first 256 bytes leave the encoder; the reader drops them when
        // the next message begins.
        { "a long unterminated SysEx",   longSysEx (300, false),               1, {} },
    };
    // clang-format on

    ASSERT_NE (input, nullptr);
    input->start();

    for (const auto& stream : streams)
    {
        SCOPED_TRACE (stream.what);
        EXPECT_EQ (alsasim::send (inputName, stream.bytes), stream.events);
        alsasim::send (inputName, endMark);
        EXPECT_EQ (collector.untilEndMark(), stream.expected);
    }
}

TEST_F (AlsaSeqSimInputTest, OnlyOpenInputPortsOfThatNameReceive)
{
    const auto output = juce::MidiOutput::createNewDevice ("SimOut");
    ASSERT_NE (output, nullptr);

    EXPECT_EQ (alsasim::send ("SimOut", {0x90, 0x3C, 0x64}), 0);
    EXPECT_EQ (alsasim::send ("Nobody", {0x90, 0x3C, 0x64}), 0);
    EXPECT_THAT (alsasim::messages ("SimOut"), testing::IsEmpty());

    // Unread until the input starts; a reset drops it.
    EXPECT_EQ (alsasim::send (inputName, {0x90, 0x3C, 0x64, 0x3E, 0x64}), 2);
    EXPECT_EQ (alsasim::inputWaiting (inputName), 2);
    alsasim::reset();
    EXPECT_EQ (alsasim::inputWaiting (inputName), 0);

    input->start();
    alsasim::send (inputName, endMark);
    EXPECT_THAT (collector.untilEndMark(), testing::IsEmpty());

    input.reset();
    EXPECT_EQ (alsasim::send (inputName, {0x90, 0x3C, 0x64}), 0);
}
