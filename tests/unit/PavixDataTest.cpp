// The settings model: its tree, settings files written and read back, files
// that must be refused whole, the file dialogs, and transposition.

#include "PavixData.h"
#include "EngineRequests.h"
#include "GuiTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <sys/resource.h>

namespace
{
/** A model as the engine builds it: the engine turns Exp Out on right away. */
struct EngineModel
{
    // exprOut is set here, so the true that DefaultsInTheirExactOrder expects is the engine's
    // setting and tells nothing of the value PavixData itself starts with.
    EngineModel() { data.exprOut = true; }

    PavixData data;
};

/** Every saved setting away from its default, within its set. */
void setEverySavedValue (PavixData& d)
{
    d.fastVel = false;
    d.channel = 16;
    d.pollInterval = 6;
    d.editMode = 4;
    // 0.2 has no exact float form, so the double that is saved is about 0.200000003. The check
    // against 0, 0.2, 0.5, 1, 2, 4, 8 must still accept it, and the same float must come back.
    d.thin = 0.2f;
    d.slider0CC = 11;
    d.slider1CC = 1;
    d.numMultiChannels = 16;
    d.expressionMode = 3;
    d.ccToUse = 7;
    d.hirescc = true;
    d.exprOut = false;
    d.isoEditor.redAndYellowLEDs = 2;
    // The intervals sit at the two ends of -12 to 12, the range that the default tuning allows.
    d.isoEditor.upLeft = -12;
    d.isoEditor.upRight = 12;
    d.isoEditor.settingMode = 3;
    d.arbEditor.redAndYellowLEDs = 1;
    d.arbEditor.settingMode = 2;
    // 0 is a valid choice here (Off) and differs from the default of 16, so a load that fell back
    // to the default would show.
    d.inputDirectChannel = 0;
    d.scaleRoot = 11;
    d.scaleName = "Harmonic minor";
    d.scaleLock = true;

    // There are 50 entries: the 48 pads and two spare ones, which are saved along with them.
    for (int i = 0; i < PadGridEditor::numPadEntries; ++i)
    {
        d.isoEditor.isoNote[i] = 200 - 7 * i; // beyond 0-127 at both ends
        d.arbEditor.arbNote[i] = 127 - i;
        // LED values cycle through 0, 1, 2, the whole legal set. The second editor's cycle is one
        // step ahead (entry 0 is 0 here and 1 there), so two arrays swapped on the way to or from
        // the file would not compare equal.
        d.isoEditor.padLedArray[i] = i % 3;
        d.arbEditor.padLedArray[i] = (i + 1) % 3;
    }

    for (int i = 0; i < PadGridEditor::numPitchClassEntries; ++i)
    {
        d.isoEditor.pitchClassLedArray[i] = (i + 2) % 3;
        d.arbEditor.pitchClassLedArray[i] = i % 3;
    }

    for (int i = 0; i < PadGridEditor::numMidiNotes; ++i)
    {
        // Here the values change in runs: notes 0-2 hold 0, 3-5 hold 1 and 6-8 hold 2. The other
        // editor's runs are five notes long, which again keeps the two arrays distinct.
        d.isoEditor.midiNoteLedArray[i] = (i / 3) % 3;
        d.arbEditor.midiNoteLedArray[i] = (i / 5) % 3;
    }

    // The values fall from 128 at point 0 to 0 at point 128, then start over at 128 and end at 48
    // for point 209. They touch both ends of the legal 0 to 128 without leaving it.
    for (int i = 0; i < MapperGraph::numPoints; ++i)
        d.mapperGraph.graphMap[i] = (float) (128 - i % 129);

    // Coordinates with no short decimal form, an end node a hair beyond 210
    // as a drag leaves it (graphWidth / xScale in single precision), and
    // slots beyond numNodes holding leftovers: all are saved as they are.
    const LineGraph::Node nodes[] = {{0.0f, 0.1f},
                                     {33.3f, 1.0f / 3.0f},
                                     {std::nextafter (210.0f, 300.0f), std::nextafter (1.0f, 2.0f)},
                                     {7.7f, 0.7f},
                                     {-5.0f, 9.0f}};
    // Only the first three slots count as nodes. The fourth lies left of the end node and the
    // fifth is outside both ranges, yet a file with them loads unchanged, because slots from
    // numNodes on are neither checked nor lifted into order.
    d.lineGraph.numNodes = 3;
    std::copy (std::begin (nodes), std::end (nodes), d.lineGraph.nodeArray);
}

// Returns the names in the order the tree holds them, which for a ValueTree is the order they were
// first set. That lets a test compare order as well as content.
juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());

    return names;
}

// Builds the names expected of an array child: numbered ("i", 3) gives i0, i1, i2.
juce::StringArray numbered (const char* prefix, int count)
{
    juce::StringArray names;

    for (int i = 0; i < count; ++i)
        names.add (prefix + juce::String (i));

    return names;
}

// Searches depth first and returns the first match: a child is tested before its own descendants,
// and those before its next sibling. Without a predicate the first component of the type will do.
// The result is null when nothing matches.
template <typename Component>
Component* findChild (juce::Component& parent, std::function<bool (Component&)> wanted = nullptr)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<Component*> (child); c != nullptr && (wanted == nullptr || wanted (*c)))
            return c;

        if (auto* c = findChild<Component> (*child, wanted))
            return c;
    }

    return nullptr;
}

// The text must match exactly, including case. The result is null when no button has it, and the
// dialog tests dereference it straight away, so a changed button label crashes them instead of
// failing an expectation.
juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    return findChild<juce::TextButton> (parent, [&] (juce::TextButton& b)
                                        { return b.getButtonText() == text; });
}

//==============================================================================
class PavixDataFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name of its own: CTest runs tests in parallel processes, and two
        // that picked the same free name would remove each other's files.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pavixdata-" + juce::Uuid().toString());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // write files into a directory that was not created.
        ASSERT_TRUE (dir.createDirectory());
    }

    // Runs after failed and skipped tests too, so the directory goes away however the test ended.
    void TearDown() override { dir.deleteRecursively(); }

    juce::File fileWithText (const juce::String& name, const juce::String& text)
    {
        auto f = dir.getChildFile (name);
        // Written as UTF-8 with no byte order mark and with plain \n line ends, so the loader
        // meets just the characters given.
        EXPECT_TRUE (f.replaceWithText (text, false, false, "\n"));
        return f;
    }

    template <size_t n>
    juce::File fileWithBytes (const juce::String& name, const char (&bytes)[n])
    {
        auto f = dir.getChildFile (name);
        // The length comes from the array, less its closing null. A null byte inside the literal
        // therefore reaches the file, where a string conversion would have stopped at it.
        EXPECT_TRUE (f.replaceWithData (bytes, n - 1));
        return f;
    }

    // Writes through the same function that saves settings. A second call with the same name
    // replaces the first file, so a test that needs both must name one of them.
    juce::File fileWithTree (const juce::ValueTree& tree, const juce::String& name = "settings.pavix")
    {
        auto f = dir.getChildFile (name);
        EXPECT_TRUE (PavixData::writeTreeToFile (tree, f).wasOk());
        return f;
    }

    /** A valid settings file with one value replaced. */
    juce::File fileWithValue (const juce::String& child, const juce::String& key, const juce::var& value)
    {
        EngineModel saved;
        // A ValueTree is a handle to shared data, so the child fetched below is the one inside
        // this tree and setting its property changes what gets written. An empty child name means
        // the root's own properties.
        auto tree = saved.data.makeDataTree();
        (child.isEmpty() ? tree : tree.getChildWithName (child)).setProperty (key, value, nullptr);
        return fileWithTree (tree);
    }

    /** The model after loading a file that must be refused: nothing changed. */
    void expectRefused (const juce::File& file, const juce::String& expectedReason)
    {
        // The whole saved state is taken before the load and compared after it, so a loader that
        // stored some values before it met the bad one would be caught. Members outside the tree
        // are not covered by this.
        const auto before = model.data.makeDataTree();
        const auto result = model.data.loadFromFile (file);

        EXPECT_TRUE (result.failed()) << expectedReason;
        // A substring is enough, so a case may give just the start of a long reason, such as
        // "slider1CC 0 is not one of".
        EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::HasSubstr (expectedReason.toStdString()));
        EXPECT_TRUE (model.data.makeDataTree().isEquivalentTo (before)) << expectedReason;
    }

    juce::File dir;
    EngineModel model;
};
} // namespace

//==============================================================================
TEST (PavixDataTree, DefaultsInTheirExactOrder)
{
    EngineModel model;
    const auto tree = model.data.makeDataTree();

    EXPECT_EQ (tree.getType().toString(), "dataTree");

    // The type of each value matters as well as its size: thin is a double, fastVel a bool, while
    // scaleLock is stored as the int 0 and not as false.
    const std::vector<std::pair<const char*, juce::var>> expected = {
        {"fastVel", true},
        {"channel", 1},
        {"pollInterval", 1},
        {"editMode", 1},
        {"thin", 1.0},
        {"slider0CC", 2},
        {"slider1CC", 5},
        {"numMultiChannels", 8},
        {"expressionMode", 1},
        {"ccToUse", -1},
        {"hirescc", false},
        {"exprOut", true},
        {"ledPavixModeIso", 0},
        {"upLeft", 5},
        {"upRight", 7},
        {"settingModeIso", 1},
        {"ledPavixModeArb", 0},
        {"settingModeArb", 1},
        {"mpeChannels", 15},
        {"mpeBendRange", 48},
        {"inputDirectChannel", 16},
        {"scaleRoot", 0},
        {"scaleName", "Chromatic"},
        {"scaleLock", 0},
    };

    // Stops the test before the loop indexes properties that may not be there. The count also
    // shows that a model with the default tuning stores no tuningScl or tuningKbm.
    ASSERT_EQ (tree.getNumProperties(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
    {
        const auto& [key, value] = expected[(size_t) i];
        const auto& actual = tree[key];
        EXPECT_EQ (tree.getPropertyName (i).toString(), key);
        // The type is checked separately because comparing two juce::var values converts between
        // types: 1 and 1.0 compare equal, so the next check alone would accept an int stored as a
        // double.
        EXPECT_TRUE (actual.hasSameTypeAs (value)) << key << " is stored as the member's type";
        EXPECT_EQ (actual, value) << key;
    }

    const std::vector<std::pair<const char*, int>> children = {
        {"isoNote", 50},
        {"padLedArrayIso", 50},
        {"pitchClassLedArrayIso", 14},
        {"midiNoteLedArrayIso", 128},
        {"arbNote", 50},
        {"padLedArrayArb", 50},
        {"pitchClassLedArrayArb", 14},
        {"midiNoteLedArrayArb", 128},
        {"mapGraph", 210},
    };

    // Ten children: the nine arrays listed above and lineGraphNodes, which is checked on its own
    // below because its properties are not named i0, i1 and so on.
    ASSERT_EQ (tree.getNumChildren(), 10);

    for (int i = 0; i < (int) children.size(); ++i)
    {
        const auto& [type, entries] = children[(size_t) i];
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), type);
        EXPECT_EQ (propertyNames (child), numbered ("i", entries)) << type;
        EXPECT_EQ (child.getNumChildren(), 0);
    }

    // The children hold the editors' values: the isomorphic notes as computed,
    // the drag mapper's ramp widened to double.
    const auto isoNote = tree.getChildWithName ("isoNote");
    // The two ends agree with the default intervals 5 and 7. A step right adds 7 - 5 = 2, and two
    // rows up add 5 + 7 = 12, so pad 47 in row 5, column 7 is 30 + 2 * 12 + 7 + 7 * 2 = 75. Entry
    // 48 is a spare and holds 0.
    EXPECT_EQ (isoNote["i0"], juce::var (30));
    EXPECT_EQ (isoNote["i47"], juce::var (75));
    EXPECT_EQ (isoNote["i48"], juce::var (0));
    EXPECT_TRUE (tree.getChildWithName ("mapGraph")["i105"].isDouble());
    EXPECT_EQ (tree.getChildWithName ("mapGraph")["i105"], juce::var (64.0));

    const auto nodes = tree.getChild (9);
    EXPECT_EQ (nodes.getType().toString(), "lineGraphNodes");
    // One count and an x and y for each of ten slots: 1 + 2 * 10. Unused slots are written too, so
    // the number of properties does not depend on numNodes.
    ASSERT_EQ (nodes.getNumProperties(), 21);
    EXPECT_EQ (nodes.getPropertyName (0).toString(), "numNodes");
    EXPECT_EQ (nodes["numNodes"], juce::var (5));

    for (int n = 0; n < 10; ++n)
    {
        // The pairs follow the count in turn: node 3 has its x at position 7 and its y at position
        // 8.
        EXPECT_EQ (nodes.getPropertyName (1 + 2 * n).toString(), "x" + juce::String (n));
        EXPECT_EQ (nodes.getPropertyName (2 + 2 * n).toString(), "y" + juce::String (n));
    }

    EXPECT_EQ (nodes["x4"], juce::var (210.0));
    EXPECT_EQ (nodes["y2"], juce::var (0.5));
}

TEST (PavixDataTree, MembersThatAreNotSavedNeverEnterIt)
{
    EngineModel model;
    auto& d = model.data;
    const auto before = d.makeDataTree();

    d.expChan = 9;
    d.polyMono = 3;
    askForLeds (d);
    // Which layout is shown is not stored by itself; after a load the panel works it out from
    // editMode.
    d.freeLayoutShown = true;
    d.heldPads.push_back (12);

    const auto after = d.makeDataTree();
    EXPECT_TRUE (after.isEquivalentTo (before));
    EXPECT_EQ (after.getNumChildren(), 10);
    EXPECT_EQ (after.getChildWithName ("lineGraphNodes").getNumProperties(), 21);
}

//==============================================================================
TEST_F (PavixDataFiles, SavedThenLoadedRestoresEverySavedMember)
{
    EngineModel saved;
    setEverySavedValue (saved.data);
    const auto file = fileWithTree (saved.data.makeDataTree());

    // The file is exactly what JUCE writes for a settings document: UTF-8
    // declaration, no DTD, lines wrapped at 60.
    const auto reference = dir.getChildFile ("reference.pavix");
    // The expected text is produced by JUCE from the same tree and not typed in, so the comparison
    // covers order, escaping and wrapping without a long literal.
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    ASSERT_TRUE (saved.data.makeDataTree().createXml()->writeTo (reference, format));
    EXPECT_EQ (file.loadFileAsString(), reference.loadFileAsString());
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    auto& loaded = model.data;
    // These two are not part of the file. They get values of their own before the load so that the
    // checks at the end can tell untouched from reset.
    loaded.expChan = 7;
    loaded.polyMono = 2;
    const auto result = loaded.loadFromFile (file);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_TRUE (loaded.makeDataTree().isEquivalentTo (saved.data.makeDataTree()));

    // Floats make the trip as JUCE's decimal text of a double and come back exact.
    EXPECT_EQ ((float) loaded.thin, 0.2f);

    for (int i = 0; i < MapperGraph::numPoints; ++i)
        EXPECT_EQ ((float) loaded.mapperGraph.graphMap[i], (float) saved.data.mapperGraph.graphMap[i]) << i;

    // Goes through the ten slots and not just the three in use, since the leftovers must come back
    // exactly as well.
    for (int i = 0; i < LineGraph::maxNodes; ++i)
    {
        EXPECT_EQ (loaded.lineGraph.nodeArray[i].x, saved.data.lineGraph.nodeArray[i].x) << i;
        EXPECT_EQ (loaded.lineGraph.nodeArray[i].y, saved.data.lineGraph.nodeArray[i].y) << i;
    }

    EXPECT_EQ ((int) loaded.editMode, 4) << "the panel shows the free layout from this";
    EXPECT_EQ ((int) loaded.isoEditor.isoNote[0], 200);
    // 200 - 7 * 49 = -143: notes outside 0 to 127 are kept as they are, neither clamped nor
    // refused.
    EXPECT_EQ ((int) loaded.isoEditor.isoNote[49], -143);
    EXPECT_EQ ((int) loaded.expChan, 7) << "not saved, so not touched";
    EXPECT_EQ ((int) loaded.polyMono, 2);
}

TEST_F (PavixDataFiles, TheLargestScaleAndMappingTheWindowTakesSaveToAFileThatLoadsBack)
{
    // Each text as long as a tuning file may be, a long comment filling it:
    // the two alone are more than the settings file's others by far.
    const auto filled = [] (const juce::String& header)
    {
        // "!" starts a comment line in both Scala formats, so the padding does not change the
        // tuning. The lengths add up to the limit exactly: header, one "!", and maxFileBytes -
        // header - 1 letters. As the text is plain ASCII, characters and bytes are the same count.
        return header + "!" + juce::String::repeatedString ("a", (int) Tuning::maxFileBytes - header.length() - 1);
    };

    Tuning::Problem problem;
    // Both texts are tiny before padding: a scale of one note, the octave, and a mapping of size
    // 0, which is linear. Nearly all of the permitted size is then comment.
    const auto largest = Tuning::read (filled ("long\n1\n2/1\n"), filled ("0\n0\n127\n60\n60\n261.6256\n12\n"), problem);
    ASSERT_TRUE (largest.has_value()) << problem.describe();

    EngineModel saved;
    setEverySavedValue (saved.data);
    saved.data.setTuning (*largest, TuningTable::tuningStandard);
    const auto file = fileWithTree (saved.data.makeDataTree());

    // loadFromFile lists here the keys that fell back to their defaults. A tuning that could not
    // be read would still give a successful result, so the list must be checked for emptiness too.
    juce::StringArray outOfRange;
    const auto result = model.data.loadFromFile (file, nullptr, &outOfRange);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage() << " (" << file.getSize() << " bytes)";
    EXPECT_TRUE (outOfRange.isEmpty()) << outOfRange.joinIntoString (", ");
    EXPECT_TRUE (model.data.tuning == *largest);
    EXPECT_TRUE (model.data.makeDataTree().isEquivalentTo (saved.data.makeDataTree()));
}

TEST_F (PavixDataFiles, MissingValuesLoadAsZeroOrFalse)
{
    EngineModel saved;
    auto tree = saved.data.makeDataTree();
    // Removes a whole array, two plain values and one entry inside an array, so a gap is tried at
    // each level. Zero is legal for the curve, for thin and for a note, so the load succeeds.
    tree.removeChild (tree.getChildWithName ("mapGraph"), nullptr);
    tree.removeProperty ("fastVel", nullptr);
    tree.removeProperty ("thin", nullptr);
    tree.getChildWithName ("isoNote").removeProperty ("i7", nullptr);

    ASSERT_TRUE (model.data.loadFromFile (fileWithTree (tree)).wasOk());

    for (int i = 0; i < MapperGraph::numPoints; ++i)
        EXPECT_EQ ((float) model.data.mapperGraph.graphMap[i], 0.0f) << i;

    EXPECT_FALSE (model.data.fastVel);
    EXPECT_EQ ((float) model.data.thin, 0.0f);
    EXPECT_EQ ((int) model.data.isoEditor.isoNote[7], 0);
}

TEST_F (PavixDataFiles, UnreadableFilesChangeNothing)
{
    // The model starts away from its defaults, so a refused load that reset anything on its way
    // out would show in the comparison.
    setEverySavedValue (model.data);

    // JUCE's parser recurses once per level and overflows the stack on this.
    juce::String deep = "<dataTree>";

    // No tag is closed: what counts is the depth, which grows by one with each "<a>". The file has
    // to be turned away before the parser descends into it.
    for (int i = 0; i < 30000; ++i)
        deep << "<a>";

    auto tooLarge = dir.getChildFile ("large.pavix");
    {
        // The inner block closes the stream, so the file is complete on disk before it is loaded.
        // It starts with a well-formed settings element and is padded with blanks, which XML
        // permits after the root. It exceeds the limit by the length of that element, so size is
        // the only ground for refusing it.
        juce::FileOutputStream out (tooLarge);
        out << "<dataTree channel=\"3\"/>";
        out.writeRepeatedByte (' ', (size_t) PavixData::maxSettingsFileBytes);
    }

    // JUCE expands this entity into itself without end.
    const auto recursiveEntity = "<?xml version=\"1.0\"?>\n"
                                 "<!DOCTYPE dataTree [<!ENTITY a \"&xa;\">]>\n"
                                 "<dataTree channel=\"&a;\"/>\n";

    // Three kinds of reason are told apart: content that is not a settings document, including
    // sound XML with another root; a file that is too large; and a path that cannot be read, which
    // covers both a missing file and a directory.
    const struct
    {
        juce::File file;
        juce::String reason;
    } cases[] = {
        {fileWithText ("empty.pavix", ""), "empty.pavix is not a settings file"},
        {fileWithText ("malformed.pavix", "<dataTree channel=\"3\" fastVel><isoNote/></dataTree>"), "malformed.pavix is not a settings file"},
        {fileWithBytes ("binary.pavix", "\xff\xfe\x01<<>>\x80\x00<dataTree/>"), "binary.pavix is not a settings file"},
        {fileWithText ("root.pavix", "<settings channel=\"3\"/>"), "root.pavix is not a settings file"},
        {fileWithText ("deep.pavix", deep), "deep.pavix is not a settings file"},
        {fileWithText ("entity.pavix", recursiveEntity), "entity.pavix is not a settings file"},
        {tooLarge, "large.pavix is too large"},
        {dir.getChildFile ("missing.pavix"), "Could not read missing.pavix"},
        {dir, "Could not read " + dir.getFileName()},
    };

    for (const auto& c : cases)
        expectRefused (c.file, c.reason);
}

TEST_F (PavixDataFiles, AnyValueOutsideItsSetRefusesTheWholeFile)
{
    setEverySavedValue (model.data);

    // Values of the wrong type are tried along with wrong numbers. The text "sixteen" reads as 0
    // and is refused as such. The text "nan" becomes a number for which each ordering comparison
    // is false, so a check that only asked "below the minimum or above the maximum?" would let it
    // through.
    const struct
    {
        const char* child;
        const char* key;
        juce::var value;
        const char* reason;
    } cases[] = {
        {"", "channel", 0, "channel 0 is not 1 to 16"},
        {"", "channel", 17, "channel 17 is not 1 to 16"},
        {"", "channel", "sixteen", "channel 0 is not 1 to 16"},
        {"", "pollInterval", 7, "pollInterval 7 is not 1 to 6"},
        {"", "editMode", 5, "editMode 5 is not 1 to 4"},
        {"", "thin", 0.3, "thin 0.3 is not one of 0, 0.2, 0.5, 1, 2, 4, 8"},
        {"", "slider0CC", 6, "slider0CC 6 is not one of 1, 2, 3, 4, 5, 7, 10, 11"},
        {"", "slider1CC", 0, "slider1CC 0 is not one of"},
        {"", "numMultiChannels", 1, "numMultiChannels 1 is not 2 to 16"},
        {"", "expressionMode", 0, "expressionMode 0 is not 1 to 5"},
        {"", "expressionMode", 6, "expressionMode 6 is not 1 to 5"},
        {"", "ccToUse", 5, "ccToUse 5 is not one of 1, 2, 3, 4, 7, 10, 11, -1"},
        {"", "ledPavixModeIso", 3, "ledPavixModeIso 3 is not 0 to 2"},
        {"", "ledPavixModeArb", -1, "ledPavixModeArb -1 is not 0 to 2"},
        {"", "settingModeIso", 0, "settingModeIso 0 is not 1 to 3"},
        {"", "settingModeArb", 4, "settingModeArb 4 is not 1 to 3"},
        {"", "upLeft", 13, "upLeft 13 is not -12 to 12"},
        {"", "upRight", -13, "upRight -13 is not -12 to 12"},
        {"padLedArrayIso", "i49", 3, "padLedArrayIso.i49 3 is not 0 to 2"},
        {"pitchClassLedArrayArb", "i0", -1, "pitchClassLedArrayArb.i0 -1 is not 0 to 2"},
        {"midiNoteLedArrayIso", "i127", 3, "midiNoteLedArrayIso.i127 3 is not 0 to 2"},
        {"mapGraph", "i209", 129.0, "mapGraph.i209 129 is not 0 to 128"},
        {"mapGraph", "i0", "nan", "mapGraph.i0 nan is not 0 to 128"},
        {"lineGraphNodes", "numNodes", 11, "lineGraphNodes.numNodes 11 is not 2 to 10"},
        {"lineGraphNodes", "numNodes", 1, "lineGraphNodes.numNodes 1 is not 2 to 10"},
        {"lineGraphNodes", "x0", -1.0, "lineGraphNodes.x0 -1 is not 0 to 210"},
        {"lineGraphNodes", "x4", 211.0, "lineGraphNodes.x4 211 is not 0 to 210"},
        {"lineGraphNodes", "x2", -0.5, "lineGraphNodes.x2 -0.5 is not 0 to 210"},
        {"lineGraphNodes", "x2", "nan", "lineGraphNodes.x2 nan is not 0 to 210"},
        {"lineGraphNodes", "y3", 1.1, "lineGraphNodes.y3 1.1 is not 0 to 1"},
        {"lineGraphNodes", "y1", -0.01, "lineGraphNodes.y1 -0.01 is not 0 to 1"},
    };

    // Every case starts from a valid file with the default curve, whose nodes
    // lie at 0, 52.5, 105, 157.5 and 210.
    for (const auto& c : cases)
        expectRefused (fileWithValue (c.child, c.key, c.value), c.reason);
}

// A file from a later version may allow more than this one does: a key added
// after the first version is then read as if it were missing.
TEST_F (PavixDataFiles, AKeyAddedLaterOutOfRangeTakesItsDefaultAndTheRestLoads)
{
    const struct
    {
        const char* key;
        juce::var value;
        juce::var defaultValue;
    } cases[] = {
        {"mpeChannels", 0, PavixData::defaultMpeChannels},
        {"mpeChannels", 16, PavixData::defaultMpeChannels},
        {"mpeBendRange", 97, PavixData::defaultMpeBendRange},
        {"mpeBendRange", "wide", PavixData::defaultMpeBendRange},
        {"scaleRoot", 12, 0},
        {"scaleRoot", -1, 0},
        {"scaleLock", 2, 0},
        // A name this version does not offer, nor in another spelling.
        {"scaleName", "Hungarian minor", "Chromatic"},
        {"scaleName", "major", "Chromatic"},
        {"scaleName", "Custom", "Chromatic"},
        // Text that is no number is not read as 0: here 0 is a valid choice (Off).
        {"inputDirectChannel", "abc", PavixData::defaultInputDirectChannel},
        {"inputDirectChannel", "", PavixData::defaultInputDirectChannel},
        {"inputDirectChannel", "3x", PavixData::defaultInputDirectChannel},
    };

    for (const auto& c : cases)
    {
        // A new pair of models for each case, so that no value from an earlier load can stand in
        // for one that this load should have set.
        EngineModel saved;
        setEverySavedValue (saved.data);
        // Moved off their defaults of 15 and 48; otherwise a fallback could not be told from a
        // value that loaded normally.
        saved.data.mpeChannels = 3;
        saved.data.mpeBendRange = 2;
        auto tree = saved.data.makeDataTree();
        tree.setProperty (c.key, c.value, nullptr);

        EngineModel loaded;
        juce::StringArray outOfRange;
        const auto result = loaded.data.loadFromFile (fileWithTree (tree), nullptr, &outOfRange);
        ASSERT_TRUE (result.wasOk()) << c.key << ": " << result.getErrorMessage();
        EXPECT_EQ (outOfRange, juce::StringArray (c.key));

        // The saved tree with just this key set to its default is the complete expected result, so
        // one comparison proves both the fallback and that nothing else moved.
        auto expected = saved.data.makeDataTree();
        expected.setProperty (c.key, c.defaultValue, nullptr);
        EXPECT_TRUE (loaded.data.makeDataTree().isEquivalentTo (expected)) << c.key << ": every other setting loads";
    }

    // Both out of range: both named, in the file's order.
    auto tree = EngineModel().data.makeDataTree();
    tree.setProperty ("mpeChannels", 99, nullptr);
    tree.setProperty ("mpeBendRange", 0, nullptr);
    juce::StringArray outOfRange;
    ASSERT_TRUE (model.data.loadFromFile (fileWithTree (tree), nullptr, &outOfRange).wasOk());
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
    // inside the braces.
    EXPECT_EQ (outOfRange, (juce::StringArray{"mpeChannels", "mpeBendRange"}));
}

// The intervals reach as far as the file's tuning has steps: a tuning text
// that cannot be read (hand-edited, or from a later version) falls back to
// its default, and an interval beyond that default's range alone goes with it.
TEST_F (PavixDataFiles, AnIntervalBeyondTheRangeOfADamagedTuningsDefaultTakesItsDefaultAndTheRestLoads)
{
    // A mapping text has seven header lines: size, first key, last key, middle key, reference key,
    // its frequency and the degree of the octave, here 19. One line per key follows, and the loop
    // adds the 24 of them.
    juce::String kbm24 = "24\n0\n127\n60\n60\n261.6256\n19\n";

    for (int degree = 0; degree < 24; ++degree)
        kbm24 << degree << "\n";

    // Twelve keys of which the first five play degrees 0 to 4, while "x" leaves a key unmapped.
    // The octave is degree 5.
    const juce::String kbm12 = "12\n0\n127\n60\n60\n261.6256\n5\n0\n1\n2\n3\n4\nx\nx\nx\nx\nx\nx\nx\n";

    // In the fourth case 22 is legal while the mapping has 24 keys. With that text damaged, the 19
    // steps of the scale remain as the range, so 22 gives way to the default 7 and 8 stays. In the
    // last case the range shrinks from 12 to 5: 3 stays, while 9 goes to the default 7, which is
    // itself too far and becomes 5.
    const struct
    {
        const char* what;
        juce::String scl, kbm;
        int upLeft, upRight;
        const char* damagedKey;
        juce::StringArray named;
        int loadedUpLeft, loadedUpRight;
    } cases[] = {
        {"31-EDO, both beyond 12", Tuning::equalDivisionsText (31), {}, 18, 13, "tuningScl", {"tuningScl", "upLeft", "upRight"}, 5, 7},
        {"31-EDO, one beyond 12", Tuning::equalDivisionsText (31), {}, -18, 5, "tuningScl", {"tuningScl", "upLeft"}, 5, 5},
        {"31-EDO, both within 12", Tuning::equalDivisionsText (31), {}, 10, -3, "tuningScl", {"tuningScl"}, 10, -3},
        {"a mapping of 24 keys on 19-EDO", Tuning::equalDivisionsText (19), kbm24, 8, 22, "tuningKbm", {"tuningKbm", "upRight"}, 8, 7},
        // Five steps alone have no room for the default of 7: it comes as near as they allow.
        {"a mapping of 12 keys on 5-EDO", Tuning::equalDivisionsText (5), kbm12, 3, 9, "tuningKbm", {"tuningKbm", "upRight"}, 3, 5},
    };

    for (const auto& c : cases)
    {
        // Adds the case's description to a failure inside the loop, which would otherwise not tell
        // which case it came from.
        SCOPED_TRACE (c.what);
        Tuning::Problem problem;
        const auto tuning = Tuning::read (c.scl, c.kbm, problem);
        ASSERT_TRUE (tuning.has_value()) << problem.describe();

        EngineModel saved;
        saved.data.setTuning (*tuning, TuningTable::mpePitchBend);
        // The channel and the note have nothing to do with the tuning. They are checked after the
        // load as witnesses that the rest of the file was taken over.
        saved.data.channel = 9;
        saved.data.arbEditor.arbNote[5] = 99;
        saved.data.isoEditor.upLeft = c.upLeft;
        saved.data.isoEditor.upRight = c.upRight;
        auto tree = saved.data.makeDataTree();
        // The bad text goes straight into the tree, because setTuning takes a tuning that has
        // already been read. The intervals beside it were legal for the undamaged one.
        tree.setProperty (c.damagedKey, "damaged\n", nullptr);

        EngineModel loaded;
        juce::StringArray outOfRange;
        const auto result = loaded.data.loadFromFile (fileWithTree (tree), nullptr, &outOfRange);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (outOfRange, c.named);
        EXPECT_EQ (loaded.data.isoEditor.upLeft, c.loadedUpLeft);
        EXPECT_EQ (loaded.data.isoEditor.upRight, c.loadedUpRight);
        EXPECT_EQ (loaded.data.channel.get(), 9);
        EXPECT_EQ (loaded.data.arbEditor.arbNote[5].get(), 99);
    }

    EXPECT_EQ (PavixData::outOfRangeNotice ("Settings", {"tuningScl", "upLeft"}), "Settings loaded; tuningScl, upLeft out of range, defaults used");

    // With its tuning read, an interval beyond it still refuses the file, and
    // so does one beyond what any tuning offers.
    const auto withIntervalIn = [this] (const juce::String& scl, int upLeft)
    {
        // Starts from a default tree, so the tuning text and the one interval are the only things
        // that differ from an ordinary file.
        auto tree = EngineModel().data.makeDataTree();
        tree.setProperty ("tuningScl", scl, nullptr);
        tree.setProperty ("upLeft", upLeft, nullptr);
        return fileWithTree (tree);
    };

    // The range named in the reason follows the tuning in force: -31 to 31 when the scale was
    // read, -12 to 12 when it fell back. An interval of 18 beside a damaged scale takes its
    // default, as above, but 128 is refused even then.
    expectRefused (withIntervalIn (Tuning::equalDivisionsText (31), 32), "upLeft 32 is not -31 to 31");
    expectRefused (withIntervalIn ("damaged\n", 128), "upLeft 128 is not -12 to 12");
}

TEST_F (PavixDataFiles, NodesOnlyInUseAreCheckedAndNotesMayBeAnyInt)
{
    EngineModel saved;
    auto tree = saved.data.makeDataTree();
    auto nodes = tree.getChildWithName ("lineGraphNodes");
    // With two nodes in use, node 1 becomes the last, so it is moved from 52.5 to the end of the
    // graph at 210.
    nodes.setProperty ("numNodes", 2, nullptr);
    nodes.setProperty ("x1", 210.0, nullptr);
    nodes.setProperty ("x3", -50.0, nullptr); // a leftover beyond the nodes in use
    // Note entries have no range check, unlike the LED arrays, so these must load as they stand.
    tree.getChildWithName ("arbNote").setProperty ("i0", -1000, nullptr);
    tree.getChildWithName ("isoNote").setProperty ("i49", 5000, nullptr);

    const auto result = model.data.loadFromFile (fileWithTree (tree));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (model.data.lineGraph.numNodes, 2);
    EXPECT_EQ (model.data.lineGraph.nodeArray[3].x, -50.0f);
    EXPECT_EQ ((int) model.data.arbEditor.arbNote[0], -1000);
    EXPECT_EQ ((int) model.data.isoEditor.isoNote[49], 5000);
}

TEST_F (PavixDataFiles, ANodeLeftOfTheNodeBeforeItIsLiftedOntoItAndStaysThereOnTheNextTrip)
{
    EngineModel saved;
    auto tree = saved.data.makeDataTree();
    auto nodes = tree.getChildWithName ("lineGraphNodes");
    nodes.setProperty ("x2", 20.0, nullptr); // node 1 lies at 52.5
    // 52.25 lies right of the 20 written for node 2 but left of the 52.5 to which node 2 is
    // lifted. Each node must therefore be compared with the corrected position of the one before
    // it; comparing with the value in the file would leave node 3 behind node 2.
    nodes.setProperty ("x3", 52.25, nullptr);

    auto& graph = model.data.lineGraph;
    const auto result = model.data.loadFromFile (fileWithTree (tree));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (graph.nodeArray[2].x, 52.5f);
    EXPECT_EQ (graph.nodeArray[3].x, 52.5f);
    EXPECT_EQ (graph.nodeArray[4].x, 210.0f);
    EXPECT_EQ (graph.nodeArray[2].y, 0.5f) << "only x is lifted";

    // Saving the lifted curve and loading it again must change nothing: equal x values count as
    // being in order.
    const auto again = model.data.makeDataTree();
    ASSERT_TRUE (model.data.loadFromFile (fileWithTree (again, "again.pavix")).wasOk());
    EXPECT_TRUE (model.data.makeDataTree().isEquivalentTo (again));
}

//==============================================================================
TEST_F (PavixDataFiles, FailedSaveIsReportedAndKeepsTheOldFile)
{
    EngineModel older;
    const auto target = fileWithTree (older.data.makeDataTree());
    const auto oldText = target.loadFileAsString();

    setEverySavedValue (model.data);
    const auto newTree = model.data.makeDataTree();

    // A limit on file size makes the write stop part-way, as a full disk
    // does; the process would be signalled for it without SIG_IGN.
    rlimit original{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &original), 0);
    auto limited = original;
    // Half the length of the old file is less than the new text needs, so the write is sure to hit
    // the limit. Only the soft limit is lowered; the hard one stays, which lets the process raise
    // it again without privileges.
    limited.rlim_cur = (rlim_t) oldText.length() / 2;
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto cutShort = PavixData::writeTreeToFile (newTree, target);

    // Limit and signal handler are restored before the first expectation, so that neither the
    // test's own output nor a later test runs under them.
    setrlimit (RLIMIT_FSIZE, &original);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_TRUE (cutShort.failed());
    EXPECT_THAT (cutShort.getErrorMessage().toStdString(), ::testing::HasSubstr ("Could not save settings.pavix"));
    // The old text must survive in full, so the target may be replaced only once the new text has
    // been written completely.
    EXPECT_EQ (target.loadFileAsString(), oldText);
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left behind";

    // The parent of this path is a regular file, so nothing can be created there, whatever rights
    // the user running the test has.
    const auto noSuchPlace = target.getChildFile ("inside-a-file.pavix");
    const auto unwritable = PavixData::writeTreeToFile (newTree, noSuchPlace);
    EXPECT_TRUE (unwritable.failed());
    EXPECT_THAT (unwritable.getErrorMessage().toStdString(), ::testing::HasSubstr ("inside-a-file.pavix"));
    EXPECT_EQ (target.loadFileAsString(), oldText);

    EXPECT_TRUE (PavixData::writeTreeToFile (newTree, target).wasOk());
    // Read back this way the values are text, not numbers. The trees still count as equivalent
    // because comparing juce::var values converts them.
    EXPECT_TRUE (juce::ValueTree::fromXml (*juce::parseXML (target)).isEquivalentTo (newTree));
}

//==============================================================================
class PavixDataDialogs : public PavixDataFiles
{
protected:
    void SetUp() override
    {
        // The base class goes first: TearDown deletes dir even when the test is skipped below, so
        // it has to be set by then.
        PavixDataFiles::SetUp();

        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "zenity or kdialog would open a dialog of its own process";
    }

    /** The dialog the model opened, once it is on screen. */
    juce::FileChooserDialogBox* dialog()
    {
        // The condition stores the dialog as it tests for it. The result is null if pumping ends
        // without one, so callers assert on it before use.
        juce::FileChooserDialogBox* box = nullptr;
        pumpMessagesUntil ([&]
                           { return (box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent())) != nullptr; });
        return box;
    }

    static juce::FileBrowserComponent& browserIn (juce::FileChooserDialogBox& box)
    {
        return *findChild<juce::FileBrowserComponent> (box);
    }

    static void choose (juce::FileChooserDialogBox& box, const juce::File& file, const juce::String& okText)
    {
        // The full path lets a test pick a file in its own directory although the browser opens at
        // the user's home.
        browserIn (box).setFileName (file.getFullPathName());
        // Calls the button's handler directly, so it has run by the time this returns. The outcome
        // still arrives through the message loop, and callers must pump for it.
        findButton (box, okText)->onClick();
    }
};

TEST_F (PavixDataDialogs, SaveAsksForAPavixFileFromHomeAndWarnsBeforeOverwriting)
{
    setEverySavedValue (model.data);
    std::vector<juce::Result> outcomes;
    const auto target = dir.getChildFile ("gig");

    model.data.createDataTree ([&] (juce::Result r)
                               { outcomes.push_back (r); });
    auto* box = dialog();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Please select pavix file or enter filename");

    auto& browser = browserIn (*box);
    EXPECT_TRUE (browser.isSaveMode());
    EXPECT_EQ (browser.getRoot(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    // The filter governs what the browser lists, not what may be typed: the name "gig" below has
    // no extension and is saved as it is.
    EXPECT_TRUE (browser.isFileSuitable (dir.getChildFile ("a.pavix")));
    EXPECT_FALSE (browser.isFileSuitable (dir.getChildFile ("a.xml")));

    choose (*box, target, "Save");
    // Indexing outcomes is valid only once the callback has run, so a timeout has to end the test
    // here.
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return ! outcomes.empty(); }));
    EXPECT_TRUE (outcomes[0].wasOk());
    EXPECT_TRUE (target.existsAsFile()) << "no extension is added";
    EXPECT_TRUE (juce::ValueTree::fromXml (*juce::parseXML (target)).isEquivalentTo (model.data.makeDataTree()));

    // Saving over it asks first.
    model.data.channel = 3;
    model.data.createDataTree ([&] (juce::Result r)
                               { outcomes.push_back (r); });
    box = dialog();
    ASSERT_NE (box, nullptr);
    choose (*box, target, "Save");

    juce::AlertWindow* warning = nullptr;
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return (warning = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; }));
    EXPECT_EQ (outcomes.size(), 1u) << "nothing written before the answer";
    // triggerClick posts a message instead of acting at once, so the file is written only while
    // messages are pumped below.
    findButton (*warning, "Overwrite")->triggerClick();

    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return outcomes.size() == 2; }));
    EXPECT_TRUE (outcomes[1].wasOk());
    // The first save held channel 16, so reading 3 proves that the second one replaced it. The
    // value is text because it comes straight from XML.
    EXPECT_EQ (juce::ValueTree::fromXml (*juce::parseXML (target))["channel"], juce::var ("3"));
}

TEST_F (PavixDataDialogs, LoadAsksForAPavixFileAndCancellingIsSilent)
{
    setEverySavedValue (model.data);
    const auto before = model.data.makeDataTree();
    int calls = 0;

    model.data.loadDataTree ([&] (juce::Result, const juce::StringArray&)
                             { ++calls; });
    auto* box = dialog();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Please select a .pavix file to load");
    EXPECT_FALSE (browserIn (*box).isSaveMode());
    EXPECT_EQ (browserIn (*box).getRoot(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));

    findButton (*box, "Cancel")->onClick();
    ASSERT_TRUE (pumpMessagesUntil ([]
                                    { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // The dialog is gone by now, but a callback could still be queued. Pumping a little longer
    // gives it the chance to arrive and be counted.
    pumpMessages (100);
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (model.data.makeDataTree().isEquivalentTo (before));

    // A chosen file is loaded and the outcome reported.
    EngineModel other;
    // The file holds defaults while the model holds other values, so matching trees afterwards
    // show that the load really took place.
    const auto file = fileWithTree (other.data.makeDataTree());
    std::vector<juce::Result> outcomes;
    model.data.loadDataTree ([&] (juce::Result r, const juce::StringArray&)
                             { outcomes.push_back (r); });
    box = dialog();
    ASSERT_NE (box, nullptr);
    choose (*box, file, "Open");
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return ! outcomes.empty(); }));
    EXPECT_TRUE (outcomes[0].wasOk());
    EXPECT_TRUE (model.data.makeDataTree().isEquivalentTo (other.data.makeDataTree()));
}

//==============================================================================
TEST (PavixDataTranspose, ShiftsTheLayoutInForceWrappingBy120)
{
    // A result outside 0 to 127 moves by 120, ten octaves, so it keeps its pitch class: 120 + 12 =
    // 132 becomes 12, and 5 - 12 = -7 becomes 113. A result of exactly 0 is in range and stays.
    const struct
    {
        int pad, note, semitones, expected;
    } cases[] = {
        {0, 120, 12, 12},
        {1, 127, 12, 19},
        {2, 60, 12, 72},
        {3, 5, -12, 113},
        {4, 12, -12, 0},
        {5, 64, -1, 63},
        {48, 0, -1, 119}, // the spare entries shift with the pads
        {49, 0, -1, 119},
    };

    for (const bool freeLayout : {false, true})
    {
        for (const auto& c : cases)
        {
            EngineModel model;
            auto& d = model.data;
            auto* inForce = freeLayout ? d.arbEditor.arbNote : d.isoEditor.isoNote;
            auto* other = freeLayout ? d.isoEditor.isoNote : d.arbEditor.arbNote;

            // The note map in force and the flag for the layout shown are separate members and
            // have to agree, so both are set here.
            d.activeNoteMap = inForce;
            d.freeLayoutShown = freeLayout;
            inForce[c.pad] = c.note;
            // Both layouts get the same note, so a shift applied to the wrong one, or to both, is
            // visible.
            other[c.pad] = c.note;
            // Drops requests posted during set-up, so the one taken at the end can only come from
            // transpose.
            takeLedRequest (d);

            testing::internal::CaptureStdout();
            d.transpose (c.semitones);
            // Capturing ends before the expectations, so that their failure messages are not
            // swallowed with the output.
            const auto out = testing::internal::GetCapturedStdout();

            const auto where = "pad " + std::to_string (c.pad) + (freeLayout ? " free" : " iso");
            // For the isomorphic layout this also shows that the refresh after a shift keeps the
            // shifted notes and does not work them out again from the intervals.
            EXPECT_EQ ((int) inForce[c.pad], c.expected) << where;
            EXPECT_EQ ((int) other[c.pad], c.note) << where << ": the other layout is left alone";
            EXPECT_THAT (out, ::testing::HasSubstr ("transpose " + std::to_string (c.semitones) + "\n"));
            EXPECT_THAT (out, ::testing::HasSubstr (freeLayout ? "arb refresh called" : "iso refresh called"));
            EXPECT_THAT (out, ::testing::Not (::testing::HasSubstr (freeLayout ? "iso refresh called" : "arb refresh called")));
            EXPECT_EQ (takeLedRequest (d), PavixData::allPadsLedUpdate) << "the editor asked for every LED";
        }
    }
}
