// The USB link: opening a controller by serial, the shared transmit queue and the
// poll pass, against the simulated controller.
#include "PavixTestDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
// Every byte of the frame holds the same value, so a test can recognise a frame by its first byte
// and still check that all the others arrived with it.
std::array<uint8_t, Pavix::frameSize> filledFrame (uint8_t value)
{
    std::array<uint8_t, Pavix::frameSize> frame;
    frame.fill (value);
    return frame;
}

/** The first byte of each frame written to a controller, one per frame. */
std::vector<int> writtenMarkers (int controller)
{
    std::vector<int> markers;

    // Index 0 of a written report is the report number, so the frame starts at index 1:
    // filledFrame (10) appears here as the marker 10.
    for (auto& report : hidsim::writtenFrames (controller))
        markers.push_back (report[1]);

    return markers;
}

/** Runs a pass that must fail; returns the device the failure names. */
PavixUSB* deviceFailingThePass()
{
    try
    {
        // A communication failure leaves through the catch below. An exception of another type is
        // not caught here and fails the calling test.
        PavixUSB::HandleEvents();
    }
    catch (const PavixCommunicationException& e)
    {
        EXPECT_STREQ (e.what(), "Communication with Pavix interrupted");
        return e.device;
    }

    // ADD_FAILURE records the failure and goes on, since FAIL would return without the pointer
    // this function owes. The nullptr then fails the caller's comparison with its own device as
    // well.
    ADD_FAILURE() << "the failure went unnoticed";
    return nullptr;
}

// The simulated controllers are shared by the whole process, so each test starts from a reset.
// Tests that name a controller by a literal index count on the first one attached after it being
// 0.
class PavixUSBTest : public testing::Test
{
protected:
    void SetUp() override { hidsim::reset(); }
};
/** Two controllers, serials 1 and 2, each opened by its own device object. */
class PavixTwoDevicesTest : public PavixUSBTest
{
protected:
    void SetUp() override
    {
        // The base reset has to come first; run after the attach calls, it would clear the two
        // controllers the devices are about to open.
        PavixUSBTest::SetUp();
        first = hidsim::attach ("1");
        second = hidsim::attach ("2");
        a.Connect (1);
        b.Connect (2);
    }

    int first = 0, second = 0;
    // gtest builds a new fixture for each test, so both objects are destroyed before the next test
    // starts and their queued frames go with them.
    RecordingPavix a, b;
};
} // namespace

//==============================================================================
TEST_F (PavixUSBTest, ConnectOpensTheControllerWhoseSerialMatchesExactly)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> attached;
        // 0 asks for the first controller found; another number must match a serial.
        int requested;
        int expectedController; // -1: not found
        int expectedSerial;
    };

    // Finding compares the serial as text, while GetSerialNumber reads its leading digits. So
    // "00042" is not found under 42, yet "0042x7", opened through 0, reports 42.
    const Case cases[] = {
        {"0 takes the first controller", {"42", "77"}, 0, 0, 42},
        {"a serial picks its controller", {"7", "42"}, 42, 1, 42},
        {"leading zeros never match", {"00042"}, 42, -1, 0},
        {"a longer serial never matches", {"421"}, 42, -1, 0},
        {"nothing attached", {}, 0, -1, 0},
        {"serial read back as its leading digits", {"0042x7"}, 0, 0, 42},
        {"serial without digits reads as 0", {"abc"}, 0, 0, 0},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this reset the controllers of the row before would still be attached, and the
        // expected indices would no longer start at 0.
        hidsim::reset();

        for (auto& serial : c.attached)
            hidsim::attach (serial);

        // Declared inside the loop, so the device is destroyed, and its controller closed, before
        // the next row resets the simulator.
        RecordingPavix device;

        if (c.expectedController < 0)
        {
            EXPECT_THROW (device.Connect (c.requested), PavixNotFoundException);
            EXPECT_FALSE (device.IsConnected());
            continue;
        }

        device.Connect (c.requested);
        EXPECT_TRUE (device.IsConnected());
        EXPECT_EQ (device.GetSerialNumber(), c.expectedSerial);
        EXPECT_TRUE (hidsim::isOpen (c.expectedController));
        EXPECT_TRUE (hidsim::isNonBlocking (c.expectedController)) << "a poll pass must never wait";
    }
}

TEST_F (PavixUSBTest, ConnectWhileConnectedDoesNothing)
{
    hidsim::attach ("42");
    hidsim::attach ("77");
    RecordingPavix device;

    device.Connect (0);
    // Serial 77 is attached and free, so this call would succeed if it were not ignored. The
    // single trace line expected below shows that it returns before it even announces an attempt.
    device.Connect (77);

    EXPECT_EQ (device.GetSerialNumber(), 42);
    EXPECT_FALSE (hidsim::isOpen (1));
    EXPECT_THAT (device.traceMessages(), ElementsAre ("Attempting to Connect to Pavix 0..."));
}

TEST_F (PavixUSBTest, FailedConnectKeepsThePreviousSerialNumber)
{
    const auto controller = hidsim::attach ("42");
    RecordingPavix device;
    device.Connect (42);
    device.Disconnect();
    // The second Disconnect finds nothing open and must stay silent: the traces at the end hold
    // one "Disconnecting" line, not two.
    device.Disconnect();

    EXPECT_FALSE (device.IsConnected());
    EXPECT_FALSE (hidsim::isOpen (controller));

    // With its only controller gone, even a request for 0, which takes whatever is found first,
    // has to fail.
    hidsim::unplug (controller);

    try
    {
        device.Connect (0);
        FAIL() << "connected to an unplugged controller";
    }
    catch (const PavixNotFoundException& e)
    {
        EXPECT_STREQ (e.what(), "Could not find an attached Pavix");
    }

    EXPECT_FALSE (device.IsConnected());
    // A search that finds nothing leaves the number read at the last successful open. An open
    // whose serial cannot be read sets it to 0, as the next test shows.
    EXPECT_EQ (device.GetSerialNumber(), 42);
    EXPECT_THAT (device.traceMessages(), ElementsAre ("Attempting to Connect to Pavix 42...",
                                                      "Pavix 42 Disconnecting...",
                                                      "Attempting to Connect to Pavix 0..."));
}

TEST_F (PavixUSBTest, FailedSerialReadGivesSerialNumberZero)
{
    const auto first = hidsim::attach ("42");
    const auto second = hidsim::attach ("77");
    // The fault sits on the second controller, so the first Connect still reads 42 and leaves a
    // number behind that could linger.
    hidsim::failSerialRead (second);

    RecordingPavix device;
    device.Connect (0);
    device.Disconnect();
    // Once the first controller is unplugged, the next Connect (0) falls through to the one whose
    // serial read fails.
    hidsim::unplug (first);
    device.Connect (0);

    EXPECT_TRUE (device.IsConnected());
    EXPECT_EQ (device.GetSerialNumber(), 0) << "the serial of the earlier controller must not linger";
}

TEST_F (PavixUSBTest, ConnectedStateIsVisibleToAnotherThread)
{
    const auto controller = hidsim::attach ("42");
    RecordingPavix device;
    device.Connect (0);

    // The message thread asks while the engine thread disconnects on its way out.
    std::thread engine ([&device]
                        { device.Disconnect(); });

    // The loop ends only when this thread sees the change made by the other one. If the state were
    // not shared properly between threads, the test would hang here instead of failing an
    // expectation.
    while (device.IsConnected())
        std::this_thread::yield();

    // Joining makes sure Disconnect has returned before the handle is checked; the connected state
    // alone does not say that the close is complete.
    engine.join();
    EXPECT_FALSE (hidsim::isOpen (controller));
}

//==============================================================================
TEST_F (PavixUSBTest, WriteFrameWithoutConnectionThrows)
{
    RecordingPavix device;
    const auto frame = filledFrame (1);

    try
    {
        device.WriteFrame (frame.data(), false);
        FAIL() << "queued a frame for an unconnected device";
    }
    catch (const PavixNotConnectedException& e)
    {
        EXPECT_STREQ (e.what(), "Attempted to access the Pavix without connecting");
        EXPECT_EQ (e.device, &device);
    }

    // The exception has to come before anything is queued, or the frame would wait for a later
    // connection of this device.
    EXPECT_FALSE (device.MessageQueued());
}

TEST_F (PavixUSBTest, UnforcedWritesCoalesceAndForcedWritesKeepTheirOrder)
{
    struct Write
    {
        uint8_t marker;
        bool forced;
    };

    struct Case
    {
        const char* name;
        std::vector<Write> writes;
        std::vector<int> expectedFrames;
    };

    // An unforced write replaces the content of the device's first waiting frame, or queues a new
    // one if none waits; a forced write is added at the end. Traced for the second row: 1 is
    // queued, 2 is added behind it, 3 replaces 1, so 3 and then 2 go out. In the last row the
    // forced 1 is itself the first waiting frame, so its content is lost to 2.
    const Case cases[] = {
        {"two unforced: the newest content once", {{1, false}, {2, false}}, {2}},
        {"unforced, forced, unforced: the first frame takes the third", {{1, false}, {2, true}, {3, false}}, {3, 2}},
        {"forced writes each get a frame", {{1, true}, {2, true}}, {1, 2}},
        {"unforced after forced overwrites the first pending frame", {{1, true}, {2, false}}, {2}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hidsim::reset();
        const auto controller = hidsim::attach ("42");
        RecordingPavix device;
        device.Connect (0);

        // The array given to WriteFrame is a temporary that ends with the statement, so the
        // expected contents also depend on the bytes being copied during the call.
        for (auto& write : c.writes)
            device.WriteFrame (filledFrame (write.marker).data(), write.forced);

        // An assertion, because the next line dereferences the pointer. The message it returns is
        // the one that goes out first, and its outFrame[0] is the report number, hence index 1 for
        // the marker.
        ASSERT_NE (device.GetQueuedTxMessage(), nullptr);
        EXPECT_EQ (device.GetQueuedTxMessage()->outFrame[1], c.expectedFrames.front());

        // One frame per pass, and nothing more once the queue is empty.
        for (size_t pass = 1; pass <= c.expectedFrames.size() + 1; ++pass)
        {
            PavixUSB::HandleEvents();
            // For two expected frames the count runs 1, 2, 2: the extra pass shows that an empty
            // queue writes nothing.
            EXPECT_EQ (hidsim::writtenFrames (controller).size(), std::min (pass, c.expectedFrames.size()));
        }

        EXPECT_EQ (writtenMarkers (controller), c.expectedFrames);
        EXPECT_FALSE (device.MessageQueued());

        for (auto& report : hidsim::writtenFrames (controller))
            EXPECT_EQ (frameOf (report), filledFrame (report[1])) << "report number 0, then all 16 bytes";
    }
}

TEST_F (PavixUSBTest, QueueingAndWritingAreTraced)
{
    hidsim::attach ("42");
    RecordingPavix device;
    device.Connect (0);
    // Drops the line traced by Connect, so that the list below starts with the first write.
    device.traces.clear();

    std::array<uint8_t, Pavix::frameSize> frame;

    // Ascending values make the dump show its order, its break after eight bytes and its base:
    // byte 10 appears as "a".
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t> (i);

    // The first write queues a frame and the second replaces its content. The dump must therefore
    // show the ascending bytes and no 9 from the earlier content in every place.
    device.WriteFrame (filledFrame (9).data(), false);
    device.WriteFrame (frame.data(), false);
    PavixUSB::HandleEvents();

    EXPECT_THAT (device.traceMessages(), ElementsAre ("(WriteFrame) Transfer Queued on Pavix 42",
                                                      "(WriteFrame) Queued Transfer overwritten on Pavix 42",
                                                      "Frame Written to Pavix 42",
                                                      "\t\t0 1 2 3 4 5 6 7",
                                                      "\t\t8 9 a b c d e f"));
}

TEST_F (PavixTwoDevicesTest, OneFramePerPassInQueueOrderAcrossDevices)
{

    // The queue now builds up as 10 for a, 20 for b and 11 for a. The unforced 20 does not replace
    // the waiting 10, because writes coalesce only within one device.
    a.WriteFrame (filledFrame (10).data(), false);
    b.WriteFrame (filledFrame (20).data(), false);
    a.WriteFrame (filledFrame (11).data(), true);

    PavixUSB::HandleEvents();
    EXPECT_THAT (writtenMarkers (first), ElementsAre (10));
    // The limit of one frame applies to the whole pass and not to each device, so b waits although
    // its controller is idle.
    EXPECT_THAT (writtenMarkers (second), IsEmpty());

    PavixUSB::HandleEvents();
    EXPECT_THAT (writtenMarkers (second), ElementsAre (20));

    PavixUSB::HandleEvents();
    EXPECT_THAT (writtenMarkers (first), ElementsAre (10, 11));
}

//==============================================================================
TEST_F (PavixTwoDevicesTest, ReadErrorEndsThePassAndKeepsTheFrontFrame)
{
    hidsim::queueReport (first);
    hidsim::queueReport (second);
    b.WriteFrame (filledFrame (5).data(), false);
    a.traces.clear();

    // The report queued on this controller does not save the read: the device is gone, and the
    // pass has to report that.
    hidsim::unplug (first);

    EXPECT_EQ (deviceFailingThePass(), &a);

    EXPECT_THAT (a.traceMessages(), ElementsAre ("Read error on Pavix 1"));
    EXPECT_TRUE (a.IsConnected()) << "only the owner closes the device";
    EXPECT_EQ (hidsim::pendingReports (second), 1) << "later devices are not read";
    EXPECT_THAT (hidsim::writtenFrames (second), IsEmpty());

    // Disconnecting takes the failed device out of the pass. The next pass then reads b's report
    // and writes b's frame, both of which the failed pass left where they were.
    a.Disconnect();
    PavixUSB::HandleEvents();

    EXPECT_EQ (b.framesDecoded, 1);
    EXPECT_THAT (writtenMarkers (second), ElementsAre (5));
}

TEST_F (PavixUSBTest, WriteErrorLosesOnlyThatFrame)
{
    const auto controller = hidsim::attach ("42");
    RecordingPavix device;
    device.Connect (0);
    // Both writes are forced so that they stay two frames; unforced, the second would replace the
    // first and there would be no survivor to look for.
    device.WriteFrame (filledFrame (1).data(), true);
    device.WriteFrame (filledFrame (2).data(), true);
    device.traces.clear();

    hidsim::failNextWrite (controller);

    EXPECT_EQ (deviceFailingThePass(), &device);

    // The "Frame Written" line comes before the outcome is known, so it appears for the failed
    // write too. Only the first and last traces are compared, because the dump of the bytes lies
    // between them.
    EXPECT_EQ (device.traceMessages().front(), "Frame Written to Pavix 42");
    EXPECT_EQ (device.traceMessages().back(), "Write error on Pavix 42");

    // The failed frame has already left the queue and is not sent again. The first pass writes 2,
    // and the second shows that 1 does not come back after it.
    PavixUSB::HandleEvents();
    PavixUSB::HandleEvents();

    EXPECT_THAT (writtenMarkers (controller), ElementsAre (2));
}

TEST_F (PavixUSBTest, AReadInterruptedByASignalIsAWaitThatEndedEarlyNotALoss)
{
    const auto controller = hidsim::attach ("42");
    RecordingPavix device;
    device.Connect (0);
    hidsim::setPad (controller, 0, 100);
    hidsim::queueReport (controller);

    hidsim::interruptNextRead (controller);
    // An interrupted wait returns false, as if no report had come, and must leave the waiting
    // report unread.
    EXPECT_FALSE (device.WaitForReport (5));
    hidsim::interruptNextRead (controller);
    // The poll pass takes the same interruption as nothing to read, whereas a real read error
    // would throw. The frame count of 0 shows that the report was not consumed either.
    EXPECT_NO_THROW (PavixUSB::HandleEvents());
    EXPECT_EQ (device.framesDecoded, 0);

    EXPECT_TRUE (device.WaitForReport (5)) << "the report waiting is read next";
    EXPECT_EQ (device.framesDecoded, 1);
    EXPECT_TRUE (device.IsConnected());

    // A hang-up after an interruption is still a loss: errno from a read
    // before must not make it look like another interruption.
    hidsim::interruptNextRead (controller);
    // The result is ignored on purpose: the call is here to use up the interruption and leave its
    // errno behind for the pass that follows.
    device.WaitForReport (0);
    hidsim::unplug (controller);
    EXPECT_EQ (deviceFailingThePass(), &device);
}

TEST_F (PavixUSBTest, PassWithoutConnectedDevicesTouchesNothing)
{
    const auto controller = hidsim::attach ("42");
    // The controller is attached with a report waiting but no device has opened it, so a pass that
    // touched it would lower the pending count checked at the end.
    hidsim::queueReport (controller);

    EXPECT_NO_THROW (PavixUSB::HandleEvents());

    // An object that exists without a connection is a separate case from having no object at all,
    // so the pass is run again with it.
    RecordingPavix unconnected;
    EXPECT_NO_THROW (PavixUSB::HandleEvents());

    EXPECT_EQ (hidsim::pendingReports (controller), 1);
    EXPECT_EQ (unconnected.framesDecoded, 0);
    EXPECT_EQ (hidsim::misuseCount(), 0);
}

TEST_F (PavixUSBTest, APassReadsEveryWaitingReportAndIgnoresShortOnes)
{
    const auto controller = hidsim::attach ("42");
    RecordingPavix device;
    device.Connect (0);

    // The touch gives the decoder a state to compare with, so that the release in the last report
    // produces events.
    hidsim::setPad (controller, 0, 100);
    hidsim::queueReport (controller);

    // In wire form a zero byte is a half press: a short report decoded from a
    // cleared or stale buffer would sound notes nobody played.
    hidsim::queueRawReport (controller, std::vector<uint8_t> (10, 0x00));
    // One byte below the minimum tests the limit itself, and the report built next has exactly the
    // minimum size and must be accepted.
    hidsim::queueRawReport (controller, std::vector<uint8_t> (Pavix::minimumReportSize - 1, 0x00));

    // These bytes describe a pad surface at rest. Decoded after the touch they raise only the two
    // release events of pad 0, and nothing for a button or slider.
    std::vector<uint8_t> shortestFull (Pavix::minimumReportSize, 0x80);
    shortestFull[Pavix::minimumReportSize - 4] = shortestFull[Pavix::minimumReportSize - 3] = 0x7f;
    shortestFull[Pavix::minimumReportSize - 2] = shortestFull[Pavix::minimumReportSize - 1] = 0x7f;
    hidsim::queueRawReport (controller, shortestFull);

    PavixUSB::HandleEvents();
    // Four reports are read but two are decoded: the touch and the shortest full report. The short
    // ones are taken off the queue without counting.
    EXPECT_EQ (device.framesDecoded, 2);
    EXPECT_EQ (hidsim::pendingReports (controller), 0);
    // The touch values are matched by prefix only. The release is exact, with the velocity event
    // before the pad event, and an event from a short report would make the list longer.
    EXPECT_THAT (device.takeEvents(), ElementsAre (testing::StartsWith ("PadEvent 0 0 0 "), testing::StartsWith ("PadVelocityEvent 0 0 0 "), "PadVelocityEvent 0 0 0 0", "PadEvent 0 0 0 0"))
        << "the full report is decoded against the touch before the short ones";
}

TEST_F (PavixUSBTest, AFullKernelBufferIsEmptiedInOnePassWithTheReleaseLast)
{
    // A controller that reports faster than the engine polls fills the hidraw
    // buffer; reading one report per pass left touches ever later and a
    // release could be dropped by the kernel, hanging its note.
    const auto controller = hidsim::attach ("42");
    RecordingPavix device;
    device.Connect (0);

    // This queues reportCapacity - 1 reports with rising values, and the release after the loop
    // makes exactly reportCapacity, so the buffer is full with the release as its newest entry.
    for (int value = 1; value < hidsim::reportCapacity; ++value)
    {
        hidsim::setPad (controller, 5, value);
        hidsim::queueReport (controller);
    }

    hidsim::setPad (controller, 5, 0);
    hidsim::queueReport (controller);

    PavixUSB::HandleEvents();
    EXPECT_EQ (device.framesDecoded, hidsim::reportCapacity);
    EXPECT_EQ (hidsim::pendingReports (controller), 0);

    const auto events = device.takeEvents();
    ASSERT_FALSE (events.empty());
    // Pad 5 is row 0, column 5. The release being the last event means that no older touch is
    // decoded after it, which would leave the note sounding.
    EXPECT_EQ (events.back(), "PadEvent 0 5 5 0");

    PavixUSB::HandleEvents();
    EXPECT_THAT (device.takeEvents(), IsEmpty());
}

//==============================================================================
TEST_F (PavixTwoDevicesTest, FramesOfADisconnectedDeviceWaitForItsReconnectionInOrder)
{
    // Across both devices the queue order becomes 10, 11, 20, 21, with the first two belonging to
    // a device that is then closed.
    a.WriteFrame (filledFrame (10).data(), false);
    a.WriteFrame (filledFrame (11).data(), true);
    a.Disconnect();
    b.WriteFrame (filledFrame (20).data(), false);
    b.WriteFrame (filledFrame (21).data(), true);

    PavixUSB::HandleEvents();
    EXPECT_THAT (writtenMarkers (second), ElementsAre (20));
    EXPECT_EQ (hidsim::misuseCount(), 0) << "a frame went to a closed handle";
    EXPECT_TRUE (a.MessageQueued());

    // Back in the queue where they were: before the other device's newer frame.
    a.Connect (1);
    // With a connected again, the frames left are 10, 11 and 21 in that order, so these two passes
    // go to a and b's second frame needs a third.
    PavixUSB::HandleEvents();
    PavixUSB::HandleEvents();
    EXPECT_THAT (writtenMarkers (first), ElementsAre (10, 11));
    EXPECT_THAT (writtenMarkers (second), ElementsAre (20));

    PavixUSB::HandleEvents();
    EXPECT_THAT (writtenMarkers (second), ElementsAre (20, 21));
}

TEST_F (PavixTwoDevicesTest, AFullRingTakesAForcedWriteIntoItsNewestFrame)
{
    // Two frames out first, so the ring has wrapped round by the time it fills.
    a.WriteFrame (filledFrame (1).data(), true);
    a.WriteFrame (filledFrame (2).data(), true);
    PavixUSB::HandleEvents();
    PavixUSB::HandleEvents();

    std::vector<int> expected;

    // Forced writes each take a place of their own, so this fills every place of the ring and the
    // next write finds none free.
    for (int k = 0; k < PavixUSB::txQueueCapacity; ++k)
    {
        a.WriteFrame (filledFrame (static_cast<uint8_t> (10 + k)).data(), true);
        expected.push_back (10 + k);
    }

    a.traces.clear();
    // With no place free, 90 replaces the newest waiting frame and 91 then replaces 90. The
    // unforced 50 goes into the oldest waiting frame as usual, so both ends change and the middle
    // stays.
    a.WriteFrame (filledFrame (90).data(), true);
    a.WriteFrame (filledFrame (91).data(), true);
    a.WriteFrame (filledFrame (50).data(), false);

    EXPECT_THAT (a.traceMessages(), testing::Each ("(WriteFrame) Queued Transfer overwritten on Pavix 1"));

    // The newest state goes out last, and unforced changes still collect in
    // the first waiting frame.
    expected.front() = 50;
    expected.back() = 91;

    // A device that is not polled cannot crowd out another one's frames.
    b.WriteFrame (filledFrame (60).data(), true);

    // The loop makes txQueueCapacity + 2 passes: one for each of a's waiting frames, one for b's
    // frame and one to spare.
    for (int pass = 0; pass <= PavixUSB::txQueueCapacity + 1; ++pass)
        PavixUSB::HandleEvents();

    // Frames 1 and 2 were written before the ring was filled, and the simulator still lists them
    // first.
    expected.insert (expected.begin(), {1, 2});
    EXPECT_THAT (writtenMarkers (first), testing::ElementsAreArray (expected));
    EXPECT_THAT (writtenMarkers (second), ElementsAre (60));
    EXPECT_FALSE (a.MessageQueued());
}

TEST_F (PavixUSBTest, TheLedUpdateReachesTheControllerAsTwoFramesInOrderHoweverFullTheRing)
{
    // The engine's update in "Red Only" mode: the LEDs with ControlBit0 set, a
    // forced frame with it clear, then the bit set again in its own copy only.
    const auto ledsWithControl = frameWith ({{9, 0x01}, {11, 0x01}});
    const auto ledsWithoutControl = frameWith ({{11, 0x01}});

    // The three levels cover an empty ring, one free place, which the forced frame takes, and a
    // full ring, where the forced frame goes into the newest one.
    for (const auto waiting : {0, PavixUSB::txQueueCapacity - 1, PavixUSB::txQueueCapacity})
    {
        SCOPED_TRACE (testing::Message() << waiting << " frames waiting before the update");
        hidsim::reset();
        const auto controller = hidsim::attach ("42");
        RecordingPavix device;
        device.Connect (0);

        // The filler matches neither expected frame, so a filler left first or last in the output
        // would be noticed.
        for (int k = 0; k < waiting; ++k)
            device.WriteFrame (filledFrame (0xee).data(), true);

        device.SetLEDControl (Pavix::ControlBit0, true);
        device.SetPadLED (Pavix::Red, 8);
        device.SetLEDControl (Pavix::ControlBit0, false);
        device.SetLEDControl (Pavix::ControlBit0, true);

        while (device.MessageQueued())
            PavixUSB::HandleEvents();

        const auto written = hidsim::writtenFrames (controller);
        // First and last must be two separate frames, or the comparison below would look at one
        // frame twice.
        ASSERT_GE (written.size(), 2u);
        EXPECT_EQ (frameOf (written.front()), ledsWithControl);
        EXPECT_EQ (frameOf (written.back()), ledsWithoutControl);
        // The last SetLEDControl changes the device's own copy without queueing a frame, so the
        // copy has the bit set while the last frame sent has it clear.
        EXPECT_EQ (device.GetLEDFrame(), ledsWithControl);
    }
}

TEST_F (PavixUSBTest, DestroyingADeviceDropsItsFrames)
{
    const auto first = hidsim::attach ("1");
    const auto second = hidsim::attach ("2");
    RecordingPavix survivor;
    survivor.Connect (2);

    // The same storage serves twice, so frames left behind by the first object
    // would be taken for the second one's.
    std::optional<RecordingPavix> slot;
    slot.emplace();
    slot->Connect (1);
    slot->WriteFrame (filledFrame (10).data(), true);
    slot->WriteFrame (filledFrame (11).data(), true);
    // The object is destroyed while connected and with two frames waiting, which are the ones that
    // must disappear.
    slot.reset();

    survivor.WriteFrame (filledFrame (20).data(), false);
    PavixUSB::HandleEvents();
    EXPECT_THAT (writtenMarkers (second), ElementsAre (20)) << "the survivor's frame goes out on the first pass";

    slot.emplace();
    // Connecting the new object to the same controller would let leftover frames go out, if there
    // were any.
    slot->Connect (1);
    EXPECT_FALSE (slot->MessageQueued());

    PavixUSB::HandleEvents();
    PavixUSB::HandleEvents();
    EXPECT_THAT (writtenMarkers (first), IsEmpty());
    EXPECT_EQ (hidsim::misuseCount(), 0);
}

TEST_F (PavixUSBTest, HidapiIsReleasedWithTheLastDevice)
{
    hidsim::attach ("42");
    // Held by pointer so that the test decides when each one is destroyed.
    auto a = std::make_unique<RecordingPavix>();
    auto b = std::make_unique<RecordingPavix>();
    a->Connect (0);

    a.reset();
    // The second object was never connected, yet it keeps the library in use: the release depends
    // on the objects that exist, not on the open connections.
    EXPECT_EQ (hidsim::exitCalls(), 0);
    EXPECT_FALSE (hidsim::isOpen (0)) << "destruction closes the device";

    b.reset();
    EXPECT_EQ (hidsim::exitCalls(), 1);
}
