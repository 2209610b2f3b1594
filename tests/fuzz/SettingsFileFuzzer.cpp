// Any bytes as a settings file. PavixData::loadFromFile must never crash, must
// leave the model exactly as it was when it refuses a file, and a file it
// accepts must survive the trip through the model's own save: writing the
// settings it now holds and loading that file into a second model gives the
// same settings again.
//
// Each input costs what the loader costs and little more. The models and the
// files are made once per process; the files live in memory (tmpfs) and each
// input is written over the same open file. Every setting lives inside the
// model object (RelaxedAtomic members of it and of the editors it holds by
// value), so a load that left every byte of the model as it was changed no
// setting: only when a byte changed are the settings read out, compared and,
// when they changed, sent through save and load.
#include "FuzzSupport.h"
#include "PavixData.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

/** Where the files are written: in memory when the machine offers a tmpfs,
    as every input writes one and an accepted one a second. Removed at exit.
    Never destroyed, so the clean-up at exit can still read it. */
const std::string& scratchFolder()
{
    static const auto* path = []
    {
        const juce::File shm ("/dev/shm");
        const auto parent = shm.isDirectory() && shm.hasWriteAccess() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        const auto folder = parent.getNonexistentChildFile ("pavixer-fuzz", {}, false);
        folder.createDirectory();
        return new std::string (folder.getFullPathName().toStdString());
    }();

    static const auto cleanUpRegistered = std::atexit ([]
                                                       { std::filesystem::remove_all (*path); });
    juce::ignoreUnused (cleanUpRegistered);

    return *path;
}

/** One file, opened once, that each input overwrites in place: two system
    calls rather than a new temporary file and a rename per input. */
class InputFile
{
public:
    explicit InputFile (const juce::File& f)
        : file (f)
        , fd (::open (f.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        if (fd < 0)
            propertyFails ("could not create " + file.getFullPathName().toStdString());
    }

    void replaceWith (const std::uint8_t* data, std::size_t size) const
    {
        for (std::size_t written = 0; written < size;)
        {
            const auto n = ::pwrite (fd, data + written, size - written, (off_t) written);

            if (n <= 0)
                propertyFails ("could not write the input to " + file.getFullPathName().toStdString());

            written += (std::size_t) n;
        }

        if (::ftruncate (fd, (off_t) size) != 0)
            propertyFails ("could not cut " + file.getFullPathName().toStdString() + " to the input's length");
    }

    const juce::File file;

private:
    const int fd;
};

/** A copy of every byte of an object, to tell whether anything in it changed. */
class ByteSnapshot
{
public:
    template <typename T>
    explicit ByteSnapshot (const T& object)
        : start (reinterpret_cast<const unsigned char*> (&object))
        , copy (start, start + sizeof (T))
    {
    }

    bool unchanged() const { return std::memcmp (start, copy.data(), copy.size()) == 0; }
    void retake() { std::memcpy (copy.data(), start, copy.size()); }

private:
    const unsigned char* const start;
    std::vector<unsigned char> copy;
};

/** The model's own save of settings it holds, loaded into a second model, must
    give the same settings again. */
void checkRoundTrip (PavixData& reloaded, const juce::File& saved, const juce::ValueTree& settings)
{
    const auto written = PavixData::writeTreeToFile (settings, saved);

    if (written.failed())
        propertyFails ("saving the accepted settings failed: " + written.getErrorMessage().toStdString());

    const auto again = reloaded.loadFromFile (saved);

    if (again.failed())
        propertyFails ("the model's own save of an accepted file was refused: " + again.getErrorMessage().toStdString());

    const auto afterTrip = reloaded.makeDataTree();

    if (! sameSettings (settings, afterTrip))
        propertyFails ("an accepted file did not survive save and load: " + firstDifference (settings, afterTrip).toStdString());
}

/** The two models and the two files every input goes through, and what the
    first model holds. Built once and never destroyed, like JUCE itself (see
    initialiseJuceOnce). */
struct Fixture
{
    Fixture()
    {
        // The settings the model starts with make the trip too: a file
        // that changes nothing is accepted without one.
        checkRoundTrip (reloaded, saved, settings);
    }

    const bool juceReady = []
    {
        initialiseJuceOnce();
        return true;
    }();

    const InputFile input{juce::File (scratchFolder()).getChildFile ("input.pavix")};
    const juce::File saved = juce::File (scratchFolder()).getChildFile ("saved.pavix");

    PavixData model;
    PavixData reloaded;

    /** What the model holds since the last input that changed it. */
    juce::ValueTree settings = model.makeDataTree();
    ByteSnapshot modelBytes{model};
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto& f = *new Fixture();

    f.input.replaceWith (data, size);
    const auto loaded = f.model.loadFromFile (f.input.file);

    if (loaded.failed() && loaded.getErrorMessage().isEmpty())
        propertyFails ("a file was refused without a reason");

    if (! f.modelBytes.unchanged())
    {
        const auto after = f.model.makeDataTree();
        const auto settingsChanged = ! sameSettings (f.settings, after);

        if (loaded.failed() && settingsChanged)
            propertyFails ("a refused file (" + loaded.getErrorMessage().toStdString() + ") changed the model: " + firstDifference (f.settings, after).toStdString());

        if (settingsChanged)
            checkRoundTrip (f.reloaded, f.saved, after);

        f.settings = after;
        f.modelBytes.retake();
    }

    drainMessages();
    return 0;
}
