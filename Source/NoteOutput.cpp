#include "NoteOutput.h"

#include <algorithm>
#include <stdexcept>

NoteOutput::NoteOutput (PavixData& settings,
                        MidiIO& output,
                        LivePlayState& liveState,
                        int (&pressures)[numPadEntries],
                        int (&lastSentValues)[numPadEntries],
                        int& lastPadStarted)
    : data (settings)
    , midi (output)
    , live (liveState)
    , padPressure (pressures)
    , lastSentValue (lastSentValues)
    , lastPad (lastPadStarted)
{
    std::fill (std::begin (channelPad), std::end (channelPad), noPad);
}

//==============================================================================
void NoteOutput::handleNoteOnOff (int note, int pad, int velocity, bool on)
{
    switch (data.polyMono)
    {
        case polyphonic:
            on ? noteOn (note, pad, velocity) : noteOff (note, pad, velocity);
            break;
        case monoLegato:
            on ? noteOnLeg (note, pad, velocity) : noteOffLeg (note, pad, velocity);
            break;
        case monoRetrig:
            on ? noteOnRetrig (note, pad, velocity) : noteOffRetrig (note, pad, velocity);
            break;
        default:
            throw std::invalid_argument ("polymono mode fuckup");
    }
}

//==============================================================================
void NoteOutput::noteOn (int note, int pad, int velocity)
{
    // Only a pad retouched after panic() forgot its pressure can still sound
    // here. Its earlier note is ended first, or it would sound forever.
    endNote (pad);

    // With a tuning the pad's number is a step, and the table says what it
    // sends; a step it cannot play stays silent.
    const auto step = note;
    note = noteOfStep (step);

    // A layout can put a pad outside the MIDI range; it stays silent rather
    // than sounding whatever note the masked number would name.
    if (! isMidiNote (note))
    {
        playedNote[pad] = {};
        return;
    }

    int c = 0;
    const int mode = data.expressionMode;

    if (mode == multiChannelCC || mode == mpe)
    {
        c = mode == mpe ? getNextMemberChannel() : getNextChannel();
        padChannel[pad] = c;
        channelPad[c] = pad;
        markChannelUsed (c);
    }
    else
    {
        // Read once: the note-off goes to the channel the note-on went to.
        c = data.channel;
    }

    // The bend that carries a tuning's pitch; the centre without one.
    const auto tuned = ! playingTwelveTone;
    const auto bend = tuned ? tuningTable->step (step).bend : pitchBendCentre;

    if (mode == mpe)
    {
        // A member channel's bend and pressure belong to the note on it, so
        // they start from rest rather than from where the last note left them.
        sendBend (c, bend);
        midi.sendChannelPressure (c, 0, MidiIO::Route::main);
        lastSentValue[pad] = 0;
    }
    else if (tuned && tuningTable->getOutput() == TuningTable::mpePitchBend)
    {
        // Out of MPE the bend still goes before the note: right on a channel
        // of its own (Multi channel CC) or for one note at a time.
        sendBend (c, bend);
    }

    selectTuningOn (c);

    // A note-on of velocity 0 is a note-off to every synth. A curve can end a
    // hair below 0 (the line graph sums its slope in single precision) and a
    // returning note takes a pressure that can pass 127, so whatever made the
    // velocity, a note-on carries 1 to 127.
    midi.sendNoteOn (c, note, juce::jlimit (1, 127, velocity));
    playedNote[pad] = {note, c, true, mode == mpe, false, step};
    publishPad (pad);
}

//==============================================================================
void NoteOutput::startPass()
{
    const auto& table = data.tuningTables.startPass();

    if (&table == tuningTable)
        return;

    const auto wasTwelveTone = playingTwelveTone && ! keysRetuned;
    tuningTable = &table;
    playingTwelveTone = table.isTwelveTone();

    // Between two twelve-tone tables (only the bend range or the output
    // differs) every note sounds as it did: nothing to end.
    if (! (wasTwelveTone && playingTwelveTone))
        endEveryNoteAndStartAfresh();

    // A bend stays on its channel after its note, and out of MPE mode only a
    // table that bends its notes sends one before each note: any other
    // table's notes would sound under the bend the old table's last note
    // left there. The member channels MPE bent are centred as well, so none
    // is left bent for a one-channel mode chosen later.
    if (playingTwelveTone || table.getOutput() != TuningTable::mpePitchBend)
        centreBentChannels();

    // The messages of a table that plays from equal-tempered keys (twelve-tone,
    // or another output than MIDI Tuning Standard) put retuned keys back; a
    // channel that selected the tuning plays them as they are now.
    const auto retune = ! playingTwelveTone && table.getOutput() == TuningTable::tuningStandard;

    if (retune || keysRetuned)
        for (const auto& message : table.retuningMessages())
            midi.sendMessage (message);

    keysRetuned = retune;
    channelsTuned = 0;
}

void NoteOutput::startTuningAfresh()
{
    tuningTable = nullptr;
    playingTwelveTone = true;
    keysRetuned = false;
    startPass();
}

int NoteOutput::noteOfStep (int step) const
{
    if (tuningTable == nullptr || playingTwelveTone)
        return step;

    const auto& played = tuningTable->step (step);
    return played.plays ? played.note : noNote;
}

void NoteOutput::selectTuningOn (int channel)
{
    const auto bit = 1u << channel;

    if (! keysRetuned || (channelsTuned & bit) != 0)
        return;

    MtsMessages::selectTuning (midi, channel);
    channelsTuned |= bit;
}

void NoteOutput::sendBend (int channel, int bend)
{
    midi.sendPitchBend (channel, bend);

    const auto bit = 1u << channel;
    channelsBent = bend == pitchBendCentre ? channelsBent & ~bit : channelsBent | bit;
}

void NoteOutput::centreBentChannels (std::uint32_t channels)
{
    for (int c = 1; c <= numChannels; ++c)
        if ((channelsBent & channels & (1u << c)) != 0)
            midi.sendPitchBend (c, pitchBendCentre);

    channelsBent &= ~channels;
}

//==============================================================================
void NoteOutput::noteOff (int, int pad, int)
{
    // The note the pad started, where it started it, not the one the pad maps
    // to now: a transposition, a layout switch, a new base channel or a new
    // expression mode while the pad was held must not leave a note hanging.
    // A pad whose note has already been ended (Mono Legato handed it on, or
    // its channel was taken) sends nothing: a note-off for its old note could
    // only end the same note another pad plays now, and every named layout
    // repeats notes.
    auto& played = playedNote[pad];

    if (! played.sounding)
        return;

    endNote (pad);
    played.endedByRelease = true;
}

void NoteOutput::endNote (int pad)
{
    auto& played = playedNote[pad];

    if (! played.sounding)
        return;

    // The pressure comes to rest before the note ends, so a synth's release
    // does not start from the last pressure the finger left.
    if (played.onMemberChannel)
        midi.sendChannelPressure (played.channel, 0, MidiIO::Route::main);

    midi.sendNoteOff (played.channel, played.note, 0);
    played.sounding = false;
    publishPad (pad);

    if (const auto c = padChannel[pad]; c != 0)
    {
        padChannel[pad] = 0;
        channelPad[c] = noPad;
        markChannelUsed (c);
    }
}

void NoteOutput::endEveryNoteAndStartAfresh()
{
    for (int pad = 0; pad < numPadEntries; ++pad)
    {
        endNote (pad);
        playedNote[pad] = {};
    }

    // The channels are all free again; the rotation starts over as at start-up.
    std::fill (std::begin (padChannel), std::end (padChannel), 0);
    std::fill (std::begin (channelPad), std::end (channelPad), noPad);
    lastChannel = 1;
    std::fill (std::begin (channelUsedAt), std::end (channelUsedAt), 0);
    channelUseCount = 0;

    // Keeps its reserved capacity: clearing never frees.
    data.heldPads.clear();

    live.clear();
}

void NoteOutput::publishPad (int pad)
{
    if (pad < 0 || pad >= LivePlayState::numPads)
        return;

    const auto& played = playedNote[pad];
    live.pressure[pad] = padPressure[pad];
    live.note[pad] = played.sounding ? played.note : LivePlayState::silent;
    live.changed();
}

int NoteOutput::getNextChannel()
{
    // The panel offers 2 to 16 channels; a settings file can hold anything.
    const auto n = juce::jlimit (1, numChannels, data.numMultiChannels.get());

    auto c = lastChannel % n + 1;
    auto tries = 1;

    while (channelPad[c] != noPad && tries <= n)
    {
        c = c % n + 1;
        ++tries;
    }

    if (tries > n)
    {
        // Every channel is busy: the one after the channel handed out last
        // has held its note longest. Its pad keeps its touch; its release
        // finds the note ended and sends nothing.
        const auto stolen = channelPad[c];
        endNote (stolen);
        lastSentValue[stolen] = 0;
    }

    lastChannel = c;
    return c;
}

int NoteOutput::getNextMemberChannel()
{
    // The panel writes the mode before it posts its request, so a touch can
    // come between the two: the receiver is told the zone before any note is
    // played in it.
    if (mpeMembers == 0)
        configureMpe();

    // The member channel used least recently, among the free ones or all.
    const auto leastRecentlyUsed = [this] (bool freeOnly)
    {
        auto chosen = 0;

        for (int c = mpeMasterChannel + 1; c <= mpeMasterChannel + mpeMembers; ++c)
            if ((! freeOnly || channelPad[c] == noPad) && (chosen == 0 || channelUsedAt[c] < channelUsedAt[chosen]))
                chosen = c;

        return chosen;
    };

    if (const auto free = leastRecentlyUsed (true); free != 0)
        return free;

    // Every member channel is busy: a busy channel was last used when its
    // note started, so the earliest holds the oldest note. Its pad keeps its
    // touch but no longer its channel or its pressure stream.
    const auto chosen = leastRecentlyUsed (false);
    const auto stolen = channelPad[chosen];
    endNote (stolen);
    lastSentValue[stolen] = 0;
    return chosen;
}

void NoteOutput::markChannelUsed (int channel)
{
    channelUsedAt[channel] = ++channelUseCount;
}

void NoteOutput::applyMpeSettings()
{
    if (data.expressionMode == mpe)
        configureMpe();
    else if (mpeMembers != 0)
        leaveMpe();
}

void NoteOutput::configureMpe()
{
    // A new zone on the receiver forgets the notes of the old one; ending them
    // here first keeps both sides agreed on what sounds.
    endEveryNoteAndStartAfresh();

    mpeMembers = juce::jlimit (1, numChannels - 1, data.mpeChannels.get());
    mpeBendRange = juce::jlimit (1, 96, data.mpeBendRange.get());
    tellZone();

    // The master channel's bend bends every note of the zone, and no MPE note
    // sends one there: a bend a tuning's note left on it in a one-channel mode
    // would detune them all.
    centreBentChannels (1u << mpeMasterChannel);
}

void NoteOutput::tellZone()
{
    zoneOwed = false;

    // The zone first: receiving it resets the member channels' bend range to
    // MPE's default, so the range follows it.
    midi.sendRegisteredParameter (mpeMasterChannel, mpeConfigurationParameter, mpeMembers);

    for (int c = mpeMasterChannel + 1; c <= mpeMasterChannel + mpeMembers; ++c)
        midi.sendRegisteredParameter (c, pitchBendRangeParameter, mpeBendRange);
}

void NoteOutput::leaveMpe()
{
    endEveryNoteAndStartAfresh();
    midi.sendRegisteredParameter (mpeMasterChannel, mpeConfigurationParameter, 0);
    mpeMembers = 0;
    zoneOwed = false;
}

//==============================================================================
void NoteOutput::receiverConnected()
{
    // A synth connected after the keys were retuned plays twelve-tone
    // pitches until it hears them. The receivers already connected get the
    // same values again, which changes nothing they play.
    if (keysRetuned)
    {
        for (const auto& message : tuningTable->retuningMessages())
            midi.sendMessage (message);

        channelsTuned = 0;
    }

    // Many MPE synths end the notes of a zone they are told again, and the
    // message puts the member channels' bend range back to MPE's default
    // until the range that follows it arrives: the receivers already
    // connected could lose or detune the notes held now, so the zone waits
    // until none sounds.
    if (mpeMembers != 0)
    {
        zoneOwed = true;
        finishPass();
    }
}

void NoteOutput::finishPass()
{
    if (zoneOwed && ! anyNoteSounds())
        tellZone();
}

bool NoteOutput::anyNoteSounds() const
{
    return std::any_of (std::begin (playedNote), std::end (playedNote), [] (const PlayedNote& played)
                        { return played.sounding; });
}

//==============================================================================
// In the monophonic modes heldPads lists the held pads, oldest first, each
// once. A pad retouched after panic() is moved to the end rather than listed
// twice, so its release cannot leave a stale entry that would later re-sound
// it, and the list never outgrows the room reserved for 48 pads.

void NoteOutput::noteOnLeg (int note, int pad, int velocity)
{
    forgetHeldPad (pad);

    const auto previous = data.heldPads.empty() ? noPad : data.heldPads.back();
    data.heldPads.push_back (pad);

    if (previous != noPad && handOverSameKey (previous, pad, note))
        return;

    // The new note starts before the old one ends, so a mono synth glides.
    noteOn (note, pad, velocity);

    if (previous != noPad)
        endNote (previous);
}

void NoteOutput::noteOffLeg (int note, int pad, int)
{
    forgetHeldPad (pad);
    resoundNewestHeldPad (pad);
    noteOff (note, pad, 0);
}

void NoteOutput::noteOnRetrig (int note, int pad, int velocity)
{
    forgetHeldPad (pad);

    // The old note ends first, so a mono synth restarts its envelope.
    if (! data.heldPads.empty())
    {
        const auto previous = data.heldPads.back();
        endNote (previous);
    }

    noteOn (note, pad, velocity);
    data.heldPads.push_back (pad);
}

void NoteOutput::noteOffRetrig (int note, int pad, int)
{
    // Only a note still sounding is ended: one handed on to a newer pad has
    // already had its note-off. Asking the pad itself, rather than whether it
    // is the newest, also ends a note started in another mode.
    if (playedNote[pad].sounding)
        noteOff (note, pad, 0);

    forgetHeldPad (pad);
    resoundNewestHeldPad (pad);
}

void NoteOutput::forgetTouch (int pad)
{
    // A pad released while the polyphonic mode was in force leaves the
    // held-pad list here, or a later monophonic release would bring its note
    // back with no finger on it.
    playedNote[pad] = {};
    forgetHeldPad (pad);
}

void NoteOutput::forgetHeldPad (int pad)
{
    auto& held = data.heldPads;
    const auto entry = std::find (held.begin(), held.end(), pad);

    if (entry != held.end())
        held.erase (entry);
}

void NoteOutput::resoundNewestHeldPad (int releasedPad)
{
    if (data.heldPads.empty())
        return;

    const auto previous = data.heldPads.back();

    if (previous == lastPad)
        return;

    lastPad = previous;

    // A pad whose note was started under the polyphonic mode still sounds.
    if (playedNote[previous].sounding)
        return;

    // Legato back to the note still sounding: it goes on. (Mono Retrig has
    // ended the released pad's note already, so its note starts again.)
    if (handOverSameKey (releasedPad, previous, data.activeNoteMap[previous]))
        return;

    // The returning note takes the strength the released pad was last played
    // with; a pressure forgotten by panic() must not turn it into a note-off.
    const auto velocity = std::max (1, padPressure[releasedPad]);
    noteOn (data.activeNoteMap[previous], previous, velocity);
}

bool NoteOutput::handOverSameKey (int from, int to, int step)
{
    auto& voice = playedNote[from];

    if (from == to || ! voice.sounding)
        return false;

    // Through MPE pitch bend two steps can send one note, bent apart, and a
    // step's number can be the note another step sends: the steps say
    // whether the pitch stays. Another step starts a note of its own, as
    // another note does in twelve-tone, unless it would start on the voice's
    // own key and channel (a one-channel mode): there its note-on and the
    // old pad's note-off would be one note begun twice and ended, so the
    // note goes on under the new step's bend instead.
    const auto sameStep = voice.step == step;

    if (! sameStep)
    {
        const auto mode = data.expressionMode.get();
        const auto ownChannel = mode != multiChannelCC && mode != mpe && ! voice.onMemberChannel;

        if (! ownChannel || data.channel != voice.channel || noteOfStep (step) != voice.note)
            return false;
    }

    endNote (to);

    // Layouts repeat notes (Janko has each twice or more). Legato from a note
    // to itself changes nothing a synth could play, whereas a second note-on
    // followed by the first pad's note-off would silence the note while a
    // finger still holds it: the voice goes on, now the newer pad's, with
    // its channel and the pressure last sent on it.
    playedNote[to] = voice;
    voice.sounding = false;
    lastSentValue[to] = lastSentValue[from];

    if (! sameStep)
    {
        sendBend (playedNote[to].channel, tuningTable->step (step).bend);
        playedNote[to].step = step;
    }

    if (const auto c = padChannel[from]; c != 0)
    {
        padChannel[from] = 0;
        padChannel[to] = c;
        channelPad[c] = to;
    }

    publishPad (from);
    publishPad (to);
    return true;
}

NoteOutput::NoteAddress NoteOutput::aftertouchNoteOf (int pad, bool atRest) const
{
    const auto& played = playedNote[pad];

    // Before its note-on (device velocity) a touch's pressure belongs to the
    // note about to start on the base channel. A touch let go with no note
    // started has none to bring to rest: a 0 for the note the pad maps to
    // would reach whichever pad sounds that note now.
    if (played.note == noNote)
    {
        const int note = noteOfStep (data.activeNoteMap[pad]);
        return atRest || ! isMidiNote (note) ? NoteAddress{} : NoteAddress{data.channel, note};
    }

    // Once the touch's note has passed to another pad or lost its channel, the
    // pressure belongs to no note: the same note may be another finger's now.
    // Only the release's own pressure at rest follows the note it ended.
    if (played.sounding || (atRest && played.endedByRelease))
        return {played.channel, played.note};

    return {};
}

bool NoteOutput::isMidiNote (int note)
{
    return note >= 0 && note <= 127;
}
