#include "TuningButton.h"

#include "PavixData.h"
#include "TuningPanel.h"
#include "TuningTable.h"

namespace
{
constexpr auto prefix = "Tuning: ";
constexpr auto twelveToneName = "12-tone equal";

/** Twelve-tone equal temperament under a keyboard mapping loaded alone. */
constexpr auto mappedTwelveToneName = "12-tone + .kbm";

/** The outputs' names where the output box's own do not fit. */
juce::String shortOutputName (int output)
{
    switch (output)
    {
        case TuningTable::mpePitchBend:
            return "MPE bend";
        case TuningTable::tuningStandard:
            return "MTS";
        default:
            return "steps";
    }
}
} // namespace

//==============================================================================
TuningButton::TuningButton (TuningPanel& panelToOpen)
    : panel (panelToOpen)
{
    showTuning();
}

TuningButton::~TuningButton()
{
    // Deleting the modal call-out ends its modal state too.
    delete callOut.getComponent();
}

//==============================================================================
void TuningButton::showTuning()
{
    const auto* data = panel.owner;

    // Twelve-tone play is the same on every output: no output to name. A
    // mapping alone is not, as it may move keys off their notes or silence
    // them: it is named, and so is the output its pitches go through.
    if (data == nullptr || (! data->hasTuning() && ! data->hasMapping()))
    {
        setTooltip (prefix + juce::String (twelveToneName));
        setButtonText (fittedText (twelveToneName, {}, {}));
        return;
    }

    const auto& tuning = data->tuning;
    const auto divisions = tuning.equalDivisions();
    const auto description = tuning.description().trim();
    const auto name = ! data->hasTuning()     ? juce::String (mappedTwelveToneName)
                      : divisions > 0         ? juce::String (divisions) + "-EDO"
                      : description.isEmpty() ? juce::String ("Scala file")
                                              : description;
    const auto output = panel.outputName (data->tuningOutput);

    // The tooltip names it in full whatever the button has room for.
    setTooltip (prefix + name + ", " + output);
    setButtonText (fittedText (name, output, shortOutputName (data->tuningOutput)));
}

juce::String TuningButton::fittedText (const juce::String& name, const juce::String& output, const juce::String& shortOutput)
{
    const auto font = getTextFont();
    const auto available = (float) getTextWidthAvailable();
    const auto fits = [&] (const juce::String& text)
    { return font.getStringWidthFloat (text) <= available; };

    const auto withOutput = [] (const juce::String& start, const juce::String& out)
    { return out.isEmpty() ? start : start + ", " + out; };

    for (const auto& text : {withOutput (prefix + name, output), withOutput (prefix + name, shortOutput), withOutput (name, shortOutput)})
        if (fits (text))
            return text;

    // Only a scale's own description runs this long: it gives way last.
    for (auto length = name.length() - 1; length > 0; --length)
    {
        const auto text = withOutput (name.substring (0, length).trimEnd() + "...", shortOutput);

        if (fits (text))
            return text;
    }

    return shortOutput;
}

juce::Font TuningButton::getTextFont()
{
    return getLookAndFeel().getTextButtonFont (*this, getHeight());
}

int TuningButton::getTextWidthAvailable()
{
    // The look and feel keeps at most 0.6 of the font's height clear on
    // either side of a button's text.
    const auto margin = juce::roundToInt (getTextFont().getHeight() * 0.6f);
    return getWidth() - 2 * margin;
}

void TuningButton::resized()
{
    TextButton::resized();
    showTuning();
}

//==============================================================================
void TuningButton::clicked()
{
    openPanel();
}

void TuningButton::openPanel()
{
    if (callOut != nullptr)
        return;

    // Over the window's whole content, not the editor, which is too low to
    // hold it (a window frame takes no children of its own). Each control
    // keeps a little room above and below within its row: rows that much
    // taller than the column's give controls at least as tall as the boxes
    // beside the pads, so they read at least as well.
    juce::Component* content = this;

    while (content->getParentComponent() != nullptr && dynamic_cast<juce::ResizableWindow*> (content->getParentComponent()) == nullptr)
        content = content->getParentComponent();

    panel.setRowHeight (getHeight() + TuningPanel::rowMargin);

    auto* box = new juce::CallOutBox (panel, content->getLocalArea (this, getLocalBounds()), content);
    box->setName ("Tuning");
    callOut = box;
    box->enterModalState (true, nullptr, true);
    panel.kindBox.grabKeyboardFocus();
}
