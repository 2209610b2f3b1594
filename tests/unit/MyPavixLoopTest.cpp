// The engine thread: its poll loop, its LED hand-over, its end, and the loss of
// the controller.
#include "EngineRequests.h"
#include "MyPavixTestFixture.h"
#include "SoundingNotes.h"

#include <gmock/gmock.h>

#include <functional>

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

namespace
{
using hidsim::Colour;

/** What the controller would make of the engine's own copy of its frame. */
hidsim::Frame frameAsSent (const Pavix& device)
{
    hidsim::OutputReport report{};
    const auto frame = device.GetLEDFrame();
    std::copy (frame.begin(), frame.end(), report.begin() + 1);
    return hidsim::Frame (report);
}

std::vector<Colour> firstPads (const hidsim::Frame& frame, int count)
{
    std::vector<Colour> colours;

    for (int pad = 0; pad < count; ++pad)
        colours.push_back (frame.padColour (pad));

    return colours;
}

class MyPavixLoopTest : public MyPavixTest
{
protected:
    MyPavixLoopTest()
    {
        setNotes ({{0, 60}, {1, 64}});
    }

    /** Paints the first pads of a layout's LED view and darkens the rest. */
    static void setView (PadGridEditor& editor, std::initializer_list<int> codes)
    {
        for (auto& code : editor.padLedView)
            code = ledOff;

        int pad = 0;

        for (auto code : codes)
            editor.padLedView[pad++] = code;
    }

    /** Queues a report and lets the running engine thread read it. */
    void touch (std::initializer_list<std::pair<int, int>> pads)
    {
        ASSERT_TRUE (playReport (controller, pads));
    }

    bool mainOutReaches (size_t count)
    {
        return pumpMessagesUntil ([count]
                                  { return alsasim::messages ("PavixMainOut").size() >= count; });
    }

    PavixData& data() { return engine->theData; }
};
} // namespace

//==============================================================================
TEST_F (MyPavixLoopTest, UnplugWhilePlayingTellsThePanelEndsTheThreadAndItsNotes)
{
    data().expressionMode = MyPavix::expressionOff;

    testing::internal::CaptureStdout();
    engine->startThread();
    touch ({{0, 105}});
    ASSERT_TRUE (mainOutReaches (1));

    hidsim::unplug (controller);

    ASSERT_TRUE (engineThreadEnds());
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return panel.notices == 1; }));
    const auto out = testing::internal::GetCapturedStdout();

    EXPECT_THAT (out, HasSubstr ("running  \nPavixCommunicationException\n"));
    EXPECT_THAT (out, HasSubstr ("exiting thread  \nPavixCommunicationException\n"));
    EXPECT_THAT (takeMainOut(), ElementsAre (noteOn (1, 60, 64), noteOff (1, 60))) << "a pulled cable leaves no drone";
    EXPECT_FALSE (engine->IsConnected());
    EXPECT_EQ (hidsim::misuseCount(), 0);
}

TEST_F (MyPavixLoopTest, AReportArrivingWhileTheEngineWaitsIsPlayedFromThatWait)
{
    data().expressionMode = MyPavix::expressionOff;
    engine->startThread();

    // Each touch comes while the engine rests between passes, as a phrase
    // begins. The old engine slept through its rhythm and found each report
    // in its next pass; now the wait itself hands the report over.
    for (int i = 0; i < 10; ++i)
    {
        pumpMessages (7);
        touch ({{0, i % 2 == 0 ? 105 : 0}});
    }

    ASSERT_TRUE (mainOutReaches (10));
    EXPECT_GE (hidsim::reportsReadAfterWaiting (controller), 1);
    EXPECT_THAT (takeMainOut(), ElementsAreArray ({noteOn (1, 60, 64), noteOff (1, 60), noteOn (1, 60, 64), noteOff (1, 60),
                                                   noteOn (1, 60, 64), noteOff (1, 60), noteOn (1, 60, 64), noteOff (1, 60),
                                                   noteOn (1, 60, 64), noteOff (1, 60)}));
}

TEST_F (MyPavixLoopTest, RequestsAreAppliedInTheOrderPostedAndBeforeTheNextTouch)
{
    data().expressionMode = MyPavix::expressionOff;
    testing::internal::CaptureStdout();
    engine->startThread();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return ! hidsim::writtenFrames (controller).empty(); }))
        << "the start-up LED update";

    // A burst of requests while the engine runs, between transpositions made
    // on the message thread: each transposition shows up once, in order, and
    // they add up.
    const int steps[] = {1, 12, -1, 7, -12, 2, 5, -3};
    auto total = 0;

    for (auto step : steps)
    {
        engine->transpose (step);
        engine->panic();
        askForLeds (data(), 3);
        total += step;
    }

    // Made before the touch, so in force for it, however soon it comes.
    engine->transpose (4);
    total += 4;
    touch ({{0, 105}});
    ASSERT_TRUE (mainOutReaches (1));
    EXPECT_THAT (takeMainOut(), ElementsAre (noteOn (1, 60 + total, 64)));

    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return data().engineCommands.size() == 0; }));
    pumpMessages (30);
    stopEngineThread();
    printEngineTraces();

    std::string expected = "running  \n";

    for (auto step : steps)
        expected += "iso refresh called \ntranspose " + std::to_string (step) + "\n";

    expected += "iso refresh called \ntranspose 4\n";
    EXPECT_THAT (testing::internal::GetCapturedStdout(), testing::StartsWith (expected));
    EXPECT_EQ (data().isoEditor.isoNote[0], 60 + total);
}

TEST_F (MyPavixLoopTest, AControllerButtonAsksTheMessageThreadToTransposeAndTheEngineNeverWritesTheNotes)
{
    // The message thread rewrites the note maps (an interval, a free-layout
    // edit, a file): the engine only reads them, or a shift on the engine
    // thread could interleave with such a rewrite. A repaint asked for off the
    // message thread is a JUCE assertion, which fails the test.
    auto& editor = data().isoEditor;
    auto* watcher = new RepaintWatcher();
    editor.setSize (800, 400);
    editor.setCachedComponentImage (watcher);
    editor.setVisible (true);
    const int before = editor.isoNote[0];

    testing::internal::CaptureStdout();
    engine->startThread();
    pumpMessages (20);
    const auto repaintsBefore = watcher->areas.size();

    hidsim::setButton (controller, 1, 100);
    hidsim::queueReport (controller);
    hidsim::queueReport (controller);
    hidsim::setButton (controller, 1, 0);
    hidsim::queueReport (controller);

    // Read on the engine thread while the message thread delivers nothing:
    // the last report is read only once the press was handled whole.
    for (int i = 0; i < 2000 && hidsim::pendingReports (controller) > 0; ++i)
        juce::Thread::sleep (1);

    ASSERT_EQ (hidsim::pendingReports (controller), 0);
    EXPECT_EQ (editor.isoNote[0], before) << "the engine thread wrote the note map";

    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return watcher->areas.size() > repaintsBefore; }));
    stopEngineThread();
    printEngineTraces();

    EXPECT_EQ (editor.isoNote[0], before + 12);
    EXPECT_THAT (testing::internal::GetCapturedStdout(), HasSubstr ("iso refresh called \ntranspose 12\n"));
}

TEST_F (MyPavixLoopTest, SignalsInterruptingTheEnginesReadsLeaveTheControllerConnected)
{
    data().expressionMode = MyPavix::expressionOff;
    engine->startThread();

    // Signals come while the engine waits for the controller, and while a
    // touch is waiting to be read.
    for (int i = 0; i < 5; ++i)
        hidsim::interruptNextRead (controller);

    hidsim::setPad (controller, 0, 105);
    hidsim::interruptNextRead (controller);
    touch ({});
    touch ({{0, 0}});
    ASSERT_TRUE (mainOutReaches (2));
    pumpMessages (30);

    EXPECT_TRUE (engine->isThreadRunning());
    EXPECT_TRUE (engine->IsConnected());
    EXPECT_EQ (panel.notices, 0);
    EXPECT_THAT (takeMainOut(), ElementsAre (noteOn (1, 60, 64), noteOff (1, 60)));
}

TEST_F (MyPavixLoopTest, StopRequestCutsTheWaitShortAndTheThreadEndsThroughItsExitWork)
{
    // After a cycle with events the engine waits pollInterval; a minute would
    // hold a closing window far beyond its stop time unless notify ends it.
    data().pollInterval = 60000;

    testing::internal::CaptureStdout();
    engine->startThread();
    touch ({{0, 105}});
    ASSERT_TRUE (mainOutReaches (1));

    engine->signalThreadShouldExit();
    engine->notify();
    EXPECT_TRUE (engine->waitForThreadToExit (10000));
    printEngineTraces();

    EXPECT_EQ (testing::internal::GetCapturedStdout(), "running  \nexiting thread  \nshould have cleared leds \n");
    EXPECT_FALSE (engine->IsConnected());
    EXPECT_EQ (panel.notices, 0) << "a stop that was asked for is no loss";
}

TEST_F (MyPavixLoopTest, ATouchWaitingWhenTheEngineExitsStartsNoNoteThatNothingWouldEnd)
{
    // A strike just as Disconnect is clicked: its report waits for the exit
    // work's last pass, which comes after every note was ended. With device
    // velocity the onset was read in time and only its velocity waits.
    struct Case
    {
        const char* name;
        bool fastVel;
        int expressionMode;
    };

    const Case cases[] = {
        {"fast velocity", true, MyPavix::polyAftertouch},
        {"device velocity", false, MyPavix::polyAftertouch},
        {"MPE", true, MyPavix::mpe},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hidsim::reset();
        alsasim::reset();
        controller = hidsim::attach ("1");
        engine = std::make_unique<MyPavix>();
        std::vector<int> maxima (Pavix::sensorTableSize, 210);
        engine->SetMaxSensorValues (maxima.data());
        engine->Connect (0);
        setNotes ({{0, 60}, {1, 64}});
        data().fastVel = c.fastVel;
        data().expressionMode = c.expressionMode;

        engine->onRun();
        report ({{1, 120}});
        pass();

        if (! c.fastVel)
            report ({{0, 105}});

        hidsim::setPad (controller, 0, 130);
        hidsim::queueReport (controller);

        engine->onExit();

        SoundingNotes notes;
        notes.listen();
        EXPECT_EQ (hidsim::pendingReports (controller), 0) << "the last pass read the report";
        EXPECT_THAT (notes.stillSounding(), IsEmpty());

        std::vector<int> started;

        for (auto& m : notesOnly (alsasim::messages ("PavixMainOut")))
            if ((m[0] & 0xF0) == 0x90)
                started.push_back (m[1]);

        EXPECT_THAT (started, ElementsAre (64)) << "only the note held before the exit";
    }
}

TEST_F (MyPavixLoopTest, SettingOutsideItsSetEndsTheThreadThroughItsExitWorkAndTellsThePanel)
{
    struct Case
    {
        const char* name;
        std::function<void (PavixData&)> spoil;
        bool metByLedUpdate;
    };

    const Case cases[] = {
        {"expression mode", [] (PavixData& d)
         { d.expressionMode = 9; },
         false},
        {"polyphony mode", [] (PavixData& d)
         { d.polyMono = 0; },
         false},
        {"LED mode", [] (PavixData& d)
         { d.isoEditor.redAndYellowLEDs = 5; },
         true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hidsim::reset();
        controller = hidsim::attach ("1");
        panel.notices = 0;
        engine = std::make_unique<MyPavix>();
        engine->mainComponent = &panel;
        engine->Connect (0);

        testing::internal::CaptureStdout();
        engine->startThread();
        ASSERT_TRUE (pumpMessagesUntil ([this]
                                        { return ! hidsim::writtenFrames (controller).empty(); }))
            << "the start-up LED update";

        c.spoil (data());

        if (c.metByLedUpdate)
            askForLeds (data());
        else
            touch ({{0, 105}});

        ASSERT_TRUE (engineThreadEnds());
        ASSERT_TRUE (pumpMessagesUntil ([this]
                                        { return panel.notices == 1; }));

        EXPECT_EQ (testing::internal::GetCapturedStdout(), "running  \nexiting thread  \nshould have cleared leds \n");
        EXPECT_FALSE (engine->IsConnected());

        const hidsim::Frame last (hidsim::writtenFrames (controller).back());
        EXPECT_THAT (firstPads (last, Pavix::numPads), Each (Colour::off));
        EXPECT_EQ (last.control() & 0x01, 0x01) << "the pad LEDs are handed back to the host";
    }
}

//==============================================================================
TEST_F (MyPavixLoopTest, LedUpdateReachesTheControllerAsOneFrameOrAsTwoHandingTouchesToIt)
{
    struct Case
    {
        const char* name;
        int ledMode;
        bool freeLayoutShown;
        std::vector<std::vector<Colour>> padsOfFrames;
        std::vector<uint8_t> bit0OfFrames;
    };

    // The isomorphic view shows red, yellow, off on pads 0 to 2; the free
    // layout's view the other way round.
    const Case cases[] = {
        {"red and yellow", redAndYellow, false, {{Colour::red, Colour::yellow, Colour::off}}, {1}},
        {"red and yellow, free layout", redAndYellow, true, {{Colour::yellow, Colour::red, Colour::off}}, {1}},
        {"red only", redOnlyYellowOnTouch, false, {{Colour::red, Colour::off, Colour::off}, {Colour::red, Colour::off, Colour::off}}, {1, 0}},
        {"yellow on touch only", yellowOnTouchOnly, false, {{Colour::off, Colour::off, Colour::off}, {Colour::off, Colour::off, Colour::off}}, {1, 0}},
    };

    setView (data().isoEditor, {ledRed, ledYellow, ledOff});
    setView (data().arbEditor, {ledYellow, ledRed, ledOff});

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& editor = c.freeLayoutShown ? static_cast<PadGridEditor&> (data().arbEditor) : data().isoEditor;
        editor.redAndYellowLEDs = c.ledMode;
        data().activeLedMode = &editor.redAndYellowLEDs;
        data().freeLayoutShown = c.freeLayoutShown;

        const auto before = hidsim::writtenFrames (controller).size();
        const auto expected = before + c.padsOfFrames.size();
        engine->Connect (0);
        askForLeds (data());
        engine->startThread();

        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return hidsim::writtenFrames (controller).size() >= expected; }));
        pumpMessages (30); // room for a frame too many to show up
        stopEngineThread();

        const auto frames = hidsim::writtenFrames (controller);
        ASSERT_EQ (frames.size(), expected + 1) << "the update's frames, then the one clearing the LEDs at the end";

        for (size_t i = 0; i < c.padsOfFrames.size(); ++i)
        {
            const hidsim::Frame frame (frames[before + i]);
            EXPECT_THAT (firstPads (frame, 3), ElementsAreArray (c.padsOfFrames[i])) << "frame " << i;
            EXPECT_EQ (frame.control() & 0x01, c.bit0OfFrames[i]) << "frame " << i;
        }

        const hidsim::Frame last (frames.back());
        EXPECT_THAT (firstPads (last, Pavix::numPads), Each (Colour::off));
        EXPECT_EQ (last.control() & 0x01, 0x01);
    }
}

TEST_F (MyPavixLoopTest, SetLedsLightsOnePadOrAllOfThemFromTheView)
{
    setView (data().isoEditor, {ledRed, ledYellow, ledOff});
    engine->ledView = data().isoEditor.padLedView;

    struct Case
    {
        int ledMode;
        std::vector<int> requests;
        std::vector<Colour> expected;
    };

    const Case cases[] = {
        {redAndYellow, {50}, {Colour::red, Colour::yellow, Colour::off}},
        {redAndYellow, {0, 1, 2}, {Colour::red, Colour::yellow, Colour::off}},
        {redOnlyYellowOnTouch, {50}, {Colour::red, Colour::off, Colour::off}},
        {redOnlyYellowOnTouch, {0, 1, 2}, {Colour::red, Colour::off, Colour::off}},
        {redAndYellow, {-1}, {Colour::yellow, Colour::yellow, Colour::yellow}},
    };

    for (auto& c : cases)
    {
        data().isoEditor.redAndYellowLEDs = c.ledMode;

        for (int pad = 0; pad < Pavix::numPads; ++pad)
            engine->Pavix::SetPadLED (PavixServer::Yellow, pad);

        for (auto request : c.requests)
            engine->setLEDs (request);

        EXPECT_THAT (firstPads (frameAsSent (*engine), 3), ElementsAreArray (c.expected)) << "mode " << c.ledMode << ", first request " << c.requests[0];
    }

    data().isoEditor.redAndYellowLEDs = redAndYellow;
    engine->setLEDs (PavixData::allPadsLedUpdate);
    EXPECT_EQ (frameAsSent (*engine).padColour (47), Colour::off) << "all 48 pads, the last included";
}

TEST_F (MyPavixLoopTest, LedColourCodeOutsideItsSetIsReportedAfterThePadsBeforeIt)
{
    setView (data().isoEditor, {ledRed, ledRed, ledRed, ledRed, ledRed, 7});
    engine->ledView = data().isoEditor.padLedView;

    testing::internal::CaptureStdout();
    EXPECT_THROW (engine->setLEDs (PavixData::allPadsLedUpdate), std::invalid_argument);
    engine->waitForEngineToEnd (0); // delivers the engine's trace line
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "invalid led value = 7 pad = 5 \n");

    EXPECT_THAT (firstPads (frameAsSent (*engine), 5), Each (Colour::red)) << "the pads before the bad code are lit";
}

//==============================================================================
TEST_F (MyPavixLoopTest, AnEditorsLedRequestTakesTheEnginesOneWayIn)
{
    // With no engine thread to read the queue, the message thread applies
    // the request itself rather than leaving it for a thread that may never
    // come; while one runs, the request reaches it.
    setView (data().isoEditor, {ledRed});
    data().isoEditor.refresh();
    EXPECT_EQ (data().engineCommands.size(), 0u);

    engine->startThread();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return ! hidsim::writtenFrames (controller).empty(); }));
    pumpMessages (30);
    const auto before = hidsim::writtenFrames (controller).size();

    data().isoEditor.padLedArray[0] = ledYellow;
    data().isoEditor.settingMode = ledsByPad;
    data().isoEditor.refresh();
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return hidsim::writtenFrames (controller).size() > before; }));
    EXPECT_EQ (hidsim::Frame (hidsim::writtenFrames (controller).back()).padColour (0), Colour::yellow);
}

TEST_F (MyPavixLoopTest, EngineThreadEmptiesHeldPadsWhenAskedBeforeItsNextEvent)
{
    data().polyMono = MyPavix::monoLegato;
    engine->startThread();

    touch ({{0, 105}});
    ASSERT_TRUE (mainOutReaches (2));

    // Taken from the queue, and carried out, before the engine reads on.
    engine->clearHeldPads();
    ASSERT_TRUE (pumpMessagesUntil ([this]
                                    { return data().engineCommands.size() == 0; }));

    touch ({{1, 105}});
    ASSERT_TRUE (mainOutReaches (4));
    stopEngineThread();

    // Pad 0 was forgotten, so pad 1 ends nothing; the thread's end ends both.
    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAre (noteOn (1, 60, 64), noteOn (1, 64, 64), noteOff (1, 60), noteOff (1, 64)));
    EXPECT_THAT (data().heldPads, IsEmpty()) << "a stopped engine holds nothing";
    EXPECT_GE (data().heldPads.capacity(), size_t (PavixData::heldPadsCapacity));
}
