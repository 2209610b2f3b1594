// Tunings as the window reads them: Scala scales and keyboard mappings, good
// and refused, each step's pitch against the definition worked out here, and
// what the layouts, labels and colours take from a tuning.
#include "LedColourCode.h"
#include "Tuning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
juce::String dataFile (const char* name)
{
    return juce::File (PAVIXER_TEST_DATA_DIR).getChildFile (name).loadFileAsString();
}

Tuning readGood (const juce::String& scl, const juce::String& kbm = {})
{
    Tuning::Problem problem;
    const auto tuning = Tuning::read (scl, kbm, problem);
    EXPECT_TRUE (tuning.has_value()) << problem.describe();
    return tuning.value_or (Tuning());
}

double cents (double ratio)
{
    return 1200.0 * std::log2 (ratio);
}

/** Cents above MIDI note 0, from a frequency: the definition itself. */
double centsOfFrequency (double hertz)
{
    return cents (hertz / 8.1757989);
}

/** The degrees of a scale (degree 0 first) and its period, in cents. */
struct Degrees
{
    std::vector<double> degrees;
    double period;
};

Degrees degreesOf (const Tuning& t)
{
    Degrees d{{}, t.periodCents()};

    // With the default mapping, step 60 + k sounds degree k above step 60.
    for (int k = 0; k < t.numDegrees(); ++k)
        d.degrees.push_back (t.step (60 + k).cents - t.step (60).cents);

    return d;
}

std::vector<double> ratiosInCents (std::initializer_list<double> ratios)
{
    std::vector<double> result;

    for (auto r : ratios)
        result.push_back (cents (r));

    return result;
}

/** A malformed text, and the line and reason it must be refused with. */
struct Refusal
{
    juce::String text;
    int line;
    const char* reason;
};

void expectRefused (const Refusal& r, Tuning::Problem::Text which, const juce::String& otherText)
{
    SCOPED_TRACE (r.text.substring (0, 60));
    const auto isScale = which == Tuning::Problem::Text::scale;
    Tuning::Problem problem;

    EXPECT_FALSE (Tuning::read (isScale ? r.text : otherText, isScale ? otherText : r.text, problem).has_value());
    EXPECT_EQ (problem.text, which);
    EXPECT_EQ (problem.line, r.line);
    EXPECT_EQ (problem.reason, r.reason);
}

std::vector<double> equalSteps (int n)
{
    std::vector<double> result;

    for (int k = 0; k <= n; ++k)
        result.push_back (1200.0 * k / n);

    return result;
}
} // namespace

//==============================================================================
TEST (Tuning, TwelveToneEqualTemperamentSoundsEveryStepExactlyAtItsMidiNote)
{
    // Without a tuning, and with a mapping that names 440 Hz on A or 261.6256 Hz
    // on middle C as .kbm files write them, nothing may move: twelve-tone play
    // must send the same bytes as before tunings existed.
    const auto kbmAt = [] (int note, const char* hertz)
    {
        return "0\n0\n127\n60\n" + juce::String (note) + "\n" + hertz + "\n12\n";
    };

    for (const auto& t : {Tuning(), readGood ({}), readGood ({}, kbmAt (69, "440.0")), readGood ({}, kbmAt (60, "261.6256")),
                          readGood ("twelve\n12\n100.0\n200.\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n")})
    {
        EXPECT_TRUE (t.isTwelveTone());

        for (int s = 0; s < Tuning::numSteps; ++s)
        {
            EXPECT_TRUE (t.step (s).mapped);
            EXPECT_EQ (t.step (s).cents, 100.0 * s) << "step " << s;
        }
    }

    EXPECT_FALSE (readGood ({}, kbmAt (69, "442.0")).isTwelveTone());
    EXPECT_FALSE (readGood (Tuning::equalDivisionsText (19)).isTwelveTone());
}

TEST (Tuning, GoodScalesAreReadAsWritten)
{
    struct Case
    {
        const char* what;
        juce::String scl;
        std::vector<double> expected; // degree 0 to the period, in cents
    };

    // clang-format off
    const Case cases[] {
        { "19 equal divisions in cents",   dataFile ("edo19.scl"),         equalSteps (19) },
        { "31 equal divisions in cents",   dataFile ("edo31.scl"),         equalSteps (31) },
        { "5-limit just in ratios, octave a whole number", dataFile ("just5limit.scl"),
          ratiosInCents ({ 1, 16. / 15, 9. / 8, 6. / 5, 5. / 4, 4. / 3, 45. / 32, 3. / 2, 8. / 5, 5. / 3, 9. / 5, 15. / 8, 2 }) },
        { "Bohlen-Pierce, period 3/1",     dataFile ("bohlen-pierce.scl"),
          ratiosInCents ({ 1, 27. / 25, 25. / 21, 9. / 7, 7. / 5, 75. / 49, 5. / 3, 9. / 5, 49. / 25, 15. / 7, 7. / 3, 63. / 25, 25. / 9, 3 }) },
        { "comments anywhere, blank description, CRLF, trailing text",
          "! a comment\r\n\r\n! count next\r\n 3 notes\r\n!\r\n 350.0 a neutral third\r\n\t5/4\tjust\r\n   2/1 ! octave\r\n",
          { 0, 350, cents (5. / 4), 1200 } },
        { "signed and bare-pointed cents", "signs\n4\n-20.5\n+.5\n700.\n1200.0\n", { 0, -20.5, 0.5, 700, 1200 } },
        { "one note: the period alone",     "octaves\n1\n2/1\n",            { 0, 1200 } },
        { "a whole number period",          "tritave\n2\n3/2\n3\n",         { 0, cents (1.5), cents (3) } },
        { "numbers too long for an int",    "big\n1\n12345678901234567890/6172839450617283945\n", { 0, 1200 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto t = readGood (c.scl);
        const auto d = degreesOf (t);

        ASSERT_EQ ((size_t) t.numDegrees() + 1, c.expected.size());
        EXPECT_NEAR (d.period, c.expected.back(), 1e-6);

        for (size_t k = 0; k < d.degrees.size(); ++k)
            EXPECT_NEAR (d.degrees[k], c.expected[k], 1e-6) << "degree " << k;
    }

    EXPECT_EQ (readGood (dataFile ("just5limit.scl")).description(), "5-limit just intonation on C");
}

TEST (Tuning, MalformedScalesAreRefusedWithTheirReasonAndLine)
{
    // clang-format off
    const Refusal cases[] {
        { "! only a comment\n",                    2, "the description line is missing" },
        { "desc\n! no count\n",                    3, "the number of notes is missing" },
        { "desc\ntwelve\n",                        2, "the number of notes must be a whole number of 1 or more, not \"twelve\"" },
        { "desc\n0\n",                             2, "the number of notes must be a whole number of 1 or more, not \"0\"" },
        { "desc\n3\n100.0\n2/1\n",                 5, "only 2 of the 3 pitches the file announces" },
        { "desc\n2\n100.0\n2/1\n3/1\n",            5, "more pitches than the 2 the file announces" },
        { "desc\n2\n! c\nfifth\n2/1\n",            4, "\"fifth\" is not a pitch" },
        { "desc\n2\n1,5\n2/1\n",                   3, "\"1,5\" is not a pitch" },
        { "desc\n2\n1.2.3\n2/1\n",                 3, "\"1.2.3\" is not a pitch" },
        { "desc\n2\n3/2/1\n2/1\n",                 3, "\"3/2/1\" is not a pitch" },
        { "desc\n2\n3/\n2/1\n",                    3, "\"3/\" is not a pitch" },
        { "desc\n2\n1e3\n2/1\n",                   3, "\"1e3\" is not a pitch" },
        { "desc\n2\n0/1\n2/1\n",                   3, "the ratio \"0/1\" is not above zero" },
        { "desc\n2\n-3/2\n2/1\n",                  3, "the ratio \"-3/2\" is not above zero" },
        { "desc\n2\n3/0\n2/1\n",                   3, "the ratio \"3/0\" divides by zero" },
        { "desc\n2\n100.0\n0.0\n",                 4, "the last pitch is the period and must be above 1/1" },
        { "desc\n1\n1/2\n",                        3, "the last pitch is the period and must be above 1/1" },
        { "desc\n1\n" + juce::String::repeatedString ("9", 400) + "\n", 3, "\"9999999999999999...\" is not a pitch" },
        { "desc\n1\n2/1\n" + juce::String::repeatedString ("!", Tuning::maxFileBytes), 0, "the file is larger than 1 MB" },
    };
    // clang-format on

    for (const auto& c : cases)
        expectRefused (c, Tuning::Problem::Text::scale, {});

    // A mapping that is fine does not save a bad scale, and the status line
    // gets the line with the reason.
    Tuning::Problem problem;
    EXPECT_FALSE (Tuning::read ("desc\n2\nfifth\n2/1\n", "0\n0\n127\n60\n60\n261.6256\n12\n", problem));
    EXPECT_EQ (problem.describe(), "line 3: \"fifth\" is not a pitch");
}

TEST (Tuning, MalformedMappingsAreRefusedWithTheirReasonAndLine)
{
    const juce::String header = "2\n0\n127\n60\n60\n261.6256\n12\n";

    // clang-format off
    const Refusal cases[] {
        { "! nothing\n",                                  2, "the map size is missing" },
        { "-1\n",                                         1, "the map size must be a whole number of 0 or more, not \"-1\"" },
        { "12\n0\n128\n",                                 3, "the last note to retune must be a whole number of 0 to 127, not \"128\"" },
        { "12\n0\n127\nC4\n",                             4, "the middle note must be a whole number of 0 to 127, not \"C4\"" },
        { "12\n100\n20\n60\n60\n440\n12\n",               3, "the first note to retune is above the last" },
        { "12\n0\n127\n60\n69\n",                         6, "the reference frequency is missing" },
        { "12\n0\n127\n60\n69\n0.0\n12\n",                6, "the reference frequency must be a number of hertz above 0, not \"0.0\"" },
        { "12\n0\n127\n60\n69\n-440\n12\n",               6, "the reference frequency must be a number of hertz above 0, not \"-440\"" },
        { "12\n0\n127\n60\n69\n440Hz\n12\n",              6, "the reference frequency must be a number of hertz above 0, not \"440Hz\"" },
        { "12\n0\n127\n60\n69\n440\n",                    7, "the degree of the formal octave is missing" },
        { header + "0\nseven\n",                          9, "\"seven\" is neither a scale degree nor x" },
        { header + "-2\n",                                8, "\"-2\" is neither a scale degree nor x" },
        { header + "0\n1\n2\n",                           10, "more mapping entries than the map size of 2" },
        { "0\n0\n127\n60\n60\n261.6256\n12\n0\n",         8, "more mapping entries than the map size of 0" },
        { "2\n0\n127\n60\n61\n440\n2\n0\nx\n",            5, "the reference note 61 is unmapped" },
        { "2\n0\n127\n60\n61\n440\n2\n0\n",               5, "the reference note 61 is unmapped" },
        { juce::String::repeatedString ("!", Tuning::maxFileBytes + 1), 0, "the file is larger than 1 MB" },
    };
    // clang-format on

    for (const auto& c : cases)
        expectRefused (c, Tuning::Problem::Text::mapping, dataFile ("edo19.scl"));
}

TEST (Tuning, TheSizeLimitCountsCharactersSoATextFromAFileOfAtMost1MbIsNeverRefusedForItsSize)
{
    // A file of 1 MB read as Windows-1252 holds a million characters, and in
    // UTF-8 an accented one takes two bytes: counted in bytes, the text the
    // window read from a file it took would be refused, there or when a
    // settings file brings it back.
    const auto accented = juce::String::charToString ((juce::juce_wchar) 0xe9);

    const struct
    {
        Tuning::Problem::Text which;
        juce::String header;
    } cases[] = {
        {Tuning::Problem::Text::scale, "accents\n1\n2/1\n!"},
        {Tuning::Problem::Text::mapping, "0\n0\n127\n60\n60\n261.6256\n12\n!"},
    };

    for (const auto& c : cases)
    {
        const auto largest = c.header + juce::String::repeatedString (accented, (int) Tuning::maxFileBytes - c.header.length());
        ASSERT_EQ (largest.length(), Tuning::maxFileBytes);
        ASSERT_GT ((std::int64_t) largest.getNumBytesAsUTF8(), Tuning::maxFileBytes);

        const auto isScale = c.which == Tuning::Problem::Text::scale;
        Tuning::Problem problem;
        EXPECT_TRUE (Tuning::read (isScale ? largest : juce::String(), isScale ? juce::String() : largest, problem).has_value()) << problem.describe();

        expectRefused ({largest + accented, 0, "the file is larger than 1 MB"}, c.which, {});
    }
}

//==============================================================================
TEST (Tuning, EveryStepSoundsWhereTheScaleAndMappingPutIt)
{
    // Default mapping: degree 0 on step 60 at 261.6256 Hz, each step the next
    // degree, every period the period's ratio higher.
    struct Case
    {
        const char* file;
        int degrees;
        std::function<double (int)> ratioOfDegree; // 0 to degrees, the last the period
    };

    const std::vector<double> bp{1, 27. / 25, 25. / 21, 9. / 7, 7. / 5, 75. / 49, 5. / 3, 9. / 5, 49. / 25, 15. / 7, 7. / 3, 63. / 25, 25. / 9, 3};

    // clang-format off
    const Case cases[] {
        { "edo19.scl",         19, [] (int k) { return std::pow (2.0, k / 19.0); } },
        { "edo31.scl",         31, [] (int k) { return std::pow (2.0, k / 31.0); } },
        { "bohlen-pierce.scl", 13, [&bp] (int k) { return bp[(size_t) k]; } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto t = readGood (dataFile (c.file));

        for (int s = 0; s < Tuning::numSteps; ++s)
        {
            const auto k = s - 60;
            const auto periods = (int) std::floor ((double) k / c.degrees);
            const auto degree = k - periods * c.degrees;
            const auto hertz = 261.6256 * std::pow (c.ratioOfDegree (c.degrees), periods) * c.ratioOfDegree (degree);

            EXPECT_TRUE (t.step (s).mapped);
            EXPECT_NEAR (t.step (s).cents, centsOfFrequency (hertz), 0.001) << "step " << s;
            EXPECT_EQ (t.step (s).degree, degree) << "step " << s;
        }
    }
}

TEST (Tuning, AMappingWithUnmappedKeysAndAReferenceOffDegreeZeroPinsTheReferencePitch)
{
    // The white keys play the 5-limit scale on C, the black keys nothing, and
    // A (degree 9, 5/3 above C) sounds at exactly 440 Hz: so C is 264 Hz.
    const auto t = readGood (dataFile ("just5limit.scl"), dataFile ("white-keys.kbm"));
    const double ratios[] = {1, 16. / 15, 9. / 8, 6. / 5, 5. / 4, 4. / 3, 45. / 32, 3. / 2, 8. / 5, 5. / 3, 9. / 5, 15. / 8};
    const bool white[] = {true, false, true, false, true, true, false, true, false, true, false, true};

    for (int s = 0; s < Tuning::numSteps; ++s)
    {
        SCOPED_TRACE ("step " + std::to_string (s));
        const auto pitchClass = s % 12;
        const auto retuned = s >= 21 && s <= 108;

        ASSERT_EQ (t.step (s).mapped, retuned && white[pitchClass]);

        if (t.step (s).mapped)
        {
            const auto hertz = 264.0 * std::pow (2.0, s / 12 - 5) * ratios[pitchClass];
            EXPECT_NEAR (t.step (s).cents, centsOfFrequency (hertz), 0.001);
            EXPECT_EQ (t.step (s).degree, pitchClass);
        }
        else
        {
            EXPECT_EQ (t.step (s).degree, -1);
            EXPECT_EQ (t.degreeLabel (s), "");
        }
    }

    EXPECT_NEAR (t.step (69).cents, 6900.0, 1e-9);
    EXPECT_FALSE (t.isTwelveTone());
    EXPECT_FALSE (t.step (-1).mapped);
    EXPECT_FALSE (t.step (128).mapped);
}

TEST (Tuning, AFormalOctaveOtherThanTheScaleSizeRepeatsTheMappingThatManyDegreesApart)
{
    // Two keys per repetition stepping through a 4-note scale two degrees at
    // a time; a formal octave of 0 means the whole scale.
    const auto scale = "quarters\n4\n300.0\n600.0\n900.0\n1200.0\n";
    const auto every2 = readGood (scale, "2\n0\n127\n60\n60\n261.6256\n2\n0\n1\n");
    const auto whole = readGood (scale, "2\n0\n127\n60\n60\n261.6256\n0\n0\n1\n");

    // Keys 60, 61, 62, 63: degrees 0, 1, 2, 3 with the formal octave 2.
    EXPECT_NEAR (every2.step (61).cents - every2.step (60).cents, 300.0, 1e-9);
    EXPECT_NEAR (every2.step (62).cents - every2.step (60).cents, 600.0, 1e-9);
    EXPECT_NEAR (every2.step (58).cents - every2.step (60).cents, -600.0, 1e-9);
    EXPECT_EQ (every2.stepsPerPeriod(), 2);

    // Keys 60, 61, 62: degrees 0, 1, then 4 (the next period's 0).
    EXPECT_NEAR (whole.step (62).cents - whole.step (60).cents, 1200.0, 1e-9);
    EXPECT_EQ (whole.step (62).degree, 0);
    EXPECT_EQ (whole.step (62).period, whole.step (60).period + 1);
}

//==============================================================================
TEST (Tuning, EqualDivisionsAreStoredAsTheScalaTextTheyStandFor)
{
    const auto text = Tuning::equalDivisionsText (19);

    EXPECT_TRUE (text.startsWith ("19 equal divisions of the octave\n19\n63.15789\n126.31579\n")) << text;
    EXPECT_TRUE (text.endsWith ("\n1200.00000\n")) << text;

    for (int n = Tuning::fewestEqualDivisions; n <= Tuning::mostEqualDivisions; ++n)
    {
        const auto t = readGood (Tuning::equalDivisionsText (n));
        EXPECT_EQ (t.equalDivisions(), n);
        EXPECT_EQ (t.stepsPerPeriod(), n);
        EXPECT_NEAR (t.step (61).cents - t.step (60).cents, 1200.0 / n, 1e-5);
    }

    // The same pitches written another way are a Scala file like any other.
    EXPECT_EQ (readGood (dataFile ("edo19.scl")).equalDivisions(), 0);
    EXPECT_EQ (Tuning().equalDivisions(), 0);
    EXPECT_THROW (Tuning::equalDivisionsText (4), std::invalid_argument);
    EXPECT_THROW (Tuning::equalDivisionsText (73), std::invalid_argument);
}

TEST (Tuning, NamedLayoutIntervalsTakeTheNearestNumberOfSteps)
{
    // fifth 3/2, fourth 4/3, major third 5/4, minor third 6/5, whole tone 9/8, semitone 16/15
    const double intervals[] = {3. / 2, 4. / 3, 5. / 4, 6. / 5, 9. / 8, 16. / 15};

    struct Case
    {
        const char* what;
        Tuning tuning;
        std::vector<int> steps;
    };

    // clang-format off
    const Case cases[] {
        { "twelve-tone",          Tuning(),                                          { 7, 5, 4, 3, 2, 1 } },
        { "19 equal",             readGood (dataFile ("edo19.scl")),                 { 11, 8, 6, 5, 3, 2 } },
        { "31 equal",             readGood (dataFile ("edo31.scl")),                 { 18, 13, 10, 8, 5, 3 } },
        { "5 equal: no semitone", readGood (Tuning::equalDivisionsText (5)),         { 3, 2, 2, 1, 1, 0 } },
        { "Bohlen-Pierce",        readGood (dataFile ("bohlen-pierce.scl")),         { 5, 3, 3, 2, 1, 1 } },
        // Counted in keys: a fifth is seven keys, black ones included.
        { "white keys",           readGood (dataFile ("just5limit.scl"), dataFile ("white-keys.kbm")), { 7, 5, 4, 4, 2, 2 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<int> steps;

        for (auto ratio : intervals)
            steps.push_back (c.tuning.stepsNearest (Tuning::centsOfRatio (ratio)));

        EXPECT_EQ (steps, c.steps);
    }
}

TEST (Tuning, LabelsShowDegreeAndPeriodCountedAsOctavesAre)
{
    const auto twelve = Tuning();
    const auto nineteen = readGood (dataFile ("edo19.scl"));
    const auto bp = readGood (dataFile ("bohlen-pierce.scl"));

    EXPECT_EQ (twelve.degreeLabel (60), "0'5");
    EXPECT_EQ (twelve.degreeLabel (59), "11'4");
    EXPECT_EQ (twelve.degreeLabel (0), "0'0");
    EXPECT_EQ (nineteen.degreeLabel (60), "0'5");
    EXPECT_EQ (nineteen.degreeLabel (79), "0'6");
    EXPECT_EQ (nineteen.degreeLabel (0), "16'1");
    EXPECT_EQ (nineteen.degreeLabel (128), "");

    // 6000 cents is some three tritaves above MIDI note 0.
    EXPECT_EQ (bp.degreeLabel (60), "0'3");
    EXPECT_EQ (bp.degreeLabel (73), "0'4");
    EXPECT_EQ (bp.degreeLabel (59), "12'2");
}

TEST (Tuning, DefaultDegreeColoursMarkTheDegreesNearestTheTwelveToneLandmarks)
{
    const auto colours = [] (const Tuning& t)
    {
        std::vector<std::pair<int, int>> lit;
        const auto all = t.defaultDegreeColours();

        EXPECT_EQ ((int) all.size(), t.numDegrees());

        for (size_t d = 0; d < all.size(); ++d)
            if (all[d] != ledOff)
                lit.push_back ({(int) d, all[d]});

        return lit;
    };

    using Lit = std::vector<std::pair<int, int>>;

    // The twelve-tone default: C and A red, Eb and E yellow.
    EXPECT_EQ (colours (Tuning()), (Lit{{0, ledRed}, {3, ledYellow}, {4, ledYellow}, {9, ledRed}}));
    EXPECT_EQ (colours (readGood (dataFile ("edo19.scl"))), (Lit{{0, ledRed}, {5, ledYellow}, {6, ledYellow}, {14, ledRed}}));
    EXPECT_EQ (colours (readGood (dataFile ("just5limit.scl"))), (Lit{{0, ledRed}, {3, ledYellow}, {4, ledYellow}, {9, ledRed}}));

    // 5 equal: 240, 480, 720, 960 cents. 900 is nearest 960.
    EXPECT_EQ (colours (readGood (Tuning::equalDivisionsText (5))), (Lit{{0, ledRed}, {1, ledYellow}, {2, ledYellow}, {4, ledRed}}));

    // Octaves only: every landmark on the one degree, and red wins.
    EXPECT_EQ (colours (readGood ("octaves\n1\n2/1\n")), (Lit{{0, ledRed}}));
}
