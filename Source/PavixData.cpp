#include "PavixData.h"

#include "TraceOutput.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>

namespace
{
//==============================================================================
/** One layout editor's saved settings. */
struct LayoutValues
{
    int ledMode = 0;
    int settingMode = 0;
    int notes[PadGridEditor::numPadEntries] = {};
    int padLeds[PadGridEditor::numPadEntries] = {};
    int pitchClassLeds[PadGridEditor::numPitchClassEntries] = {};
    int midiNoteLeds[PadGridEditor::numMidiNotes] = {};
};

/** Every saved setting, as plain values: what a file holds once converted, or
    what the model holds when it is saved. Missing values stay 0, false, 0.0,
    except the keys added later, which stay at their defaults. */
struct SettingsValues
{
    bool fastVel = false;
    int channel = 0;
    int pollInterval = 0;
    int editMode = 0;
    float thin = 0.0f;
    int slider0CC = 0;
    int slider1CC = 0;
    int numMultiChannels = 0;
    int expressionMode = 0;
    int ccToUse = 0;
    bool hirescc = false;
    bool exprOut = false;

    // Keys added later (see addedLater): their defaults come with the key.
    int mpeChannels = 0;
    int mpeBendRange = 0;
    int inputDirectChannel = 0;
    int scaleRoot = 0;
    juce::String scaleName;
    int scaleLock = 0;
    int upLeft = 0;
    int upRight = 0;

    /** How far the intervals may reach: 12 steps, or the steps of one
        period of the file's tuning. Not saved itself. */
    int largestInterval = IsoEditor::largestTwelveToneInterval;

    /** A text of the file's tuning could not be read and gave way to its
        default (see readTuning), so the intervals were saved in steps of a
        tuning lost here: one beyond the default's range that some tuning
        offers takes its default rather than refusing the file. Not saved. */
    bool tuningLost = false;

    /** The keys and scales the file's tuning offers, which scaleRoot and
        scaleName must name (the twelve-tone ones unless it has a tuning),
        and the scale a name it does not offer gives way to. Not saved. */
    int numKeys = Scale::twelveTone;
    const juce::StringArray* offeredScaleNames = nullptr;
    juce::String defaultScaleName{PavixData::defaultScaleName};
    LayoutValues iso;
    LayoutValues arb;
    float mapGraph[MapperGraph::numPoints] = {};
    int numNodes = 0;
    LineGraph::Node nodes[LineGraph::maxNodes];
};

//==============================================================================
/** The values a setting may take: any, a closed range, or a short list. */
struct Allowed
{
    static Allowed any() { return {}; }

    /** The slack widens the range for values that went through single-precision
        arithmetic; the reason for a rejection still names the real bounds. */
    static Allowed range (double low, double high, double slackBelow = 0.0, double slackAbove = 0.0)
    {
        return {false, low, high, slackBelow, slackAbove};
    }

    static Allowed oneOf (std::initializer_list<double> values)
    {
        Allowed a{false};
        jassert (values.size() <= a.list.size());

        for (auto v : values)
            a.list[a.listSize++] = v;

        return a;
    }

    /** One of a list of names, compared exactly. */
    static Allowed oneOfNames (const juce::StringArray& names)
    {
        Allowed a{false};
        a.names = &names;
        return a;
    }

    /** Any value a float holds as a number: neither NaN nor infinite. */
    static Allowed anyNumber() { return range (std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max()); }

    bool allows (const juce::String& value) const
    {
        return anything || (names != nullptr && names->contains (value));
    }

    template <typename T>
    bool allows (T value) const
    {
        if (anything)
            return true;

        if (listSize == 0)
            return (double) value >= low - slackBelow && (double) value <= high + slackAbove;

        // The list is compared in single precision, as thin is stored: 0.2 in
        // a file is 0.2f once loaded, and 0.2f saved comes back as 0.2f.
        for (size_t i = 0; i < listSize; ++i)
            if ((double) value == (double) (float) list[i])
                return true;

        return false;
    }

    juce::String describe() const
    {
        if (names != nullptr)
            return "one of " + names->joinIntoString (", ");

        if (listSize == 0 && low == std::numeric_limits<float>::lowest() && high == std::numeric_limits<float>::max())
            return "a number";

        if (listSize == 0)
            return number (low) + " to " + number (high);

        juce::StringArray texts;

        for (size_t i = 0; i < listSize; ++i)
            texts.add (number (list[i]));

        return "one of " + texts.joinIntoString (", ");
    }

    static juce::String number (double v)
    {
        if (v == std::floor (v) && std::abs (v) < 1.0e9)
            return juce::String ((juce::int64) v);

        return juce::String (v);
    }

    bool anything = true;
    double low = 0.0, high = 0.0, slackBelow = 0.0, slackAbove = 0.0;

    // A fixed list rather than a vector: a file's check makes these anew and
    // should not allocate for them.
    std::array<double, 8> list{};
    size_t listSize = 0;

    const juce::StringArray* names = nullptr;
};

/** The names scaleName may hold without a tuning: the twelve-tone scales'. */
const juce::StringArray& twelveToneScaleNames()
{
    static const auto names = []
    {
        juce::StringArray made;

        for (const auto& definition : Scale::getTwelveToneDefinitions())
            made.add (definition.name);

        return made;
    }();

    return names;
}

// A dragged end node sits at graphWidth / xScale and a node's height at
// (height - y) / yScale, both in single precision, so a file the program saved
// may hold a hair more than 210 or 1 (or, flipped or inverted, a hair less
// than 0). The slack admits those few units in the last place and nothing a
// player could tell from the real bounds.
constexpr double nodeXSlack = 1.0e-3;
constexpr double nodeYSlack = 1.0e-4;

/**
    The layout of a settings file: every root property and every child in the
    order the file holds them, each with the values it may take. Writing,
    reading and checking a file all walk this one list.

    Players keep their files for years. A key added from now on joins the
    keys added later: optional on load, a file without it keeping the
    setting's default, so that every file saved before it existed still
    loads (the settings file kept under tests/data, saved by an earlier
    version, pins that). A value of such a key outside its set is read as if
    the key were missing, since a later version may allow more, and one
    setting gone astray must not cost the player all the others; the keys
    the format always had refuse the whole file as before. The intervals
    alone count steps of the file's tuning: with that tuning lost (see
    SettingsValues::tuningLost) they cannot be told wrong, and one beyond
    the range left takes its default as a key added later would.
*/
template <typename Visitor>
void visitSettingsTree (SettingsValues& s, Visitor& v)
{
    const auto any = Allowed::any();
    const auto sliderControllers = Allowed::oneOf ({1, 2, 3, 4, 5, 7, 10, 11});
    const auto ledModes = Allowed::range (0, 2);
    const auto settingModes = Allowed::range (1, 3);
    const auto intervals = Allowed::range (-s.largestInterval, s.largestInterval);
    const auto intervalsOfAnyTuning = Allowed::range (-IsoEditor::mostStepsOffered, IsoEditor::mostStepsOffered);
    const auto intervalsOrDefault = s.tuningLost ? intervalsOfAnyTuning : intervals;
    const auto ledColourCodes = Allowed::range (0, 2);

    v.property ("fastVel", s.fastVel, any);
    v.property ("channel", s.channel, Allowed::range (1, 16));
    v.property ("pollInterval", s.pollInterval, Allowed::range (1, 6));
    v.property ("editMode", s.editMode, Allowed::range (1, 4));
    v.property ("thin", s.thin, Allowed::oneOf ({0, 0.2, 0.5, 1, 2, 4, 8}));
    v.property ("slider0CC", s.slider0CC, sliderControllers);
    v.property ("slider1CC", s.slider1CC, sliderControllers);
    v.property ("numMultiChannels", s.numMultiChannels, Allowed::range (2, 16));
    v.property ("expressionMode", s.expressionMode, Allowed::range (1, 5));
    v.property ("ccToUse", s.ccToUse, Allowed::oneOf ({1, 2, 3, 4, 7, 10, 11, -1}));
    v.property ("hirescc", s.hirescc, any);
    v.property ("exprOut", s.exprOut, any);
    v.property ("ledPavixModeIso", s.iso.ledMode, ledModes);
    // A tuning of fewer steps than the default intervals (a scale of five,
    // its mapping lost) takes them as near as its range allows, so that the
    // default stands the check below.
    const auto intervalDefault = [&s] (int value)
    { return juce::jlimit (-s.largestInterval, s.largestInterval, value); };
    v.interval ("upLeft", s.upLeft, intervals, intervalsOrDefault, intervalDefault (IsoEditor::defaultUpLeft));
    v.interval ("upRight", s.upRight, intervals, intervalsOrDefault, intervalDefault (IsoEditor::defaultUpRight));
    v.property ("settingModeIso", s.iso.settingMode, settingModes);
    v.property ("ledPavixModeArb", s.arb.ledMode, ledModes);
    v.property ("settingModeArb", s.arb.settingMode, settingModes);

    // Added later: missing or out of range, the default.
    v.addedLater ("mpeChannels", s.mpeChannels, Allowed::range (1, 15), PavixData::defaultMpeChannels);
    v.addedLater ("mpeBendRange", s.mpeBendRange, Allowed::range (1, 96), PavixData::defaultMpeBendRange);
    v.addedLater ("inputDirectChannel", s.inputDirectChannel, Allowed::range (0, 16), PavixData::defaultInputDirectChannel);
    v.addedLater ("scaleRoot", s.scaleRoot, Allowed::range (0, s.numKeys - 1), 0);
    v.addedLater ("scaleName", s.scaleName, Allowed::oneOfNames (s.offeredScaleNames != nullptr ? *s.offeredScaleNames : twelveToneScaleNames()), s.defaultScaleName);
    v.addedLater ("scaleLock", s.scaleLock, Allowed::range (0, 1), 0);

    // Notes are not limited: the isomorphic layout itself reaches past 0-127.
    v.entries ("isoNote", s.iso.notes, any);
    v.entries ("padLedArrayIso", s.iso.padLeds, ledColourCodes);
    v.entries ("pitchClassLedArrayIso", s.iso.pitchClassLeds, ledColourCodes);
    v.entries ("midiNoteLedArrayIso", s.iso.midiNoteLeds, ledColourCodes);
    v.entries ("arbNote", s.arb.notes, any);
    v.entries ("padLedArrayArb", s.arb.padLeds, ledColourCodes);
    v.entries ("pitchClassLedArrayArb", s.arb.pitchClassLeds, ledColourCodes);
    v.entries ("midiNoteLedArrayArb", s.arb.midiNoteLeds, ledColourCodes);
    v.entries ("mapGraph", s.mapGraph, Allowed::range (0, MapperGraph::topValue));

    v.nodes ("lineGraphNodes", s.numNodes, s.nodes);
}

//==============================================================================
// The tuning's keys. A file keeps the tuning's own texts, not a path, so it
// plays the same on any machine; a file of twelve-tone play through the
// default output has none of them, and stays as it always was.
constexpr auto tuningSclKey = "tuningScl";
constexpr auto tuningKbmKey = "tuningKbm";
constexpr auto tuningOutputKey = "tuningOutput";
constexpr auto degreeLedsKey = "degreeLedArray";

/** The tuning settings as a file holds them. */
struct TuningValues
{
    Tuning tuning;
    int output = TuningTable::mpePitchBend;
    std::vector<int> degreeLeds;

    /** The scale or the mapping could not be read and took its default. */
    bool lost = false;
};

/** The degree colours are written from the first degree on, in order; a
    tuning has no more degrees than a scale file has lines. */
const juce::Identifier degreeName (int n)
{
    return "i" + juce::String (n);
}

void writeTuning (juce::ValueTree& tree, const TuningValues& values)
{
    const auto& tuning = values.tuning;

    if (tuning.scl().isEmpty() && tuning.kbm().isEmpty() && values.output == TuningTable::mpePitchBend)
        return;

    if (tuning.scl().isNotEmpty())
        tree.setProperty (tuningSclKey, tuning.scl(), nullptr);

    if (tuning.kbm().isNotEmpty())
        tree.setProperty (tuningKbmKey, tuning.kbm(), nullptr);

    tree.setProperty (tuningOutputKey, values.output, nullptr);

    if (values.degreeLeds.empty())
        return;

    juce::ValueTree child (degreeLedsKey);

    for (size_t i = 0; i < values.degreeLeds.size(); ++i)
        child.setProperty (degreeName ((int) i), values.degreeLeds[i], nullptr);

    tree.appendChild (child, nullptr);
}

/**
    Reads the tuning keys as keys added later: a malformed text is read as if
    it were missing (a mapping alone falls back to the default mapping, a
    scale to twelve-tone equal temperament), and so are an unknown output and
    degree colours that do not fit the tuning; their keys are named in
    outOfRange. The rest of the file still loads: an interval the lost tuning
    had room for takes its default too (see SettingsValues::tuningLost).
*/
TuningValues readTuning (const juce::ValueTree& tree, juce::StringArray& outOfRange)
{
    TuningValues values;
    const auto scl = tree[tuningSclKey].toString();
    const auto kbm = tree[tuningKbmKey].toString();
    Tuning::Problem problem;

    if (auto tuning = Tuning::read (scl, kbm, problem))
    {
        values.tuning = *tuning;
    }
    else if (problem.text == Tuning::Problem::Text::mapping)
    {
        values.lost = true;
        outOfRange.add (tuningKbmKey);

        if (auto scaleAlone = Tuning::read (scl, {}, problem))
            values.tuning = *scaleAlone;
        else
            outOfRange.add (tuningSclKey);
    }
    else
    {
        values.lost = true;
        outOfRange.add (tuningSclKey);
    }

    if (const auto* held = tree.getPropertyPointer (tuningOutputKey))
    {
        const auto output = (int) *held;

        if (output >= TuningTable::mpePitchBend && output <= TuningTable::stepsAsNotes)
            values.output = output;
        else
            outOfRange.add (tuningOutputKey);
    }

    if (values.tuning.scl().isEmpty())
        return values;

    values.degreeLeds = values.tuning.defaultDegreeColours();
    const auto child = tree.getChildWithName (degreeLedsKey);

    if (! child.isValid())
        return values;

    auto fits = child.getNumProperties() == (int) values.degreeLeds.size();
    std::vector<int> read (values.degreeLeds.size());

    for (int i = 0; fits && i < (int) read.size(); ++i)
    {
        const auto* held = child.getPropertyPointer (degreeName (i));
        read[(size_t) i] = held != nullptr ? (int) *held : -1;
        fits = held != nullptr && read[(size_t) i] >= ledOff && read[(size_t) i] <= ledRed;
    }

    if (fits)
        values.degreeLeds = read;
    else
        outOfRange.add (degreeLedsKey);

    return values;
}

//==============================================================================
// Scales in a tuning. A tuning's degrees are the keys, and the twelve-tone
// scales are offered where their shapes land on distinct degrees of it;
// without one, the twelve pitch classes and the twelve-tone scales as ever.

std::vector<Scale> scalesOfferedIn (const Tuning& tuning)
{
    if (tuning.scl().isEmpty())
        return Scale::getOfferedScales();

    return Scale::getOfferedScales ({tuning.degreesInCents(), tuning.periodCents()});
}

int keysIn (const Tuning& tuning)
{
    return tuning.scl().isEmpty() ? Scale::twelveTone : tuning.numDegrees();
}

/** What the Scale box falls back on: every note, in any tuning, so a lock
    turned on before a scale is chosen silences nothing. */
juce::String defaultScaleNameIn (const Tuning& tuning)
{
    return tuning.scl().isEmpty() ? PavixData::defaultScaleName : Scale::allDegreesName;
}

/** Where "Fill free layout with scale" puts a pad it has no key for: a step
    outside 0-127, which plays nothing and stays dark. */
constexpr int noStep = -1;

/** Each step's degree as the keyboard mapping has it, so that a key mapped
    to a degree outside the scale is locked wherever it sits, and a key left
    unmapped, which plays nothing anyway, is too. */
Scale::DegreeOfStep degreesOfSteps (const Tuning& tuning)
{
    Scale::DegreeOfStep degrees;

    for (int s = 0; s < Scale::numSteps; ++s)
    {
        const auto& step = tuning.step (s);
        degrees[(size_t) s] = step.mapped ? step.degree : -1;
    }

    return degrees;
}

/** The longest child: the drag mapper's points. */
constexpr int maxEntries = MapperGraph::numPoints;

/**
    The name of a child's entry: "i0", "i1", ..., or "x0", "y0", ... for the
    curve's nodes. Every juce::Identifier made from a text is a look-up in
    JUCE's global string pool, and a file has some 700 entries, so the names
    are made once.
*/
template <char prefix, int count>
const juce::Identifier& entryName (int n)
{
    static const auto names = []
    {
        std::array<juce::Identifier, (size_t) count> made;

        for (int i = 0; i < count; ++i)
            made[(size_t) i] = juce::String::charToString (prefix) + juce::String (i);

        return made;
    }();

    jassert (juce::isPositiveAndBelow (n, count));
    return names[(size_t) n];
}

const juce::Identifier& itemName (int n)
{
    return entryName<'i', maxEntries> (n);
}

const juce::Identifier& nodeXName (int n)
{
    return entryName<'x', LineGraph::maxNodes> (n);
}

const juce::Identifier& nodeYName (int n)
{
    return entryName<'y', LineGraph::maxNodes> (n);
}

juce::var toVar (bool value)
{
    return value;
}

juce::var toVar (int value)
{
    return value;
}

juce::var toVar (float value)
{
    return (double) value;
}

juce::var toVar (const juce::String& value)
{
    return value;
}

// JUCE's conversions of a file's text: "12abc" is 12, "abc" is 0, missing is 0.
void fromVar (const juce::var& v, bool& value)
{
    value = (bool) v;
}

void fromVar (const juce::var& v, int& value)
{
    value = (int) v;
}

void fromVar (const juce::var& v, float& value)
{
    value = (float) v;
}

void fromVar (const juce::var& v, juce::String& value)
{
    value = v.toString();
}

/** Whether a whole number is what v holds. A file's values are texts, and a
    text like "abc" or "3x" converts to some int all the same, which may be a
    valid choice (0 turns the input's direct channel off). */
bool holdsWholeNumber (const juce::var& v)
{
    if (! v.isString())
        return true;

    const auto text = v.toString().trim();
    const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
    return digits.isNotEmpty() && digits.containsOnly ("0123456789");
}

juce::String valueText (bool value)
{
    return value ? "1" : "0";
}

juce::String valueText (int value)
{
    return juce::String (value);
}

juce::String valueText (float value)
{
    return juce::String (value);
}

juce::String valueText (const juce::String& value)
{
    return value;
}

//==============================================================================
struct TreeWriter
{
    template <typename T>
    void property (const char* key, const T& value, const Allowed&)
    {
        tree.setProperty (key, toVar (value), nullptr);
    }

    template <typename T>
    void addedLater (const char* key, const T& value, const Allowed& allowed, T)
    {
        property (key, value, allowed);
    }

    void interval (const char* key, int value, const Allowed& allowed, const Allowed&, int)
    {
        property (key, value, allowed);
    }

    template <typename T, size_t n>
    void entries (const char* key, const T (&values)[n], const Allowed&)
    {
        static_assert (n <= maxEntries);
        juce::ValueTree child (key);

        for (int i = 0; i < (int) n; ++i)
            child.setProperty (itemName (i), toVar (values[i]), nullptr);

        tree.appendChild (child, nullptr);
    }

    void nodes (const char* key, int numNodes, const LineGraph::Node (&nodes)[LineGraph::maxNodes])
    {
        juce::ValueTree child (key);
        child.setProperty ("numNodes", numNodes, nullptr);

        for (int i = 0; i < LineGraph::maxNodes; ++i)
        {
            child.setProperty (nodeXName (i), toVar (nodes[i].x), nullptr);
            child.setProperty (nodeYName (i), toVar (nodes[i].y), nullptr);
        }

        tree.appendChild (child, nullptr);
    }

    juce::ValueTree tree{"dataTree"};
};

struct TreeReader
{
    template <typename T>
    void property (const char* key, T& value, const Allowed&)
    {
        // A key the file lacks keeps the value it starts with, 0, which the
        // check then refuses where 0 is not allowed, as before.
        if (const auto* held = tree.getPropertyPointer (key))
            fromVar (*held, value);
    }

    template <typename T>
    void addedLater (const char* key, T& value, const Allowed& allowed, T defaultValue)
    {
        value = defaultValue;
        const auto* held = tree.getPropertyPointer (key);

        if (held == nullptr)
            return;

        static_assert (std::is_same_v<T, int> || std::is_same_v<T, juce::String>, "keys added later are whole numbers or names");
        fromVar (*held, value);
        const auto wellFormed = ! std::is_same_v<T, int> || holdsWholeNumber (*held);

        if (! wellFormed || ! allowed.allows (value))
        {
            value = defaultValue;
            outOfRange.add (key);
        }
    }

    /** An original key, refused by the check when out of range, unless the
        value is one allowedOrDefault takes: then it is read as its default,
        as a key added later would be. */
    void interval (const char* key, int& value, const Allowed& allowed, const Allowed& allowedOrDefault, int defaultValue)
    {
        property (key, value, allowed);

        if (! allowed.allows (value) && allowedOrDefault.allows (value))
        {
            value = defaultValue;
            outOfRange.add (key);
        }
    }

    template <typename T, size_t n>
    void entries (const char* key, T (&values)[n], const Allowed&)
    {
        const auto child = tree.getChildWithName (key);

        for (int i = 0; i < (int) n; ++i)
            fromVar (child[itemName (i)], values[i]);
    }

    void nodes (const char* key, int& numNodes, LineGraph::Node (&nodes)[LineGraph::maxNodes])
    {
        const auto child = tree.getChildWithName (key);
        fromVar (child["numNodes"], numNodes);

        for (int i = 0; i < LineGraph::maxNodes; ++i)
        {
            fromVar (child[nodeXName (i)], nodes[i].x);
            fromVar (child[nodeYName (i)], nodes[i].y);
        }
    }

    const juce::ValueTree& tree;

    /** The keys added later whose value was out of range, in the file's order. */
    juce::StringArray outOfRange;
};

/**
    Finds the first value outside its set; the reason names its key and value.
    The key's text is made only for the value refused: a good file has none,
    and building some 700 entry keys for every file would cost more than the
    checks themselves.
*/
struct Checker
{
    template <typename T>
    void property (const char* key, T value, const Allowed& allowed)
    {
        check (value, allowed, [key]
               { return juce::String (key); });
    }

    template <typename T>
    void addedLater (const char* key, T value, const Allowed& allowed, T)
    {
        property (key, value, allowed);
    }

    void interval (const char* key, int value, const Allowed& allowed, const Allowed&, int)
    {
        property (key, value, allowed);
    }

    template <typename T, size_t n>
    void entries (const char* key, const T (&values)[n], const Allowed& allowed)
    {
        for (int i = 0; i < (int) n; ++i)
            check (values[i], allowed, [key, i]
                   { return entryKey (key, itemName (i)); });
    }

    void nodes (const char* key, int numNodes, const LineGraph::Node (&nodes)[LineGraph::maxNodes])
    {
        check (numNodes, Allowed::range (LineGraph::minNodes, LineGraph::maxNodes), [key]
               { return entryKey (key, "numNodes"); });

        if (failure.isNotEmpty())
            return;

        // Only the nodes in use make the curve; the slots beyond are never
        // read before a new node overwrites them. An x below the node before
        // it is no reason to refuse a file (liftFallingNodes mends it).
        const auto full = (double) CurveEditor::fullPressure;
        const auto inUseX = Allowed::range (0.0, full, nodeXSlack, nodeXSlack);
        const auto inUseY = Allowed::range (0.0, 1.0, nodeYSlack, nodeYSlack);

        // The slots beyond may hold any leftover, but they are saved again with
        // the rest, and NaN has no decimal form (JUCE's conversion to text
        // casts it to an int) nor infinity a float's: they must be numbers.
        const auto leftover = Allowed::anyNumber();

        for (int i = 0; i < LineGraph::maxNodes; ++i)
        {
            const auto inUse = i < numNodes;
            check (nodes[i].x, inUse ? inUseX : leftover, [key, i]
                   { return entryKey (key, nodeXName (i)); });
            check (nodes[i].y, inUse ? inUseY : leftover, [key, i]
                   { return entryKey (key, nodeYName (i)); });
        }
    }

    template <typename T, typename KeyText>
    void check (T value, const Allowed& allowed, KeyText keyText)
    {
        if (failure.isEmpty() && ! allowed.allows (value))
            failure = keyText() + " " + valueText (value) + " is not " + allowed.describe();
    }

    static juce::String entryKey (const char* key, const juce::Identifier& entry)
    {
        return juce::String (key) + "." + entry.toString();
    }

    juce::String failure;
};

/**
    Lifts a node whose x lies below the node before it to that node's x.

    Older versions let a drag leave a node a fraction of a pressure unit left
    of its neighbour, and files saved then must still load. The curve map
    already gives the segment into such a node no points (its end lies left
    of its start), so lifting the node changes at most the points it fell
    across, and a file saved again holds x in order.
*/
void liftFallingNodes (SettingsValues& s)
{
    for (int i = 1; i < s.numNodes; ++i)
        s.nodes[i].x = std::max (s.nodes[i].x, s.nodes[i - 1].x);
}

//==============================================================================
template <typename Value, typename Member, size_t n, typename Copy>
void pairEach (Value (&values)[n], Member (&members)[n], Copy& copy)
{
    for (size_t i = 0; i < n; ++i)
        copy (values[i], members[i]);
}

template <typename Values, typename Data, typename Copy>
void pairLayoutArrays (Values& layout, Data& editor, Copy& copy)
{
    pairEach (layout.padLeds, editor.padLedArray, copy);
    pairEach (layout.pitchClassLeds, editor.pitchClassLedArray, copy);
    pairEach (layout.midiNoteLeds, editor.midiNoteLedArray, copy);
}

/**
    Pairs every saved value with the member or editor field that holds it, in
    the order a load writes them (which is the order the engine may see them
    change in while it plays). Saving copies one way, loading the other.
*/
template <typename Values, typename Data, typename Copy>
void pairWithModel (Values& s, Data& d, Copy copy)
{
    copy (s.fastVel, d.fastVel);
    copy (s.channel, d.channel);
    copy (s.pollInterval, d.pollInterval);
    copy (s.editMode, d.editMode);
    copy (s.thin, d.thin);
    copy (s.slider0CC, d.slider0CC);
    copy (s.slider1CC, d.slider1CC);
    copy (s.numMultiChannels, d.numMultiChannels);
    // The zone before the mode that uses it.
    copy (s.mpeChannels, d.mpeChannels);
    copy (s.mpeBendRange, d.mpeBendRange);
    copy (s.inputDirectChannel, d.inputDirectChannel);
    copy (s.scaleRoot, d.scaleRoot);
    copy (s.scaleName, d.scaleName);
    copy (s.scaleLock, d.scaleLock);
    copy (s.expressionMode, d.expressionMode);
    copy (s.ccToUse, d.ccToUse);
    copy (s.hirescc, d.hirescc);
    copy (s.exprOut, d.exprOut);
    copy (s.iso.ledMode, d.isoEditor.redAndYellowLEDs);
    copy (s.upLeft, d.isoEditor.upLeft);
    copy (s.upRight, d.isoEditor.upRight);
    copy (s.iso.settingMode, d.isoEditor.settingMode);
    pairEach (s.iso.notes, d.isoEditor.isoNote, copy);
    pairLayoutArrays (s.iso, d.isoEditor, copy);
    copy (s.arb.ledMode, d.arbEditor.redAndYellowLEDs);
    copy (s.arb.settingMode, d.arbEditor.settingMode);
    pairEach (s.arb.notes, d.arbEditor.arbNote, copy);
    pairLayoutArrays (s.arb, d.arbEditor, copy);
    pairEach (s.mapGraph, d.mapperGraph.graphMap, copy);
    copy (s.numNodes, d.lineGraph.numNodes);

    for (int i = 0; i < LineGraph::maxNodes; ++i)
    {
        copy (s.nodes[i].x, d.lineGraph.nodeArray[i].x);
        copy (s.nodes[i].y, d.lineGraph.nodeArray[i].y);
    }
}

//==============================================================================
/** A settings file holds 13 tags: the declaration, the root's two and one
    for each of the ten children. */
constexpr int maxTags = 100;

juce::Result failure (const juce::String& reason)
{
    return juce::Result::fail (reason);
}

/**
    Reads a file's text, refusing what JUCE's XML parser must never see.

    XmlDocument parses nested elements recursively without a limit, so a file
    nested some thousands deep overflows the stack; and it expands entities
    of a document type definition recursively as well. Every element the
    parser opens starts at a '<' of the text (without a definition an entity
    cannot make markup of its own), so counting them bounds the nesting
    whatever the text does with quotes, comments or broken tags.
*/
juce::Result readSettingsText (const juce::File& file, juce::String& text)
{
    const auto name = file.getFileName();

    if (! file.existsAsFile())
        return failure ("Could not read " + name + ": no such file");

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return failure ("Could not read " + name + ": " + in.getStatus().getErrorMessage());

    if (in.getTotalLength() > PavixData::maxSettingsFileBytes)
        return failure (name + " is too large to be a settings file");

    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) PavixData::maxSettingsFileBytes + 1);

    if (in.getStatus().failed())
        return failure ("Could not read " + name + ": " + in.getStatus().getErrorMessage());

    if ((juce::int64) data.getSize() > PavixData::maxSettingsFileBytes)
        return failure (name + " is too large to be a settings file");

    text = juce::String::createStringFromData (data.getData(), (int) data.getSize());

    // XmlDocument skips a processing instruction while it looks for the next
    // element, and when text follows it steps back to read that text, meets
    // the instruction again and never stops. A settings file has none but its
    // declaration.
    const auto declarationEnd = text.trimStart().startsWith ("<?xml") ? text.indexOf ("?>") : -1;

    // One pass over the text, looking only at each '<': a document type
    // definition is refused first, then a processing instruction, then too
    // many tags, wherever in the text each of them lies.
    const juce::CharPointer_ASCII doctype ("<!DOCTYPE");
    const auto doctypeLength = (int) doctype.length();
    auto processingInstruction = false;
    auto tags = 0;
    auto index = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++index)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (p.compareIgnoreCaseUpTo (doctype, doctypeLength) == 0)
            return failure (name + " is not a settings file: it has a document type definition");

        ++tags;
        ++p;

        if (*p == '?' && index > declarationEnd)
            processingInstruction = true;
    }

    if (processingInstruction)
        return failure (name + " is not a settings file: it has a processing instruction");

    if (tags > maxTags)
        return failure (name + " is not a settings file: too many elements or nested too deeply");

    return juce::Result::ok();
}

/** ValueTree has nothing to hold text between elements; JUCE asserts on it. */
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}
} // namespace

//==============================================================================
/*
    What a file Pavixer saved can hold at most. Whatever else it holds comes
    to some tens of kilobytes; the tuning is what makes a file large:
    - its two texts, the scale and the mapping, of up to Tuning::maxFileBytes
      characters each, as many as the window takes from a file of that size;
    - written with every character but letters, digits and a few signs as an
      entity: a line break as "&#10;" (a CRLF as "&#13;&#10;"), '&', '<', '>'
      and '"' by name, and anything beyond ASCII by its number, "&#4194303;"
      at the longest (JUCE reads no character above 2^22 out of UTF-8), so at
      most 10 bytes a character;
    - and a degree colour for each degree of the scale, of which a text holds
      fewer than one for every two characters (a pitch and its line break):
      ' i524287="2"', 12 bytes, with its share of the line breaks and indents
      the file is wrapped with at 60 columns, under 16.
    A megabyte more covers all the rest, the session's own keys included.
    Anything larger is no file Pavixer wrote, and is refused unread: a file
    picked by mistake could be anything.
*/
constexpr juce::int64 longestCharacterBytes = 10;
constexpr juce::int64 mostDegreeColourBytes = 16;

constexpr juce::int64 mostTuningBytes = 2 * Tuning::maxFileBytes * longestCharacterBytes + Tuning::maxFileBytes / 2 * mostDegreeColourBytes;

const juce::int64 PavixData::maxSettingsFileBytes = mostTuningBytes + (1 << 20);

PavixData::PavixData()
{
    isoEditor.owner = this;
    arbEditor.owner = this;
    isoEditor.tuningPanel.owner = this;
    activeNoteMap = isoEditor.isoNote;
    activeLedMode = &isoEditor.redAndYellowLEDs;

    // The panel puts its first curve editor in force before the engine can
    // run; starting from the line graph means a pad event can never meet a
    // missing curve whatever the order of start-up.
    activeCurve = &lineGraph;

    lockedIn = getChosenScale().getNoteSet (scaleRoot, degreesOfSteps (tuning));
    isoEditor.fillIsoNoteMap();
    heldPads.clear();
    heldPads.reserve (heldPadsCapacity);

    TraceOutput::printLine ("thedata constructed ");
}

PavixData::~PavixData() = default;

//==============================================================================
juce::ValueTree PavixData::makeDataTree() const
{
    SettingsValues values;
    pairWithModel (values, *this, [] (auto& value, const auto& member)
                   { value = member; });

    TreeWriter writer;
    visitSettingsTree (values, writer);
    writeTuning (writer.tree, {tuning, tuningOutput, degreeLeds});
    return writer.tree;
}

void PavixData::createDataTree (std::function<void (juce::Result)> onSaved)
{
    save (makeDataTree(), std::move (onSaved));
}

juce::Result PavixData::writeTreeToFile (const juce::ValueTree& tree, const juce::File& file)
{
    const auto xml = tree.createXml();

    if (xml == nullptr)
        return failure ("Nothing to save in " + file.getFileName());

    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;

    juce::MemoryOutputStream text;
    xml->writeTo (text, format);

    const auto cannotSave = [&file] (const juce::String& why)
    {
        return failure ("Could not save " + file.getFileName() + (why.isEmpty() ? juce::String() : ": " + why));
    };

    // The new text goes to a file beside the old one and then takes its place
    // in one rename, so a full disk or a lost connection mid-write leaves the
    // previous settings intact rather than half a file.
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return cannotSave (out.getStatus().getErrorMessage());

        const auto written = out.write (text.getData(), text.getDataSize());
        out.flush();

        if (out.getStatus().failed())
            return cannotSave (out.getStatus().getErrorMessage());

        // FileOutputStream reports a failed write but not a short one (a
        // full disk or a file size limit can cut the last write short), so
        // the file must hold every byte before it replaces the old one.
        if (! written || temporary.getFile().getSize() != (juce::int64) text.getDataSize())
            return cannotSave ("the file was cut short");
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return cannotSave ({});

    return juce::Result::ok();
}

juce::Result PavixData::loadFromFile (const juce::File& file, juce::ValueTree* loadedTree, juce::StringArray* keysOutOfRange)
{
    juce::String text;
    const auto read = readSettingsText (file, text);

    if (read.failed())
        return read;

    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();

    if (xml == nullptr)
        return failure (file.getFileName() + " is not a settings file: not well-formed XML");

    if (xml->getTagName() != "dataTree")
        return failure (file.getFileName() + " is not a settings file");

    removeTextElements (*xml);
    const auto tree = juce::ValueTree::fromXml (*xml);

    // The tuning first: the intervals a file may hold depend on it.
    TreeReader reader{tree, {}};
    const auto tuningValues = readTuning (tree, reader.outOfRange);

    // So do the key and scale it may name.
    juce::StringArray offeredScaleNames;

    for (const auto& scale : scalesOfferedIn (tuningValues.tuning))
        offeredScaleNames.add (scale.getName());

    SettingsValues values;
    values.largestInterval = IsoEditor::largestIntervalOf (tuningValues.tuning);
    values.tuningLost = tuningValues.lost;
    values.numKeys = keysIn (tuningValues.tuning);
    values.offeredScaleNames = &offeredScaleNames;
    values.defaultScaleName = defaultScaleNameIn (tuningValues.tuning);
    visitSettingsTree (values, reader);

    Checker checker;
    visitSettingsTree (values, checker);

    if (checker.failure.isNotEmpty())
        return failure (checker.failure);

    liftFallingNodes (values);

    // The engine may be playing: each value is stored on its own, and the
    // engine sees each one whole, old or new.
    pairWithModel (values, *this, [] (const auto& value, auto& member)
                   { member = value; });

    tuning = tuningValues.tuning;
    tuningOutput = tuningValues.output;
    degreeLeds = tuningValues.degreeLeds;
    publishTuningTable();

    // The lock follows the key and scale the file names, whatever its colours.
    followTuningInScaleChoice();

    if (loadedTree != nullptr)
        *loadedTree = tree;

    if (keysOutOfRange != nullptr)
        *keysOutOfRange = reader.outOfRange;

    return juce::Result::ok();
}

juce::String PavixData::outOfRangeNotice (const juce::String& what, const juce::StringArray& keysOutOfRange)
{
    if (keysOutOfRange.isEmpty())
        return {};

    return what + " loaded; " + keysOutOfRange.joinIntoString (", ") + " out of range, " + (keysOutOfRange.size() == 1 ? "default" : "defaults") + " used";
}

//==============================================================================
void PavixData::chooseFile (const juce::String& title, int flags, std::function<void (const juce::File&)> onChosen)
{
    if (chooserOpen)
        return;

    chooserOpen = true;
    chooser = std::make_unique<juce::FileChooser> (title,
                                                   juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                   "*.pavix");

    chooser->launchAsync (flags, [this, onChosen = std::move (onChosen)] (const juce::FileChooser& fc)
                          {
                              chooserOpen = false;
                              onChosen (fc.getResult()); });
}

void PavixData::save (juce::ValueTree tree, std::function<void (juce::Result)> onSaved)
{
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;

    chooseFile ("Please select pavix file or enter filename", flags, [tree, onSaved = std::move (onSaved)] (const juce::File& file)
                {
                    if (file == juce::File())
                        return;

                    const auto result = writeTreeToFile (tree, file);

                    if (onSaved)
                        onSaved (result); });
}

void PavixData::load (std::function<void (juce::File)> onChosen)
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    chooseFile ("Please select a .pavix file to load", flags, [onChosen = std::move (onChosen)] (const juce::File& file)
                {
                    if (onChosen)
                        onChosen (file); });
}

void PavixData::loadDataTree (std::function<void (juce::Result, const juce::StringArray&)> onLoaded)
{
    load ([this, onLoaded = std::move (onLoaded)] (juce::File file)
          {
              if (file == juce::File())
                  return;

              juce::StringArray keysOutOfRange;
              const auto result = loadFromFile (file, nullptr, &keysOutOfRange);

              if (onLoaded)
                  onLoaded (result, keysOutOfRange); });
}

//==============================================================================
void PavixData::setTuning (const Tuning& newTuning, int output)
{
    if (newTuning != tuning)
    {
        tuning = newTuning;
        degreeLeds = hasTuning() ? tuning.defaultDegreeColours() : std::vector<int>();
    }

    tuningOutput = output;
    publishTuningTable();
    followTuningInScaleChoice();

    isoEditor.followTuning();
    arbEditor.refresh();
}

void PavixData::publishTuningTable()
{
    const auto bendRange = juce::jlimit (1, 96, mpeBendRange.get());
    const auto& latest = tuningTables.latest();

    if (tableTuning == tuning && latest.getOutput() == tuningOutput && latest.getBendRange() == bendRange)
    {
        tuningTables.freeUnused();
        return;
    }

    tuningTables.publish (std::make_unique<const TuningTable> (tuning, tuningOutput, bendRange));
    tableTuning = tuning;
}

//==============================================================================
void PavixData::transpose (int semitones)
{
    RelaxedAtomic<int>* const notes = activeNoteMap;

    for (int i = 0; i < PadGridEditor::numPadEntries; ++i)
    {
        // Wide arithmetic: a note loaded from a file may be any int.
        auto v = (juce::int64) notes[i] + semitones;

        if (v > 127)
            v -= 120;
        else if (v < 0)
            v += 120;

        notes[i] = (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(),
                                       v);
    }

    if (notes == arbEditor.arbNote)
        arbEditor.refresh();
    else
        isoEditor.refresh();

    TraceOutput::printLine ("transpose " + juce::String (semitones));
}

//==============================================================================
std::vector<Scale> PavixData::getOfferedScales() const
{
    return scalesOfferedIn (tuning);
}

juce::StringArray PavixData::getKeyNames() const
{
    juce::StringArray names;

    // A tuning's degrees are named as the pads' labels name them.
    for (int root = 0; root < keysIn (tuning); ++root)
        names.add (hasTuning() ? juce::String (root) : PadGridEditor::getNoteNameFromNumber (root));

    return names;
}

Scale PavixData::getChosenScale() const
{
    const auto offered = getOfferedScales();

    if (auto chosen = Scale::find (offered, scaleName))
        return *chosen;

    return *Scale::find (offered, defaultScaleNameIn (tuning));
}

void PavixData::setScaleChoice (int root, const juce::String& name)
{
    scaleRoot = root;
    scaleName = name;
    followScaleChoice();
    isoEditor.refresh();
    arbEditor.refresh();
}

void PavixData::setScaleLock (bool on)
{
    scaleLock = on;
    followScaleChoice();
    isoEditor.refresh();
    arbEditor.refresh();
}

void PavixData::followScaleChoice()
{
    lockedIn = getChosenScale().getNoteSet (scaleRoot, degreesOfSteps (tuning));

    EngineCommand command{EngineCommand::Type::scaleLock, scaleLock ? 1 : 0};
    command.notes = lockedIn;
    requestEngine (command);
}

void PavixData::followTuningInScaleChoice()
{
    // A key or scale the new tuning does not have gives way to its first key
    // and the scale of every note; one it has stays, by number and by name.
    const auto offered = getOfferedScales();

    if (! juce::isPositiveAndBelow (scaleRoot, keysIn (tuning)))
        scaleRoot = 0;

    if (! Scale::find (offered, scaleName))
        scaleName = defaultScaleNameIn (tuning);

    const auto keyNames = getKeyNames();
    isoEditor.fillScaleBoxes (keyNames, offered);
    arbEditor.fillScaleBoxes (keyNames, offered);
    followScaleChoice();
}

void PavixData::fillFreeLayoutWithScale (int rowStep)
{
    const auto scale = getChosenScale();
    const auto degrees = scale.getDegreesPerPeriod();

    // Every degree of every period counted in one line, and the lowest step
    // that plays it: the layout is worked out in these counts and played on
    // the steps the keyboard mapping gives them, in order or not.
    const auto countOf = [degrees] (const Tuning::Step& step)
    { return step.period * degrees + step.degree; };

    std::map<int, int> stepOfCount;
    auto baseCount = std::numeric_limits<int>::max();

    for (int s = Scale::numSteps - 1; s >= 0; --s)
    {
        if (const auto& step = tuning.step (s); step.mapped)
        {
            stepOfCount[countOf (step)] = s;

            // The period of the isomorphic base note, or of the first key
            // mapped above it.
            if (s >= IsoEditor::baseNote)
                baseCount = countOf (step);
        }
    }

    if (stepOfCount.empty())
        return;

    if (baseCount == std::numeric_limits<int>::max())
        baseCount = stepOfCount.rbegin()->first;

    const auto counts = scale.getFreeLayout (scaleRoot, baseCount, rowStep, 0);

    for (int pad = 0; pad < PadGridEditor::numPads; ++pad)
    {
        // A note above the keys goes down by whole periods until a key plays
        // it; a degree no key is mapped to leaves its pad on no step at all.
        auto step = noStep;

        for (auto count = counts[(size_t) pad]; count >= stepOfCount.begin()->first; count -= degrees)
        {
            if (const auto found = stepOfCount.find (count); found != stepOfCount.end())
            {
                step = found->second;
                break;
            }
        }

        arbEditor.arbNote[pad] = step;
    }

    arbEditor.lightScale (scale, scaleRoot);
    arbEditor.refresh();
}
