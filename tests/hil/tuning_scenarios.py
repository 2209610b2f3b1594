"""Tunings played into FluidSynth and measured in what it renders.

The program starts from a settings file with 19 equal divisions of the
octave on the isomorphic layout and plays into FluidSynth through the real
sequencer, once through MPE pitch bend and once through the MIDI Tuning
Standard. FluidSynth renders live into a WAV file. After each tuned pad the
scenario plays FluidSynth's plain key of the same number on a channel the
program leaves alone, from the same instrument and so from the same sample:
the soundfont's own tuning of that sample is in both and drops out of their
difference, which must be the tuning's own within 3 cents. FluidSynth
(2.3) sounds a voice's pitch to the whole cent, rounded down, so up to one
of those cents is its own.
"""

import os
import time
import xml.etree.ElementTree as ElementTree

import scenarios as e2e
from fluidsynth import FluidSynth
from harness import Failure
from hil_rig import MAIN, Emulator, MidiSender, Program, wait_for_port
from hil_scenarios import SERIAL, SLOW, Run, count_of
from pitch import cents, frequency_near, note_spans, read_wav
from scenarios import NOTE_OFF, NOTE_ON, channel_of, check, describe, of_kind

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

# The 19-step layout: a fourth is 8 steps, a fifth 11 (Wicki-Hayden).
UP_LEFT, UP_RIGHT = 8, 11
# Pads on steps 58, 61 and 69, pitches 26, 37 and 32 cents off the nearest
# twelve-tone key.
PADS = (19, 20, 27)
PRESSURE = 100

# A near-sine instrument of the General MIDI set (Ocarina): its fundamental
# is the strongest partial, and it holds its pitch for as long as it sounds.
PROGRAM = 79
# The plain keys go to channel 16, which neither setting below plays on.
REFERENCE_CHANNEL = 16
MPE_MEMBERS = 14  # channels 2-15

HOLD_S = 1.2
GAP_S = 0.6
TOLERANCE_CENTS = 3.0


def settings_file(path, expression_mode, tuning_output, extra=()):
    """Writes the settings file kept under tests/data with the isomorphic
    layout shown, on channel 1, in the expression mode given, with 19 equal
    divisions through the tuning output given and the layout in its steps."""
    tree = ElementTree.parse(os.path.join(DATA, "settings-2026-12.pavix"))
    root = tree.getroot()
    with open(os.path.join(DATA, "edo19.scl")) as f:
        scale = f.read()
    values = {"editMode": 3, "channel": 1, "expressionMode": expression_mode, "upLeft": UP_LEFT,
              "upRight": UP_RIGHT, "tuningScl": scale, "tuningOutput": tuning_output, **dict(extra)}
    for key, value in values.items():
        root.set(key, str(value))
    notes = root.find("isoNote")
    for pad in range(48):
        notes.set("i%d" % pad, str(step_of(pad)))
    tree.write(path, encoding="UTF-8", xml_declaration=True)
    return path


def step_of(pad):
    return e2e.iso_note(pad, UP_LEFT, UP_RIGHT)


def started_with(name, expression_mode, tuning_output, extra=()):
    """A Run of the program started with --settings and a file of the
    tuning, as a player's rig starts it."""

    class SettingsRun(Run):
        def launch(self):
            self.settings = settings_file(os.path.join(self.folder, name + ".pavix"), expression_mode,
                                          tuning_output, extra)
            self.emulator = Emulator(self.suite.emulator, SERIAL, os.path.join(self.folder, "emulator.txt"))
            self.emulator.plug()
            return Program(self.suite.program, self.suite.display, self.folder,
                           arguments=["--settings", self.settings])

        def close(self):
            synth = getattr(self, "synth", None)
            if synth is not None:
                synth.stop()
            super().close()

    return SettingsRun


# The zone's registered parameter (6) selected on the master channel, 1.
ZONE_PARAMETER = bytes([0xB0, 100, 6])


def setup_told(run, retuned):
    """A test that holds once aseqdump, connected all along, has heard from
    now on what the program tells a newly connected receiver: the retuning
    SysEx (retuned) or the MPE zone."""
    if retuned:
        before = sum("System exclusive" in line for line in run.aseqdump.other)
        return lambda: sum("System exclusive" in line for line in run.aseqdump.other) > before
    start = run.aseqdump.count(MAIN)
    return lambda: ZONE_PARAMETER in [m for _, m in run.aseqdump.since(MAIN, start)]


def play_into_fluidsynth(run, reference_key, retuned):
    """Connects FluidSynth to the program's main output while the
    controller is connected, as a player does, waits until the program has
    told it its setup (the retuned keys, or the MPE zone and bend range),
    and plays each of PADS, then FluidSynth's plain key for it on the
    reference channel. Returns [(pad, step, key the pad sent), ...] and the
    WAV file."""
    run.expect("serial is " + SERIAL, timeout=SLOW)
    with open(run.program.stderr_path) as f:
        refused = [line for line in f if "refused" in line]
    check(not refused, "the settings file was refused: %s" % refused)

    wav = os.path.join(run.folder, "fluidsynth.wav")
    run.synth = FluidSynth(wav, os.path.join(run.folder, "fluidsynth.txt"),
                           programs={channel: PROGRAM for channel in range(1, 17)})
    run.aseqdump.settle()
    told = setup_told(run, retuned)
    run.synth.connect_from("%d:%d" % wait_for_port(MAIN, SLOW))
    check(run.aseqdump.wait(told, SLOW), "FluidSynth, connected while the program plays, was not told its setup")
    run.aseqdump.settle()
    run.take(MAIN)

    reference = MidiSender(run.synth.client, run.synth.port)
    played = []
    try:
        for pad in PADS:
            touched = run.play({pad: PRESSURE}, until=count_of(NOTE_ON, 1))
            ons = of_kind(touched, NOTE_ON)
            check(len(ons) == 1, "pad %d should play one note: %s" % (pad, describe(touched)))
            time.sleep(HOLD_S)
            released = run.play({pad: 0}, until=count_of(NOTE_OFF, 1))
            check([m[1] for m in of_kind(released, NOTE_OFF)] == [ons[0][1]],
                  "pad %d's note should end: %s" % (pad, describe(released)))
            time.sleep(GAP_S)
            key = ons[0][1]
            expected_key = reference_key(step_of(pad))
            check(key == expected_key, "pad %d (step %d) should sound key %d, sent %s"
                  % (pad, step_of(pad), expected_key, describe(ons)))
            check(channel_of(ons[0]) != REFERENCE_CHANNEL, "the program played on the reference channel")
            played.append((pad, step_of(pad), key))

            channel = REFERENCE_CHANNEL - 1
            reference.send(bytes([NOTE_ON | channel, key, 100]))
            time.sleep(HOLD_S)
            reference.send(bytes([NOTE_OFF | channel, key, 0]))
            time.sleep(GAP_S)
    finally:
        reference.close()
    status = run.synth.stop()
    run.synth = None
    check(status == 0, "FluidSynth ended with status %s (see fluidsynth.txt)" % status)
    return played, wav


def key_frequency(key):
    """A key's twelve-tone frequency (Hz) with A above middle C at 440 Hz."""
    return 440.0 * 2.0 ** ((key - 69) / 12.0)


def check_pitches(run, played, wav):
    """Finds the notes in the WAV file, tuned and plain in turn, and checks
    each tuned note's pitch above its plain key against the tuning's."""
    rate, samples = read_wav(wav)
    spans = note_spans(samples, rate)
    check(len(spans) == 2 * len(played), "FluidSynth's WAV should hold %d notes, a tuned and a plain one per pad; "
          "found sound at %s s of its %.2f s" % (2 * len(played), ", ".join("%.2f-%.2f" % (a / rate, b / rate)
                                                                             for a, b in spans), len(samples) / rate))

    def steady(span):
        # The attack is past after a quarter of a second, and the release
        # has not begun a tenth before the end.
        start, end = span[0] + int(0.25 * rate), min(span[1] - int(0.1 * rate), span[0] + int(0.85 * rate))
        if end - start < int(0.3 * rate):
            raise Failure("a note of %.2f s in FluidSynth's WAV is too short to measure" % ((span[1] - span[0]) / rate))
        return samples[start:end]

    lines, wrong = [], []
    for index, (pad, step, key) in enumerate(played):
        expected = e2e.edo_pitch(step) - 100.0 * key
        plain = frequency_near(steady(spans[2 * index + 1]), rate, key_frequency(key))
        tuned = frequency_near(steady(spans[2 * index]), rate, plain * 2.0 ** (expected / 1200.0))
        measured = cents(tuned / plain)
        line = ("pad %d, step %d: %.3f Hz against plain key %d at %.3f Hz: measured %+.2f cents, expected %+.2f"
                % (pad, step, tuned, key, plain, measured, expected))
        lines.append(line)
        if abs(measured - expected) > TOLERANCE_CENTS:
            wrong.append(line)
    with open(os.path.join(run.folder, "pitches.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    for line in lines:
        print("    " + line)
    check(not wrong, "off by more than %.0f cents:\n  %s" % (TOLERANCE_CENTS, "\n  ".join(wrong)))


# ---------------------------------------------------------------------------

def nineteen_steps_through_mpe_pitch_bend_sound_in_tune_in_fluidsynth(run):
    """MPE pitch bend: each pad's note on its member channel, bent from the
    nearest key by the bend range the program sets there (48 semitones), is
    heard at the 19-step pitch."""
    played, wav = play_into_fluidsynth(run, lambda step: e2e.mpe_note_and_bend(e2e.edo_pitch(step))[0], False)
    check_pitches(run, played, wav)


nineteen_steps_through_mpe_pitch_bend_sound_in_tune_in_fluidsynth.run_class = started_with(
    "mpe", 5, 0, {"mpeChannels": MPE_MEMBERS})


def nineteen_steps_through_midi_tuning_standard_sound_in_tune_in_fluidsynth(run):
    """MIDI Tuning Standard: the program retunes FluidSynth's keys and
    selects the tuning on its channel, then plays steps as keys (with
    polyphonic aftertouch); each key sounds at its 19-step pitch."""
    played, wav = play_into_fluidsynth(run, lambda step: step, True)
    check_pitches(run, played, wav)


nineteen_steps_through_midi_tuning_standard_sound_in_tune_in_fluidsynth.run_class = started_with("mts", 1, 1)

SCENARIOS = [
    ("nineteen_steps_through_mpe_pitch_bend_sound_in_tune_in_fluidsynth",
     nineteen_steps_through_mpe_pitch_bend_sound_in_tune_in_fluidsynth),
    ("nineteen_steps_through_midi_tuning_standard_sound_in_tune_in_fluidsynth",
     nineteen_steps_through_midi_tuning_standard_sound_in_tune_in_fluidsynth),
]

