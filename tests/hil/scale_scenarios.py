"""The scale lock on the real kernel: a pad outside the scale stays silent and dark."""

import os
from xml.etree import ElementTree

from hil_rig import EXP, MAIN, Emulator, Program
from hil_scenarios import ALL_ISO_LEDS, SERIAL, SLOW, Run, pads_playing
from scenarios import NOTE_OFF, NOTE_ON, POLY_AFTERTOUCH, check, describe, iso_note, of_kind, pitch_class_leds

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")

# The pitch-class colours counted from A, as the editors keep them: the
# default A and C red, Eb and E yellow.
DEFAULT_COLOURS = {0: 2, 3: 2, 6: 1, 7: 1}


def write_locked_settings(path):
    """A settings file of the committed earlier version's, turned into the
    default isomorphic layout lit by pitch class with the default colours, on
    channel 1 with polyphonic aftertouch, and with the key of C, the major
    scale and the lock on: Eb, lit yellow, is outside the scale."""
    tree = ElementTree.parse(os.path.join(DATA, "settings-2026-12.pavix"))
    root = tree.getroot()
    for key, value in {"channel": 1, "expressionMode": 1, "fastVel": 1, "editMode": 3, "upLeft": 5,
                       "upRight": 7, "settingModeIso": 1, "ledPavixModeIso": 0, "scaleRoot": 0,
                       "scaleName": "Major", "scaleLock": 1}.items():
        root.set(key, str(value))
    notes = root.find("isoNote")
    colours = root.find("pitchClassLedArrayIso")
    for pad in range(48):
        notes.set("i%d" % pad, str(iso_note(pad)))
    for index in range(12):
        colours.set("i%d" % index, str(DEFAULT_COLOURS.get(index, 0)))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


class LockedScaleRun(Run):
    """A run started with --settings naming the file above."""

    def launch(self):
        self.emulator = Emulator(self.suite.emulator, SERIAL, os.path.join(self.folder, "emulator.txt"))
        self.emulator.plug()
        settings = os.path.join(self.folder, "c-major-locked.pavix")
        write_locked_settings(settings)
        return Program(self.suite.program, self.suite.display, self.folder, arguments=["--settings", settings])


def locked_pad_is_silent_at_the_peer_and_dark(run):
    """With the key of C, the major scale and the lock on from a settings
    file, the controller's frame shows every pad of the scale in its colour
    and the Eb pads, yellow by their colour, dark; a touch on an Eb pad and a
    C pad at once reaches aseqdump as the C alone, with its aftertouch and
    release, and nothing of the Eb on either output."""
    notes = [iso_note(p) for p in range(48)]
    locked_leds = pitch_class_leds(notes, {0: "r", 3: "r", 7: "y"})
    check(locked_leds != ALL_ISO_LEDS, "the layout lights an Eb pad that the lock must darken")
    run.expect_leds(locked_leds, timeout=SLOW)

    outside, inside = pads_playing(63)[0], pads_playing(60)[0]
    check(locked_leds[outside] == "." and ALL_ISO_LEDS[outside] == "y" and locked_leds[inside] == "r",
          "the Eb pad dark only by the lock, the C pad red")

    run.take(MAIN)
    run.take(EXP)
    played = run.play({outside: 160, inside: 160}, until=lambda messages: of_kind(messages, NOTE_ON))
    check([m[1] for m in of_kind(played, NOTE_ON)] == [60], "only the pad in the scale plays: " + describe(played))
    pressed = run.play({outside: 220, inside: 200}, until=lambda messages: of_kind(messages, POLY_AFTERTOUCH))
    released = run.play({outside: 0, inside: 0},
                        until=lambda messages: any(m[1] == 60 for m in of_kind(messages, NOTE_OFF)))
    sent = played + pressed + released
    by_note = of_kind(sent, NOTE_ON) + of_kind(sent, NOTE_OFF) + of_kind(sent, POLY_AFTERTOUCH)
    check(by_note and all(m[1] == 60 for m in by_note), "the locked pad sent: " + describe(sent))
    check(not run.take(EXP), "the locked pad reached the expression output")
    run.expect_leds(locked_leds)


SCENARIOS = [("locked_pad_is_silent_at_the_peer_and_dark", locked_pad_is_silent_at_the_peer_and_dark)]
locked_pad_is_silent_at_the_peer_and_dark.run_class = LockedScaleRun
