// The scale lock in the engine: a touch on a pad outside the scale sends
// nothing in any expression mode, shows nothing in the live view and changes
// no held note in Mono Legato; a touch that began before the lock (or the
// lock's end) changes nothing of its own until its release.
#include "MyPavixTestFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
class ScaleLockEngineTest : public MyPavixTest
{
protected:
    ScaleLockEngineTest()
    {
        // Pad 0 plays C, in C major; pad 1 C#, outside it; pad 2 E, in it.
        setNotes ({{0, 60}, {1, 61}, {2, 64}});
        data().setScaleChoice (0, "Major");
    }

    PavixData& data() { return engine->theData; }

    std::vector<alsasim::Message> takeExpOut()
    {
        return alsasim::messages ("PavixExpOut");
    }

    /** A whole touch of pad 1, pressing harder, then letting go. */
    void touchLockedPad()
    {
        report ({{1, 105}});
        report ({{1, 150}});
        report ({{1, 200}});
        EXPECT_EQ (engine->live.pressure[1], 0) << "no pressure in the live view";
        EXPECT_EQ (engine->live.note[1], LivePlayState::silent) << "no ring in the live view";
        report ({{1, 0}});
    }
};
} // namespace

//==============================================================================
TEST_F (ScaleLockEngineTest, APadOutsideTheScaleSendsNothingInEveryExpressionModeWhileOneInsidePlays)
{
    const struct
    {
        const char* name;
        int mode;
    } modes[] = {
        {"poly aftertouch", MyPavix::polyAftertouch},
        {"controller on one channel", MyPavix::ccOneChannel},
        {"multi channel controller", MyPavix::multiChannelCC},
        {"expression off", MyPavix::expressionOff},
        {"MPE", MyPavix::mpe},
    };

    for (const bool fastVel : {true, false})
    {
        for (const auto& m : modes)
        {
            data().fastVel = fastVel;
            data().expressionMode = m.mode;
            engine->followMpeSettings();
            data().setScaleLock (true);
            report ({});
            takeMainOut();

            touchLockedPad();
            EXPECT_THAT (takeMainOut(), IsEmpty()) << m.name << (fastVel ? "" : ", velocity mode");
            EXPECT_THAT (takeExpOut(), IsEmpty()) << m.name;

            // The pad in the scale plays as ever, in the same passes.
            report ({{0, 105}, {1, 105}});
            report ({{0, 150}, {1, 150}});
            report ({{0, 0}, {1, 0}});
            const auto sent = takeMainOut();
            const auto noteOns = std::count_if (sent.begin(), sent.end(), [] (const alsasim::Message& msg)
                                                { return (msg[0] & 0xF0) == 0x90; });
            EXPECT_EQ (noteOns, 1) << m.name;

            for (const auto& msg : notesOnly (sent))
            {
                EXPECT_EQ (msg[1], 60) << m.name << ": only pad 0's note";
            }

            // With the lock off the same pad plays again.
            data().setScaleLock (false);
            report ({{1, 105}});
            report ({{1, 0}});
            EXPECT_FALSE (notesOnly (takeMainOut()).empty()) << m.name;
        }
    }
}

TEST_F (ScaleLockEngineTest, InMonoLegatoALockedPadChangesNoHeldNote)
{
    data().polyMono = MyPavix::monoLegato;
    data().expressionMode = MyPavix::expressionOff;
    data().setScaleLock (true);

    report ({{0, 105}});
    report ({{0, 105}, {1, 150}}); // the locked pad pressed over the held one
    report ({{0, 105}, {1, 0}});
    report ({{0, 105}, {2, 120}}); // a pad in the scale takes the voice over
    report ({{0, 105}, {2, 0}});   // and gives it back, as strong as it was let go
    report ({{0, 0}});

    EXPECT_THAT (takeMainOut(), ElementsAre (noteOn (1, 60, 64), noteOn (1, 64, 73), noteOff (1, 60), noteOn (1, 60, 120), noteOff (1, 64), noteOff (1, 60)));
    EXPECT_TRUE (data().heldPads.empty());
}

TEST_F (ScaleLockEngineTest, ATouchGoesOnAsItBeganWhenTheLockOrTheScaleChangesUntilItsRelease)
{
    // Pad 1 sounds before the lock: its pressure and its release still go out.
    report ({{1, 105}});
    data().setScaleLock (true);
    report ({{1, 150}});
    report ({{1, 0}});
    EXPECT_THAT (takeMainOut(), ElementsAre (noteOn (1, 61, 64), polyAfter (1, 61, 63), polyAfter (1, 61, 90), noteOff (1, 61), polyAfter (1, 61, 0)));

    // Pad 1 silenced, then the scale changes to one that holds C#: it stays
    // silent until let go, and the next touch plays.
    report ({{1, 105}});
    data().setScaleChoice (1, "Major");
    report ({{1, 150}});
    report ({{1, 0}});
    EXPECT_THAT (takeMainOut(), IsEmpty());
    report ({{1, 105}});
    report ({{1, 0}});
    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAre (noteOn (1, 61, 64), noteOff (1, 61)));

    // The lock follows the notes a transposition gives the pads: pad 1 moves
    // onto D, outside C# major, and pad 0 onto C#, inside it.
    shiftNotes (data(), 1);
    report ({{1, 105}});
    report ({{1, 0}});
    EXPECT_THAT (takeMainOut(), IsEmpty());
    report ({{0, 105}});
    report ({{0, 0}});
    EXPECT_THAT (notesOnly (takeMainOut()), ElementsAre (noteOn (1, 61, 64), noteOff (1, 61)));
}

//==============================================================================
TEST_F (ScaleLockEngineTest, InATuningTheLockGoesByTheDegreeTheKeyboardMappingGivesEachKey)
{
    // Twelve keys on 19 equal divisions, not in order: C to B on degrees 0 2
    // 3 5 6 8 9 11 13 14 - 17, Bb unmapped. The major scale of 19 on degree
    // 3 (the D key) holds degrees 3 6 9 11 14 17 1: the keys D E F# G A B,
    // and no key plays degree 1.
    Tuning::Problem problem;
    const auto tuning = Tuning::read (Tuning::equalDivisionsText (19),
                                      "12\n0\n127\n60\n60\n261.625565\n19\n"
                                      "0\n2\n3\n5\n6\n8\n9\n11\n13\n14\nx\n17\n",
                                      problem);
    ASSERT_TRUE (tuning.has_value()) << problem.describe();
    data().setTuning (*tuning, TuningTable::stepsAsNotes);
    data().expressionMode = MyPavix::expressionOff;
    setNotes ({{0, 62}, {1, 63}, {2, 64}, {3, 70}});

    // Every pad red, by pad, so that only the lock darkens one.
    auto& iso = data().isoEditor;
    iso.settingMode = ledsByPad;

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
        iso.padLedArray[pad] = ledRed;

    data().setScaleChoice (3, "Major");
    data().setScaleLock (true);
    report ({});
    takeMainOut();

    // Counted in order, step 63 would be degree 3 and 62 degree 2; in
    // twelve-tone, 63 and 70 would be in Eb major and 64 not.
    for (const auto& [step, in] : {std::pair{60, false}, {61, false}, {62, true}, {63, false}, {64, true}, {65, false}, {66, true}, {67, true}, {70, false}, {71, true}, {74, true}, {50, true}})
        EXPECT_EQ (data().isLockedOut (step), ! in) << step;

    report ({{0, 150}, {1, 150}, {2, 150}, {3, 150}});
    report ({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    std::vector<int> notesOn;

    for (const auto& msg : notesOnly (takeMainOut()))
        if ((msg[0] & 0xF0) == 0x90 && msg[2] > 0)
            notesOn.push_back (msg[1]);

    EXPECT_THAT (notesOn, ElementsAre (62, 64));
    EXPECT_EQ ((int) iso.padLedView[0], (int) ledRed);
    EXPECT_EQ ((int) iso.padLedView[1], (int) ledOff);
    EXPECT_EQ ((int) iso.padLedView[2], (int) ledRed);
    EXPECT_EQ ((int) iso.padLedView[3], (int) ledOff);
}
