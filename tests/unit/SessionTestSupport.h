#pragma once

// What the session tests share: a config folder of their own, so no test reads
// or writes the developer's real ~/.config, a folder nobody can write, and
// settings a session keeps, away from their defaults.

#include "GuiTestSupport.h"
#include "PavixData.h"
#include "SessionLock.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <future>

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

    // A name of its own: ctest runs the tests in parallel processes, and two
    // of them looking for the first free name could both take it, one then
    // deleting the other's session under it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("pavixer-session-test-" + juce::Uuid().toString());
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

/** A later start with folder on a thread of its own, as in a second process:
    it waits for the owner's answer, which comes from this, the message thread. */
inline SessionLock::Claim startLater (const juce::File& folder, const juce::StringArray& arguments)
{
    auto later = std::async (std::launch::async, [folder, arguments]
                             { return SessionLock (folder).claim (arguments); });

    pumpMessagesUntil ([&]
                       { return later.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                       SessionLock::listenWaitMs + SessionLock::answerWaitMs + 2000);
    return later.get();
}

/** The Harmonic Table in the isomorphic editor, shown, on channel 5, played
    mono legato (a setting the session keeps, where a settings file does not). */
inline void harmonicTableOnChannel5 (PavixData& data)
{
    data.channel = 5;
    data.polyMono = 2;
    data.editMode = 3;
    data.isoEditor.upLeft = 3;
    data.isoEditor.upRight = 7;
    data.isoEditor.fillIsoNoteMap();
}
} // namespace sessiontest
