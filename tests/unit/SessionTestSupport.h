#pragma once

// What the session tests share: a config folder of their own, so no test reads
// or writes the developer's real ~/.config, and a folder nobody can write.

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace sessiontest
{
/** A fresh folder in the temporary directory, removed with everything in it. */
struct TemporaryFolder
{
    TemporaryFolder()
    {
        folder.createDirectory();
    }

    ~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("pavixer-session-test", {}, false);
};

/** Points XDG_CONFIG_HOME at a folder for the life of this object. */
struct ConfigHome
{
    explicit ConfigHome (const juce::File& folder)
    {
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
        {
            hadOld = true;
            oldValue = old;
        }

        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ConfigHome()
    {
        if (hadOld)
            setenv ("XDG_CONFIG_HOME", oldValue.toRawUTF8(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
    }

    bool hadOld = false;
    juce::String oldValue;
};

/** A config folder that cannot be made: its parent is a plain file. This holds
    for every user, root included, where a folder's permissions do not. */
inline juce::File unmakeableFolder (const juce::File& inside)
{
    const auto blocker = inside.getChildFile ("not-a-folder");
    blocker.replaceWithText ("a plain file");
    return blocker.getChildFile ("config");
}
} // namespace sessiontest
