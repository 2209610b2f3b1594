// The application shell: its window, closing it, and the embedded icons.
#include "ApplicationTestFixture.h"

#include <BinaryData.h>

using testing::HasSubstr;

using PavixerApplicationTest = ApplicationTest;

//==============================================================================
TEST_F (PavixerApplicationTest, OpensOneResizableWindowHoldingTheMainPanelCentredAt600By600)
{
    EXPECT_EQ (app->getApplicationName(), "Pavixer");
    EXPECT_EQ (app->getApplicationVersion(), JUCE_APPLICATION_VERSION_STRING);
    EXPECT_TRUE (app->moreThanOneInstanceAllowed());

    app->initialise ({});
    // A plain pointer to a window that the application owns; it must not be used after shutdown,
    // which destroys the window.
    auto* window = app->mainWindow.get();
    ASSERT_NE (window, nullptr);

    EXPECT_EQ (window->getName(), "Pavixer");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colours::lightgrey);
    EXPECT_TRUE (window->isResizable());
    // The content is checked by its type, since getContentComponent returns only the base class.
    EXPECT_NE (dynamic_cast<MainContentComponent*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), 600);
    EXPECT_EQ (window->getContentComponent()->getBounds().getHeight(), 600);

    const auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 500);
    EXPECT_EQ (limits->getMinimumHeight(), 500);
    EXPECT_EQ (limits->getMaximumWidth(), 1200);
    EXPECT_EQ (limits->getMaximumHeight(), 1200);

    // The user area leaves out desktop bars, so the expected centre can differ from that of the
    // full screen.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window->getBounds().getCentre(), screen.getCentre());

    app->shutdown();
    EXPECT_EQ (app->mainWindow, nullptr);
}

TEST_F (PavixerApplicationTest, ClosingTheWindowWithTheEngineRunningEndsTheProgramPromptly)
{
    // Attached before initialise, so that the engine finds a controller when it starts.
    controller = hidsim::attach ("1234");
    app->initialise ({});
    // The panel belongs to the window and is destroyed in shutdown, so the reference is used only
    // before that.
    auto& panel = *dynamic_cast<MainContentComponent*> (app->mainWindow->getContentComponent());
    ASSERT_TRUE (panel.engine.isThreadRunning());
    // Waiting until the pads show the editor's view proves that the engine is connected and has
    // lit them. Without it, finding all pads off at the end could simply mean that nothing had
    // been drawn.
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return lastPadColours() == coloursOfView (panel.engine.theData.isoEditor); }));

    app->mainWindow->closeButtonPressed();
    // Closing only asks the message loop to stop. The window and the engine stay alive until
    // shutdown, which the test calls itself.
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    startTrace();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    app->shutdown();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // The limit is in milliseconds and covers the whole of shutdown, including the end of the
    // engine thread.
    EXPECT_LT (elapsed, 1000.0);
    EXPECT_THAT (takeTrace(), HasSubstr ("exiting thread"));
    // The pads can only be switched off while the controller is open, so this and the next line
    // together show that the dark frame goes out before the connection is closed.
    EXPECT_EQ (lastPadColours(), allPadsOff());
    EXPECT_FALSE (hidsim::isOpen (controller));
    EXPECT_EQ (hidsim::misuseCount(), 0);
}

TEST_F (PavixerApplicationTest, ALaterStartWithTheSameSessionIsHandedToTheRunningProgram)
{
    app->initialise ({});
    ASSERT_NE (app->mainWindow, nullptr);

    // The folder comes from the default session file, so the later start competes for the same
    // session as the running program.
    const auto folder = SessionStore::defaultFile().getParentDirectory();
    EXPECT_EQ (sessiontest::startLater (folder, {"--help-me"}), SessionLock::Claim::handedOver)
        << "a later start must not own the session the running program writes";
    EXPECT_NE (app->mainWindow, nullptr) << "the running program goes on";

    app->shutdown();
    // Claimed only after shutdown; while the program runs, the same folder answers handedOver, as
    // above.
    SessionLock after (folder);
    EXPECT_EQ (after.claim ({}), SessionLock::Claim::owned) << "the folder is free once the program has ended";
}

//==============================================================================
TEST (PavixerIcons, EveryIconIsFoundByNameAsAnRgbaPngOfItsSize)
{
    const struct
    {
        const char* name;
        const char* fileName;
        int size;
    } icons[] = {{"pavixer64_png", "pavixer64.png", 64},
                 {"pavixer128_png", "pavixer128.png", 128},
                 {"pavixer256_png", "pavixer256.png", 256},
                 {"pavixer512_png", "pavixer512.png", 512}};

    for (auto& icon : icons)
    {
        // Starts at -1 so that a size which was never filled in cannot pass for a real one.
        int bytes = -1;
        const auto* data = BinaryData::getNamedResource (icon.name, bytes);
        ASSERT_NE (data, nullptr) << icon.name;

        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) bytes);
        EXPECT_TRUE (image.isValid()) << icon.name;
        EXPECT_EQ (image.getWidth(), icon.size);
        EXPECT_EQ (image.getHeight(), icon.size);
        EXPECT_TRUE (image.hasAlphaChannel());

        // The PNG header: eight bits per channel, colour type 6 (RGBA).
        ASSERT_GT (bytes, 26);
        // The first byte of a PNG is not a letter, so the name is read from index 1. The width and
        // height take up bytes 16 to 23, which puts the bit depth at 24 and the colour type at 25.
        EXPECT_EQ (juce::String (data + 1, 3), "PNG");
        EXPECT_EQ (data[24], 8);
        EXPECT_EQ (data[25], 6);

        // The original file name is looked up with the string from the resource list itself, after
        // finding the entry whose text equals the icon's name.
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            if (juce::String (BinaryData::namedResourceList[i]) == icon.name)
            {
                EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[i]), icon.fileName);
            }
        }
    }

    for (const char* missing : {(const char*) nullptr, "", "pavixer32_png"})
    {
        int bytes = -1;
        EXPECT_EQ (BinaryData::getNamedResource (missing, bytes), nullptr);
        // A failed lookup must overwrite the -1 with 0 and not just return null, so a caller that
        // looks only at the size sees no data.
        EXPECT_EQ (bytes, 0);
    }
}
