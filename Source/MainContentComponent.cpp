#include "MainContentComponent.h"

#include "ConnectionsPanel.h"
#include "SessionStore.h"

#include "TraceOutput.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace
{
/** One developer trace line on standard output. */
template <typename... Items>
void trace (const Items&... items)
{
    std::ostringstream line;
    (line << ... << items);
    TraceOutput::printLine (line.str());
}

//==============================================================================
// What each item of the value boxes stands for, item id 1 first. The same
// tables turn a loaded setting back into the item that shows it.

constexpr float thinValues[] = {0.0f, 0.2f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
constexpr int sliderControllers[] = {1, 2, 3, 4, 7, 10, 11, 5};

/** The last item sends channel pressure instead of a controller. */
constexpr int channelPressure = -1;
constexpr int padControllers[] = {1, 2, 3, 4, 7, 10, 11, channelPressure};

/** The boxes that only matter in some expression modes (indexed by mode - 1):
    the one table that enables them, at start, after a load and on a change. */
struct ExpressionControls
{
    bool numMultiChannels, ccToUse, hires, exprOut, expChan, mpe;
};

constexpr ExpressionControls expressionControlsOfMode[] = {
    {false, false, false, false, false, false}, // Poly Aftertouch
    {false, true, true, true, true, false},     // CC one channel
    {true, true, true, false, false, false},    // Multi channel CC
    {false, false, false, false, false, false}, // Off
    {false, false, false, false, false, true}   // MPE
};

/** The id of the selected item; throws when nothing in the list is selected. */
int selectedId (const juce::ComboBox& box, const char* error)
{
    const auto index = box.getSelectedItemIndex();

    if (index < 0 || index >= box.getNumItems())
        throw std::invalid_argument (error);

    return box.getItemId (index);
}

/** The value a box's selected item stands for, in a box whose ids run from 1. */
template <typename T, size_t n>
T selectedValue (const juce::ComboBox& box, const T (&values)[n], const char* error)
{
    const auto id = selectedId (box, error);

    if (id < 1 || id > (int) n)
        throw std::invalid_argument (error);

    return values[id - 1];
}

/** The id of the item that stands for value. */
template <typename T, size_t n>
int idOfValue (const T (&values)[n], T value, const char* error)
{
    for (size_t i = 0; i < n; ++i)
        if (values[i] == value)
            return (int) i + 1;

    throw std::invalid_argument (error);
}

juce::StringArray numberedItems (const juce::String& before, int first, int last, const juce::String& after)
{
    juce::StringArray items;

    for (int i = first; i <= last; ++i)
        items.add (before + juce::String (i) + after);

    return items;
}

template <typename T, size_t n>
void copyEntries (const T (&from)[n], T (&to)[n])
{
    for (size_t i = 0; i < n; ++i)
        to[i] = from[i];
}

//==============================================================================
// Status lines that tell the player what to do. They fit the status line
// whole even at the smallest window.
constexpr auto noMainOutText = "No MIDI out: ALSA sequencer missing. Run sudo modprobe snd-seq; check /dev/snd/seq";
constexpr auto noExpOutText = "No PavixExpOut: the ALSA sequencer refused it. Restart Pavixer";
constexpr auto noInputText = "No PavixIn: the ALSA sequencer refused it. Restart Pavixer";

//==============================================================================
/** The engine thread never waits for the message thread, so it always ends
    within a poll cycle; the limit only keeps it from ever being killed, which
    would leave the device and the transport lock in an unknown state. */
constexpr int engineStopLimitMs = 10000;

constexpr int editModeGroup = 1;
} // namespace

//==============================================================================
MainContentComponent::MainContentComponent()
    : MainContentComponent (nullptr, {})
{
}

MainContentComponent::MainContentComponent (SessionStore& sessionToKeep, const juce::File& settingsFile)
    : MainContentComponent (&sessionToKeep, settingsFile)
{
}

MainContentComponent::MainContentComponent (SessionStore* sessionToKeep, const juce::File& settingsFile)
    : session (sessionToKeep)
{
    tooltipWindow.setMillisecondsBeforeTipAppears (650);

    if (auto* v4 = dynamic_cast<juce::LookAndFeel_V4*> (&getLookAndFeel()))
        v4->setColourScheme (juce::LookAndFeel_V4::getLightColourScheme());

    addComboBox (channelBox, numberedItems ("ch ", 1, 16, {}), 1, "Sets base midi channel", 1, true);
    addComboBox (expChanBox, numberedItems ("ch ", 1, 16, {}), 1, "Sets expression midi channel", 1, true);
    addComboBox (thinBox, {"0", "0.2", "0.5", "1", "2", "4", "8"}, 1,
                 "Amount change for a new message to be sent. based on 0-127 msb", 4, true);
    addComboBox (pollIntervalBox, numberedItems ({}, 1, 6, "ms"), 1,
                 "How often to check the pavix for new events. Shorter times = more cpu.", 1, true);
    addComboBox (slider0CCBox,
                 {"Sli1 CC1 Modwh", "Sli1 CC2 Breath", "Sli1 CC3 Undef", "Sli1 CC4 Foot",
                  "Sli1 CC7 Vol", "Sli1 CC10 Pan", "Sli1 CC11 Exp", "Sli1 CC5 Porta"},
                 1, "Which CC number to attribute to top slider", 2, true);
    addComboBox (slider1CCBox,
                 {"Sli2 CC1 Mod", "Sli2 CC2 Breath", "Sli2 CC3 Undef", "Sli2 CC4 Foot",
                  "Sli2 CC7 Vol", "Sli2 CC10 Pan", "Sli2 CC11 Exp", "Sli2 CC5 Porta"},
                 1, "Which CC number to attribute to lower slider", 8, true);
    addComboBox (numMultiChannelsBox, numberedItems ({}, 2, 16, " channel multi"), 2,
                 "How many channels to use in multi channel expression mode", 8, false);
    addComboBox (expressionModeBox, {"Poly Aftertouch", "CC one channel", "Multi channel CC", "Off", "MPE"}, 1,
                 "send pad coverage data as", 1, true);
    addComboBox (mpeChannelsBox, numberedItems ("MPE ", 1, 15, " ch"), 1,
                 "How many member channels the MPE zone has (channels 2 and up; channel 1 is its master)",
                 PavixData::defaultMpeChannels, false);
    addComboBox (mpeBendRangeBox, numberedItems ("Bend ", 1, 96, " st"), 1,
                 "Pitch-bend range of the MPE member channels, in semitones", PavixData::defaultMpeBendRange, false);
    addComboBox (polyMonoBox, {"Polyphonic", "Mono Legato", "Mono Retrig"}, 1, "poly/monophonic mode", 1, true);

    // Item id = channel + 1, so that Off, channel 0, has an id too.
    juce::StringArray directChannels ("Off");
    directChannels.addArray (numberedItems ({}, 1, 16, {}));
    addComboBox (inputDirectChannelBox, directChannels, 1,
                 "The channel of PavixIn whose notes light pads (notes 0-47) and buttons (48-51) directly; "
                 "its notes echo like the other channels' when Off, or when an MPE zone in force covers it",
                 PavixData::defaultInputDirectChannel + 1, true);
    addAndMakeVisible (inputDirectChannelLabel);
    inputDirectChannelLabel.setText ("Direct ch", juce::dontSendNotification);
    inputDirectChannelLabel.setJustificationType (juce::Justification::centredRight);
    addComboBox (ccToUseBox,
                 {"Pad CC1 Mod", "Pad CC2 Breath", "Pad CC3 Undef", "Pad CC4 Foot",
                  "Pad CC7 Vol", "Pad CC10 Pan", "Pad CC11 Exp", "Pad Chan Press"},
                 1, "Which CC number to send pad coverage data as", 8, false);
    addComboBox (hiresBox, {"7bit CC", "14bit CC"}, 1, "hi res controllers?", 1, false);
    addComboBox (exprOutBox, {"Normal", "Exp Out"}, 1,
                 "Exp Out sends expression messages to alternate midi output for separate processing.  Doesn't apply to PolyAfter",
                 1, false);
    addComboBox (saveLoadBox, {"file", "save", "load"}, 1, "save and load settings", 1, true);

    addEditModeButton (expGraphButton, "Exp Graph", "edit expression mapping on a line graph");
    addEditModeButton (expGraph2Button, "Exp Graph 2", "edit expression mapping on a drag mapper");
    addEditModeButton (isoLayoutButton, "Isomorphic Layout", "activate and set the iso note layout and attached led settings");
    addEditModeButton (freeLayoutButton, "Free Layout", "activate and set the free note layout and attached led settings");
    expGraphButton.setToggleState (true, juce::dontSendNotification);

    addButton (fastVelButton, "Fast Vel Mode",
               "Fast Vel mode uses first pad touch value as velocity. Pavix Vel mode calculates a velocity based on first 2 pad values, so adds 6ms latency.");
    fastVelButton.setClickingTogglesState (true);
    fastVelButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightblue);
    fastVelButton.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgoldenrodyellow);
    fastVelButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    fastVelButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);

    addButton (semitoneDownButton, "-1", "transpose down a semitone");
    addButton (semitoneUpButton, "+1", "transpose up a semitone");
    addButton (octaveDownButton, "-12", "transpose down an octave");
    addButton (octaveUpButton, "+12", "transpose up an octave");
    addButton (allNotesOffButton, "Panic", "send allnotesoff");

    // Its toggle state says whether a controller is connected, so only code sets it.
    addButton (connectButton, "Connect", "connect to pavix");
    connectButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgreen);
    connectButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    connectButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);

    addButton (copyNotesButton, "Copy notes Iso->Free", "copy the current iso note layout to the arbitrary note layout");

    addButton (scaleLockButton, "Scale lock",
               "pads whose notes are outside the key and scale chosen in the layout editors play nothing and stay dark");
    scaleLockButton.setClickingTogglesState (true);
    scaleLockButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightblue);
    scaleLockButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);

    addButton (fillFreeLayoutButton, "Fill free layout with scale",
               "lay the key and scale out on the free layout, each row starting the chosen number of scale steps above the row below");
    juce::StringArray rowSteps;

    for (int step = 1; step <= PavixData::largestRowStep; ++step)
        rowSteps.add (juce::String (step));

    addComboBox (rowStepBox, rowSteps, 1, "scale steps from one row of the filled free layout to the next",
                 Scale::defaultRowStep, true);

    addAndMakeVisible (connectionsButton);
    connectionsButton.setButtonText ("MIDI Connections");
    connectionsButton.setTooltip ("show and change what PavixMainOut, PavixExpOut and PavixIn are connected to");
    connectionsButton.onClick = [this]
    { showConnections(); };

    const auto copyItems = [] (const char* firstItem)
    { return juce::StringArray (firstItem, "by Pitch Class", "by Pad", "by Midi Note number", "All 3 setting types"); };
    addComboBox (copyLedsIsoToFreeBox, copyItems ("Copy LEDs iso->free"), 1,
                 "copy LED settings from iso layout to free layout", 1, true);
    addComboBox (copyLedsFreeToIsoBox, copyItems ("Copy LEDs free->iso"), 1,
                 "copy LED settings from free layout to iso layout", 1, true);

    addAndMakeVisible (statusLabel);
    addAndMakeVisible (expressionSettingsLabel);
    addAndMakeVisible (layoutSettingsLabel);
    statusLabel.setJustificationType (juce::Justification::centred);
    expressionSettingsLabel.setText ("Expression Settings", juce::dontSendNotification);
    layoutSettingsLabel.setText ("Layout and LED Settings", juce::dontSendNotification);

    trace ("main component constructed");

    connection.onChange = [this] (bool connected, const juce::String& text, bool problem)
    { showConnection (connected, text, problem); };

    // Both layout editors draw what the player does, and the lights other
    // software asks for through the MIDI input.
    engine.theData.isoEditor.showLivePlay (&engine.live, &engine.inputLights);
    engine.theData.arbEditor.showLivePlay (&engine.live, &engine.inputLights);

    // The tuning controls report to the status line, and choosing MPE pitch
    // bend output puts the MPE expression mode in force as its box does.
    auto& tuningPanel = engine.theData.isoEditor.tuningPanel;
    tuningPanel.onNotice = [this] (const juce::String& text)
    { showNotice (text); };
    tuningPanel.onMpeNeeded = [this]
    {
        expressionModeBox.setSelectedId (MyPavix::mpe, juce::dontSendNotification);
        setExpressionModeFromBox();
    };

    // The outputs are made once, with the engine: a refused one stays missing,
    // and the player hears nothing from it until Pavixer starts again.
    if (! engine.midi.hasMainOut())
        lastingProblem = noMainOutText;
    else if (! engine.midi.hasExpOut())
        lastingProblem = noExpOutText;
    else if (! engine.midi.hasInput())
        lastingProblem = noInputText;

    // The boxes the starting mode uses; a restored session shows its own.
    showExpressionControls();

    // The engine starts playing once connected, so it starts with the kept settings.
    const auto sessionProblem = session != nullptr ? restoreSession() : juce::String();
    const auto settingsNotice = settingsFile != juce::File() ? loadStartSettings (settingsFile) : juce::String();

    // The connections the session remembers are made again from the start.
    engine.midi.keepConnections (session != nullptr ? session->getRestoredConnections() : std::vector<ConnectionKeeper::Connection>());

    connection.connect();

    setSize (600, 600);

    if (settingsNotice.isNotEmpty())
        showNotice (settingsNotice);

    if (session != nullptr)
    {
        session->keepConnections (engine.midi.connections);
        session->keep (engine.theData, *this, [this] (const juce::String& problem)
                       { showNotice (problem); });

        // Shown last, over a connection notice: the refused file is set aside, so
        // this start is the only one that can tell the player about it.
        if (sessionProblem.isNotEmpty())
            showNotice (sessionProblem);
    }
}

MainContentComponent::~MainContentComponent()
{
    // A connection removed just before the way out is forgotten before the
    // session is written for the last time.
    engine.midi.connections.stop();

    if (session != nullptr)
        session->finish();

    // What the engine still has to say on its way out is no longer news.
    connection.onChange = nullptr;
    stopEngine();
}

juce::String MainContentComponent::restoreSession()
{
    const auto restored = session->restore (engine.theData);

    if (restored.settingsLoaded)
    {
        reportingErrors ([this]
                         { loadGuiFromModel(); });

        // Only the session keeps these two; a settings file never sets them.
        polyMonoBox.setSelectedId (engine.theData.polyMono, juce::dontSendNotification);
        expChanBox.setSelectedId (engine.theData.expChan, juce::dontSendNotification);
    }

    return restored.problem;
}

void MainContentComponent::stopEngine()
{
    // The engine thread clears the LEDs and closes the device on its way out.
    // Clearing them from here while it runs would race it for the LED frame, so
    // the message thread touches the LEDs only when no engine thread is left
    // to do it.
    engine.signalThreadShouldExit();
    engine.notify();
    engine.stopThread (engineStopLimitMs);

    if (! engine.waitForEngineToEnd (0) || ! engine.IsConnected())
        return;

    try
    {
        engine.ClearPadAndButtonLEDs();
        PavixUSB::HandleEvents();
    }
    catch (const std::exception& e)
    {
        std::cerr << "could not clear the LEDs: " << e.what() << std::endl;
    }
}

//==============================================================================
void MainContentComponent::addComboBox (juce::ComboBox& box, const juce::StringArray& items, int firstId,
                                        const juce::String& tooltip, int initialId, bool enabled)
{
    addAndMakeVisible (box);
    box.setTooltip (tooltip);

    for (int i = 0; i < items.size(); ++i)
        box.addItem (items[i], firstId + i);

    box.addListener (this);
    box.setSelectedId (initialId, juce::dontSendNotification);
    box.setEnabled (enabled);
}

void MainContentComponent::addButton (juce::Button& button, const juce::String& text, const juce::String& tooltip)
{
    addAndMakeVisible (button);
    button.setButtonText (text);
    button.setTooltip (tooltip);
    button.addListener (this);
}

void MainContentComponent::addEditModeButton (juce::Button& button, const juce::String& text, const juce::String& tooltip)
{
    addButton (button, text, tooltip);
    button.setRadioGroupId (editModeGroup, juce::dontSendNotification);
    button.setConnectedEdges (juce::Button::ConnectedOnBottom);
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightblue);

    // The light scheme's "on" text is nearly white, unreadable on light blue;
    // the chosen editor's name must stay legible on stage.
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
}

//==============================================================================
void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::palegoldenrod);

    g.setColour (juce::Colours::lightgrey);
    g.fillRect (generalArea);

    g.setColour (juce::Colours::lightblue);
    g.fillRect (layoutArea);

    g.setColour (juce::Colours::lightsteelblue);
    g.fillRect (expressionArea);
}

void MainContentComponent::resized()
{
    layOutChildren();
    showEditor();
}

void MainContentComponent::layOutChildren()
{
    // Positions are computed in single precision and truncated at the end,
    // except the terms written with double constants, which are computed in
    // double: the panel keeps the same proportions at every size.
    const auto W = getWidth();
    const auto H = getHeight();

    const auto u = (float) (W / 40);
    const auto v = (float) (H / 20);
    const auto c = (float) (W / 8.4);
    const auto m = 0.5f * u;
    const auto height = (int) (v - m);

    const auto rowTop = [&] (int k)
    { return (u + m) + (float) k * v; };

    const auto place = [height] (juce::Component& child, double x, double y, double width)
    { child.setBounds ((int) x, (int) y, (int) width, height); };

    place (channelBox, u, u, c - m);
    place (saveLoadBox, c + u, u, c - m);
    place (pollIntervalBox, 2.0f * c + u, u, c - m);
    place (fastVelButton, 3.0f * c + u, u, 2.0f * c - m);
    place (allNotesOffButton, u + 5.0f * c, u, c - m);
    place (connectButton, u + 6.0f * c, u, 2.0f * c - m);
    place (polyMonoBox, u, v + u, 2.0f * c - m);
    place (inputDirectChannelLabel, 2.0f * c + u, v + u, c - m);
    place (inputDirectChannelBox, 3.0f * c + u, v + u, c - m);
    place (connectionsButton, u + 6.0f * c, v + u, 2.0f * c - m);

    const auto s = (float) (2.6 * (c - m));
    const auto rightX = 1.5 * u + s;
    const auto rightWidth = 1.5 * (c - m);

    place (expressionSettingsLabel, u, rowTop (2), 3.0f * c);
    place (slider0CCBox, u, rowTop (3), s);
    place (slider1CCBox, u, rowTop (4), s);
    place (expressionModeBox, u, rowTop (5), s);
    place (expChanBox, rightX, rowTop (5), rightWidth);
    place (ccToUseBox, u, rowTop (6), s);
    place (numMultiChannelsBox, u, rowTop (7), s);
    place (thinBox, u, rowTop (8), s);
    place (hiresBox, rightX, rowTop (6), rightWidth);
    place (exprOutBox, rightX, rowTop (8), rightWidth);
    place (mpeBendRangeBox, rightX, rowTop (4), rightWidth);
    place (mpeChannelsBox, rightX, rowTop (7), rightWidth);

    const auto r = 0.55f * (float) W + u;

    // As wide as the controls below it: one column would cut the heading short.
    place (layoutSettingsLabel, r, rowTop (2), 3.0f * c - m);
    place (semitoneDownButton, r, rowTop (3), c - m);
    place (semitoneUpButton, r + c, rowTop (3), c - m);
    place (octaveDownButton, r, rowTop (4), c - m);
    place (octaveUpButton, r + c, rowTop (4), c - m);
    place (copyNotesButton, r, rowTop (5), 3.0f * c - m);
    place (copyLedsFreeToIsoBox, r, rowTop (6), 3.0f * c - m);
    place (copyLedsIsoToFreeBox, r, rowTop (7), 3.0f * c - m);
    place (scaleLockButton, r + 2.0f * c, rowTop (3), c - m);
    place (fillFreeLayoutButton, r, rowTop (8), 2.0f * c - m);
    place (rowStepBox, r + 2.0f * c, rowTop (8), c - m);

    const auto e = (float) (int) (0.54 * H) - (v - m);
    const auto b = 2.0f * (c - m);
    const auto margin = (int) m;

    place (expGraphButton, margin, e, b);
    place (expGraph2Button, b + (float) margin, e, b);
    place (isoLayoutButton, (float) margin + 4.0f * (c - m), e, b);
    place (freeLayoutButton, (float) margin + 6.0f * (c - m), e, b);

    statusLabel.setBounds ((int) u, (int) (0.95 * H), (int) ((float) W - 2.0f * u), (int) (0.05 * H));
    statusLabel.setFont (juce::Font ((float) (0.03 * H)));

    const auto bandTop = (int) (2.0f * v + u);
    const auto bandHeight = (int) (7.0f * v + m);
    const auto bandsWidth = (float) W - 3.0f * m;

    editorArea = {margin, (int) (0.54 * H), (int) ((float) W - 2.0f * m), (int) (0.4 * H)};
    generalArea = {margin, margin, (int) ((float) W - 2.0f * m), (int) (2.0f * v + m)};
    expressionArea = {margin, bandTop, (int) (bandsWidth * 0.55f), bandHeight};
    layoutArea = {(int) (0.5f * m + 0.55f * (float) W), bandTop, (int) (bandsWidth * 0.45f), bandHeight};
}

//==============================================================================
void MainContentComponent::showEditor()
{
    auto& d = engine.theData;

    removeChildComponent (&d.lineGraph);
    removeChildComponent (&d.mapperGraph);
    removeChildComponent (&d.isoEditor);
    removeChildComponent (&d.arbEditor);

    switch (d.editMode)
    {
        case lineGraphMode:
            showEditorOfMode (d.lineGraph, "double click to add or remove points");

            // The table is brought up to date before the engine is pointed at it.
            d.lineGraph.recalcGraphMap();
            d.activeCurve = &d.lineGraph;
            break;

        case mapperGraphMode:
            showEditorOfMode (d.mapperGraph, "drag to draw");
            d.activeCurve = &d.mapperGraph;
            break;

        case isoLayoutMode:
            showLayoutEditor (d.isoEditor, d.isoEditor.isoNote, false,
                              "click to set LEDs. Use upleft & upright to specify isomorphic layout");
            break;

        case freeLayoutMode:
            showLayoutEditor (d.arbEditor, d.arbEditor.arbNote, true,
                              "left click for leds, right click for semis, middle or shift click for 8ves");
            break;

        default:
            throw std::invalid_argument ("edit mode error");
    }
}

void MainContentComponent::showEditorOfMode (juce::Component& editor, const char* helpLine)
{
    editor.setBounds (editorArea);
    addAndMakeVisible (editor);
    showHelpLine (helpLine);
}

void MainContentComponent::showLayoutEditor (PadGridEditor& editor, RelaxedAtomic<int>* notes, bool free, const char* helpLine)
{
    // The layout editor shown is the one played: its notes, and its LED view
    // and mode for the controller's LEDs, which refresh() asks the engine to send.
    auto& d = engine.theData;
    d.freeLayoutShown = free;
    d.activeNoteMap = notes;
    d.activeLedMode = &editor.redAndYellowLEDs;

    showEditorOfMode (editor, helpLine);
    editor.refresh();
}

//==============================================================================
bool MainContentComponent::connectToPavix()
{
    connection.toggle();
    return connection.isConnected();
}

void MainContentComponent::showConnection (bool connected, const juce::String& text, bool problem)
{
    serial = connection.getSerial();
    connectButton.setToggleState (connected, juce::dontSendNotification);
    connectButton.setButtonText (connected ? "Connected to " + juce::String (serial) : juce::String ("Connect"));

    if (problem)
        showNotice (text);
    else
        showMessage (text);
}

//==============================================================================
void MainContentComponent::showNotice (const juce::String& text)
{
    showMessage (text);
    noticeOnShow = true;
}

void MainContentComponent::showMessage (const juce::String& text)
{
    noticeOnShow = false;
    statusLabel.setText (text, juce::dontSendNotification);
}

void MainContentComponent::showHelpLine (const juce::String& line)
{
    helpLine = line;

    if (! noticeOnShow)
        statusLabel.setText (lastingProblem.isNotEmpty() ? lastingProblem : helpLine, juce::dontSendNotification);
}

void MainContentComponent::playerActed()
{
    // The notice gives way; what the action itself reports replaces it next.
    if (noticeOnShow)
    {
        noticeOnShow = false;
        showHelpLine (helpLine);
    }
}

//==============================================================================
template <typename Action>
void MainContentComponent::reportingErrors (Action&& action)
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << std::endl;
        showNotice (e.what());
    }
}

void MainContentComponent::comboBoxChanged (juce::ComboBox* box)
{
    playerActed();
    reportingErrors ([this, box]
                     { applyComboBoxChange (box); });
}

void MainContentComponent::buttonClicked (juce::Button* button)
{
    playerActed();
    reportingErrors ([this, button]
                     { applyButtonClick (button); });
}

void MainContentComponent::applyComboBoxChange (juce::ComboBox* box)
{
    auto& d = engine.theData;

    if (box == &channelBox)
    {
        d.channel = selectedId (channelBox, "channel setting error");
        trace ("channel= ", d.channel.get());
    }
    else if (box == &expChanBox)
    {
        d.expChan = selectedId (expChanBox, "channel setting error");
        trace ("expChan= ", d.expChan.get());
    }
    else if (box == &polyMonoBox)
    {
        d.polyMono = selectedId (polyMonoBox, "polyMono setting error");
        engine.panic();
        engine.clearHeldPads();
        trace ("polyMono= ", d.polyMono.get());
    }
    else if (box == &thinBox)
    {
        d.thin = selectedValue (thinBox, thinValues, "thin setting error");
        engine.panic();
        trace ("thin= ", d.thin.get());
    }
    else if (box == &pollIntervalBox)
    {
        d.pollInterval = selectedId (pollIntervalBox, "poll interval setting error");
        trace ("pollInterval= ", d.pollInterval.get());
    }
    else if (box == &slider0CCBox)
    {
        d.slider0CC = selectedValue (slider0CCBox, sliderControllers, "CC setting error");
    }
    else if (box == &slider1CCBox)
    {
        d.slider1CC = selectedValue (slider1CCBox, sliderControllers, "CC setting error");
    }
    else if (box == &ccToUseBox)
    {
        d.ccToUse = selectedValue (ccToUseBox, padControllers, "CC setting error");
        showExpressionControls();
    }
    else if (box == &hiresBox)
    {
        d.hirescc = selectedId (hiresBox, "hires setting error") == 2;
        engine.panic();
        trace ("hires set to ", (int) d.hirescc);
    }
    else if (box == &exprOutBox)
    {
        const auto toExpOut = selectedId (exprOutBox, "expOut setting error") == 2;
        d.exprOut = toExpOut;
        engine.midi.expOut = toExpOut;
        engine.panic();
        trace ("exprOut=", (int) d.exprOut, "expOut=", (int) engine.midi.expOut);
    }
    else if (box == &expressionModeBox)
    {
        setExpressionModeFromBox();
    }
    else if (box == &numMultiChannelsBox)
    {
        d.numMultiChannels = selectedId (numMultiChannelsBox, "channel count setting error");
        trace ("nummultichans = ", d.numMultiChannels.get());
    }
    else if (box == &mpeChannelsBox)
    {
        d.mpeChannels = selectedId (mpeChannelsBox, "channel count setting error");
        engine.followMpeSettings();
    }
    else if (box == &inputDirectChannelBox)
    {
        // The input reads it at its next message; nothing sounding depends on it.
        d.inputDirectChannel = selectedId (inputDirectChannelBox, "channel setting error") - 1;
    }
    else if (box == &mpeBendRangeBox)
    {
        d.mpeBendRange = selectedId (mpeBendRangeBox, "bend range setting error");
        engine.followMpeSettings();
    }
    else if (box == &saveLoadBox)
    {
        saveOrLoad();
    }
    else if (box == &copyLedsFreeToIsoBox)
    {
        copyLeds (copyLedsFreeToIsoBox, d.arbEditor, d.isoEditor, "arb->iso");
    }
    else if (box == &copyLedsIsoToFreeBox)
    {
        copyLeds (copyLedsIsoToFreeBox, d.isoEditor, d.arbEditor, "iso->arb");
    }
}

void MainContentComponent::setExpressionModeFromBox()
{
    const auto mode = selectedId (expressionModeBox, "edit mode error");

    if (mode < 1 || mode > juce::numElementsInArray (expressionControlsOfMode))
        throw std::invalid_argument ("edit mode error");

    engine.theData.expressionMode = mode;

    // An MPE receiver is told of the zone as it is chosen, and that it is gone
    // as it is left.
    engine.followMpeSettings();
    showExpressionControls();

    trace ("expressionMode = ", mode);
}

void MainContentComponent::showExpressionControls()
{
    const auto& d = engine.theData;
    const int mode = d.expressionMode;

    if (mode < 1 || mode > juce::numElementsInArray (expressionControlsOfMode))
        throw std::invalid_argument ("expression mode error");

    const auto& enabled = expressionControlsOfMode[mode - 1];
    numMultiChannelsBox.setEnabled (enabled.numMultiChannels);
    ccToUseBox.setEnabled (enabled.ccToUse);
    exprOutBox.setEnabled (enabled.exprOut);
    expChanBox.setEnabled (enabled.expChan);
    mpeChannelsBox.setEnabled (enabled.mpe);
    mpeBendRangeBox.setEnabled (enabled.mpe);

    // Channel pressure has no 14-bit form.
    hiresBox.setEnabled (enabled.hires && d.ccToUse != channelPressure);
}

void MainContentComponent::saveOrLoad()
{
    const auto item = selectedId (saveLoadBox, "edit mode error");

    // The dialogs are asynchronous: what they report arrives later, on the
    // message thread, perhaps after the window has closed.
    juce::Component::SafePointer<MainContentComponent> panel (this);

    if (item == 2)
    {
        trace ("save", 1);
        engine.theData.createDataTree ([panel] (juce::Result saved)
                                       {
                                           if (panel != nullptr && saved.failed())
                                               panel->showNotice (saved.getErrorMessage()); });
    }
    else if (item == 3)
    {
        trace ("load", 2);
        engine.theData.loadDataTree ([panel] (juce::Result loaded, const juce::StringArray& keysOutOfRange)
                                     {
                                         if (panel == nullptr)
                                             return;

                                         const auto notice = panel->settingsFileLoaded (loaded, keysOutOfRange);

                                         if (notice.isNotEmpty())
                                             panel->showNotice (notice); });
    }

    saveLoadBox.setSelectedId (1, juce::dontSendNotification);
}

juce::String MainContentComponent::loadStartSettings (const juce::File& file)
{
    juce::StringArray keysOutOfRange;
    const auto loaded = engine.theData.loadFromFile (file, nullptr, &keysOutOfRange);

    if (loaded.failed())
        std::cerr << "Settings file " << file.getFullPathName() << " refused: " << loaded.getErrorMessage()
                  << "; starting from the session" << std::endl;

    return settingsFileLoaded (loaded, keysOutOfRange);
}

juce::String MainContentComponent::settingsFileLoaded (juce::Result loaded, const juce::StringArray& keysOutOfRange)
{
    if (loaded.failed())
        return loaded.getErrorMessage();

    reportingErrors ([this]
                     {
                         engine.settingsLoaded();
                         loadGuiFromModel(); });

    return keysOutOfRange.isEmpty() ? juce::String() : PavixData::outOfRangeNotice ("Settings", keysOutOfRange);
}

void MainContentComponent::copyLeds (juce::ComboBox& box, PadGridEditor& from, PadGridEditor& to, const char* direction)
{
    const auto item = selectedId (box, "edit mode error");
    static const char* const whatIsCopied[] = {"copy pitch class LEDs ", "copy pad LEDs ",
                                               "copy midi note LEDs ", "copy all LED settings "};
    const auto copyAll = item == 5;

    if (item >= 2 && item <= 5)
        trace (whatIsCopied[item - 2], direction, item - 1);

    if (item == 2 || copyAll)
        copyEntries (from.pitchClassLedArray, to.pitchClassLedArray);

    if (item == 3 || copyAll)
        copyEntries (from.padLedArray, to.padLedArray);

    if (item == 4 || copyAll)
        copyEntries (from.midiNoteLedArray, to.midiNoteLedArray);

    box.setSelectedId (1, juce::dontSendNotification);
    to.refresh();
}

//==============================================================================
void MainContentComponent::applyButtonClick (juce::Button* button)
{
    auto& d = engine.theData;

    if (button == &octaveDownButton)
    {
        engine.transpose (-12);
    }
    else if (button == &octaveUpButton)
    {
        engine.transpose (12);
    }
    else if (button == &semitoneDownButton)
    {
        engine.transpose (-1);
    }
    else if (button == &semitoneUpButton)
    {
        engine.transpose (1);
    }
    else if (button == &allNotesOffButton)
    {
        // Make everything stop: the notes, and the lights other software set.
        engine.midi.panicButton();
        engine.inputLights.clear();
        engine.panic();
    }
    else if (button == &fastVelButton)
    {
        d.fastVel = ! d.fastVel;
        showFastVelMode();
        trace ("fastVel= ", (int) d.fastVel);
    }
    else if (button == &connectButton)
    {
        connectToPavix();
    }
    else if (button == &scaleLockButton)
    {
        d.setScaleLock (scaleLockButton.getToggleState());
    }
    else if (button == &fillFreeLayoutButton)
    {
        d.fillFreeLayoutWithScale (rowStepBox.getSelectedId());
    }
    else if (button == &copyNotesButton)
    {
        copyEntries (d.isoEditor.isoNote, d.arbEditor.arbNote);
        d.arbEditor.refresh();
    }
    else
    {
        const auto mode = button == &expGraphButton     ? lineGraphMode
                          : button == &expGraph2Button  ? mapperGraphMode
                          : button == &isoLayoutButton  ? isoLayoutMode
                          : button == &freeLayoutButton ? freeLayoutMode
                                                        : 0;

        // Turning one radio button on turns the previous one off, and JUCE
        // reports that as a click on the previous one too; only the button
        // now on chooses the mode.
        if (mode != 0 && button->getToggleState())
        {
            d.editMode = mode;
            trace ("editMode = ", mode);
            showEditor();
        }
    }
}

void MainContentComponent::showFastVelMode()
{
    fastVelButton.setButtonText (engine.theData.fastVel ? "Fast Vel Mode" : "Pavix Vel Mode");
}

//==============================================================================
void MainContentComponent::loadGuiFromModel()
{
    auto& d = engine.theData;
    const auto quietly = juce::dontSendNotification;

    trace ("refreshing gui from model");

    showFastVelMode();
    channelBox.setSelectedId (d.channel, quietly);
    pollIntervalBox.setSelectedId (d.pollInterval, quietly);
    inputDirectChannelBox.setSelectedId (d.inputDirectChannel + 1, quietly);

    juce::Button* const editModeButtons[] = {&expGraphButton, &expGraph2Button, &isoLayoutButton, &freeLayoutButton};
    const int mode = d.editMode;

    if (mode < 1 || mode > juce::numElementsInArray (editModeButtons))
        throw std::invalid_argument ("edit mode error");

    for (int i = 0; i < juce::numElementsInArray (editModeButtons); ++i)
        editModeButtons[i]->setToggleState (i == mode - 1, quietly);

    thinBox.setSelectedId (idOfValue (thinValues, d.thin.get(), "thin mode error"), quietly);
    numMultiChannelsBox.setSelectedId (d.numMultiChannels, quietly);
    expressionModeBox.setSelectedId (d.expressionMode, quietly);
    showExpressionControls();

    mpeChannelsBox.setSelectedId (d.mpeChannels, quietly);
    mpeBendRangeBox.setSelectedId (d.mpeBendRange, quietly);

    ccToUseBox.setSelectedId (idOfValue (padControllers, d.ccToUse.get(), "CC setting error"), quietly);
    hiresBox.setSelectedId (d.hirescc ? 2 : 1, quietly);

    engine.midi.expOut = d.exprOut.get();
    exprOutBox.setSelectedId (engine.midi.expOut ? 2 : 1, quietly);

    slider1CCBox.setSelectedId (idOfValue (sliderControllers, d.slider1CC.get(), "CC setting error"), quietly);
    slider0CCBox.setSelectedId (idOfValue (sliderControllers, d.slider0CC.get(), "CC setting error"), quietly);

    scaleLockButton.setToggleState (d.scaleLock, quietly);
    d.isoEditor.loadBoxesFromModel();
    d.arbEditor.loadBoxesFromModel();

    // Both layouts came from the file: each editor derives its LED view and
    // redraws, and the controller is relit from the layout in force, whichever
    // editor is shown. showEditor refreshes a layout editor it shows itself.
    if (mode != isoLayoutMode)
        d.isoEditor.refresh();

    if (mode != freeLayoutMode)
        d.arbEditor.refresh();

    showEditor();
}

void MainContentComponent::showConnections()
{
    auto panel = std::make_unique<ConnectionsPanel> (engine.midi.connections,
                                                     juce::StringArray (MidiIO::mainOutName, MidiIO::expOutName, MidiIO::inputName));
    juce::CallOutBox::launchAsynchronously (std::move (panel), connectionsButton.getBounds(), this);
}
