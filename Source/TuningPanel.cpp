#include "TuningPanel.h"

#include "PavixData.h"
#include "TuningTable.h"

namespace
{
/** The expression mode MPE pitch bend output plays in (MyPavix::mpe). */
constexpr int mpeExpressionMode = 5;

/** The division the box shows while none is in force: the best known of them. */
constexpr int suggestedDivisions = 19;

constexpr auto quietly = juce::dontSendNotification;

/** The panel's width at its lowest rows, in those rows' heights: room for the
    longest item, "MIDI Tuning Standard", beside its label, at the 16 px the
    boxes' text already reaches there. Taller rows widen it only a little, as
    the text grows no more. */
constexpr int widthInRows = 11;
} // namespace

//==============================================================================
TuningPanel::TuningPanel()
{
    kindBox.addItem ("Twelve-tone equal", twelveTone);
    kindBox.addItem ("Equal divisions", equalDivisions);
    kindBox.addItem ("Scala file", scalaFile);
    kindBox.setTooltip ("The tuning both layouts play in: twelve-tone equal temperament, "
                        "N equal divisions of the octave, or a Scala scale file");

    for (int n = Tuning::fewestEqualDivisions; n <= Tuning::mostEqualDivisions; ++n)
        divisionsBox.addItem (juce::String (n), n);

    divisionsBox.setTooltip ("How many equal steps divide the octave");

    outputBox.addItem ("MPE pitch bend", TuningTable::mpePitchBend + 1);
    outputBox.addItem ("MIDI Tuning Standard", TuningTable::tuningStandard + 1);
    outputBox.addItem ("Steps as notes", TuningTable::stepsAsNotes + 1);
    outputBox.setTooltip ("Tuning output: how the tuning's pitches reach the synth");

    loadSclButton.setButtonText ("Load .scl");
    loadSclButton.setTooltip ("Plays in the scale of a Scala file");
    loadKbmButton.setButtonText ("Load .kbm");
    loadKbmButton.setTooltip ("Maps the scale to the steps by a Scala keyboard mapping file");

    kindLabel.setText ("Tuning", quietly);
    divisionsLabel.setText ("Divisions", quietly);
    outputLabel.setText ("Output", quietly);

    for (auto* label : {&kindLabel, &divisionsLabel, &outputLabel})
        addAndMakeVisible (label);

    // The order Tab takes, whichever box is disabled; it goes round within
    // the panel, so Shift+Tab from the kind box reaches the file buttons.
    auto order = 1;

    for (auto* box : {&kindBox, &divisionsBox, &outputBox})
    {
        box->addListener (this);
        box->setExplicitFocusOrder (order++);
        addAndMakeVisible (box);
    }

    for (auto* button : {&loadSclButton, &loadKbmButton})
    {
        button->addListener (this);
        button->setExplicitFocusOrder (order++);
        addAndMakeVisible (button);
    }

    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setRowHeight (smallestRowHeight);
    showTuning();
}

TuningPanel::~TuningPanel() = default;

//==============================================================================
void TuningPanel::showTuning()
{
    const auto kind = [this]
    {
        if (owner == nullptr || ! owner->hasTuning())
            return twelveTone;

        return owner->tuning.equalDivisions() > 0 ? equalDivisions : scalaFile;
    }();

    kindBox.setSelectedId (kind, quietly);
    divisionsBox.setSelectedId (kind == equalDivisions ? owner->tuning.equalDivisions() : suggestedDivisions, quietly);
    divisionsBox.setEnabled (kind == equalDivisions);
    outputBox.setSelectedId ((owner != nullptr ? owner->tuningOutput : (int) TuningTable::mpePitchBend) + 1, quietly);
}

void TuningPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (owner == nullptr)
        return;

    if (box == &outputBox)
    {
        apply (owner->tuning.scl(), owner->tuning.kbm());
        return;
    }

    switch (kindBox.getSelectedId())
    {
        case twelveTone:
            // Both texts go: twelve-tone equal temperament with its own mapping.
            apply ({}, {});
            break;

        case equalDivisions:
            apply (Tuning::equalDivisionsText (divisionsBox.getSelectedId()), {});
            break;

        case scalaFile:
            if (box == &kindBox)
                buttonClicked (&loadSclButton);
            break;

        default:
            break;
    }
}

void TuningPanel::buttonClicked (juce::Button* button)
{
    const auto scale = button == &loadSclButton;
    const auto pattern = scale ? "*.scl" : "*.kbm";

    // Asynchronous, as the settings dialogs: modal loops are off. The chooser
    // outlives this call; a second click while it is open is dropped.
    if (chooser != nullptr)
        return;

    chooser = std::make_unique<juce::FileChooser> (juce::String ("Please select a ") + (pattern + 1) + " file to load",
                                                   juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                   pattern);

    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (flags, [this, scale] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              chooser = nullptr;

                              if (file == juce::File())
                                  showTuning();
                              else
                                  loadFile (file, scale); });
}

void TuningPanel::loadFile (const juce::File& file, bool scale)
{
    if (owner == nullptr)
        return;

    const auto name = file.getFileName();

    // The size is checked before a byte is read: a file picked by mistake
    // could be anything, and a scale is never that large.
    if (! file.existsAsFile())
    {
        notify (name + " refused: no such file");
        showTuning();
        return;
    }

    if (file.getSize() > Tuning::maxFileBytes)
    {
        notify (name + " refused: larger than 1 MB");
        showTuning();
        return;
    }

    Tuning::Problem problem;
    const auto which = scale ? Tuning::Problem::Text::scale : Tuning::Problem::Text::mapping;
    const auto tuning = Tuning::readFile (which, file.loadFileAsString(), owner->tuning, problem);
    putInForce (tuning, problem, name);
}

void TuningPanel::apply (const juce::String& scl, const juce::String& kbm)
{
    Tuning::Problem problem;
    const auto tuning = Tuning::read (scl, kbm, problem);
    putInForce (tuning, problem, {});
}

void TuningPanel::putInForce (const std::optional<Tuning>& tuning, const Tuning::Problem& problem, const juce::String& fileName)
{
    if (! tuning.has_value())
    {
        notify ((fileName.isNotEmpty() ? fileName : juce::String ("Tuning")) + " refused: " + problem.describe());
        showTuning();
        return;
    }

    const auto output = outputBox.getSelectedId() - 1;
    owner->setTuning (*tuning, output);
    showTuning();

    // MPE pitch bend gives each note a channel of its own: only the MPE
    // expression mode does.
    if (owner->hasTuning() && output == TuningTable::mpePitchBend && owner->expressionMode != mpeExpressionMode)
    {
        if (onMpeNeeded)
            onMpeNeeded();

        notify ("Tuning output MPE pitch bend: expression mode set to MPE");
    }
}

void TuningPanel::notify (const juce::String& text)
{
    if (onNotice)
        onNotice (text);
}

//==============================================================================
void TuningPanel::paint (juce::Graphics& g)
{
    // A call-out's own background lets the pads show through; behind text
    // that has to read at a glance the panel paints its own, opaque.
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId).withAlpha (1.0f));
}

void TuningPanel::setRowHeight (int height)
{
    const auto rowHeight = juce::jmax (smallestRowHeight, height);
    setSize (widthInRows * smallestRowHeight + 2 * (rowHeight - smallestRowHeight), 4 * rowHeight);
}

void TuningPanel::resized()
{
    // A labelled box on each of three rows, then the two file buttons.
    auto area = getLocalBounds();
    const auto rowHeight = area.getHeight() / 4;
    const auto labelWidth = area.getWidth() * 3 / 10;

    const std::pair<juce::Label*, juce::ComboBox*> labelledBoxes[] = {{&kindLabel, &kindBox}, {&divisionsLabel, &divisionsBox}, {&outputLabel, &outputBox}};

    for (auto [label, box] : labelledBoxes)
    {
        auto row = area.removeFromTop (rowHeight).reduced (0, rowMargin / 2);
        label->setFont (juce::Font (juce::jmin (16.0f, (float) row.getHeight() * 0.6f)));
        label->setBounds (row.removeFromLeft (labelWidth));
        box->setBounds (row);
    }

    auto buttons = area.removeFromTop (rowHeight).reduced (0, rowMargin / 2);
    const auto half = buttons.getWidth() / 2;
    loadSclButton.setBounds (buttons.removeFromLeft (half).withTrimmedRight (2));
    loadKbmButton.setBounds (buttons.withTrimmedLeft (2));
}
