// The LED frame and the control byte: which bits each operation touches, what it
// refuses, and what reaches the controller.
#include "PavixTestDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using testing::IsEmpty;
using Colour = hidsim::Colour;
using Frame16 = std::array<uint8_t, Pavix::frameSize>;

namespace
{
// One past the three states Off, Yellow and Red, which are the ones the tests use as valid. A cast
// is needed because no enumerator has this value, and the refusal table also casts -1 to cover the
// other end of the range.
const auto badState = static_cast<PavixServer::LEDState> (3);

// Each test starts with a fresh simulated controller but builds its own device, so a test can
// choose to change LEDs before it connects.
class PavixServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The reset has to come before the attach. It clears what an earlier test left in the
        // simulator, so frames read back through the stored handle belong to this test alone.
        hidsim::reset();
        controller = hidsim::attach ("7");
    }

    /** Runs poll passes until the queue is empty; returns what was written. */
    std::vector<hidsim::OutputReport> drain (Pavix& device)
    {
        // HandleEvents takes no device, while MessageQueued asks about this one, so the loop ends
        // on this device's queue. It has no pass limit: a frame that never leaves the queue hangs
        // the test here instead of failing it.
        while (device.MessageQueued())
            PavixUSB::HandleEvents();

        return hidsim::writtenFrames (controller);
    }

    int controller = 0;
};
} // namespace

//==============================================================================
TEST_F (PavixServerTest, EachOperationSetsItsOwnBits)
{
    using Op = std::function<void (Pavix&)>;

    // Each case gives a sequence of calls and the whole 16-byte frame they must leave, so a stray
    // bit in a byte the case is not about fails too. The expected frames are written as pairs of
    // byte index and value. Yellow pads are in bytes 0 to 5, buttons in byte 6, sliders in 7 and
    // 8, control bits in 9 and red pads in 10 to 15. Pad 47 is row 5, column 7, hence byte 5, bit
    // 0x80.
    struct Case
    {
        const char* name;
        Op apply;
        Frame16 expected;
    };

    // Row masks run from the left, with 0x80 as column 0, while the frame stores column 0 as bit
    // 0x01. This array therefore names pad 0 only.
    uint8_t firstColumnOfRow0[6] = {0x80, 0, 0, 0, 0, 0};
    // Row 0 gives pad 0, and 0x40 in row 1 is column 1, which is pad 9.
    uint8_t twoRows[6] = {0x80, 0x40, 0, 0, 0, 0};

    const Case cases[] = {
        {"red pad 8 puts out its yellow",
         [] (Pavix& p)
         { p.SetPadLED (Pavix::Yellow, 8); p.SetPadLED (Pavix::Red, 8); },
         frameWith ({{11, 0x01}})},
        {"pad 47 is the top bit of the last row",
         [] (Pavix& p)
         { p.SetPadLED (Pavix::Yellow, 47); },
         frameWith ({{5, 0x80}})},
        {"off clears both colours of one pad only",
         [] (Pavix& p)
         { p.SetPadLED (Pavix::Yellow, 3); p.SetPadLED (Pavix::Red, 4); p.SetPadLED (Pavix::Off, 3); },
         frameWith ({{10, 0x10}})},
        {"row mask 0x80 is column 0",
         [] (Pavix& p)
         { p.SetPadLEDRow (Pavix::Yellow, 2, 0x80); },
         frameWith ({{2, 0x01}})},
        {"row mask 0x01 is column 7 and keeps the rest of the row",
         [] (Pavix& p)
         { p.SetPadLEDRow (Pavix::Yellow, 5, 0xff); p.SetPadLEDRow (Pavix::Red, 5, 0x01); },
         frameWith ({{5, 0x7f}, {15, 0x80}})},
        {"column mask bit r is row r, bits 6 and 7 ignored",
         [] (Pavix& p)
         { p.SetPadLEDColumn (Pavix::Red, 3, 0xc5); },
         frameWith ({{10, 0x08}, {12, 0x08}})},
        {"column off",
         [] (Pavix& p)
         { p.SetPadLEDColumn (Pavix::Yellow, 7, 0x3f); p.SetPadLEDColumn (Pavix::Off, 7, 0x3e); },
         frameWith ({{0, 0x80}})},
        {"frame replaces yellow everywhere but clears red only where it lights",
         [&] (Pavix& p)
         { p.SetPadLED (Pavix::Yellow, 1); p.SetPadLED (Pavix::Red, 0); p.SetPadLED (Pavix::Red, 9);
                           // Yellow pad 1 goes out because the yellow rows are overwritten. Red
                           // pad 0 goes out because yellow now lights that pad. Red pad 9 is not
                           // in the mask and stays as 0x02 in byte 11.
                           p.SetPadLEDFrame (Pavix::Yellow, firstColumnOfRow0); },
         frameWith ({{0, 0x01}, {11, 0x02}})},
        {"red frame replaces red rows",
         [&] (Pavix& p)
         { p.SetPadLED (Pavix::Red, 20); p.SetPadLED (Pavix::Yellow, 9);
                           // Red pad 20 is lost with the old red rows, and yellow pad 9 gives way
                           // to red since the mask lights it.
                           p.SetPadLEDFrame (Pavix::Red, twoRows); },
         frameWith ({{10, 0x01}, {11, 0x02}})},
        {"frame off clears only the masked pads",
         [&] (Pavix& p)
         { p.SetPadLED (Pavix::Yellow, 0); p.SetPadLED (Pavix::Red, 9); p.SetPadLED (Pavix::Red, 10);
                           // The mask covers pads 0 and 9. Red pad 10 is outside it and survives
                           // as bit 2 of byte 11.
                           p.SetPadLEDFrame (Pavix::Off, twoRows); },
         frameWith ({{11, 0x04}})},
        {"yellow button 2 puts out its red",
         [] (Pavix& p)
         { p.SetButtonLED (Pavix::Red, 2); p.SetButtonLED (Pavix::Yellow, 2); },
         frameWith ({{6, 0x04}})},
        {"red button 0 and yellow button 3",
         [] (Pavix& p)
         { p.SetButtonLED (Pavix::Red, 0); p.SetButtonLED (Pavix::Yellow, 3); },
         frameWith ({{6, 0x18}})},
        {"slider mask 0x01 is bit 7",
         [] (Pavix& p)
         { p.SetSliderLED (Pavix::Yellow, 0, 0x01); },
         frameWith ({{7, 0x80}})},
        {"slider off clears the masked LEDs",
         [] (Pavix& p)
         { p.SetSliderLED (Pavix::Yellow, 1, 0xff); p.SetSliderLED (Pavix::Off, 1, 0x0f); },
         frameWith ({{8, 0x0f}})},
        {"sliders have no red",
         [] (Pavix& p)
         { p.SetSliderLED (Pavix::Red, 0, 0xff); },
         frameWith ({})},
        {"clearing pads and buttons keeps sliders and control",
         [] (Pavix& p)
         { p.SetPadLED (Pavix::Yellow, 0); p.SetPadLED (Pavix::Red, 47); p.SetButtonLED (Pavix::Red, 1);
                          // Slider mask 0x01 is stored mirrored as 0x80, and ControlBit5 as 0x20.
                          // Neither byte may be touched by the clear that follows.
                          p.SetSliderLED (Pavix::Yellow, 0, 0x01); p.SetLEDControl (Pavix::ControlBit5, true);
                          p.ClearPadAndButtonLEDs(); },
         frameWith ({{7, 0x80}, {9, 0x20}})},
        {"clearing buttons keeps pads",
         [] (Pavix& p)
         { p.SetPadLED (Pavix::Red, 8); p.SetButtonLED (Pavix::Yellow, 1); p.ClearButtonLEDs(); },
         frameWith ({{11, 0x01}})},
        {"control bits",
         [] (Pavix& p)
         { p.SetLEDControl (Pavix::ControlBit0, true); p.SetLEDControl (Pavix::ControlBit1, true);
                          // ControlBit0, ControlBit1 and ControlBit5 give 0x01, 0x02 and 0x20.
                          // Turbo and raw mode together add 0x0c, which makes 0x2f.
                          p.SetLEDControl (Pavix::ControlBit5, true); p.SetTurboMode (true); p.SetRawMode (true); },
         frameWith ({{9, 0x2f}})},
        {"turbo and raw mode clear their own bits",
         [] (Pavix& p)
         { p.SetLEDControl (Pavix::ControlBit1, true); p.SetTurboMode (true); p.SetRawMode (true);
                          // ControlBit1 was set first so that a mode switch that zeroed the whole
                          // control byte would be noticed: 0x02 must remain.
                          p.SetTurboMode (false); p.SetRawMode (false); },
         frameWith ({{9, 0x02}})},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // SetUp ran once for the whole test, so every case needs its own reset and controller.
        // Otherwise frames from earlier cases could be counted in the check for exactly one. The
        // member must be reassigned because drain reads through it.
        hidsim::reset();
        controller = hidsim::attach ("7");
        RecordingPavix device;
        device.Connect (0);

        c.apply (device);
        EXPECT_EQ (device.GetLEDFrame(), c.expected);

        // All unforced: whatever the number of changes, one frame with their result.
        const auto written = drain (device);
        // This must stop the test on failure, since the next line indexes the first element.
        ASSERT_EQ (written.size(), 1u);
        EXPECT_EQ (frameOf (written[0]), c.expected);
    }
}

// Reads the written frame back through the simulator's colour decoding instead of comparing raw
// bytes. Row 2 with mask 0x80 must light pad 16, as 2 * 8 + 0 = 16, and the neighbours checked as
// off would show a mirrored or shifted row.
TEST_F (PavixServerTest, ControllerSeesTheColoursWhereThePlayerDoes)
{
    RecordingPavix device;
    device.Connect (0);

    device.SetPadLED (Pavix::Red, 8);
    device.SetPadLED (Pavix::Yellow, 47);
    device.SetPadLEDRow (Pavix::Yellow, 2, 0x80);
    device.SetButtonLED (Pavix::Red, 3);

    const hidsim::Frame frame (drain (device).back());
    EXPECT_EQ (frame.reportNumber(), 0);
    EXPECT_EQ (frame.padColour (8), Colour::red);
    EXPECT_EQ (frame.padColour (47), Colour::yellow);
    EXPECT_EQ (frame.padColour (16), Colour::yellow);
    EXPECT_EQ (frame.padColour (0), Colour::off);
    EXPECT_EQ (frame.padColour (9), Colour::off);
    EXPECT_EQ (frame.buttonColour (3), Colour::red);
    EXPECT_EQ (frame.buttonColour (0), Colour::off);
}

TEST_F (PavixServerTest, ByteReverseMirrorsTheBits)
{
    // Values such as 0x12 tell a full reversal from a swap of the two halves: 0001 0010 reversed
    // is 0100 1000, or 0x48, while a swap would give 0x21. The pair 0x0f and 0xf0 alone could not.
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0x00, 0x00},
        {0x01, 0x80},
        {0x80, 0x01},
        {0x0f, 0xf0},
        {0xa0, 0x05},
        {0x12, 0x48},
        {0xff, 0xff},
    };

    for (auto& [in, out] : cases)
        EXPECT_EQ (Pavix::byteReverse (in), out) << int (in);
}

//==============================================================================
TEST_F (PavixServerTest, BadIndexOrStateChangesAndSendsNothing)
{
    using Op = std::function<void (Pavix&)>;

    // Where both arguments are bad, the expected message is the one for the index, which pins the
    // order of the checks: pad 48 with a bad state reports the pad.
    struct Case
    {
        Op apply;
        const char* message;
    };

    uint8_t rows[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

    const Case cases[] = {
        {[] (Pavix& p)
         { p.SetPadLED (Pavix::Yellow, 48); },
         "Invalid Pad Index"},
        {[] (Pavix& p)
         { p.SetPadLED (Pavix::Red, -1); },
         "Invalid Pad Index"},
        {[] (Pavix& p)
         { p.SetPadLED (badState, 0); },
         "Invalid state"},
        {[] (Pavix& p)
         { p.SetPadLED (badState, 48); },
         "Invalid Pad Index"},
        {[] (Pavix& p)
         { p.SetPadLEDRow (Pavix::Yellow, 6, 0xff); },
         "Invalid Row Index"},
        {[] (Pavix& p)
         { p.SetPadLEDRow (static_cast<Pavix::LEDState> (-1), 0, 0xff); },
         "Invalid state"},
        {[] (Pavix& p)
         { p.SetPadLEDColumn (Pavix::Red, 8, 0x3f); },
         "Invalid Column Index"},
        {[] (Pavix& p)
         { p.SetPadLEDColumn (badState, -1, 0x3f); },
         "Invalid Column Index"},
        {[&] (Pavix& p)
         { p.SetPadLEDFrame (badState, rows); },
         "Invalid state"},
        {[] (Pavix& p)
         { p.SetSliderLED (Pavix::Yellow, 2, 0xff); },
         "Invalid Slider Index"},
        {[] (Pavix& p)
         { p.SetSliderLED (badState, 0, 0xff); },
         "Invalid state"},
        {[] (Pavix& p)
         { p.SetButtonLED (Pavix::Yellow, 4); },
         "Invalid Button Index"},
        {[] (Pavix& p)
         { p.SetButtonLED (badState, 4); },
         "Invalid Button Index"},
        {[] (Pavix& p)
         { p.SetButtonLED (badState, 0); },
         "Invalid state"},
        {[] (Pavix& p)
         { p.SetLEDControl (static_cast<Pavix::LEDControlType> (3), false); },
         "Invalid Control Type"},
        {[] (Pavix& p)
         { p.SetLEDControl (static_cast<Pavix::LEDControlType> (-1), true); },
         "Invalid Control Type"},
    };

    RecordingPavix device;
    device.Connect (0);
    // Some LEDs and a control bit are set first, so a refused call that cleared the frame would
    // show. The drain then empties the queue, so a message found queued later can only come from a
    // refused call.
    device.SetPadLED (Pavix::Yellow, 5);
    device.SetLEDControl (Pavix::ControlBit5, true);
    drain (device);
    const auto before = device.GetLEDFrame();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.message);

        try
        {
            c.apply (device);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), c.message);
        }

        EXPECT_EQ (device.GetLEDFrame(), before);
        EXPECT_FALSE (device.MessageQueued());
    }
}

TEST_F (PavixServerTest, UnconnectedDeviceKeepsItsLEDsUntilSent)
{
    RecordingPavix device;

    // Without a connection the change is kept in the device's own frame and nothing is queued.
    // Recalibrate, by contrast, throws, and must do so without altering that frame.
    device.SetPadLED (Pavix::Red, 8);
    EXPECT_EQ (device.GetLEDFrame(), frameWith ({{11, 0x01}}));
    EXPECT_FALSE (device.MessageQueued());

    try
    {
        device.Recalibrate();
        FAIL() << "recalibrated an unconnected device";
    }
    catch (const PavixNotConnectedException& e)
    {
        EXPECT_EQ (e.device, &device);
        EXPECT_STREQ (e.what(), "Attempted to access the Pavix without connecting");
    }

    EXPECT_EQ (device.GetLEDFrame(), frameWith ({{11, 0x01}})) << "no recalibrate bit left behind";

    device.Connect (0);
    // Connecting does not send the stored LEDs by itself. They reach the controller only after
    // ResendLEDState.
    EXPECT_THAT (drain (device), IsEmpty());

    device.ResendLEDState();
    const auto written = drain (device);
    ASSERT_EQ (written.size(), 1u);
    EXPECT_EQ (hidsim::Frame (written[0]).padColour (8), Colour::red);
}

//==============================================================================
TEST_F (PavixServerTest, ReleasingControlBit0QueuesAFrameOfItsOwn)
{
    // What the engine does to let the controller light touched pads itself: the
    // LEDs with the bit set, then the same LEDs with it clear, in that order.
    RecordingPavix device;
    device.Connect (0);

    // This change and the pad changes after it end up in a single frame, because none of them
    // forces a frame of its own. Clearing ControlBit0 does, so the controller gets to see the bit
    // go low.
    device.SetLEDControl (Pavix::ControlBit0, true);

    for (int pad = 0; pad < Pavix::numPads; ++pad)
        device.SetPadLED (pad % 3 == 0 ? Pavix::Red : Pavix::Yellow, pad);

    device.SetLEDControl (Pavix::ControlBit0, false);
    device.SetLEDControl (Pavix::ControlBit0, true);

    // The device's frame already has the bit set again, yet the second frame written below must
    // still carry it clear. The queued frame is thus not altered by the later call.
    EXPECT_EQ (device.GetLEDFrame()[9], 0x01);

    PavixUSB::HandleEvents();
    PavixUSB::HandleEvents();
    PavixUSB::HandleEvents();
    const auto written = hidsim::writtenFrames (controller);
    ASSERT_EQ (written.size(), 2u);

    const hidsim::Frame first (written[0]), second (written[1]);
    EXPECT_EQ (first.control(), 0x01);
    EXPECT_EQ (second.control(), 0x00);

    for (int pad = 0; pad < Pavix::numPads; ++pad)
    {
        const auto expected = pad % 3 == 0 ? Colour::red : Colour::yellow;
        EXPECT_EQ (first.padColour (pad), expected) << pad;
        EXPECT_EQ (second.padColour (pad), expected) << pad;
    }
}

TEST_F (PavixServerTest, RecalibrateRaisesAndDropsItsBitInTwoFrames)
{
    RecordingPavix device;
    device.Connect (0);
    device.SetLEDControl (Pavix::ControlBit1, true);

    device.Recalibrate();

    // The recalibrate bit is already gone from the device's frame before any poll pass has run, so
    // later LED changes cannot carry it along.
    EXPECT_EQ (device.GetLEDFrame()[9], 0x02);

    const auto written = drain (device);
    // The first frame is the earlier ControlBit1 change, which must not be merged into the pulse.
    // The next two are 0x02 with 0x40 added, then 0x02 alone.
    ASSERT_EQ (written.size(), 3u);
    EXPECT_EQ (hidsim::Frame (written[0]).control(), 0x02);
    EXPECT_EQ (hidsim::Frame (written[1]).control(), 0x42);
    EXPECT_EQ (hidsim::Frame (written[2]).control(), 0x02);
}

TEST_F (PavixServerTest, ClearingFromTheMessageThreadWhileTheEngineRuns)
{
    // The main panel puts the LEDs out on the message thread while the engine
    // thread is still polling and lighting pads.
    RecordingPavix device;
    device.Connect (0);
    std::atomic<bool> stop{false};

    std::thread engine ([&]
                        {
                            // The pad number wraps from 47 to 0, so the thread keeps lighting pads
                            // and polling until the flag is set.
                            for (int pad = 0; ! stop; pad = (pad + 1) % Pavix::numPads)
                            {
                                device.SetPadLED (Pavix::Yellow, pad);
                                PavixUSB::HandleEvents();
                            } });

    for (int i = 0; i < 2000; ++i)
        device.ClearPadAndButtonLEDs();

    // The flag has to be set before the join, or the join would never return.
    stop = true;
    engine.join();

    // The engine may have lit a pad after the last clear in the loop, so only a clear made after
    // the join has a certain result. Frames written during the race can hold any mix, which is why
    // just the last one is compared.
    device.ClearPadAndButtonLEDs();
    const auto written = drain (device);

    EXPECT_EQ (frameOf (written.back()), frameWith ({}));
    EXPECT_EQ (hidsim::misuseCount(), 0);
}
