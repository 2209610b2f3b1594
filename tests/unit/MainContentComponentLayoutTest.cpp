// The main panel as built: its state right after construction, where every
// child sits at the sizes the window allows, and what it paints.
#include "MainContentComponentTestFixture.h"

#include <set>

using testing::HasSubstr;

namespace
{
struct Placement
{
    const char* name;
    juce::Rectangle<int> expected;
};

juce::Rectangle<int> boundsOf (MainContentComponent& p, const std::string& name)
{
    if (name == "editorArea")
        return p.editorArea;
    if (name == "generalArea")
        return p.generalArea;
    if (name == "expressionArea")
        return p.expressionArea;
    if (name == "layoutArea")
        return p.layoutArea;

    juce::Component* const children[] = {
        &p.channelBox, &p.saveLoadBox, &p.pollIntervalBox, &p.fastVelButton, &p.allNotesOffButton,
        &p.connectButton, &p.polyMonoBox, &p.expressionSettingsLabel, &p.slider0CCBox, &p.slider1CCBox,
        &p.expressionModeBox, &p.expChanBox, &p.ccToUseBox, &p.numMultiChannelsBox, &p.thinBox,
        &p.hiresBox, &p.exprOutBox, &p.layoutSettingsLabel, &p.semitoneDownButton, &p.semitoneUpButton,
        &p.octaveDownButton, &p.octaveUpButton, &p.copyNotesButton, &p.copyLedsFreeToIsoBox,
        &p.copyLedsIsoToFreeBox, &p.expGraphButton, &p.expGraph2Button, &p.isoLayoutButton,
        &p.freeLayoutButton, &p.statusLabel};
    const char* const names[] = {
        "channelBox", "saveLoadBox", "pollIntervalBox", "fastVelButton", "allNotesOffButton",
        "connectButton", "polyMonoBox", "expressionSettingsLabel", "slider0CCBox", "slider1CCBox",
        "expressionModeBox", "expChanBox", "ccToUseBox", "numMultiChannelsBox", "thinBox",
        "hiresBox", "exprOutBox", "layoutSettingsLabel", "semitoneDownButton", "semitoneUpButton",
        "octaveDownButton", "octaveUpButton", "copyNotesButton", "copyLedsFreeToIsoBox",
        "copyLedsIsoToFreeBox", "expGraphButton", "expGraph2Button", "isoLayoutButton",
        "freeLayoutButton", "statusLabel"};

    for (size_t i = 0; i < std::size (names); ++i)
        if (name == names[i])
            return children[i]->getBounds();

    ADD_FAILURE() << "no child called " << name;
    return {};
}

void expectPlacements (MainContentComponent& p, int width, int height, std::initializer_list<Placement> placements)
{
    p.setSize (width, height);

    for (auto& [name, expected] : placements)
        EXPECT_EQ (boundsOf (p, name), expected) << name << " at " << width << " x " << height;
}
} // namespace

//==============================================================================
TEST_F (MainPanelTest, StartsAt600ByShowingTheLineGraphWithTheExpressionExtrasDisabled)
{
    const auto trace = build();

    EXPECT_THAT (trace, HasSubstr ("main component constructed\n"));
    EXPECT_EQ (p().getBounds(), juce::Rectangle<int> (0, 0, 600, 600));

    EXPECT_TRUE (p().expGraphButton.getToggleState());
    EXPECT_FALSE (p().expGraph2Button.getToggleState());
    EXPECT_FALSE (p().isoLayoutButton.getToggleState());
    EXPECT_FALSE (p().freeLayoutButton.getToggleState());
    EXPECT_EQ (data().lineGraph.getParentComponent(), &p());
    EXPECT_EQ (data().lineGraph.getBounds(), juce::Rectangle<int> (7, 324, 585, 240));
    EXPECT_EQ (data().mapperGraph.getParentComponent(), nullptr);
    EXPECT_EQ (data().isoEditor.getParentComponent(), nullptr);
    EXPECT_EQ (data().arbEditor.getParentComponent(), nullptr);
    EXPECT_EQ (data().activeCurve.get(), &data().lineGraph);

    // Poly Aftertouch uses none of the boxes that follow the expression mode.
    EXPECT_EQ (expressionBoxesEnabled(), std::vector<bool> (7, false));
    EXPECT_TRUE (p().expressionModeBox.isEnabled());

    // The selections show the settings the engine starts with.
    const struct
    {
        juce::ComboBox& box;
        int id;
        const char* text;
    } selections[] = {
        {p().channelBox, 1, "ch 1"},
        {p().expChanBox, 1, "ch 1"},
        {p().thinBox, 4, "1"},
        {p().pollIntervalBox, 1, "1ms"},
        {p().slider0CCBox, 2, "Sli1 CC2 Breath"},
        {p().slider1CCBox, 8, "Sli2 CC5 Porta"},
        {p().numMultiChannelsBox, 8, "8 channel multi"},
        {p().expressionModeBox, 1, "Poly Aftertouch"},
        {p().polyMonoBox, 1, "Polyphonic"},
        {p().ccToUseBox, 8, "Pad Chan Press"},
        {p().hiresBox, 1, "7bit CC"},
        {p().exprOutBox, 1, "Normal"},
        {p().saveLoadBox, 1, "file"},
        {p().copyLedsIsoToFreeBox, 1, "Copy LEDs iso->free"},
        {p().copyLedsFreeToIsoBox, 1, "Copy LEDs free->iso"},
    };

    for (auto& s : selections)
    {
        EXPECT_EQ (s.box.getSelectedId(), s.id) << s.text;
        EXPECT_EQ (s.box.getText(), s.text);
    }

    EXPECT_EQ (p().fastVelButton.getButtonText(), "Fast Vel Mode");
    EXPECT_FALSE (p().fastVelButton.getToggleState());

    // The channel count's ids are the counts themselves.
    EXPECT_EQ (p().numMultiChannelsBox.getNumItems(), 15);
    EXPECT_EQ (p().numMultiChannelsBox.getItemId (0), 2);
    EXPECT_EQ (p().numMultiChannelsBox.getItemText (14), "16 channel multi");
    EXPECT_EQ (p().numMultiChannelsBox.indexOfItemId (1), -1);
}

TEST_F (MainPanelTest, SelectionsFromCodeWithoutNotificationChangeNoSetting)
{
    build();
    startTrace();

    p().channelBox.setSelectedId (9, juce::dontSendNotification);
    p().thinBox.setSelectedId (7, juce::dontSendNotification);

    EXPECT_EQ (data().channel.get(), 1);
    EXPECT_EQ (data().thin.get(), 1.0f);
    EXPECT_EQ (takeTrace(), "");
}

//==============================================================================
TEST_F (MainPanelTest, LaysEveryChildOutAt600By600)
{
    build();

    expectPlacements (p(), 600, 600,
                      {{"channelBox", {15, 15, 63, 22}},
                       {"saveLoadBox", {86, 15, 63, 22}},
                       {"pollIntervalBox", {157, 15, 63, 22}},
                       {"fastVelButton", {229, 15, 135, 22}},
                       {"allNotesOffButton", {372, 15, 63, 22}},
                       {"connectButton", {443, 15, 135, 22}},
                       {"polyMonoBox", {15, 45, 135, 22}},
                       {"expressionSettingsLabel", {15, 82, 214, 22}},
                       {"slider0CCBox", {15, 112, 166, 22}},
                       {"slider1CCBox", {15, 142, 166, 22}},
                       {"expressionModeBox", {15, 172, 166, 22}},
                       {"expChanBox", {188, 172, 95, 22}},
                       {"ccToUseBox", {15, 202, 166, 22}},
                       {"numMultiChannelsBox", {15, 232, 166, 22}},
                       {"thinBox", {15, 262, 166, 22}},
                       {"hiresBox", {188, 202, 95, 22}},
                       {"exprOutBox", {188, 262, 95, 22}},
                       {"layoutSettingsLabel", {345, 82, 206, 22}},
                       {"semitoneDownButton", {345, 112, 63, 22}},
                       {"semitoneUpButton", {416, 112, 63, 22}},
                       {"octaveDownButton", {345, 142, 63, 22}},
                       {"octaveUpButton", {416, 142, 63, 22}},
                       {"copyNotesButton", {345, 172, 206, 22}},
                       {"copyLedsFreeToIsoBox", {345, 202, 206, 22}},
                       {"copyLedsIsoToFreeBox", {345, 232, 206, 22}},
                       {"expGraphButton", {7, 301, 127, 22}},
                       {"expGraph2Button", {134, 301, 127, 22}},
                       {"isoLayoutButton", {262, 301, 127, 22}},
                       {"freeLayoutButton", {390, 301, 127, 22}},
                       {"statusLabel", {15, 570, 570, 30}},
                       {"editorArea", {7, 324, 585, 240}},
                       {"generalArea", {7, 7, 585, 67}},
                       {"expressionArea", {7, 75, 317, 217}},
                       {"layoutArea", {333, 75, 259, 217}}});

    EXPECT_EQ (p().statusLabel.getFont().getHeight(), 18.0f);
    EXPECT_EQ (p().statusLabel.getJustificationType(), juce::Justification::centred);
}

TEST_F (MainPanelTest, LayoutFollowsBothWidthAndHeightFromSmallestToLargest)
{
    build();

    expectPlacements (p(), 500, 500,
                      {{"channelBox", {12, 12, 53, 19}},
                       {"editorArea", {6, 270, 488, 200}},
                       {"statusLabel", {12, 475, 476, 25}}});
    EXPECT_EQ (data().lineGraph.getBounds(), p().editorArea);

    expectPlacements (p(), 1200, 1200,
                      {{"connectButton", {887, 30, 270, 45}},
                       {"editorArea", {15, 648, 1170, 480}}});
    EXPECT_EQ (p().statusLabel.getFont().getHeight(), 36.0f);
    EXPECT_EQ (data().lineGraph.getBounds(), p().editorArea);

    // The rows step by the height, their margins by the width.
    expectPlacements (p(), 800, 600,
                      {{"polyMonoBox", {20, 50, 180, 20}},
                       {"expGraphButton", {10, 304, 170, 20}},
                       {"freeLayoutButton", {521, 304, 170, 20}}});
}

TEST_F (MainPanelTest, ResizingShowsTheHelpLineAgainAndKeepsTheEditorInItsArea)
{
    build();
    click (p().isoLayoutButton);
    p().statusLabel.setText ("Disconnected", juce::dontSendNotification);

    p().setSize (900, 700);

    EXPECT_EQ (data().isoEditor.getBounds(), p().editorArea);
    EXPECT_EQ (status(), "click to set LEDs. Use upleft & upright to specify isomorphic layout");
}

//==============================================================================
TEST_F (MainPanelTest, PaintsItsBandsAndEachEditorPaintsTheEditorArea)
{
    build();

    // Set PAVIXER_SNAPSHOT_DIR to keep the pictures for a look.
    const auto snapshotDir = juce::SystemStats::getEnvironmentVariable ("PAVIXER_SNAPSHOT_DIR", {});
    juce::TextButton* const modeButtons[] = {&p().expGraphButton, &p().expGraph2Button,
                                             &p().isoLayoutButton, &p().freeLayoutButton};
    std::set<juce::uint32> editorPixels;

    for (int mode = 1; mode <= 4; ++mode)
    {
        click (*modeButtons[mode - 1]);
        const auto image = p().createComponentSnapshot (p().getLocalBounds(), true, 1.0f);

        EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::palegoldenrod) << mode;
        EXPECT_EQ (image.getPixelAt (300, 55), juce::Colours::lightgrey) << mode;
        EXPECT_EQ (image.getPixelAt (300, 150), juce::Colours::lightsteelblue) << mode;
        EXPECT_EQ (image.getPixelAt (585, 150), juce::Colours::lightblue) << mode;
        EXPECT_NE (image.getPixelAt (200, 420), juce::Colours::palegoldenrod) << mode;

        // Each editor paints the same spot differently.
        juce::uint32 digest = 0;

        for (int y = p().editorArea.getY(); y < p().editorArea.getBottom(); y += 7)
            for (int x = p().editorArea.getX(); x < p().editorArea.getRight(); x += 7)
                digest = digest * 31 + image.getPixelAt (x, y).getARGB();

        editorPixels.insert (digest);

        if (snapshotDir.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (snapshotDir).getChildFile ("panel-mode" + juce::String (mode) + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    EXPECT_EQ (editorPixels.size(), 4u);
}
