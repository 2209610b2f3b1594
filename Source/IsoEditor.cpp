#include "IsoEditor.h"

namespace
{
// Interval boxes list 12 down to -12; an interval's item id is 13 minus it.
constexpr int largestInterval = 12;

int intervalBoxId (int interval)
{
    return largestInterval + 1 - interval;
}

int intervalShownIn (const juce::ComboBox& box)
{
    return largestInterval - box.getSelectedItemIndex();
}

void fillIntervalBox (juce::ComboBox& box, const juce::String& tooltip, int interval)
{
    for (int value = largestInterval; value >= -largestInterval; --value)
        box.addItem (juce::String (value), intervalBoxId (value));

    box.setTooltip (tooltip);
    box.setSelectedId (intervalBoxId (interval), juce::dontSendNotification);
}
} // namespace

//==============================================================================
IsoEditor::IsoEditor()
    : PadGridEditor (isoNote,
                     "LEDs by Midi Note number",
                     "iso refresh called ",
                     {juce::Colours::gold, juce::Colours::red, juce::Colours::lightgrey})
{
    fillIntervalBox (upLeftBox,
                     "Defines the isomorphic layout by setting the interval in semitones from any pad to the one on its upper left.",
                     upLeft);
    fillIntervalBox (upRightBox,
                     "Defines the isomorphic layout by setting the interval in semitones from any pad to the one on its upper right.",
                     upRight);
    upLeftBox.addListener (this);
    upRightBox.addListener (this);

    upLeftLabel.setText ("Up Left", juce::dontSendNotification);
    upRightLabel.setText ("Up Right", juce::dontSendNotification);

    addAndMakeVisible (upLeftBox);
    addAndMakeVisible (upRightBox);
    addAndMakeVisible (upLeftLabel);
    addAndMakeVisible (upRightLabel);
    addLedControls();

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
    }
    else if (box == &upRightBox)
    {
        upRight = intervalShownIn (upRightBox);
        trace ("upRight= " + juce::String (upRight));
        fillIsoNoteMap();
    }

    applyLedBoxChange (box);
}

void IsoEditor::loadBoxesFromModel()
{
    // The notes stay as loaded, even where they no longer follow from the intervals.
    upLeftBox.setSelectedId (intervalBoxId (upLeft), juce::dontSendNotification);
    upRightBox.setSelectedId (intervalBoxId (upRight), juce::dontSendNotification);
    trace ("index= " + juce::String (upLeftBox.getSelectedId()) + "  upleft= " + juce::String (upLeft));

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
}
