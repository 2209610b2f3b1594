#pragma once

#include "MainContentComponentTestFixture.h"
#include "PavixerApplication.h"
#include "SessionTestSupport.h"

#include <memory>

/**
    The application object as main() has JUCE make it, not yet started: a test
    calls initialise() and shutdown() as JUCE would. It keeps its session in a
    config folder of the test's own.
*/
class ApplicationTest : public MainPanelTest
{
protected:
    ApplicationTest()
    {
        // As main() does before JUCE creates the application object.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
        { return new PavixerApplication(); };
        app = std::make_unique<PavixerApplication>();
    }

    ~ApplicationTest() override
    {
        app->shutdown();
        app.reset();
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    sessiontest::TemporaryFolder config;
    sessiontest::ConfigHome configHome{config.folder};
    std::unique_ptr<PavixerApplication> app;
};
