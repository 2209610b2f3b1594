#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/**
    A tuning: a scale in Scala's text format (.scl) and a keyboard mapping in
    Scala's .kbm format, read once into the pitch of every step 0 to 127.

    A step is what a pad's number in the layout becomes: the key the keyboard
    mapping maps to a scale degree. Without a mapping, degree 0 sits on step 60,
    step 60 sounds at 261.6256 Hz (middle C of A = 440 Hz) and every step is
    the next degree. With no scale at all the tuning is twelve-tone equal
    temperament, where every step's pitch is exactly its MIDI note's.

    A tuning is kept as the two texts it was read from, so a settings file
    carries the tuning itself rather than a path, and plays the same anywhere.

    An immutable value, made and read on the message thread. The engine never
    reads one: it plays from a TuningTable built from it.
*/
class Tuning
{
public:
    static constexpr int numSteps = 128;

    /** Larger files are refused unread: no scale needs more, and a wrong file
        picked by mistake could be anything. The window checks a file's size
        against this before it reads the file; read() holds each text to this
        many characters, which is as many as such a file can read as. */
    static constexpr std::int64_t maxFileBytes = 1024 * 1024;

    /** The equal divisions of the octave the window offers. */
    static constexpr int fewestEqualDivisions = 5;
    static constexpr int mostEqualDivisions = 72;

    /** Twelve-tone equal temperament with the default mapping. */
    Tuning();

    //==============================================================================
    /** Why a text was refused: which text, the line at fault and the reason, in
        words a player can act on. */
    struct Problem
    {
        enum class Text
        {
            scale,
            mapping
        };

        Text text = Text::scale;

        /** 1-based; 0 when no single line is at fault (a file too large). */
        int line = 0;

        juce::String reason;

        /** "line 7: ..." or just the reason when no line is at fault. */
        juce::String describe() const;
    };

    /** Reads a scale and a keyboard mapping. An empty scale text means
        twelve-tone equal temperament, an empty mapping text the default
        mapping. Either text malformed refuses both: nothing is returned, and
        problem tells the first fault found. */
    static std::optional<Tuning> read (const juce::String& scl, const juce::String& kbm, Problem& problem);

    /** Reads the text of a scale or a mapping file the player picked, with
        the other text of inForce, as read() does, except that an empty text
        is refused as its reader finds it, lacking its first line: only in a
        settings file does an empty text stand for twelve-tone equal
        temperament or the default mapping, while an empty file is as
        malformed as one holding only comments. */
    static std::optional<Tuning> readFile (Problem::Text which, const juce::String& text, const Tuning& inForce, Problem& problem);

    /** The Scala text of n equal divisions of the octave, as the window stores
        the choice: description "n equal divisions of the octave", then n pitches
        in cents. Throws std::invalid_argument outside 5 to 72. */
    static juce::String equalDivisionsText (int n);

    //==============================================================================
    const juce::String& scl() const noexcept { return sclText; }
    const juce::String& kbm() const noexcept { return kbmText; }

    /** The scale's description line. */
    const juce::String& description() const noexcept { return descriptionText; }

    /** n when the scale is exactly the text equalDivisionsText (n) makes, else 0:
        how the window knows to show a stored tuning as an equal division. */
    int equalDivisions() const noexcept { return divisions; }

    /** Every step mapped and sounding exactly its MIDI note: nothing to retune. */
    bool isTwelveTone() const noexcept { return twelveTone; }

    bool operator== (const Tuning& other) const { return sclText == other.sclText && kbmText == other.kbmText; }
    bool operator!= (const Tuning& other) const { return ! operator== (other); }

    //==============================================================================
    /** Where a step sounds. */
    struct Step
    {
        /** False for a key the mapping leaves unmapped: it plays nothing. */
        bool mapped = false;

        /** Cents above MIDI note 0 (8.1757989 Hz); 100 × the note in
            twelve-tone equal temperament. */
        double cents = 0.0;

        /** 0 to numDegrees() - 1; -1 when unmapped. */
        int degree = -1;

        /** Which repetition of the scale the step is in, counted from MIDI
            note 0 as octave numbers are: with degree 0 at middle C, as without
            a mapping, a scale repeating at the octave has it in period 5. */
        int period = 0;
    };

    /** Outside 0 to 127: an unmapped step. */
    const Step& step (int s) const noexcept;

    /** The scale's count of pitches, the period among them; so also the
        number of degrees, 0 (the 1/1 the file leaves unwritten) to count - 1. */
    int numDegrees() const noexcept { return (int) degreeCents.size(); }

    /** The cents of the period, the interval at which the scale repeats. */
    double periodCents() const noexcept { return period; }

    /** The cents of each degree above degree 0, indexed by degree (degree 0's
        entry is 0): what a scale's likeness in this tuning is worked out from. */
    const std::vector<double>& degreesInCents() const noexcept { return degreeCents; }

    /** Steps to one repetition of the keyboard mapping: the number of degrees
        without a mapping, the map size with one. */
    int stepsPerPeriod() const noexcept;

    /** The number of steps up from the middle note whose interval comes
        nearest to cents, the fewer steps on a tie; how a named layout finds its
        steps in any tuning. */
    int stepsNearest (double cents) const;

    /** The cents of a frequency ratio. */
    static double centsOfRatio (double ratio);

    /** A pad's label: degree and period, "7'5", short enough for the
        smallest pad; empty for an unmapped step. */
    juce::String degreeLabel (int s) const;

    /** The LED colour codes of each degree that the twelve-tone default gives
        its pitch classes: degree 0 and the degree nearest 900 cents red, those
        nearest 300 and 400 cents yellow, the rest off. */
    std::vector<int> defaultDegreeColours() const;

private:
    struct Mapping
    {
        int size = 0; // 0: every key the next degree
        int first = 0;
        int last = numSteps - 1;
        int middle = 60;
        int reference = 60;
        double referenceCents = 6000.0;
        int octaveDegree = 0;     // 0: the number of degrees
        std::vector<int> entries; // -1: unmapped
    };

    /** The scale degree counted from degree 0 on the middle note, of the key
        offset keys from the middle note; nothing for an unmapped key. */
    std::optional<std::int64_t> degreeIndex (std::int64_t offset) const;

    /** Cents above degree 0 on the middle note of a degree index. */
    double relativeCents (std::int64_t index) const;

    void computeSteps();

    juce::String sclText, kbmText, descriptionText;
    std::vector<double> degreeCents{0.0}; // degree 0 is 0 cents
    double period = 1200.0;
    Mapping mapping;
    int divisions = 0;
    bool twelveTone = true;
    std::array<Step, numSteps> steps;
};
