#include "Tuning.h"

#include "LedColourCode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
// MIDI note 69 is A at 440 Hz; every pitch is held in cents above MIDI note 0.
constexpr double centsOfA440 = 6900.0;
constexpr double frequencyOfA440 = 440.0;

std::int64_t floorDiv (std::int64_t a, std::int64_t b)
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t floorMod (std::int64_t a, std::int64_t b)
{
    return a - floorDiv (a, b) * b;
}

bool isDigits (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789");
}

/** Digits with at most one '.' among them, at least one digit, and a sign in front where allowed. */
bool isDecimal (const juce::String& token, bool signAllowed)
{
    const auto hasSign = token.startsWithChar ('-') || token.startsWithChar ('+');

    if (hasSign && ! signAllowed)
        return false;

    const auto number = hasSign ? token.substring (1) : token;
    const auto point = number.indexOfChar ('.');
    const auto whole = point < 0 ? number : number.substring (0, point);
    const auto fraction = point < 0 ? juce::String() : number.substring (point + 1);

    return (whole.isNotEmpty() || fraction.isNotEmpty()) && (whole.isEmpty() || isDigits (whole)) && (fraction.isEmpty() || isDigits (fraction));
}

/** A token quoted in a reason, cut short so a line of rubbish cannot flood the status line. */
juce::String quoted (const juce::String& token)
{
    constexpr int longest = 16;
    const auto shown = token.length() > longest ? token.substring (0, longest) + "..." : token;
    return "\"" + shown + "\"";
}

struct Failure
{
    int line = 0;
    juce::String reason;
};

/** Refuses a text larger than a tuning file may be, before reading a line of it.

    Counted in characters, not in the bytes they take in UTF-8: a file of n
    bytes never reads as more than n characters, whatever its encoding (a
    Windows-1252 or UTF-16 file's accented ones take two or three bytes each
    once converted), so no text read from a file the window took for its size
    is refused here, nor when a settings file brings it back. */
bool isTooLarge (const juce::String& text, Failure& failure)
{
    if ((std::int64_t) text.length() <= Tuning::maxFileBytes)
        return false;

    failure = {0, "the file is larger than 1 MB"};
    return true;
}

//==============================================================================
/**
    The lines of a Scala file that carry something: comments (a '!' first)
    are passed over, and so are blank lines where the caller says so (the
    description alone may be blank).
*/
class ScalaLines
{
public:
    explicit ScalaLines (const juce::String& text)
    {
        lines.addLines (text);

        // A final line break ends the last line; it does not start another.
        if (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
            lines.remove (lines.size() - 1);
    }

    /** The next line that is no comment (and not blank, unless blankCounts). */
    bool next (bool blankCounts, juce::String& line)
    {
        while (index < lines.size())
        {
            const auto candidate = lines[index++].trimEnd();
            const auto content = candidate.trimStart();

            if (content.startsWithChar ('!') || (content.isEmpty() && ! blankCounts))
                continue;

            line = candidate;
            return true;
        }

        return false;
    }

    /** The line next() gave last. */
    int lineNumber() const noexcept { return index; }

    /** Where something missing would have had to be: the line after the last. */
    int endLine() const noexcept { return lines.size() + 1; }

private:
    juce::StringArray lines;
    int index = 0;
};

/** The first word of a line: anything after the value on its line is ignored. */
juce::String firstToken (const juce::String& line)
{
    const auto text = line.trimStart();
    int end = 0;

    while (end < text.length() && ! juce::CharacterFunctions::isWhitespace (text[end]))
        ++end;

    return text.substring (0, end);
}

//==============================================================================
/** A pitch of a Scala file: cents when the token holds a '.', otherwise a
    ratio n/d or a whole number. The whole token must be the pitch, so a
    "1,5" typed for 1.5 is refused rather than read as 1/1. */
std::optional<double> readPitch (const juce::String& token, juce::String& reason)
{
    reason = quoted (token) + " is not a pitch";

    if (token.containsChar ('.'))
    {
        if (! isDecimal (token, true))
            return std::nullopt;

        const auto cents = token.getDoubleValue();
        return std::isfinite (cents) ? std::optional<double> (cents) : std::nullopt;
    }

    const auto negative = token.startsWithChar ('-');
    const auto ratio = negative ? token.substring (1) : token;
    const auto slash = ratio.indexOfChar ('/');
    const auto numerator = slash < 0 ? ratio : ratio.substring (0, slash);
    const auto denominator = slash < 0 ? juce::String ("1") : ratio.substring (slash + 1);

    if (! isDigits (numerator) || ! isDigits (denominator))
        return std::nullopt;

    const auto n = numerator.getDoubleValue();
    const auto d = denominator.getDoubleValue();

    if (! std::isfinite (n) || ! std::isfinite (d))
        return std::nullopt;

    if (d == 0.0)
    {
        reason = "the ratio " + quoted (token) + " divides by zero";
        return std::nullopt;
    }

    if (negative || n == 0.0)
    {
        reason = "the ratio " + quoted (token) + " is not above zero";
        return std::nullopt;
    }

    // Each side on its own: n / d of two long numbers could overflow.
    return 1200.0 * (std::log2 (n) - std::log2 (d));
}

struct Scale
{
    juce::String description;
    std::vector<double> degreeCents{0.0};
    double period = 1200.0;
};

std::optional<Scale> readScale (const juce::String& text, Failure& failure)
{
    if (isTooLarge (text, failure))
        return std::nullopt;

    ScalaLines lines (text);
    Scale scale;
    juce::String line;

    if (! lines.next (true, line))
    {
        failure = {lines.endLine(), "the description line is missing"};
        return std::nullopt;
    }

    scale.description = line.trim();

    if (! lines.next (false, line))
    {
        failure = {lines.endLine(), "the number of notes is missing"};
        return std::nullopt;
    }

    const auto countToken = firstToken (line);
    const auto countLine = lines.lineNumber();

    // Nine digits at most, so the count fits an int; a 1 MB file holds fewer pitches anyway.
    if (! isDigits (countToken) || countToken.length() > 9 || countToken.getIntValue() < 1)
    {
        failure = {countLine, "the number of notes must be a whole number of 1 or more, not " + quoted (countToken)};
        return std::nullopt;
    }

    const auto count = countToken.getIntValue();
    std::vector<double> pitches;

    while (lines.next (false, line))
    {
        if ((int) pitches.size() == count)
        {
            failure = {lines.lineNumber(), "more pitches than the " + juce::String (count) + " the file announces"};
            return std::nullopt;
        }

        juce::String reason;
        const auto cents = readPitch (firstToken (line), reason);

        if (! cents)
        {
            failure = {lines.lineNumber(), reason};
            return std::nullopt;
        }

        // The scale repeats at its last pitch, so it must rise: at or below
        // 1/1 every repetition would land on or under the one before.
        if ((int) pitches.size() == count - 1 && *cents <= 0.0)
        {
            failure = {lines.lineNumber(), "the last pitch is the period and must be above 1/1"};
            return std::nullopt;
        }

        pitches.push_back (*cents);
    }

    if ((int) pitches.size() < count)
    {
        failure = {lines.endLine(), "only " + juce::String (pitches.size()) + " of the " + juce::String (count) + " pitches the file announces"};
        return std::nullopt;
    }

    scale.period = pitches.back();
    scale.degreeCents.insert (scale.degreeCents.end(), pitches.begin(), pitches.end() - 1);
    return scale;
}

//==============================================================================
/** A whole number of a .kbm file, with up to nine digits so it fits an int. */
std::optional<int> readWholeNumber (const juce::String& token)
{
    const auto negative = token.startsWithChar ('-');
    const auto digits = negative ? token.substring (1) : token;

    if (! isDigits (digits) || digits.length() > 9)
        return std::nullopt;

    return negative ? -digits.getIntValue() : digits.getIntValue();
}

/** The header of a .kbm file: the lines before the mapping, in their order. */
struct MappingHeader
{
    int size = 0, first = 0, last = 0, middle = 0, reference = 0;
    double frequency = 0.0;
    int octaveDegree = 0;
};

struct ReadMapping
{
    MappingHeader header;
    std::vector<int> entries;
};

std::optional<ReadMapping> readMapping (const juce::String& text, Failure& failure)
{
    if (isTooLarge (text, failure))
        return std::nullopt;

    ScalaLines lines (text);
    ReadMapping read;
    auto& h = read.header;
    juce::String line;

    // Each whole-number line of the header: what it is, where it goes, its lowest and highest value.
    struct WholeLine
    {
        const char* what;
        int* value;
        int lowest, highest;
    };

    constexpr int anyNumber = std::numeric_limits<int>::max();
    const WholeLine before[] = {
        {"the map size", &h.size, 0, anyNumber},
        {"the first note to retune", &h.first, 0, Tuning::numSteps - 1},
        {"the last note to retune", &h.last, 0, Tuning::numSteps - 1},
        {"the middle note", &h.middle, 0, Tuning::numSteps - 1},
        {"the reference note", &h.reference, 0, Tuning::numSteps - 1}};
    const WholeLine octave{"the degree of the formal octave", &h.octaveDegree, 0, anyNumber};

    int referenceLine = 0;

    const auto readWhole = [&] (const WholeLine& field)
    {
        if (! lines.next (false, line))
        {
            failure = {lines.endLine(), juce::String (field.what) + " is missing"};
            return false;
        }

        const auto token = firstToken (line);
        const auto value = readWholeNumber (token);

        if (! value || *value < field.lowest || *value > field.highest)
        {
            const auto range = field.highest == anyNumber ? juce::String (field.lowest) + " or more"
                                                          : juce::String (field.lowest) + " to " + juce::String (field.highest);
            failure = {lines.lineNumber(), juce::String (field.what) + " must be a whole number of " + range + ", not " + quoted (token)};
            return false;
        }

        *field.value = *value;
        return true;
    };

    for (const auto& field : before)
    {
        if (! readWhole (field))
            return std::nullopt;

        if (field.value == &h.last && h.first > h.last)
        {
            failure = {lines.lineNumber(), "the first note to retune is above the last"};
            return std::nullopt;
        }

        if (field.value == &h.reference)
            referenceLine = lines.lineNumber();
    }

    if (! lines.next (false, line))
    {
        failure = {lines.endLine(), "the reference frequency is missing"};
        return std::nullopt;
    }

    const auto frequencyToken = firstToken (line);
    h.frequency = frequencyToken.getDoubleValue();

    if (! isDecimal (frequencyToken, false) || ! (h.frequency > 0.0) || ! std::isfinite (h.frequency))
    {
        failure = {lines.lineNumber(), "the reference frequency must be a number of hertz above 0, not " + quoted (frequencyToken)};
        return std::nullopt;
    }

    if (! readWhole (octave))
        return std::nullopt;

    // The mapping may stop short of the map size: the keys left out are unmapped.
    while (lines.next (false, line))
    {
        if ((int) read.entries.size() == h.size)
        {
            failure = {lines.lineNumber(), "more mapping entries than the map size of " + juce::String (h.size)};
            return std::nullopt;
        }

        const auto token = firstToken (line);

        if (token.equalsIgnoreCase ("x"))
        {
            read.entries.push_back (-1);
            continue;
        }

        const auto degree = readWholeNumber (token);

        if (! degree || *degree < 0)
        {
            failure = {lines.lineNumber(), quoted (token) + " is neither a scale degree nor x"};
            return std::nullopt;
        }

        read.entries.push_back (*degree);
    }

    // The reference frequency pins the reference note's pitch, so that note
    // must have a degree.
    if (h.size > 0)
    {
        const auto position = (int) floorMod (h.reference - h.middle, h.size);

        if (position >= (int) read.entries.size() || read.entries[(size_t) position] < 0)
        {
            failure = {referenceLine, "the reference note " + juce::String (h.reference) + " is unmapped"};
            return std::nullopt;
        }
    }

    return read;
}
} // namespace

//==============================================================================
juce::String Tuning::Problem::describe() const
{
    return line > 0 ? "line " + juce::String (line) + ": " + reason : reason;
}

Tuning::Tuning()
{
    degreeCents.clear();

    for (int degree = 0; degree < 12; ++degree)
        degreeCents.push_back (100.0 * degree);

    descriptionText = "12 equal divisions of the octave";
    computeSteps();
}

std::optional<Tuning> Tuning::read (const juce::String& scl, const juce::String& kbm, Problem& problem)
{
    Tuning tuning;
    Failure failure;

    const auto refuse = [&] (Problem::Text text)
    {
        problem = {text, failure.line, failure.reason};
        return std::optional<Tuning>();
    };

    if (scl.isNotEmpty())
    {
        const auto scale = readScale (scl, failure);

        if (! scale)
            return refuse (Problem::Text::scale);

        tuning.descriptionText = scale->description;
        tuning.degreeCents = scale->degreeCents;
        tuning.period = scale->period;
    }

    if (kbm.isNotEmpty())
    {
        const auto read = readMapping (kbm, failure);

        if (! read)
            return refuse (Problem::Text::mapping);

        const auto& h = read->header;
        auto& m = tuning.mapping;
        m.size = h.size;
        m.first = h.first;
        m.last = h.last;
        m.middle = h.middle;
        m.reference = h.reference;
        m.octaveDegree = h.octaveDegree;
        m.entries = read->entries;

        // Rounded to a thousandth of a cent, far finer than any receiver
        // resolves, so that a file naming an equal-tempered note's frequency
        // to its usual seven digits (261.6256, 440) gives that note exactly.
        const auto cents = centsOfA440 + 1200.0 * std::log2 (h.frequency / frequencyOfA440);
        m.referenceCents = std::round (cents * 1000.0) / 1000.0;
    }

    tuning.sclText = scl;
    tuning.kbmText = kbm;

    const auto n = tuning.numDegrees();

    if (n >= fewestEqualDivisions && n <= mostEqualDivisions && scl == equalDivisionsText (n))
        tuning.divisions = n;

    tuning.computeSteps();
    return tuning;
}

std::optional<Tuning> Tuning::readFile (Problem::Text which, const juce::String& text, const Tuning& inForce, Problem& problem)
{
    const auto isScale = which == Problem::Text::scale;

    if (text.isEmpty())
    {
        Failure failure;

        if (isScale)
            readScale (text, failure);
        else
            readMapping (text, failure);

        problem = {which, failure.line, failure.reason};
        return std::nullopt;
    }

    return read (isScale ? text : inForce.scl(), isScale ? inForce.kbm() : text, problem);
}

juce::String Tuning::equalDivisionsText (int n)
{
    if (n < fewestEqualDivisions || n > mostEqualDivisions)
        throw std::invalid_argument ("equal divisions out of range");

    auto text = juce::String (n) + " equal divisions of the octave\n" + juce::String (n) + "\n";

    for (int degree = 1; degree <= n; ++degree)
        text << juce::String (1200.0 * degree / n, 5) << "\n";

    return text;
}

//==============================================================================
std::optional<std::int64_t> Tuning::degreeIndex (std::int64_t offset) const
{
    if (mapping.size == 0)
        return offset;

    const auto position = (size_t) floorMod (offset, mapping.size);

    if (position >= mapping.entries.size() || mapping.entries[position] < 0)
        return std::nullopt;

    const auto octaveDegree = mapping.octaveDegree > 0 ? mapping.octaveDegree : numDegrees();
    return mapping.entries[position] + floorDiv (offset, mapping.size) * octaveDegree;
}

double Tuning::relativeCents (std::int64_t index) const
{
    const auto n = numDegrees();
    return (double) floorDiv (index, n) * period + degreeCents[(size_t) floorMod (index, n)];
}

void Tuning::computeSteps()
{
    // The reader refuses a mapping whose reference note is unmapped.
    const auto referenceIndex = degreeIndex (mapping.reference - mapping.middle).value_or (0);
    const auto degreeZeroCents = mapping.referenceCents - relativeCents (referenceIndex);

    // Octave numbers count from MIDI note 0; periods of any size likewise.
    const auto periods = degreeZeroCents / period;
    const auto firstPeriod = std::isfinite (periods) ? (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, periods)) : 0;

    twelveTone = true;

    for (int s = 0; s < numSteps; ++s)
    {
        auto& step = steps[(size_t) s];
        step = {};

        const auto index = degreeIndex (s - mapping.middle);

        if (index && s >= mapping.first && s <= mapping.last)
        {
            step.mapped = true;
            step.cents = degreeZeroCents + relativeCents (*index);
            step.degree = (int) floorMod (*index, numDegrees());
            step.period = firstPeriod + (int) floorDiv (*index, numDegrees());
        }

        twelveTone = twelveTone && step.mapped && step.cents == 100.0 * s;
    }
}

const Tuning::Step& Tuning::step (int s) const noexcept
{
    static const Step unmapped;
    return s >= 0 && s < numSteps ? steps[(size_t) s] : unmapped;
}

int Tuning::stepsPerPeriod() const noexcept
{
    return mapping.size > 0 ? mapping.size : numDegrees();
}

double Tuning::centsOfRatio (double ratio)
{
    return 1200.0 * std::log2 (ratio);
}

int Tuning::stepsNearest (double cents) const
{
    // Counted from the middle note, or the first mapped key above it.
    // Sixteen periods reach any interval a layout uses; a limit, too, for a
    // mapping of a billion keys.
    constexpr std::int64_t mostSteps = 4096;
    const auto keysPerPeriod = std::min<std::int64_t> (mostSteps, stepsPerPeriod());
    int originKey = 0;

    while (originKey < keysPerPeriod && ! degreeIndex (originKey))
        ++originKey;

    if (originKey == keysPerPeriod)
        return 0;

    const auto originCents = relativeCents (*degreeIndex (originKey));
    const auto lastStep = (int) std::min (mostSteps, 16 * keysPerPeriod);
    auto best = 0;
    auto bestDistance = std::numeric_limits<double>::infinity();

    for (int k = 0; k <= lastStep; ++k)
    {
        const auto index = degreeIndex (originKey + k);

        if (! index)
            continue;

        const auto distance = std::abs (relativeCents (*index) - originCents - cents);

        if (distance < bestDistance)
        {
            best = k;
            bestDistance = distance;
        }
    }

    return best;
}

juce::String Tuning::degreeLabel (int s) const
{
    const auto& st = step (s);
    return st.mapped ? juce::String (st.degree) + "'" + juce::String (st.period) : juce::String();
}

std::vector<int> Tuning::defaultDegreeColours() const
{
    std::vector<int> colours ((size_t) numDegrees(), ledOff);

    const auto nearestDegree = [this] (double cents)
    {
        auto best = 0;
        auto bestDistance = std::numeric_limits<double>::infinity();

        // Within the period and across its ends, so a degree just below the
        // period counts as near the pitch above it.
        for (int repeat = -1; repeat <= 1; ++repeat)
            for (int degree = 0; degree < numDegrees(); ++degree)
            {
                const auto distance = std::abs (degreeCents[(size_t) degree] + repeat * period - cents);

                if (distance < bestDistance)
                {
                    best = degree;
                    bestDistance = distance;
                }
            }

        return (size_t) best;
    };

    // The landmarks of the twelve-tone default, C and A red, Eb and E yellow;
    // red last, so it wins where a coarse scale puts two on one degree.
    colours[nearestDegree (300.0)] = ledYellow;
    colours[nearestDegree (400.0)] = ledYellow;
    colours[0] = ledRed;
    colours[nearestDegree (900.0)] = ledRed;
    return colours;
}
