"""The end-to-end scenarios of Pavixer without a window (--headless): the
real program with the simulated controller and sequencer and no X display,
stopped by signals, finding its controller by itself, and started with a
settings file; and the stop signal with the window.
"""

import os
import signal
import time
import xml.etree.ElementTree as ElementTree

from delayed_display import DelayedDisplay
from harness import PATIENCE, Program, wait_until
from scenarios import (IN, MAIN, NOTE_OFF, NOTE_ON, Run, channel_of, check, describe, file_holds, iso_note, lit,
                       of_kind, pitch_class_leds, session_file)

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


class HeadlessRun(Run):
    """One start of the program without a window, with no DISPLAY set unless
    the scenario gives one."""

    arguments = ("--headless",)
    controllers = ("1234",)
    display = None

    def launch(self, config_home=None):
        return Program(self.suite.paths, self.display, self.folder, controllers=self.controllers,
                       config_home=config_home, arguments=self.arguments)

    def start(self):
        self.program.connect()
        self.controller = self.program.controller
        self.sequencer = self.program.sequencer
        self.expect("main component constructed")

    def screenshot(self, label):
        return "(no window)"

    def stop(self, signal_number=signal.SIGTERM):
        """Sends the signal; the program must end with status 0."""
        self.closed = True
        os.kill(self.program.process.pid, signal_number)
        status = self.program.wait_exit(5)
        check(status == 0, "the program ended with status %s after %s" % (status, signal.Signals(signal_number).name))


def headless(run_class=HeadlessRun, **settings):
    """Marks a scenario as one that runs without a window; settings override
    the run's class attributes."""
    def mark(scenario):
        scenario.run_class = type(scenario.__name__, (run_class,), settings) if settings else run_class
        return scenario
    return mark


def expect_no_sounding_note(messages, what):
    sounding = {}
    for m in messages:
        if m and m[0] & 0xF0 in (NOTE_ON, NOTE_OFF):
            key = (channel_of(m), m[1])
            sounding[key] = m[0] & 0xF0 == NOTE_ON and m[2] > 0
    left = [k for k, on in sounding.items() if on]
    check(not left, "%s left notes sounding (channel, note): %s" % (what, left))


# ---------------------------------------------------------------------------
@headless()
def headless_without_display_plays_and_sigterm_ends_the_held_note(run):
    """With no DISPLAY at all, --headless restores the session, connects, lights
    the pads, follows the MIDI input and plays; the controller's transpose
    button is written to the session; SIGTERM ends the held note, clears the
    LEDs, writes the session and exits 0."""
    run.expect("serial is 1234")
    notes = [iso_note(p) for p in range(48)]
    run.expect_leds(pitch_class_leds(notes))
    run.sequencer.send(IN, [0x90, 42, 100])
    run.expect_leds(lit(notes, {42: "r"}))
    run.sequencer.send(IN, [0x80, 42, 0])
    run.expect_leds(pitch_class_leds(notes))

    ons = of_kind(run.play({19: 100}), NOTE_ON)
    check([(channel_of(m), m[1]) for m in ons] == [(1, 48)], "a held note: " + describe(ons))

    run.controller.press_button(1)  # +12
    run.expect("transpose 12")
    session = session_file(run)
    check(wait_until(lambda: file_holds(session, 'i0="%d"' % (iso_note(0) + 12)), PATIENCE),
          "the transposition did not reach the session")

    run.stop(signal.SIGTERM)
    messages = run.program.main_out_at_exit()
    expect_no_sounding_note(messages, "SIGTERM")
    check([(channel_of(m), m[1]) for m in of_kind(messages, NOTE_OFF)] == [(1, 48)],
          "SIGTERM ends the held note: " + describe(messages))
    state = run.program.controller_at_exit()
    check(state["leds 0"][0] == "." * 48, "LEDs left lit: %s" % state["leds 0"][0])
    check(state["open 0"] == ["0"], "the controller was left open")


class RecordingDisplayRun(HeadlessRun):
    """A headless run whose DISPLAY names a display that counts who connects."""

    def launch(self, config_home=None):
        self.display = self.recorder = DelayedDisplay(self.suite.display)
        return HeadlessRun.launch(self, config_home)

    def close(self):
        HeadlessRun.close(self)
        self.recorder.close()


@headless(RecordingDisplayRun)
def headless_takes_no_display_even_when_one_is_set(run):
    """A display named in DISPLAY is left alone: the program plays and SIGINT
    ends it, and nothing ever connected to the display."""
    run.expect("serial is 1234")
    ons = of_kind(run.play({21: 100}), NOTE_ON)
    check([m[1] for m in ons] == [52], "a held note: " + describe(ons))
    run.stop(signal.SIGINT)
    expect_no_sounding_note(run.program.main_out_at_exit(), "SIGINT")
    check(not run.recorder.sockets, "the program connected to the X display")


@headless(controllers=())
def controller_plugged_in_later_and_replugged_is_found_by_itself(run):
    """Started with no controller, the first one plugged in is connected
    within moments; pulled out mid-note, its note ends, another controller
    plugged in is not taken, and the same one plugged in again plays with no
    click and no stuck note."""
    run.expect("Could not find an attached Pavix.")
    run.program.hid.request("attach 1234")
    run.controller = run.program.controller
    run.expect("serial is 1234")
    run.expect_leds(pitch_class_leds(iso_note(p) for p in range(48)))
    ons = of_kind(run.play({19: 100}), NOTE_ON)
    check([m[1] for m in ons] == [48], "plays once plugged in: " + describe(ons))

    run.controller.unplug()
    run.expect("PavixCommunicationException")
    ended = wait_until(lambda: of_kind(run.sequencer.messages(MAIN, run.cursors[MAIN]), NOTE_OFF), PATIENCE)
    run.take(MAIN)
    check(ended and [m[1] for m in ended] == [48], "the loss ends the held note: " + describe(ended or []))

    # Another controller is not the one that was lost; give the program a look or two.
    run.program.hid.request("attach 9999")
    time.sleep(1.5)
    run.controller.set_pads({19: 0})
    run.controller.replug()
    run.expect("serial is 1234")
    check("serial is 9999" not in run.program.output(), "another controller was taken: " + run.program.output())
    run.expect_leds(pitch_class_leds(iso_note(p) for p in range(48)))

    ons = of_kind(run.play({21: 100}), NOTE_ON)
    run.play({21: 0})
    check([m[1] for m in ons] == [52], "playing again after the replug: " + describe(ons))
    run.stop()
    expect_no_sounding_note(run.program.main_out_at_exit(), "the replug")


def settings_files(folder):
    """A good settings file (channel 3, polyphonic aftertouch) and a refused one."""
    good = os.path.join(folder, "rig.pavix")
    tree = ElementTree.parse(os.path.join(DATA, "settings-2026-12.pavix"))
    tree.getroot().set("channel", "3")
    tree.getroot().set("expressionMode", "1")
    tree.write(good, encoding="UTF-8", xml_declaration=True)
    bad = os.path.join(folder, "broken.pavix")
    with open(bad, "w") as f:
        f.write("<notSettings/>")
    return good, bad


class SettingsRun(HeadlessRun):
    def launch(self, config_home=None):
        self.good, self.bad = settings_files(self.folder)
        self.arguments = ("--headless", "--settings", getattr(self, "chosen", self.good))
        return HeadlessRun.launch(self, config_home)


@headless(SettingsRun)
def settings_file_given_at_start_is_played_and_kept(run):
    """--settings FILE is in force from the first touch and the session carries
    on from it; a refused file is named on standard error and the program
    plays from the session."""
    run.expect("serial is 1234")
    ons = of_kind(run.play({19: 100}), NOTE_ON)
    run.play({19: 0})
    check([(channel_of(m), m[1]) for m in ons] == [(3, 59)], "the file's channel and layout: " + describe(ons))
    session = session_file(run)
    check(wait_until(lambda: file_holds(session, 'channel="3"'), PATIENCE),
          "the session did not take the file's settings")
    run.stop()

    # The refused file: the session (the good file's settings) plays on.
    run.chosen = run.bad
    run.program.close()
    run.program = run.launch(run.program.config_home)
    run.seen, run.cursors = 0, {MAIN: 0}
    run.start()
    run.expect("serial is 1234")
    # Standard error is unbuffered: the line may reach the file a piece at a time.
    check(wait_until(lambda: "Settings file %s refused:" % run.bad in run.program.stderr(), PATIENCE),
          "the refused file is not named on standard error: " + run.program.stderr())
    ons = of_kind(run.play({19: 100}), NOTE_ON)
    run.play({19: 0})
    check([(channel_of(m), m[1]) for m in ons] == [(3, 59)], "the session plays on: " + describe(ons))
    run.stop()


def sigterm_with_the_window_ends_the_held_notes(run):
    """With the window too, SIGTERM ends every held note, clears the LEDs and
    exits 0."""
    ons = of_kind(run.play({19: 120, 21: 120}), NOTE_ON)
    check(len(ons) == 2, "two held notes: " + describe(ons))
    HeadlessRun.stop(run, signal.SIGTERM)
    messages = run.program.main_out_at_exit()
    expect_no_sounding_note(messages, "SIGTERM")
    check(sorted(m[1] for m in of_kind(messages, NOTE_OFF)) == [48, 52], "both notes end: " + describe(messages))
    check(run.program.controller_at_exit()["leds 0"][0] == "." * 48, "LEDs left lit")


HEADLESS_SCENARIOS = [
    ("sigterm_with_the_window_ends_the_held_notes", sigterm_with_the_window_ends_the_held_notes),
    ("headless_without_display_plays_and_sigterm_ends_the_held_note",
     headless_without_display_plays_and_sigterm_ends_the_held_note),
    ("headless_takes_no_display_even_when_one_is_set", headless_takes_no_display_even_when_one_is_set),
    ("controller_plugged_in_later_and_replugged_is_found_by_itself",
     controller_plugged_in_later_and_replugged_is_found_by_itself),
    ("settings_file_given_at_start_is_played_and_kept", settings_file_given_at_start_is_played_and_kept),
]
