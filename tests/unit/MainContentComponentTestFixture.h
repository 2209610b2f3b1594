#pragma once

#include "AlsaSeqSim.h"
#include "GuiTestSupport.h"
#include "HidSim.h"
#include "MainContentComponent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

/**
    The main panel as the window builds it, with or without a simulated
    controller plugged in and always with the simulated sequencer. Controls are
    driven the way JUCE delivers a user's picks and clicks; what reaches the
    controller and the MIDI ports is read back from the simulations.
*/
class MainPanelTest : public testing::Test
{
protected:
    MainPanelTest()
    {
        hidsim::reset();
        alsasim::reset();
    }

    ~MainPanelTest() override
    {
        panel.reset();
    }

    /** Builds the panel; returns what its construction traced. */
    std::string build()
    {
        startTrace();
        panel = std::make_unique<MainContentComponent>();
        return takeTrace();
    }

    /** Plugs in a controller with this serial and builds the panel. */
    std::string buildWithController (const std::string& serial)
    {
        controller = hidsim::attach (serial);
        return build();
    }

    MainContentComponent& p() { return *panel; }
    PavixData& data() { return panel->engine.theData; }

    //==============================================================================
    static void startTrace() { testing::internal::CaptureStdout(); }
    static std::string takeTrace() { return testing::internal::GetCapturedStdout(); }

    /** A user's pick, delivered as JUCE delivers it. */
    static void pick (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    /** Which of the boxes that follow the expression mode are enabled: channel
        count, pad controller, 14-bit, Exp Out, expression channel, the two MPE boxes. */
    std::vector<bool> expressionBoxesEnabled()
    {
        return {p().numMultiChannelsBox.isEnabled(), p().ccToUseBox.isEnabled(), p().hiresBox.isEnabled(),
                p().exprOutBox.isEnabled(), p().expChanBox.isEnabled(), p().mpeChannelsBox.isEnabled(),
                p().mpeBendRangeBox.isEnabled()};
    }

    /** A click: posted like a real one, then the message loop runs it. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        drainMessages();
    }

    static void drainMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    //==============================================================================
    /** The pad colours of the last LED frame the controller accepted. */
    std::vector<hidsim::Colour> lastPadColours() const
    {
        const auto frames = hidsim::writtenFrames (controller);

        if (frames.empty())
            return {};

        return hidsim::Frame (frames.back()).padColours();
    }

    /** The pad colours a layout editor's LED view asks for. */
    static std::vector<hidsim::Colour> coloursOfView (const PadGridEditor& editor)
    {
        std::vector<hidsim::Colour> colours;

        for (int pad = 0; pad < Pavix::numPads; ++pad)
        {
            const int code = editor.padLedView[pad];
            colours.push_back (code == ledRed      ? hidsim::Colour::red
                               : code == ledYellow ? hidsim::Colour::yellow
                                                   : hidsim::Colour::off);
        }

        return colours;
    }

    static std::vector<hidsim::Colour> allPadsOff()
    {
        return std::vector<hidsim::Colour> (Pavix::numPads, hidsim::Colour::off);
    }

    bool engineThreadEnds()
    {
        return pumpMessagesUntil ([this]
                                  { return ! panel->engine.isThreadRunning(); });
    }

    juce::String status() const { return panel->statusLabel.getText(); }

    int controller = -1;
    std::unique_ptr<MainContentComponent> panel;
};
