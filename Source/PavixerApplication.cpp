#include "PavixerApplication.h"

#include "MainContentComponent.h"

PavixerApplication::~PavixerApplication()
{
    mainWindow = nullptr;
    queuedXEvents = nullptr;
}

const juce::String PavixerApplication::getApplicationName()
{
    return "Pavixer";
}

const juce::String PavixerApplication::getApplicationVersion()
{
    // The project's one version, set in CMakeLists.txt; --version and the
    // Debian package show the same.
    return JUCE_APPLICATION_VERSION_STRING;
}

bool PavixerApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void PavixerApplication::initialise (const juce::String&)
{
    // The old window goes first: its panel stops its engine and lets go of the
    // controller before the new panel tries to connect to it.
    mainWindow = nullptr;
    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    // The window has opened the X display.
    if (queuedXEvents == nullptr)
        queuedXEvents = std::make_unique<QueuedXEventDispatcher>();
}

void PavixerApplication::shutdown()
{
    mainWindow = nullptr;
    queuedXEvents = nullptr;
}

void PavixerApplication::anotherInstanceStarted (const juce::String&)
{
}

void PavixerApplication::systemRequestedQuit()
{
    quit();
}

//==============================================================================
PavixerApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainContentComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setResizable (true, true);
    setResizeLimits (500, 500, 1200, 1200);
    setVisible (true);
}

void PavixerApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
