#include "PadGridEditor.h"

#include "PavixData.h"
#include "TraceOutput.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour backgroundColour = juce::Colours::lightgrey;
const juce::Colour frameColour = juce::Colours::grey;
const juce::Colour outlineColour = juce::Colours::black;
const juce::Colour offPadColour = juce::Colours::grey;

// A pad the scale lock silences fades toward the background, its label too.
constexpr float lockedOutFade = 0.6f;

// The live view: a touch fills the pad from its centre, a sounding note rings it.
const juce::Colour touchColour = juce::Colours::white.withAlpha (0.7f);
const juce::Colour soundingColour = juce::Colours::darkblue;
const juce::Colour stripBackground = juce::Colours::darkgrey;
const juce::Colour stripFill = juce::Colours::deepskyblue;

constexpr int largestSliderPosition = 4095;
constexpr int largestPressure = 255;

const char* const invalidSettingMode = "invalid ledsetting Mode";
} // namespace

//==============================================================================
PadGridEditor::PadGridEditor (RelaxedAtomic<int>* padNotes,
                              const juce::String& midiNoteModeItemText,
                              const juce::String& refreshTraceText,
                              Palette paletteToUse)
    : notes (padNotes)
    , refreshTrace (refreshTraceText)
    , palette (paletteToUse)
{
    // The pitch classes a player finds their way by: A and C red, Eb and E yellow.
    pitchClassLedArray[pitchClassIndex (57)] = ledRed;
    pitchClassLedArray[pitchClassIndex (60)] = ledRed;
    pitchClassLedArray[pitchClassIndex (63)] = ledYellow;
    pitchClassLedArray[pitchClassIndex (64)] = ledYellow;

    settingModeBox.setTooltip ("Set and track LEDs by pad , note or pitch class");
    settingModeBox.addItem ("LEDs by Pitch Class", ledsByPitchClass);
    settingModeBox.addItem ("LEDs by Pad", ledsByPad);
    settingModeBox.addItem (midiNoteModeItemText, ledsByMidiNote);
    settingModeBox.addListener (this);
    settingModeBox.setSelectedId (ledsByPitchClass, juce::dontSendNotification);

    redAndYellowBox.setTooltip ("Pavix LED mode - affects leds sent to Pavix, not those set/stored on computer ");
    redAndYellowBox.addItem ("Red and Yellow", redAndYellow + 1);
    redAndYellowBox.addItem ("Red Only (yellow on touch)", redOnlyYellowOnTouch + 1);
    redAndYellowBox.addItem ("yellow on touch only", yellowOnTouchOnly + 1);
    redAndYellowBox.addListener (this);
    redAndYellowBox.setSelectedId (redAndYellow + 1, juce::dontSendNotification);

    clearButton.setButtonText ("Clear");
    clearButton.setTooltip ("turn all LEDs off in current layout mode (no undo)");
    clearButton.addListener (this);

    keyBox.setTooltip ("Key: the root of the scale, lit red on the pads");
    scaleBox.setTooltip ("Scale: lights its notes on the pads, the root red and the others yellow. "
                         "\"Custom\" when the pads show no scale of this key");
    keyBox.addListener (this);
    scaleBox.addListener (this);
    fillScaleBoxes (juce::StringArray(), Scale::getOfferedScales());

    showLivePlay (nullptr);
}

PadGridEditor::~PadGridEditor() = default;

//==============================================================================
void PadGridEditor::showLivePlay (const LivePlayState* state, const MidiInputLights* lights)
{
    live = state;
    inputLights = state != nullptr ? lights : nullptr;
    std::fill (std::begin (shownLight), std::end (shownLight), ledOff);
    std::fill (std::begin (shownButtonLight), std::end (shownButtonLight), ledOff);
    std::fill (std::begin (shownPressure), std::end (shownPressure), 0);
    std::fill (std::begin (shownNote), std::end (shownNote), LivePlayState::silent);
    std::fill (std::begin (shownSlider), std::end (shownSlider), LivePlayState::untouched);
    std::fill (std::begin (shownButton), std::end (shownButton), 0);

    if (live == nullptr)
    {
        stopTimer();
        return;
    }

    // One look per frame of a 60 Hz screen; the first look draws whatever is
    // already going on.
    shownChanges = live->getChanges() - 1;
    shownLightChanges = inputLights != nullptr ? inputLights->getChanges() : 0;
    startTimerHz (60);
}

int PadGridEditor::inputLightOf (int pad) const
{
    return inputLights != nullptr ? inputLights->getPadColour (pad, notes[pad]) : ledOff;
}

void PadGridEditor::timerCallback()
{
    // An editor off screen (hidden, in a hidden or minimised window, or taken
    // off the panel while the other is shown) looks at nothing; it catches up
    // when it is shown again.
    if (live == nullptr || ! isShowing())
        return;

    const auto changes = live->getChanges();
    const auto lightChanges = inputLights != nullptr ? inputLights->getChanges() : 0;

    if (changes == shownChanges && lightChanges == shownLightChanges)
        return;

    shownChanges = changes;
    shownLightChanges = lightChanges;

    for (int pad = 0; pad < numPads; ++pad)
    {
        const int pressure = live->pressure[pad];
        const int note = live->note[pad];
        const int light = inputLightOf (pad);

        if (pressure == shownPressure[pad] && note == shownNote[pad] && light == shownLight[pad])
            continue;

        shownPressure[pad] = pressure;
        shownNote[pad] = note;
        shownLight[pad] = light;

        // Before the first paint there is no pad to repaint.
        if (! padPaths[pad].isEmpty())
            repaint (padPaths[pad].getBounds().getSmallestIntegerContainer().expanded (3));
    }

    auto stripChanged = false;

    const auto take = [&stripChanged] (int& shown, int now)
    {
        stripChanged |= shown != now;
        shown = now;
    };

    for (int slider = 0; slider < LivePlayState::numSliders; ++slider)
        take (shownSlider[slider], live->sliderPosition[slider]);

    for (int button = 0; button < LivePlayState::numButtons; ++button)
    {
        take (shownButton[button], live->buttonPressure[button]);
        take (shownButtonLight[button], inputLights != nullptr ? inputLights->getButtonColour (button) : ledOff);
    }

    if (stripChanged)
        repaint (getLiveStripArea());
}

juce::Rectangle<int> PadGridEditor::getLiveStripArea() const
{
    const auto column = getControlColumn();
    const auto height = juce::jmax (8, column.rowHeight * 2 / 3);
    return {column.x, getHeight() - height - 4, (int) column.width, height};
}

void PadGridEditor::paintLiveStrip (juce::Graphics& g) const
{
    if (live == nullptr)
        return;

    const auto area = getLiveStripArea().toFloat();
    auto sliders = area.withWidth (area.getWidth() * 0.6f);
    auto buttons = area.withTrimmedLeft (sliders.getWidth() + 4.0f);
    const auto sliderHeight = (sliders.getHeight() - 2.0f) / 2.0f;

    for (int slider = 0; slider < LivePlayState::numSliders; ++slider)
    {
        const auto bar = sliders.removeFromTop (sliderHeight);
        sliders.removeFromTop (2.0f);
        g.setColour (stripBackground);
        g.fillRect (bar);

        if (const auto position = shownSlider[slider]; position >= 0)
        {
            const auto share = (float) juce::jmin (position, largestSliderPosition) / (float) largestSliderPosition;
            g.setColour (stripFill);
            g.fillRect (bar.withWidth (juce::jmax (2.0f, bar.getWidth() * share)));
        }
    }

    const auto buttonWidth = (buttons.getWidth() - 3.0f * 2.0f) / (float) LivePlayState::numButtons;

    for (int button = 0; button < LivePlayState::numButtons; ++button)
    {
        const auto bar = buttons.removeFromLeft (buttonWidth);
        buttons.removeFromLeft (2.0f);
        const auto light = shownButtonLight[button];
        g.setColour (light != ledOff ? getPadColour (light) : stripBackground);
        g.fillRect (bar);

        const auto share = (float) juce::jlimit (0, largestPressure, shownButton[button]) / (float) largestPressure;
        g.setColour (stripFill);
        g.fillRect (bar.withTrimmedTop (bar.getHeight() * (1.0f - share)));
    }
}

void PadGridEditor::addLedControls()
{
    addAndMakeVisible (clearButton);
    addAndMakeVisible (settingModeBox);
    addAndMakeVisible (redAndYellowBox);
    addAndMakeVisible (keyBox);
    addAndMakeVisible (scaleBox);
}

void PadGridEditor::placeScaleBoxes (const ControlColumn& column, int row)
{
    const auto keyWidth = (int) (column.width / 3.0f);
    const auto gap = (int) (column.gap / 2.0f);
    keyBox.setBounds (column.x, column.top (row), keyWidth - gap, column.rowHeight);
    scaleBox.setBounds (column.x + keyWidth, column.top (row), (int) column.width - keyWidth, column.rowHeight);
}

//==============================================================================
void PadGridEditor::fillScaleBoxes (const juce::StringArray& keyNames, const std::vector<Scale>& offered)
{
    keyBox.clear (juce::dontSendNotification);
    scaleBox.clear (juce::dontSendNotification);

    // Twelve-tone roots are named as the pads' labels name them, from C.
    for (int root = 0; root < (keyNames.isEmpty() ? Scale::twelveTone : keyNames.size()); ++root)
        keyBox.addItem (keyNames.isEmpty() ? getNoteNameFromNumber (root) : keyNames[root], root + 1);

    for (size_t i = 0; i < offered.size(); ++i)
        scaleBox.addItem (offered[i].getName(), (int) i + 1);

    scaleBox.addItem (Scale::customName, (int) offered.size() + 1);
    showScaleChoice();
}

std::vector<Scale> PadGridEditor::offeredScales() const
{
    return owner != nullptr ? owner->getOfferedScales() : Scale::getOfferedScales();
}

int PadGridEditor::customScaleId() const
{
    return scaleBox.getNumItems();
}

void PadGridEditor::lightScale (const Scale& scale, int root)
{
    const auto colours = scale.getDegreeColours (root);

    // In a tuning both layouts colour by the one set of degree colours.
    if (tuned())
    {
        owner->degreeLeds = colours;
    }
    else
    {
        const auto byPitchClass = Scale::toPitchClassOrder (colours);

        for (int i = 0; i < Scale::twelveTone; ++i)
            pitchClassLedArray[i] = byPitchClass[(size_t) i];
    }

    settingMode = ledsByPitchClass;
    settingModeBox.setSelectedId (ledsByPitchClass, juce::dontSendNotification);
}

void PadGridEditor::showScaleChoice()
{
    const auto root = owner != nullptr ? owner->scaleRoot : 0;
    const auto name = owner != nullptr ? owner->scaleName : juce::String (PavixData::defaultScaleName);
    const auto offered = offeredScales();
    auto shownId = customScaleId();

    // Only the pitch-class (or degree) colours show a scale on every octave
    // of the pads.
    if (settingMode == ledsByPitchClass)
    {
        if (Scale::findChoiceShown (colourByDegree(), offered) == Scale::Choice{root, name})
            for (size_t i = 0; i < offered.size(); ++i)
                if (offered[i].getName() == name)
                    shownId = (int) i + 1;
    }

    keyBox.setSelectedId (root + 1, juce::dontSendNotification);
    scaleBox.setSelectedId (shownId, juce::dontSendNotification);
}

void PadGridEditor::applyScaleBoxChange (juce::ComboBox* box)
{
    const auto offered = offeredScales();
    const auto root = keyBox.getSelectedItemIndex();
    const auto index = scaleBox.getSelectedItemIndex();
    const auto scaleChosen = juce::isPositiveAndBelow (index, (int) offered.size());

    // "Custom" lights nothing: the box goes back to naming what the pads show.
    if ((box == &scaleBox && ! scaleChosen) || root < 0)
    {
        showScaleChoice();
        return;
    }

    // A new key keeps the scale, even one the pads no longer show.
    const auto scale = box == &scaleBox   ? offered[(size_t) index]
                       : owner != nullptr ? owner->getChosenScale()
                                          : *Scale::find (offered, PavixData::defaultScaleName);

    lightScale (scale, root);

    if (owner != nullptr)
        owner->setScaleChoice (root, scale.getName());
    else
        refresh();
}

std::vector<int> PadGridEditor::colourByDegree() const
{
    if (tuned())
        return owner->degreeLeds;

    std::vector<int> colours;

    for (int i = 0; i < Scale::twelveTone; ++i)
        colours.push_back (pitchClassLedArray[i]);

    return Scale::fromPitchClassOrder (colours);
}

bool PadGridEditor::isLockedOut (int pad) const
{
    return owner != nullptr && owner->isLockedOut (notes[pad]);
}

int PadGridEditor::viewCode (int pad, int code) const
{
    return isLockedOut (pad) || isSilent (pad) ? (int) ledOff : code;
}

bool PadGridEditor::isSilent (int pad) const
{
    return owner != nullptr && (owner->hasTuning() || owner->hasMapping()) && ! stepPlays (notes[pad]);
}

//==============================================================================
void PadGridEditor::resized()
{
    gridMargin = 3;
    rowOverlap = 2;

    // Six rows must fit the height and eight and a half pads 80 % of the width,
    // leaving the rest of the width to the controls.
    const auto fitsHeight = (getHeight() - 6) / 6 + 2;
    const auto fitsWidth = (int) ((double) (int) (getWidth() * 0.8) / 8.5);
    hexSize = std::min (fitsHeight, fitsWidth);
    gridWidth = hexSize / 2 + padsPerRow * hexSize;
}

PadGridEditor::ControlColumn PadGridEditor::getControlColumn() const
{
    ControlColumn column;
    column.rowPitch = (float) (getHeight() / 9);
    column.gap = column.rowPitch / 3.0f;
    column.width = (float) (getWidth() - gridWidth) - 2.0f * column.gap;
    column.x = (int) ((float) gridWidth + column.gap);
    column.rowHeight = (int) (column.rowPitch - column.gap / 2.0f);
    return column;
}

juce::Point<float> PadGridEditor::computePadCentre (int pad) const
{
    const auto row = pad / padsPerRow;
    const auto column = pad % padsPerRow;
    const auto oddRowShift = (row % 2 == 1) ? hexSize / 2 : 0;

    const auto x = gridMargin + column * hexSize + oddRowShift + hexSize / 2;
    const auto y = getHeight() - gridMargin - row * (hexSize - rowOverlap) - hexSize / 2;
    return {(float) x, (float) y};
}

void PadGridEditor::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (frameColour);
    g.drawRect (getLocalBounds(), 1);

    const auto radius = (float) (hexSize / 2);
    const juce::Font labelFont ((float) (hexSize * 0.45));

    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto centre = computePadCentre (pad);
        padCentres[pad] = centre;

        // A slightly larger black hexagon underneath shows as a one-pixel outline.
        outlineScratch.clear();
        outlineScratch.addPolygon (centre, 6, (float) (hexSize / 2 + 1), 0.0f);
        g.setColour (outlineColour);
        g.fillPath (outlineScratch);

        auto& hexagon = padPaths[pad];
        hexagon.clear();
        hexagon.addPolygon (centre, 6, radius, 0.0f);

        // A light from the MIDI input shows over the layout's colour. Looked
        // up afresh, so a repaint after a transposition moves it with its note.
        // Only a settings file can bring an unknown code; a pad showing one
        // stays dark rather than stopping the whole grid from painting.
        shownLight[pad] = inputLightOf (pad);
        const int code = shownLight[pad] != ledOff ? shownLight[pad] : padLedView[pad].get();
        const auto lockedOut = isLockedOut (pad);
        const auto fill = getPadColour (isColourCode (code) ? code : ledOff);
        g.setColour (lockedOut ? fill.interpolatedWith (backgroundColour, lockedOutFade) : fill);
        g.fillPath (hexagon);

        if (const auto pressure = shownPressure[pad]; pressure > 0)
        {
            const auto share = (float) juce::jmin (pressure, largestPressure) / (float) largestPressure;
            outlineScratch.clear();
            outlineScratch.addPolygon (centre, 6, radius * std::sqrt (share), 0.0f);
            g.setColour (touchColour);
            g.fillPath (outlineScratch);
        }

        if (shownNote[pad] != LivePlayState::silent)
        {
            g.setColour (soundingColour);
            g.strokePath (hexagon, juce::PathStrokeType (3.0f));
        }

        const int note = notes[pad];
        const juce::Rectangle<int> labelArea ((int) (centre.x - (float) (hexSize / 2)),
                                              (int) (centre.y - (float) (hexSize / 2)),
                                              hexSize,
                                              hexSize);
        g.setColour (lockedOut ? palette.labelText.interpolatedWith (offPadColour, lockedOutFade) : palette.labelText);
        g.setFont (labelFont);
        g.drawText (labelOf (note),
                    labelArea,
                    juce::Justification::centred,
                    true);
    }

    paintLiveStrip (g);
}

juce::Colour PadGridEditor::getPadColour (int code) const
{
    switch (code)
    {
        case ledOff:
            return offPadColour;
        case ledYellow:
            return palette.yellowPad;
        case ledRed:
            return palette.redPad;
        default:
            throw std::invalid_argument ("invalid pad colour");
    }
}

//==============================================================================
juce::String PadGridEditor::getNoteNameFromNumber (int note)
{
    static const char* const names[] = {"A", "Bb", "B", "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#"};
    const auto index = pitchClassIndex (note);
    return index < 0 ? "-" : names[index];
}

int PadGridEditor::getOctaveFromNumber (int note)
{
    return (note + 3) / 12;
}

int PadGridEditor::pitchClassIndex (int note)
{
    // Truncating remainder, so the notes below -3 that are not an A come out
    // negative: they belong to no pitch class and are never used as an index.
    const auto index = (note + 3) % 12;
    return index < 0 ? -1 : index;
}

bool PadGridEditor::isMidiNote (int note)
{
    return note >= 0 && note < numMidiNotes;
}

bool PadGridEditor::isColourCode (int code)
{
    return code == ledOff || code == ledYellow || code == ledRed;
}

int PadGridEditor::nextColourCode (int code)
{
    // A code from a bad file shows as off, so a click moves it on as it would from off.
    return isColourCode (code) ? (code + 1) % 3 : ledYellow;
}

void PadGridEditor::checkSettingMode (int mode)
{
    if (mode != ledsByPitchClass && mode != ledsByPad && mode != ledsByMidiNote)
        throw std::invalid_argument (invalidSettingMode);
}

//==============================================================================
// The isomorphic layout does not clamp its notes, so a pad may play outside
// 0-127 or below -3; such a pad has no MIDI note or pitch class to take a colour
// from and shows as off.
void PadGridEditor::setByPitchClass()
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        if (const auto* degree = degreeLedOf (notes[pad]); tuned())
        {
            padLedView[pad] = viewCode (pad, degree != nullptr ? *degree : (int) ledOff);
            continue;
        }

        const auto index = pitchClassIndex (notes[pad]);
        padLedView[pad] = viewCode (pad, index < 0 ? (int) ledOff : pitchClassLedArray[index].get());
    }
}

void PadGridEditor::setByMidiNote()
{
    // With a tuning the array is by step; viewCode darkens a step that does not play.
    for (int pad = 0; pad < numPads; ++pad)
    {
        const int note = notes[pad];
        padLedView[pad] = viewCode (pad, isMidiNote (note) ? midiNoteLedArray[note].get() : (int) ledOff);
    }
}

bool PadGridEditor::tuned() const
{
    return owner != nullptr && owner->hasTuning();
}

bool PadGridEditor::stepPlays (int step) const
{
    return owner == nullptr || owner->tuningTables.latest().step (step).plays;
}

int* PadGridEditor::degreeLedOf (int step) const
{
    if (! tuned() || ! stepPlays (step))
        return nullptr;

    const auto degree = owner->tuning.step (step).degree;
    auto& leds = owner->degreeLeds;
    return juce::isPositiveAndBelow (degree, (int) leds.size()) ? &leds[(size_t) degree] : nullptr;
}

juce::String PadGridEditor::labelOf (int note) const
{
    if (tuned())
        return owner->tuning.degreeLabel (note);

    return getNoteNameFromNumber (note) + juce::String (getOctaveFromNumber (note));
}

void PadGridEditor::deriveLedView()
{
    switch (settingMode)
    {
        case ledsByPad:
            // A pad whose step cannot sound stays dark, whatever its own colour.
            for (int pad = 0; pad < numPads; ++pad)
                padLedView[pad] = viewCode (pad, padLedArray[pad].get());

            break;
        case ledsByMidiNote:
            setByMidiNote();
            break;
        case ledsByPitchClass:
            setByPitchClass();
            break;
        default:
            throw std::invalid_argument (invalidSettingMode);
    }
}

void PadGridEditor::refresh()
{
    trace (refreshTrace);
    deriveLedView();
    showScaleChoice();
    postLedUpdate (PavixData::allPadsLedUpdate);
    repaint();
}

void PadGridEditor::clearLEDs()
{
    switch (settingMode)
    {
        case ledsByPad:
            std::fill (std::begin (padLedArray), std::end (padLedArray), ledOff);
            break;
        case ledsByMidiNote:
            std::fill (std::begin (midiNoteLedArray), std::end (midiNoteLedArray), ledOff);
            break;
        case ledsByPitchClass:
            // In a tuning this mode shows the degree colours.
            if (tuned())
                std::fill (owner->degreeLeds.begin(), owner->degreeLeds.end(), (int) ledOff);
            else
                std::fill (std::begin (pitchClassLedArray), std::end (pitchClassLedArray), ledOff);

            break;
        default:
            throw std::invalid_argument (invalidSettingMode);
    }

    refresh();
}

void PadGridEditor::postLedUpdate (int request)
{
    if (owner != nullptr)
        owner->requestEngine ({EngineCommand::Type::updateLeds, request});
}

//==============================================================================
juce::Point<float> PadGridEditor::clickPosition (const juce::MouseEvent& e)
{
    return {(float) e.x, (float) e.y};
}

int PadGridEditor::findPadAt (juce::Point<float> position)
{
    clickedPad = -1;

    for (int pad = 0; pad < numPads; ++pad)
    {
        if (padPaths[pad].contains (position))
        {
            clickedPad = pad;
            break;
        }
    }

    return clickedPad;
}

void PadGridEditor::mouseDownLeds (const juce::MouseEvent& e)
{
    const auto pad = findPadAt (clickPosition (e));

    if (pad >= 0)
    {
        const int mode = settingMode;
        checkSettingMode (mode);

        const int note = notes[pad];
        trace ("clicked pad " + juce::String (pad));

        if (mode == ledsByPad)
        {
            padLedArray[pad] = nextColourCode (padLedArray[pad]);
            padLedView[pad] = viewCode (pad, padLedArray[pad]);
            postLedUpdate (pad);
        }
        else
        {
            trace ("midinote " + juce::String (note));

            if (mode == ledsByMidiNote)
            {
                if (isMidiNote (note))
                {
                    midiNoteLedArray[note] = nextColourCode (midiNoteLedArray[note]);
                    setByMidiNote();
                    postLedUpdate (PavixData::allPadsLedUpdate);
                }
            }
            else if (auto* degree = degreeLedOf (note); tuned())
            {
                // With a tuning the colours go by the step's degree.
                if (degree != nullptr)
                {
                    *degree = nextColourCode (*degree);
                    setByPitchClass();
                    postLedUpdate (PavixData::allPadsLedUpdate);
                }
            }
            else
            {
                const auto index = pitchClassIndex (note);
                trace ("pitchClass " + juce::String (index));

                if (index >= 0)
                {
                    pitchClassLedArray[index] = nextColourCode (pitchClassLedArray[index]);
                    setByPitchClass();
                    postLedUpdate (PavixData::allPadsLedUpdate);
                }
            }

            trace ("clicked pad " + juce::String (pad + 1));
        }
    }

    // A colour changed by hand may no longer show the scale the box names;
    // in a tuning the degree colours are both layouts'.
    showScaleChoice();

    if (tuned())
    {
        owner->isoEditor.showScaleChoice();
        owner->arbEditor.showScaleChoice();
    }

    repaint();
}

//==============================================================================
void PadGridEditor::comboBoxChanged (juce::ComboBox* box)
{
    runUserAction ([&]
                   { applyLedBoxChange (box); });
}

void PadGridEditor::applyLedBoxChange (juce::ComboBox* box)
{
    if (box == &keyBox || box == &scaleBox)
    {
        applyScaleBoxChange (box);
        return;
    }

    if (box == &settingModeBox)
    {
        settingMode = settingModeBox.getSelectedItemIndex() + 1;
        trace ("settingMode " + juce::String (settingMode));
        postLedUpdate (PavixData::allPadsLedUpdate);
    }
    else if (box == &redAndYellowBox)
    {
        redAndYellowLEDs = redAndYellowBox.getSelectedItemIndex();
    }

    refresh();
}

void PadGridEditor::buttonClicked (juce::Button* button)
{
    if (button == &clearButton)
        runUserAction ([this]
                       { clearLEDs(); });
}

void PadGridEditor::loadBoxesFromModel()
{
    trace ("settingMode from file =" + juce::String (settingMode));
    settingModeBox.setSelectedId (settingMode, juce::dontSendNotification);
    trace ("settingModeBox index =" + juce::String (settingModeBox.getSelectedId()));

    trace ("redAndYellowLEDs from file =" + juce::String (redAndYellowLEDs));
    redAndYellowBox.setSelectedId (redAndYellowLEDs + 1, juce::dontSendNotification);
    trace ("redAndYellowLEDs index =" + juce::String (redAndYellowBox.getSelectedId()));

    showScaleChoice();
}

void PadGridEditor::trace (const juce::String& line)
{
    TraceOutput::printLine (line);
}
