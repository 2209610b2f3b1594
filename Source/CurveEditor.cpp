#include "CurveEditor.h"

CurveEditor::CurveEditor (float top)
    : topOfGraph (top)
{
    for (auto* button : {&invertButton, &flipButton, &resetButton})
    {
        addAndMakeVisible (button);
        button->addListener (this);
    }
}

CurveEditor::~CurveEditor() = default;

//==============================================================================
void CurveEditor::resized()
{
    graphWidth = (int) (getWidth() * 0.8);
    xScale = (float) graphWidth / (float) fullPressure;
    yScale = (float) getHeight() / topOfGraph;

    invertButton.setBounds (panelSlot (0));
    flipButton.setBounds (panelSlot (1));
    resetButton.setBounds (panelSlot (2));
}

void CurveEditor::buttonClicked (juce::Button* button)
{
    if (button == &invertButton)
        invert();
    else if (button == &flipButton)
        flip();
    else if (button == &resetButton)
        reset();
}

//==============================================================================
juce::Rectangle<int> CurveEditor::panelSlot (int index) const
{
    const auto panelWidth = getWidth() - graphWidth;
    const auto slotWidth = (int) (panelWidth * 0.8);
    const auto margin = (panelWidth - slotWidth) / 2;
    const auto slotHeight = getHeight() / 10;

    return {graphWidth + margin, (index + 1) * margin + index * slotHeight, slotWidth, slotHeight};
}

void CurveEditor::paintBackground (juce::Graphics& g) const
{
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::lightgrey);
    g.fillRect (graphWidth, 0, getWidth() - graphWidth, getHeight());
    g.setColour (juce::Colours::grey);
    g.drawRect (getLocalBounds(), 1);
}

void CurveEditor::paintCentreLines (juce::Graphics& g, juce::Colour colour) const
{
    g.setColour (colour);
    g.drawHorizontalLine (getHeight() / 2, 0.0f, (float) graphWidth);
    g.drawVerticalLine (graphWidth / 2, 0.0f, (float) getHeight());
}

void CurveEditor::paintBars (juce::Graphics& g, const RelaxedAtomic<float>* points, juce::Colour colour) const
{
    const auto height = (float) getHeight();
    g.setColour (colour);

    for (int i = 0; i < fullPressure; ++i)
    {
        const auto barHeight = points[i] * yScale;
        g.fillRect ((int) ((float) i * xScale), (int) (height - barHeight), 2, (int) barHeight);
    }
}
