// Inputs the fuzz targets found to break something, kept as tests so the fixes
// stay fixed. Each test is named after what it pins.
#include "GuiTestSupport.h"
#include "PavixData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace
{
/** A settings file as the program saves it, with one value of the line
    graph's nodes replaced by text of the test's choosing. */
juce::File settingsFileWithNode (const juce::TemporaryFile& temporary, const char* key, const juce::String& text)
{
    PavixData saved;
    auto tree = saved.makeDataTree();
    tree.getChildWithName ("lineGraphNodes").setProperty (key, text, nullptr);

    const auto file = temporary.getFile();
    EXPECT_TRUE (PavixData::writeTreeToFile (tree, file).wasOk());
    return file;
}
} // namespace

//==============================================================================
TEST (FuzzFindings, ANonNumberInACurveNodeSlotBeyondTheNodesInUseIsRefused)
{
    // The slots beyond numNodes are not part of the curve, so their values
    // were taken unchecked; but they are saved again with everything else,
    // and a NaN has no decimal form: JUCE's number-to-text conversion casts it
    // to an int, which is undefined behaviour. The file is now refused whole.
    const struct
    {
        const char* key;
        const char* text;
    } cases[] = {
        {"x9", "nan"},
        {"y7", "-nan"},
        {"x5", "inf"},
        {"y9", "1e300"}, // beyond a float: infinite once loaded
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.text);
        const juce::TemporaryFile temporary (".pavix");
        PavixData model;
        const auto before = model.makeDataTree();

        const auto loaded = model.loadFromFile (settingsFileWithNode (temporary, c.key, c.text));

        EXPECT_TRUE (loaded.failed());
        EXPECT_TRUE (loaded.getErrorMessage().startsWith (juce::String ("lineGraphNodes.") + c.key)) << loaded.getErrorMessage();
        EXPECT_TRUE (model.makeDataTree().isEquivalentTo (before)) << "a refused file changes nothing";
    }
}

//==============================================================================
TEST (FuzzFindings, AProcessingInstructionInsideTheSettingsIsRefusedBeforeItHangsTheParser)
{
    // JUCE's XML parser skips a processing instruction while it looks for the
    // next element, finds text instead, steps back to read that text, meets
    // the instruction again and goes round for ever. A settings file has no
    // instruction but its XML declaration, so any other is refused unparsed.
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"between elements", "<?xml version=\"1.0\"?>\n<dataTree channel=\"1\"><?x?>text</dataTree>\n"},
        {"without a declaration", "<dataTree><?pavix?> </dataTree>"},
        {"a second declaration", "<?xml version=\"1.0\"?><dataTree><?xml version=\"1.0\"?>x</dataTree>"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile temporary (".pavix");
        ASSERT_TRUE (temporary.getFile().replaceWithText (c.text));

        // Loaded on a thread of its own, so a parser that never returns fails
        // the test instead of hanging it. Only then is the model left to that
        // thread; otherwise it goes where it was made, on the message thread.
        auto model = std::make_unique<PavixData>();
        std::promise<juce::Result> loaded;
        auto result = loaded.get_future();

        std::thread loader ([&model = *model, &loaded, file = temporary.getFile()]
                            { loaded.set_value (model.loadFromFile (file)); });

        if (result.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            loader.detach();
            [[maybe_unused]] auto* leftToTheLoader = model.release();
            FAIL() << "the parser never returned";
        }

        loader.join();
        const auto outcome = result.get();
        EXPECT_TRUE (outcome.failed());
        EXPECT_TRUE (outcome.getErrorMessage().contains ("processing instruction")) << outcome.getErrorMessage();
    }
}
