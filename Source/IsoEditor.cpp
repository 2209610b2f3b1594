#include "IsoEditor.h"

#include "PavixData.h"

#include <cmath>

namespace
{
/** The steps nearest an interval, counted down for a ratio below 1. */
int stepsOf (const Tuning& tuning, double ratio)
{
    const auto cents = Tuning::centsOfRatio (ratio);
    return cents < 0.0 ? -tuning.stepsNearest (-cents) : tuning.stepsNearest (cents);
}
} // namespace

//==============================================================================
const std::vector<IsoEditor::NamedLayout>& IsoEditor::getNamedLayouts()
{
    // Each layout is published as the intervals between neighbouring keys along
    // a hexagonal grid's three axes. This grid's axes are up-left, up-right and
    // along a row, the last being up-right less up-left; every layout is turned
    // so that the axis its inventor ran across the keyboard runs along the
    // controller's rows of eight, with pitch rising to the right.
    static const std::vector<NamedLayout> layouts = {
        // Wicki-Hayden (the concertina layout): whole tones along the rows, a
        // fourth up-left and a fifth up-right, so a major scale is two rows.
        {"Wicki-Hayden", 5, 7, 4.0 / 3.0, 3.0 / 2.0},

        // Harmonic Table (the Tonnetz): major thirds along the rows, a minor
        // third up-left and a fifth up-right; every triangle of pads pointing
        // up is a major triad and every one pointing down a minor triad.
        {"Harmonic Table", 3, 7, 6.0 / 5.0, 3.0 / 2.0},

        // Gerhard: semitones along the rows, a minor third up-left and a major
        // third up-right, so a triad is three pads in a small arc.
        {"Gerhard", 3, 4, 6.0 / 5.0, 5.0 / 4.0},

        // Janko: whole tones along the rows, a semitone down up-left and a
        // semitone up up-right, so every other row repeats the same notes.
        {"Janko", -1, 1, 15.0 / 16.0, 16.0 / 15.0},

        // Chromatic: the C-system chromatic button accordion, minor thirds along
        // the rows, a whole tone down up-left and a semitone up up-right, so any
        // three rows hold all twelve notes.
        {"Chromatic", -2, 1, 8.0 / 9.0, 16.0 / 15.0},
    };

    return layouts;
}

std::vector<IsoEditor::NamedLayout> IsoEditor::namedLayoutsOf (const Tuning& tuning)
{
    if (tuning.scl().isEmpty())
        return getNamedLayouts();

    const auto largest = largestIntervalOf (tuning);
    std::vector<NamedLayout> offered;

    for (auto layout : getNamedLayouts())
    {
        layout.upLeft = stepsOf (tuning, layout.upLeftRatio);
        layout.upRight = stepsOf (tuning, layout.upRightRatio);

        // Equal steps make every row one repeated step, and a zero step
        // repeats a pad's step on its neighbour: no layout left to name.
        if (layout.upLeft != layout.upRight && layout.upLeft != 0 && layout.upRight != 0 && std::abs (layout.upLeft) <= largest && std::abs (layout.upRight) <= largest)
            offered.push_back (layout);
    }

    return offered;
}

int IsoEditor::largestIntervalOf (const Tuning& tuning)
{
    if (tuning.scl().isEmpty())
        return largestTwelveToneInterval;

    return juce::jlimit (1, mostStepsOffered, tuning.stepsPerPeriod());
}

//==============================================================================
IsoEditor::IsoEditor()
    : PadGridEditor (isoNote,
                     "LEDs by Midi Note number",
                     "iso refresh called ",
                     {juce::Colours::gold, juce::Colours::red, juce::Colours::lightgrey})
{
    upLeftBox.setTooltip ("Defines the isomorphic layout by setting the interval in semitones from any pad to the one on its upper left.");
    upRightBox.setTooltip ("Defines the isomorphic layout by setting the interval in semitones from any pad to the one on its upper right.");
    upLeftBox.addListener (this);
    upRightBox.addListener (this);

    upLeftLabel.setText ("Up Left", juce::dontSendNotification);
    upRightLabel.setText ("Up Right", juce::dontSendNotification);

    addAndMakeVisible (upLeftBox);
    addAndMakeVisible (upRightBox);
    addAndMakeVisible (upLeftLabel);
    addAndMakeVisible (upRightLabel);
    addLedControls();

    layoutBox.setTooltip ("Sets Up Left and Up Right to a well-known isomorphic layout. Both stay editable.");
    layoutBox.addListener (this);
    layoutLabel.setText ("Layout", juce::dontSendNotification);
    addAndMakeVisible (layoutLabel);
    addAndMakeVisible (layoutBox);
    fillBoxes (Tuning());

    addAndMakeVisible (tuningButton);

    trace ("IsoEditor constructed");
}

IsoEditor::~IsoEditor() = default;

//==============================================================================
void IsoEditor::fillIsoNoteMap()
{
    // Moving up a row alternates between an upper-right and an upper-left step,
    // because the odd rows sit half a pad to the right.
    const auto stepAlongRow = upRight - upLeft;

    for (int row = 0; row < numRows; ++row)
    {
        const auto rowStart = baseNote + (row + 1) / 2 * upRight + row / 2 * upLeft;

        for (int column = 0; column < padsPerRow; ++column)
            isoNote[row * padsPerRow + column] = rowStart + column * stepAlongRow;
    }

    isoNote[48] = 0;
    isoNote[49] = 0;

    refresh();
}

//==============================================================================
void IsoEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        trace ("right click  ");

    trace ("mouseflag " + juce::String (e.mods.getRawFlags()));

    runUserAction ([&]
                   { mouseDownLeds (e); });
}

void IsoEditor::comboBoxChanged (juce::ComboBox* box)
{
    runUserAction ([this, box]
                   { applyComboBoxChange (box); });
}

void IsoEditor::applyComboBoxChange (juce::ComboBox* box)
{
    if (box == &upLeftBox)
    {
        upLeft = intervalShownIn (upLeftBox);
        trace ("upLeft= " + juce::String (upLeft));
        fillIsoNoteMap();
        showLayoutName();
    }
    else if (box == &upRightBox)
    {
        upRight = intervalShownIn (upRightBox);
        trace ("upRight= " + juce::String (upRight));
        fillIsoNoteMap();
        showLayoutName();
    }
    else if (box == &layoutBox)
    {
        // "Custom" changes nothing, and on a named layout's intervals the box
        // goes back to that layout's name: it always names what the boxes hold.
        const auto& layouts = offeredLayouts;
        const auto index = layoutBox.getSelectedItemIndex();

        if (juce::isPositiveAndBelow (index, (int) layouts.size()))
            setIntervals (layouts[(size_t) index].upLeft, layouts[(size_t) index].upRight);

        showLayoutName();
    }

    applyLedBoxChange (box);
}

void IsoEditor::setIntervals (int newUpLeft, int newUpRight)
{
    // As if the player had set both boxes: the same traces, one rewrite of the notes.
    upLeft = newUpLeft;
    upRight = newUpRight;
    upLeftBox.setSelectedId (intervalBoxId (upLeft), juce::dontSendNotification);
    upRightBox.setSelectedId (intervalBoxId (upRight), juce::dontSendNotification);
    trace ("upLeft= " + juce::String (upLeft));
    trace ("upRight= " + juce::String (upRight));
    fillIsoNoteMap();
}

void IsoEditor::showLayoutName()
{
    const auto& layouts = offeredLayouts;
    auto id = customLayoutId();

    for (size_t i = 0; i < layouts.size(); ++i)
        if (layouts[i].upLeft == upLeft && layouts[i].upRight == upRight)
            id = (int) i + 1;

    layoutBox.setSelectedId (id, juce::dontSendNotification);
}

void IsoEditor::fillBoxes (const Tuning& tuning)
{
    largestInterval = largestIntervalOf (tuning);
    offeredLayouts = namedLayoutsOf (tuning);

    for (auto* box : {&upLeftBox, &upRightBox})
    {
        box->clear (juce::dontSendNotification);

        for (int value = largestInterval; value >= -largestInterval; --value)
            box->addItem (juce::String (value), intervalBoxId (value));
    }

    upLeftBox.setSelectedId (intervalBoxId (upLeft), juce::dontSendNotification);
    upRightBox.setSelectedId (intervalBoxId (upRight), juce::dontSendNotification);

    layoutBox.clear (juce::dontSendNotification);

    for (size_t i = 0; i < offeredLayouts.size(); ++i)
        layoutBox.addItem (offeredLayouts[i].name, (int) i + 1);

    layoutBox.addItem (customLayoutName, customLayoutId());
    showLayoutName();
}

void IsoEditor::followTuning()
{
    if (owner == nullptr)
        return;

    const auto& tuning = owner->tuning;

    // A named layout stays that layout in the new tuning, where it has one.
    const auto index = layoutBox.getSelectedItemIndex();
    const auto name = juce::isPositiveAndBelow (index, (int) offeredLayouts.size()) ? juce::String (offeredLayouts[(size_t) index].name)
                                                                                    : juce::String();

    fillBoxes (tuning);

    auto newUpLeft = juce::jlimit (-largestInterval, largestInterval, upLeft);
    auto newUpRight = juce::jlimit (-largestInterval, largestInterval, upRight);

    for (const auto& layout : offeredLayouts)
    {
        if (name == layout.name)
        {
            newUpLeft = layout.upLeft;
            newUpRight = layout.upRight;
        }
    }

    showTuning();
    setIntervals (newUpLeft, newUpRight);
    showLayoutName();
}

void IsoEditor::showTuning()
{
    tuningPanel.showTuning();
    tuningButton.showTuning();
}

void IsoEditor::loadBoxesFromModel()
{
    if (owner != nullptr)
    {
        fillBoxes (owner->tuning);
        showTuning();
    }

    // The notes stay as loaded, even where they no longer follow from the intervals.
    upLeftBox.setSelectedId (intervalBoxId (upLeft), juce::dontSendNotification);
    upRightBox.setSelectedId (intervalBoxId (upRight), juce::dontSendNotification);
    trace ("index= " + juce::String (upLeftBox.getSelectedId()) + "  upleft= " + juce::String (upLeft));
    showLayoutName();

    PadGridEditor::loadBoxesFromModel();
}

//==============================================================================
void IsoEditor::resized()
{
    PadGridEditor::resized();

    const auto column = getControlColumn();
    const auto halfWidth = (int) (column.width / 2.0f);
    const auto thirdWidth = (int) (column.width / 3.0f);
    const auto fullWidth = (int) column.width;
    const auto rightX = (int) ((float) gridWidth + column.gap + column.width / 2.0f);
    const auto h = column.rowHeight;

    upLeftLabel.setBounds (column.x, column.top (0), halfWidth, h);
    upRightLabel.setBounds (rightX, column.top (0), halfWidth, h);
    upLeftBox.setBounds (column.x, column.top (1), thirdWidth, h);
    upRightBox.setBounds (rightX, column.top (1), thirdWidth, h);
    settingModeBox.setBounds (column.x, column.top (2), fullWidth, h);
    redAndYellowBox.setBounds (column.x, column.top (3), fullWidth, h);
    clearButton.setBounds (column.x, column.top (4), fullWidth, h);

    // Below the LED controls, the Layout box labelled on its left, the Key
    // and Scale boxes, and the button opening the tuning controls.
    layoutLabel.setBounds (column.x, column.top (5), thirdWidth, h);
    layoutBox.setBounds (column.x + thirdWidth, column.top (5), fullWidth - thirdWidth, h);
    placeScaleBoxes (column, 6);
    tuningButton.setBounds (column.x, column.top (7), fullWidth, h);
}
