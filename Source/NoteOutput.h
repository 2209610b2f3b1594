#pragma once

#include "LivePlayState.h"
#include "MidiIO.h"
#include "PavixData.h"
#include "PlayModes.h"
#include "TuningTable.h"

#include <cstdint>

/**
    The engine's notes: which note a pad's touch sounds and on which channel.
    From a pad's number in the layout to what is sent for it (the note-on with
    its channel, in MPE the member channel's bend and pressure brought to rest
    before it), the polyphony modes handing one voice from pad to pad, the
    rotation of channels in Multi channel CC and the pool of MPE member
    channels, and the ending of every note the engine started.

    Part of the engine's play state (see MyPavix): the engine thread's while it
    runs, the message thread's otherwise. Reads the settings in force from
    PavixData at each call and sends through MidiIO at once; never allocates,
    locks beyond the outputs' send locks, or waits.
*/
class NoteOutput : private PlayModes
{
public:
    /** Per-pad entries, indexed by pad id 0-47; 48 and 49 belong to no pad. */
    static constexpr int numPadEntries = 50;
    static constexpr int numChannels = 16;

    /** MPE's lower zone has its master channel here. */
    static constexpr int mpeMasterChannel = 1;

    /** channelPad's mark for a channel no pad holds (pad 0 is a pad). */
    static constexpr int noPad = -1;

    /** PlayedNote's mark for a pad that has started no note. */
    static constexpr int noNote = -1;

    /** The note a pad's current touch started, and where: a release or the
        pad's poly aftertouch refer to this note and channel even when a
        transposition, a layout switch or a new base channel has since given
        the pad another one. Kept until the touch ends; sounding goes false as
        soon as the note has been ended, which in the monophonic modes happens
        while the pad is still held. onMemberChannel marks an MPE note: its
        channel and pressure are its own, whatever mode is in force when it
        ends. endedByRelease marks a note the touch's own release ended, as
        opposed to one handed on or taken while the pad was held. step is
        the tuning's step the note sounds: through MPE pitch bend two steps
        can send one note, bent apart. */
    struct PlayedNote
    {
        int note = noNote;
        int channel = 0;
        bool sounding = false;
        bool onMemberChannel = false;
        bool endedByRelease = false;
        int step = noNote;
    };

    /** A note and its channel; note is noNote for none. */
    struct NoteAddress
    {
        int channel = 0;
        int note = noNote;
    };

    /** The engine's touch state this reads and resets: each pad's pressure,
        the expression value last sent for it, and the pad that last started
        a note in the monophonic modes. */
    NoteOutput (PavixData& settings,
                MidiIO& output,
                LivePlayState& liveState,
                int (&pressures)[numPadEntries],
                int (&lastSentValues)[numPadEntries],
                int& lastPadStarted);

    //==============================================================================
    /** A pad's touch begins (on) or ends; the polyphony mode in force decides
        what sounds. */
    void handleNoteOnOff (int note, int pad, int velocity, bool on);
    void noteOn (int note, int pad, int velocity);

    /** The pad's release: ends its note if it still sounds. */
    void noteOff (int note, int pad, int velocity);
    void noteOnLeg (int note, int pad, int velocity);
    void noteOffLeg (int note, int pad, int velocity);
    void noteOnRetrig (int note, int pad, int velocity);
    void noteOffRetrig (int note, int pad, int velocity);

    /** Multi channel CC: the next free channel in turn; when every channel
        holds a note, the one that has held its note longest is taken. */
    int getNextChannel();

    /** MPE: the free member channel used least recently; when every member
        channel holds a note, the oldest note is ended and its channel handed
        on. */
    int getNextMemberChannel();

    /** Ends the pad's note where it started, if it sounds. */
    void endNote (int pad);

    /** Ends every sounding note where it started and forgets every touch, the
        held-pad list and every channel assignment. */
    void endEveryNoteAndStartAfresh();

    /** The pad's touch is over: it has started no note any more and leaves
        the held-pad list. */
    void forgetTouch (int pad);

    /** Shows the pad's pressure and the note it sounds in the live view. */
    void publishPad (int pad);

    /** Tells the receiver the MPE zone and bend range in force, ending every
        note first. */
    void configureMpe();

    /** Follows the expression mode: configures MPE in MPE mode; out of it,
        tells a receiver that was told a zone that it is gone. */
    void applyMpeSettings();

    /** Another receiver was connected to the main output: it is told what
        the receivers there were told before they played, without ending a
        note. The retuned keys go at once, and each channel selects the
        tuning again before its next note; the MPE zone and bend range go as
        soon as no note sounds (see finishPass). */
    void receiverConnected();

    /** Once per engine pass, after the pass has played: an MPE zone owed to a
        receiver connected while notes sounded goes out once none sounds. */
    void finishPass();

    const PlayedNote& playedNoteOf (int pad) const { return playedNote[pad]; }

    /** Where the pad's poly aftertouch goes now (atRest: the pressure of its
        release): the note its touch sounds, or the one its release has just
        ended; before its note-on (device velocity), the note about to start.
        None when the touch's note was handed on or taken, or the touch is let
        go with no note started. */
    NoteAddress aftertouchNoteOf (int pad, bool atRest) const;

    //==============================================================================
    /** Takes the tuning table published last; once per engine pass, before
        the pass plays anything. A table of another tuning or output ends
        the notes sounding first, as they were started in the old one; with
        MIDI Tuning Standard output the receiver's keys are retuned, and put
        back when it is left; a table that sends no bend centres the channels
        an old one's notes left bent. */
    void startPass();

    /** As at a new connection, when the receiver may have been restarted:
        the table is taken afresh and retuned keys are sent again. */
    void startTuningAfresh();

    /** The note a step sends in the tuning in force: the step itself in
        twelve-tone equal temperament; noNote for a step that plays nothing. */
    int noteOfStep (int step) const;

    static bool isMidiNote (int note);

    //==============================================================================
    int padChannel[numPadEntries] = {};
    int channelPad[numChannels + 1] = {};
    int lastChannel = 1;

    /** The member channels of the MPE zone the receiver was last told of; 0
        when it was told of none, or that the zone is gone. */
    int mpeMembers = 0;

    /** MPE: when each channel last started or ended a note, on a count of
        such moments; a free channel's is when it went free, a busy one's when
        its note started. */
    std::uint64_t channelUsedAt[numChannels + 1] = {};
    std::uint64_t channelUseCount = 0;

private:
    //==============================================================================
    void leaveMpe();
    void markChannelUsed (int channel);
    void forgetHeldPad (int pad);
    void resoundNewestHeldPad (int releasedPad);

    /** Mono Legato: the note from's touch sounds passes to to's touch, when
        to's step would sound on the same key of the same channel: as it
        sounds, with nothing sent, when it is the same step; bent to step
        otherwise. False, changing nothing, when step needs a note of its own. */
    bool handOverSameKey (int from, int to, int step);

    /** Selects the retuned keys on a channel before its first note. */
    void selectTuningOn (int channel);

    /** Sends a note's pitch bend, noting whether it leaves the channel bent. */
    void sendBend (int channel, int bend);

    /** Centres the pitch bend on each of channels (bit n for channel n) that
        a tuning's note left bent; all of them by default. */
    void centreBentChannels (std::uint32_t channels = ~0u);

    /** Tells the receivers the MPE zone in force and its bend range. */
    void tellZone();

    bool anyNoteSounds() const;

    //==============================================================================
    /** The registered parameters that set the MPE zone and the member
        channels' pitch-bend range, and the centre of the pitch wheel. */
    static constexpr int mpeConfigurationParameter = 6;
    static constexpr int pitchBendRangeParameter = 0;
    static constexpr int pitchBendCentre = 8192;

    PavixData& data;
    MidiIO& midi;
    LivePlayState& live;
    int (&padPressure)[numPadEntries];
    int (&lastSentValue)[numPadEntries];
    int& lastPad;

    PlayedNote playedNote[numPadEntries];

    /** The tuning table the notes are played from, taken at the last pass;
        none before the first. Whether it is twelve-tone is kept apart, as an
        older table may be freed once a newer one is taken. */
    const TuningTable* tuningTable = nullptr;
    bool playingTwelveTone = true;

    /** The receiver's keys were retuned by MIDI Tuning Standard, and the
        channels (bit n for channel n) that have selected the tuning since. */
    bool keysRetuned = false;
    std::uint32_t channelsTuned = 0;

    /** The channels (bit n for channel n) whose pitch bend a note of a tuning
        left off the centre. */
    std::uint32_t channelsBent = 0;

    /** The member channels' bend range the receiver was last told of. */
    int mpeBendRange = 0;

    /** A receiver connected while notes sounded has yet to be told the zone. */
    bool zoneOwed = false;

    JUCE_DECLARE_NON_COPYABLE (NoteOutput)
};
