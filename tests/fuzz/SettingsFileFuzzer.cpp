// Any bytes as a settings file. PavixData::loadFromFile must never crash, must
// leave the model exactly as it was when it refuses a file, and a file it
// accepts must survive the trip through the model's own save: writing the
// settings it now holds and loading that file into a second model gives the
// same settings again.
#include "FuzzSupport.h"
#include "PavixData.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
/** Equal values of the same type; NaN equals NaN, so a value that makes the
    trip unchanged is never taken for one that changed. */
bool sameValue (const juce::var& a, const juce::var& b)
{
    if (a.isDouble() && b.isDouble())
    {
        const auto x = (double) a;
        const auto y = (double) b;
        return x == y || (std::isnan (x) && std::isnan (y));
    }

    return a.hasSameTypeAs (b) && a == b;
}

/** Both trees hold the same properties, in the same order, with the same
    values, and the same children. */
bool sameSettings (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties() || a.getNumChildren() != b.getNumChildren())
        return false;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);

        if (name != b.getPropertyName (i) || ! sameValue (a[name], b[name]))
            return false;
    }

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! sameSettings (a.getChild (i), b.getChild (i)))
            return false;

    return true;
}

/** The first difference between two settings trees, to say what went wrong. */
juce::String firstDifference (const juce::ValueTree& a, const juce::ValueTree& b)
{
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);

        if (! sameValue (a[name], b[name]))
            return a.getType().toString() + "." + name.toString() + ": " + a[name].toString() + " became " + b[name].toString();
    }

    for (int i = 0; i < juce::jmin (a.getNumChildren(), b.getNumChildren()); ++i)
        if (! sameSettings (a.getChild (i), b.getChild (i)))
            return firstDifference (a.getChild (i), b.getChild (i));

    return "the trees differ in shape";
}

/** Where the inputs are written; removed at exit. Never destroyed, so the
    clean-up at exit can still read it. */
const std::string& scratchFolder()
{
    static const auto* path = []
    {
        const auto folder = juce::File::createTempFile ("pavixer-fuzz");
        folder.createDirectory();
        return new std::string (folder.getFullPathName().toStdString());
    }();

    static const auto cleanUpRegistered = std::atexit ([]
                                                       { std::filesystem::remove_all (*path); });
    juce::ignoreUnused (cleanUpRegistered);

    return *path;
}

/** The two models and the two files every input goes through. Built once and
    never destroyed, like JUCE itself (see initialiseJuceOnce). */
struct Fixture
{
    const bool juceReady = []
    {
        initialiseJuceOnce();
        return true;
    }();

    const juce::File input = juce::File (scratchFolder()).getChildFile ("input.pavix");
    const juce::File saved = juce::File (scratchFolder()).getChildFile ("saved.pavix");

    PavixData model;
    PavixData reloaded;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto& f = *new Fixture();

    if (! f.input.replaceWithData (data, size))
        propertyFails ("could not write the input to " + f.input.getFullPathName().toStdString());

    const auto before = f.model.makeDataTree();
    const auto loaded = f.model.loadFromFile (f.input);
    const auto after = f.model.makeDataTree();

    if (loaded.failed())
    {
        if (! sameSettings (before, after))
            propertyFails ("a refused file (" + loaded.getErrorMessage().toStdString() + ") changed the model: " + firstDifference (before, after).toStdString());

        if (loaded.getErrorMessage().isEmpty())
            propertyFails ("a file was refused without a reason");
    }
    else
    {
        const auto written = PavixData::writeTreeToFile (after, f.saved);

        if (written.failed())
            propertyFails ("saving the accepted settings failed: " + written.getErrorMessage().toStdString());

        const auto again = f.reloaded.loadFromFile (f.saved);

        if (again.failed())
            propertyFails ("the model's own save of an accepted file was refused: " + again.getErrorMessage().toStdString());

        const auto afterTrip = f.reloaded.makeDataTree();

        if (! sameSettings (after, afterTrip))
            propertyFails ("an accepted file did not survive save and load: " + firstDifference (after, afterTrip).toStdString());
    }

    drainMessages();
    return 0;
}
