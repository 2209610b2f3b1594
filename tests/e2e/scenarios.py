"""The end-to-end scenarios: a player at the real program, its window and a
simulated Pavix, with what reached "PavixMainOut", "PavixExpOut" and the
controller's LEDs checked after each step.

Each scenario gets a freshly started program with one controller (serial
1234) attached, and a Run that holds it. Pressures are raw sensor values;
the program scales them by each sensor's own maximum (roughly 170 to 230) to
the nominal full pressure of 210, so expected velocities and expression
values are checked within ranges wide enough for any pad.
"""

import difflib
import os
import shutil
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree

from harness import PATIENCE, Failure, PanelLayout, Program, Window, normalised, wait_until

MAIN = "PavixMainOut"
EXP = "PavixExpOut"
IN = "PavixIn"

NOTE_OFF, NOTE_ON, POLY_AFTERTOUCH, CONTROLLER = 0x80, 0x90, 0xA0, 0xB0

HELP_LINES = {
    1: "double click to add or remove points",
    2: "drag to draw",
    3: "click to set LEDs. Use upleft & upright to specify isomorphic layout",
    4: "left click for leds, right click for semis, middle or shift click for 8ves",
}
EDIT_MODE_BUTTONS = {1: "expGraphButton", 2: "expGraph2Button", 3: "isoLayoutButton", 4: "freeLayoutButton"}

# Items of the panel's combo boxes, by position in their lists.
MULTI_CHANNEL_CC, CC_ONE_CHANNEL, POLY_AFTERTOUCH_ITEM = 2, 1, 0
MONO_LEGATO = 1
PAD_CC1, PAD_CC11 = 0, 6
EXP_OUT = 1
SLIDER_CC7 = 4
SAVE, LOAD = 1, 2


def iso_note(pad, up_left=5, up_right=7, base=30):
    """The note of a pad in the default isomorphic layout."""
    row, column = divmod(pad, 8)
    return base + (row + 1) // 2 * up_right + row // 2 * up_left + column * (up_right - up_left)


def free_note(pad):
    """The note of a pad in the default free layout."""
    row, column = divmod(pad, 8)
    return 42 + row // 2 * 7 + row % 2 + column * 2


def pitch_class_leds(notes, colours=None):
    """What the controller's pads show for a layout in pitch-class LED mode,
    by default A and C red, Eb and E yellow."""
    colours = colours or {0: "r", 3: "r", 6: "y", 7: "y"}
    return "".join(colours.get((note + 3) % 12, ".") for note in notes)


def describe(messages):
    return " ".join(m.hex() for m in messages) or "nothing"


def of_kind(messages, kind):
    return [m for m in messages if m and m[0] & 0xF0 == kind]


def channel_of(message):
    return (message[0] & 0x0F) + 1


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------------------
class Run:
    """One start of the program for one scenario."""

    def __init__(self, suite, name):
        self.name = name
        self.suite = suite
        self.folder = os.path.join(suite.output, name)
        os.makedirs(self.folder, exist_ok=True)
        self.closed = False
        self.window = None
        self.seen = 0
        self.cursors = {MAIN: 0, EXP: 0}
        self.shots = 0
        self.program = None
        self.program = self.launch()

    def launch(self, config_home=None):
        """Starts the program under test and returns it."""
        return Program(self.suite.paths, self.suite.display, self.folder, config_home=config_home)

    def close_window(self):
        """Closes the window as the window manager's close button does; the
        program must end at once with status 0."""
        self.closed = True
        self.suite.display.run([self.suite.paths.wm_close, self.window.id])
        status = self.program.wait_exit(5)
        check(status == 0, "closing the window ended the program with status %s" % status)

    def restart(self, graceful=True, prepare=None, config_home=None):
        """Ends the program, by closing its window or (not graceful) by
        killing it, runs prepare, and starts it again with the same home and
        config folders unless config_home names another."""
        if graceful:
            self.close_window()
        config_home = config_home or self.program.config_home
        self.program.close()
        # A killed program's window lingers a moment; the new one must not be
        # mistaken for it.
        check(wait_until(lambda: not self.window.exists(), PATIENCE), "the old window stayed after the program ended")
        if prepare:
            prepare()
        self.program = self.launch(config_home)
        # JUCE may replace the first window it shows while setting it up.
        check(wait_until(lambda: settled_window(self.suite.display, "Pavixer"), 30, 0.1),
              "the window never settled after the restart")
        self.closed = False
        self.seen = 0
        self.cursors = {MAIN: 0, EXP: 0}
        self.start()

    def start(self):
        """Waits for the program to come up: its simulations answering and
        its window shown and painted."""
        self.program.connect()
        self.window = Window(self.suite.display, "Pavixer")
        self.layout = PanelLayout(self.window.width, self.window.height)
        # Clicks are only taken once the message loop runs, and the first
        # sign of it is the panel painted in its pale goldenrod.
        scratch = os.path.join(self.folder, "first-paint")
        if not wait_until(lambda: self.window.pixel(2, 2, scratch) == (0xEE, 0xE8, 0xAA), 10, 0.05):
            raise Failure("the window was never painted")
        self.controller = self.program.controller
        self.sequencer = self.program.sequencer

    def close(self):
        self.program.close()

    # -- trace ---------------------------------------------------------------
    def expect(self, pattern, timeout=PATIENCE):
        """Waits for the next trace line that pattern matches in full."""
        self.seen = self.program.expect(pattern, self.seen, timeout)

    # -- window --------------------------------------------------------------
    def click(self, control, **kwargs):
        self.window.click_rect(self.layout[control], **kwargs)

    def choose(self, box, item, shows=None):
        """Picks an item of a combo box. The panel hears of the pick a moment
        later, so a box whose change traces nothing is read back until it
        shows the item, by when the panel has taken it."""
        self.window.choose(self.layout[box], item)
        if shows:
            self.expect_text(box, shows)

    def show_editor(self, mode):
        self.click(EDIT_MODE_BUTTONS[mode])
        self.expect("editMode = %d" % mode)
        self.expect_text("statusLabel", HELP_LINES[mode])

    def screenshot(self, label):
        # A list or tooltip that just closed may not be painted over yet.
        time.sleep(0.15)
        self.shots += 1
        path = os.path.join(self.suite.screenshots, "%s-%02d-%s.png" % (self.name, self.shots, label))
        self.window.screenshot(path)
        return path

    def screenshot_until(self, label, condition, timeout=5):
        """Takes screenshots until condition(path) holds of one or timeout
        seconds have passed, and keeps the last as screenshot label; returns
        its path. For what the window draws on a timer of its own."""
        scratch = os.path.join(self.folder, "looking.png")

        def looked():
            self.window.screenshot(scratch)
            return condition(scratch)

        wait_until(looked, timeout, 0.1)
        self.shots += 1
        path = os.path.join(self.suite.screenshots, "%s-%02d-%s.png" % (self.name, self.shots, label))
        shutil.copyfile(scratch, path)
        return path

    def read(self, control):
        x, y, w, h = self.layout[control]
        if control.endswith("Box"):
            w -= h  # a combo box's arrow is no part of its text
        scratch = os.path.join(self.folder, "ocr-%s" % control)
        return self.window.read_text((x, y, w, h), scratch)

    def expect_text(self, control, expected, timeout=PATIENCE):
        """Waits until the control reads as expected (OCR, so a near match
        of the whole text counts: a stray letter must not fail a run, a
        different message must)."""
        want = normalised(expected)
        last = []

        def reads_as_expected():
            text = normalised(self.read(control))
            last[:] = [text]
            return difflib.SequenceMatcher(None, text, want).ratio() >= 0.9

        if not wait_until(reads_as_expected, timeout, 0.1):
            raise Failure("%s shows %r, expected %r" % (control, last[0] if last else "", expected))

    # -- controller and MIDI -------------------------------------------------
    def take(self, port=MAIN):
        """The MIDI messages on port since the last take."""
        messages = self.sequencer.messages(port, self.cursors[port])
        self.cursors[port] += len(messages)
        return messages

    def take_when(self, until, port=MAIN, timeout=PATIENCE):
        """Waits until the messages on port since the last take satisfy
        until, then takes them; once timeout seconds have passed, takes what
        there is. For what the program sends of its own accord, which may
        still be on its way when the step that causes it is seen done."""
        wait_until(lambda: until(self.sequencer.messages(port, self.cursors[port])), timeout)
        return self.take(port)

    def play(self, values):
        """Sets pads (pad -> raw pressure) and lets the program read the new
        state, then one more report of it, as the controller keeps
        reporting: once that one is read, everything the change caused has
        gone out. Returns the messages on "PavixMainOut" since the last take."""
        self.controller.play(values, reports=2)
        return self.take(MAIN)

    def ramp(self, pads, values):
        """Presses pads together through a series of pressures; returns all
        messages on the main output."""
        messages = []
        for value in values:
            messages += self.play({pad: value for pad in pads})
        return messages

    def expect_leds(self, pads, timeout=PATIENCE, buttons=None):
        """Waits until the last frame written to the controller shows pads
        (and buttons, if given). The input's lights arrive one message at a
        time, so a frame may show the pads' part of a burst before its
        buttons' part: wait for both rather than read the buttons after."""
        last = []

        def shown():
            if self.controller.frame_count() == 0:
                return False
            last[:] = [self.controller.leds()[:2]]
            return last[0][0] == pads and buttons in (None, last[0][1])

        if not wait_until(shown, timeout, 0.02):
            raise Failure("controller LEDs %s, expected %s" % (" ".join(last[0]) if last else "never written",
                                                               pads if buttons is None else pads + " " + buttons))


# ---------------------------------------------------------------------------
# The scenarios, in the order they run.

def start_with_controller_and_play_chord(run):
    """Starting with a controller attached connects it and lights its pads;
    a chord sounds with polyphonic aftertouch following the pressure and
    ends with a note-off for every note."""
    run.expect("serial is 1234")
    run.expect_text("connectButton", "Connected to 1234")
    # The first layout replaces the connection message with the help line.
    run.expect_text("statusLabel", HELP_LINES[1])
    run.expect_leds(pitch_class_leds(iso_note(p) for p in range(48)))
    check(sorted(run.sequencer.ports()) == sorted([MAIN, EXP, IN]), "MIDI ports open: %s" % run.sequencer.ports())

    chord = {19: 48, 21: 52, 27: 55}  # C, E and G
    touched = run.play({pad: 60 for pad in chord})
    ons = of_kind(touched, NOTE_ON)
    check(sorted(m[1] for m in ons) == sorted(chord.values()) and all(channel_of(m) == 1 for m in ons),
          "a soft C major chord on channel 1 expected, got " + describe(touched))
    check(all(20 <= m[2] <= 60 for m in ons), "soft touches should give soft velocities: " + describe(ons))

    pressed = run.ramp(chord, [90, 120, 150, 180, 200])
    for note in chord.values():
        values = [m[2] for m in of_kind(pressed, POLY_AFTERTOUCH) if m[1] == note]
        check(len(values) >= 4 and values == sorted(values) and values[-1] >= 100,
              "aftertouch of note %d should rise with the pressure: %s" % (note, values))
    check(not of_kind(pressed, NOTE_ON) and not of_kind(pressed, NOTE_OFF),
          "pressing harder must not retrigger: " + describe(pressed))

    released = run.play({pad: 0 for pad in chord})
    offs = of_kind(released, NOTE_OFF)
    check(sorted(m[1] for m in offs) == sorted(chord.values()), "every note ends: " + describe(released))
    check(run.take(EXP) == [], "nothing belongs on the expression output in this mode")
    check(run.sequencer.overlaps(MAIN) == 0, "two threads wrote to the main output at once")


def edit_mode_buttons_show_each_editor(run):
    """Each edit-mode button shows its editor and its help line."""
    for mode in (2, 3, 4, 1):
        run.show_editor(mode)
        run.screenshot("edit-mode-%d" % mode)


def multi_channel_cc_gives_each_note_its_channel(run):
    """In Multi channel CC mode every note gets a channel of its own, and
    its pressure goes out as the chosen controller on that channel."""
    run.choose("expressionModeBox", MULTI_CHANNEL_CC)
    run.expect("expressionMode = 3")
    run.choose("ccToUseBox", PAD_CC11, shows="Pad CC11 Exp")
    run.screenshot("multi-channel-cc")

    pads = [19, 21, 27]
    channels = {}
    for pad in pads:
        touched = run.play({pad: 70})
        ons = of_kind(touched, NOTE_ON)
        check(len(ons) == 1 and ons[0][1] == iso_note(pad), "one note-on for pad %d: %s" % (pad, describe(touched)))
        channels[pad] = channel_of(ons[0])
        ccs = of_kind(touched, CONTROLLER)
        check(ccs and all(channel_of(m) == channels[pad] and m[1] == 11 for m in ccs),
              "controller 11 on the note's own channel: " + describe(touched))
    # The first note after start-up goes to channel 2, then round the channels.
    check([channels[p] for p in pads] == [2, 3, 4], "channels handed out: %s" % channels)

    pressed = run.ramp(pads, [110, 160, 200])
    for pad in pads:
        values = [m[2] for m in of_kind(pressed, CONTROLLER) if channel_of(m) == channels[pad]]
        check(len(values) >= 2 and values == sorted(values) and values[-1] >= 100,
              "controller 11 of channel %d should rise: %s" % (channels[pad], values))
    check(not of_kind(pressed, POLY_AFTERTOUCH), "no aftertouch in this mode: " + describe(pressed))

    released = run.play({pad: 0 for pad in pads})
    offs = of_kind(released, NOTE_OFF)
    check(sorted((channel_of(m), m[1]) for m in offs) == sorted((channels[p], iso_note(p)) for p in pads),
          "each note ends on its own channel: " + describe(released))

    again = of_kind(run.play({19: 70}), NOTE_ON)
    check(len(again) == 1 and channel_of(again[0]) == 5, "the next note takes the next channel: " + describe(again))
    run.play({19: 0})


def sliders_send_their_controllers(run):
    """Each slider sends its chosen controller on the base channel; with the
    lower slider on portamento time (the default) both send half range."""
    run.controller.slide(0, 4095)
    sent = run.take(MAIN)
    check(sent == [bytes([0xB0, 2, 63])], "top slider at its end: controller 2 = 63, got " + describe(sent))
    run.controller.slide(0, None)
    check(run.take(MAIN) == [], "a slider let go sends nothing")

    run.choose("slider1CCBox", SLIDER_CC7, shows="Sli2 CC7 Vol")
    run.controller.slide(0, 4095)
    run.controller.slide(1, 2048)
    sent = run.take(MAIN)
    check(sent == [bytes([0xB0, 2, 127]), bytes([0xB0, 7, 64])],
          "full range once the lower slider sends volume: " + describe(sent))


def mono_legato_plays_one_note_at_a_time(run):
    """Mono Legato: a new touch starts its note before the old one ends, and
    letting go returns to the note still held."""
    run.choose("polyMonoBox", MONO_LEGATO)
    run.expect("polyMono= 2")
    a, b = 19, 21  # notes 48 and 52

    play_note_steps(run, [
        ({a: 100}, [("on", 48)]),
        ({a: 100, b: 150}, [("on", 52), ("off", 48)]),
        ({a: 100, b: 0}, [("on", 48), ("off", 52)]),
        ({a: 0}, [("off", 48)]),
    ])


def play_note_steps(run, steps):
    """Plays each step's pad values and checks the note-ons and note-offs
    they send, as ("on" or "off", note) in order."""
    def notes(messages):
        return [("on" if m[0] & 0xF0 == NOTE_ON else "off", m[1])
                for m in messages if m[0] & 0xF0 in (NOTE_ON, NOTE_OFF)]

    for values, expected in steps:
        got = run.play(values)
        check(notes(got) == expected, "after %s expected %s, got %s" % (values, expected, describe(got)))


JANKO = 3  # the Layout box's fourth item


def mono_legato_release_cuts_no_other_pads_note(run):
    """Janko repeats each row two rows up, so pads 0 and 16 play one note.
    In Mono Legato, letting go of pad 0 after its note was handed on sends
    nothing: pad 16, still held, keeps sounding."""
    run.show_editor(3)
    run.window.choose(run.layout.iso_layout_box(), JANKO)
    run.expect("upLeft= -1")
    run.expect("upRight= 1")
    run.choose("polyMonoBox", MONO_LEGATO)
    run.expect("polyMono= 2")
    shared, other = iso_note(0, -1, 1), iso_note(1, -1, 1)
    check(iso_note(16, -1, 1) == shared, "pads 0 and 16 should share a note in Janko")

    play_note_steps(run, [
        ({0: 100}, [("on", shared)]),
        ({1: 150}, [("on", other), ("off", shared)]),
        ({16: 120}, [("on", shared), ("off", other)]),
        ({0: 0}, []),
        ({16: 0}, [("on", other), ("off", shared)]),
        ({1: 0}, [("off", other)]),
    ])


def controller_buttons_transpose_and_leds_follow(run):
    """The controller's buttons transpose the layout in force; the pads'
    LEDs follow the notes and the pads play the new notes."""
    notes = [iso_note(p) for p in range(48)]
    run.expect_leds(pitch_class_leds(notes))

    run.controller.press_button(3)  # +1
    run.expect("transpose 1")
    up = [n + 1 for n in notes]
    run.expect_leds(pitch_class_leds(up))
    ons = of_kind(run.play({19: 80}), NOTE_ON)
    check([m[1] for m in ons] == [49], "pad 19 plays C# after +1: " + describe(ons))
    run.play({19: 0})

    frames = run.controller.frame_count()
    run.controller.press_button(0)  # -12
    run.expect("transpose -12")
    # A whole octave keeps the colours, but the pads are lit afresh.
    check(wait_until(lambda: run.controller.frame_count() > frames, PATIENCE), "no LED frame after an octave down")
    run.expect_leds(pitch_class_leds(up))
    run.controller.press_button(2)  # -1
    run.expect("transpose -1")
    down = [n - 12 for n in notes]
    run.expect_leds(pitch_class_leds(down))
    ons = of_kind(run.play({19: 80}), NOTE_ON)
    check([m[1] for m in ons] == [36], "pad 19 plays C an octave down: " + describe(ons))
    run.play({19: 0})

    run.click("semitoneUpButton")
    run.expect("transpose 1")
    run.expect_leds(pitch_class_leds(n + 1 for n in down))
    run.show_editor(3)
    run.screenshot("transposed-layout")


def drawn_curve_changes_velocities(run):
    """Drawing the curve in the drag mapper puts it in force: the same soft
    touch comes out loud, then at half velocity."""
    soft = {19: 40}
    before = of_kind(run.play(soft), NOTE_ON)
    run.play({19: 0})
    check(len(before) == 1 and before[0][2] < 45, "a soft touch on the line graph is soft: " + describe(before))

    run.show_editor(2)

    def draw(value):
        # The first drag event sets only the point under the pointer, so the
        # stroke starts with a one-pixel move over the first point.
        x, y = run.layout.mapper_point(0, value)
        points = [(x, y), (x + 1, y)]
        points += [run.layout.mapper_point(p, value) for p in range(4, 210, 4)]
        points.append(run.layout.mapper_point(209, value))
        run.window.drag(points)
        # The drag's events are still being handled when xdotool is done
        # with them. The program takes a window's events in order, so once a
        # click after them has been handled (it traces), so have they all.
        run.show_editor(2)

    draw(127)
    run.screenshot("curve-at-top")
    loud = run.play(soft)
    run.play({19: 0})
    check([m[2] for m in of_kind(loud, NOTE_ON)] == [126], "a flat curve at the top: velocity 126, got " + describe(loud))
    check([m[2] for m in of_kind(loud, POLY_AFTERTOUCH)][:1] == [126],
          "and aftertouch from the same curve: " + describe(loud))

    draw(64)
    run.screenshot("curve-at-half")
    for pressure in (40, 200):
        half = of_kind(run.play({19: pressure}), NOTE_ON)
        run.play({19: 0})
        check([m[2] for m in half] == [64], "a flat curve at half: velocity 64 at any pressure, got " + describe(half))


def free_layout_note_edit_plays(run):
    """Editing a note in the free layout with the mouse changes what the pad
    plays, and an LED click there reaches the controller."""
    run.show_editor(4)
    ons = of_kind(run.play({0: 90}), NOTE_ON)
    run.play({0: 0})
    check([m[1] for m in ons] == [free_note(0)], "the free layout is in force: " + describe(ons))

    x, y, size = run.layout.pad_centre(0)
    upper, lower = y - size // 5, y + size // 5
    for clicks, expected in [(dict(button=3), 43), (dict(shift=True), 55), (dict(button=2), 67)]:
        run.window.click(x, upper, **clicks)
        run.expect("newvalue %d" % expected)
    run.window.click(x, lower, button=3)
    # The new value is traced before the pad takes it, the refresh after.
    run.expect("newvalue 66")
    run.expect("arb refresh called")

    ons = of_kind(run.play({0: 90}), NOTE_ON)
    run.play({0: 0})
    check([m[1] for m in ons] == [66], "pad 0 plays its edited note: " + describe(ons))

    # An LED click on an E (pad 5, yellow) steps that pitch class to red.
    notes = [free_note(p) for p in range(48)]
    notes[0] = 66
    run.window.click(*run.layout.pad_centre(5)[:2])
    run.expect("pitchClass 7")
    run.expect_leds(pitch_class_leds(notes, {0: "r", 3: "r", 6: "y", 7: "r"}))
    run.screenshot("free-layout-edited")


def saved_settings_load_back(run):
    """Settings saved to a file and loaded back after changes play exactly
    as they did when saved."""
    run.choose("channelBox", 4)
    run.expect("channel= 5")
    run.choose("expressionModeBox", CC_ONE_CHANNEL)
    run.expect("expressionMode = 2")
    run.choose("ccToUseBox", PAD_CC1, shows="Pad CC1 Mod")
    run.choose("exprOutBox", EXP_OUT)
    run.expect("exprOut=1expOut=1")
    run.show_editor(4)
    x, y, size = run.layout.pad_centre(8)
    run.window.click(x, y - size // 5, shift=True)
    run.expect("newvalue %d" % (free_note(8) + 12))
    run.expect("arb refresh called")

    phrase = [{8: 80}, {8: 140, 3: 60}, {8: 190, 3: 120}, {8: 0, 3: 100}, {3: 0}]

    def play_phrase():
        for step in phrase:
            run.controller.play(step, reports=2)
        return run.take(MAIN), run.take(EXP)

    saved_play = play_phrase()
    notes, expression = saved_play
    check([(channel_of(m), m[1]) for m in of_kind(notes, NOTE_ON)] == [(5, free_note(8) + 12), (5, free_note(3))],
          "notes on channel 5 from the edited free layout: " + describe(notes))
    check(expression and all(m[0] == 0xB4 and m[1] == 1 for m in expression),
          "controller 1 on channel 5 on the expression output: " + describe(expression))

    path = os.path.join(run.program.home, "gig.pavix")
    run.choose("saveLoadBox", SAVE)
    run.expect("save1")
    run.window.choose_file("Please select pavix file or enter filename", path)
    check(wait_until(lambda: os.path.exists(path), PATIENCE), "no settings file written")
    with open(path) as f:
        check("<dataTree" in f.read(), "the settings file holds no dataTree")

    run.choose("channelBox", 0)
    run.expect("channel= 1")
    run.choose("expressionModeBox", POLY_AFTERTOUCH_ITEM)
    run.expect("expressionMode = 1")
    run.show_editor(3)
    run.show_editor(1)
    changed_play = play_phrase()
    check(changed_play != saved_play, "the changes should change what is played")

    run.choose("saveLoadBox", LOAD)
    run.expect("load2")
    run.window.choose_file("Please select a .pavix file to load", path)
    run.expect("refreshing gui from model")
    run.expect("arb refresh called")
    run.expect_text("statusLabel", HELP_LINES[4])
    run.screenshot("loaded")
    loaded_play = play_phrase()
    for port, saved, loaded in zip((MAIN, EXP), saved_play, loaded_play):
        check(loaded == saved, "after loading, %s should carry what it did when saved:\nsaved  %s\nloaded %s"
              % (port, describe(saved), describe(loaded)))


def corrupt_file_is_reported(run):
    """Loading a file that is not a settings file says so in the status line
    and leaves every setting as it was."""
    path = os.path.join(run.program.home, "broken.pavix")
    with open(path, "w") as f:
        f.write("<dataTree channel=\"3\" <<< not xml")
    run.choose("saveLoadBox", LOAD)
    run.expect("load2")
    run.window.choose_file("Please select a .pavix file to load", path)
    run.expect_text("statusLabel", "broken.pavix is not a settings file: not well-formed XML")
    run.screenshot("corrupt-file")

    touched = run.play({19: 100})
    run.play({19: 0})
    ons = of_kind(touched, NOTE_ON)
    check([(channel_of(m), m[1]) for m in ons] == [(1, 48)] and of_kind(touched, POLY_AFTERTOUCH),
          "settings unchanged: channel 1 with aftertouch, got " + describe(touched))


def unplug_mid_note_and_reconnect(run):
    """Pulling the cable mid-note is shown in the window and ends the held
    note; Panic still works; plugging it in again connects it by itself, with
    no click, and it plays again with the LEDs lit."""
    ons = of_kind(run.play({19: 100}), NOTE_ON)
    check([m[1] for m in ons] == [48], "a held note: " + describe(ons))

    run.controller.unplug()
    run.expect("PavixCommunicationException")
    run.expect_text("statusLabel", "The Pavix was unexpectedly disconnected")
    run.expect_text("connectButton", "Connect")
    check(wait_until(lambda: not run.controller.is_open(), PATIENCE), "the lost controller's handle stays open")
    run.screenshot("unplugged")
    ended = wait_until(lambda: of_kind(run.sequencer.messages(MAIN, run.cursors[MAIN]), NOTE_OFF), PATIENCE)
    run.take(MAIN)
    check(ended and [(channel_of(m), m[1]) for m in ended] == [(1, 48)],
          "losing the controller ends the held note: " + describe(ended or []))

    run.click("allNotesOffButton")
    # Panic sends its messages one at a time: the first may be out alone.
    panic = of_kind(run.take_when(lambda sent: len(of_kind(sent, CONTROLLER)) >= 16), CONTROLLER)
    check(sorted(channel_of(m) for m in panic) == list(range(1, 17)) and all(m[1:] == b"\x7b\x00" for m in panic),
          "Panic sends All Notes Off on all 16 channels: " + describe(panic))

    run.controller.set_pads({19: 0})
    frames = run.controller.frame_count()
    run.controller.replug()
    run.expect("serial is 1234")
    run.expect_text("connectButton", "Connected to 1234")
    run.expect_text("statusLabel", "The Pavix is back: reconnected to serial 1234")
    run.screenshot("reconnected")
    check(wait_until(lambda: run.controller.frame_count() > frames, PATIENCE), "no LED frame after reconnecting")
    run.expect_leds(pitch_class_leds(iso_note(p) for p in range(48)))

    ons = of_kind(run.play({21: 100}), NOTE_ON)
    run.play({21: 0})
    check([m[1] for m in ons] == [52], "playing again after reconnecting: " + describe(ons))


def close_window_while_playing(run):
    """Closing the window while pads are held ends the program at once, with
    exit status 0, and leaves the controller's LEDs dark."""
    ons = of_kind(run.play({19: 120, 21: 120}), NOTE_ON)
    check(len(ons) == 2, "two held notes: " + describe(ons))
    run.controller.send_reports_unread(50)
    run.screenshot("playing-before-close")

    run.closed = True
    started = time.monotonic()
    run.suite.display.run([run.suite.paths.wm_close, run.window.id])
    status = run.program.wait_exit(1.0)
    took = time.monotonic() - started
    check(status is not None, "the program still runs a second after its window was closed")
    check(status == 0, "the program exited with status %s" % status)
    run.expect("exiting thread", timeout=1)
    run.expect("should have cleared leds", timeout=1)
    state = run.program.controller_at_exit()
    pads, buttons, _ = state["leds 0"]
    check(pads == "." * 48 and buttons == "....", "LEDs left lit: %s %s" % (pads, buttons))
    check(state["open 0"] == ["0"], "the controller was left open")
    check(state["misuse"] == ["0"], "calls on a closed controller handle: %s" % state["misuse"])
    print("    closed in %.0f ms" % (took * 1000))


SCENARIOS = [
    ("start_with_controller_and_play_chord", start_with_controller_and_play_chord),
    ("edit_mode_buttons_show_each_editor", edit_mode_buttons_show_each_editor),
    ("multi_channel_cc_gives_each_note_its_channel", multi_channel_cc_gives_each_note_its_channel),
    ("sliders_send_their_controllers", sliders_send_their_controllers),
    ("mono_legato_plays_one_note_at_a_time", mono_legato_plays_one_note_at_a_time),
    ("mono_legato_release_cuts_no_other_pads_note", mono_legato_release_cuts_no_other_pads_note),
    ("controller_buttons_transpose_and_leds_follow", controller_buttons_transpose_and_leds_follow),
    ("drawn_curve_changes_velocities", drawn_curve_changes_velocities),
    ("free_layout_note_edit_plays", free_layout_note_edit_plays),
    ("saved_settings_load_back", saved_settings_load_back),
    ("corrupt_file_is_reported", corrupt_file_is_reported),
    ("unplug_mid_note_and_reconnect", unplug_mid_note_and_reconnect),
    ("close_window_while_playing", close_window_while_playing),
]


# ---------------------------------------------------------------------------
from delayed_display import DelayedDisplay  # noqa: E402


def settled_window(display, title, quiet=1.0):
    """The id of the window titled title once it has stayed the same for
    quiet seconds, or None."""
    shown = Window(display, title, timeout=30).id
    time.sleep(quiet)
    return shown if Window(display, title).id == shown else None


def clicks_and_close_request_act_on_a_quiet_connection(run):
    """Clicks on Panic, and then a window-close request, take effect at once
    although nothing else happens on the program's X connection: the pointer
    rests on the button and no other client talks to the window. The
    connection delivers what the server sends 15 ms late, as a remote or
    busy display does, so the program is often waiting for a reply to a
    question of its own (the tooltip asks where the pointer is) when a
    click comes in; the click is then read along with that reply, and must
    still be handled without waiting for another event to arrive."""
    run.program.close()
    with DelayedDisplay(run.suite.display) as slow:
        run.program = Program(run.suite.paths, slow, run.folder)
        # JUCE replaces the first window it shows while setting it up, which
        # the relay can stretch past the moment the window is looked for.
        check(wait_until(lambda: settled_window(run.suite.display, "Pavixer"), 30, 0.1),
              "the window never settled")
        run.start()
        slow.delay = 0.015
        for click in range(1, 21):
            before = run.sequencer.count(MAIN)
            run.click("allNotesOffButton")
            check(wait_until(lambda: run.sequencer.count(MAIN) >= before + 16, 3, 0.01),
                  "click %d of 20 on Panic did nothing for 3 s" % click)
            time.sleep(0.2)

        run.closed = True
        run.suite.display.run([run.suite.paths.wm_close, run.window.id])
        status = run.program.wait_exit(10)
        check(status is not None, "the close request did nothing for 10 s")
        check(status == 0, "the program exited with status %s" % status)


SCENARIOS.append(("clicks_and_close_request_act_on_a_quiet_connection",
                  clicks_and_close_request_act_on_a_quiet_connection))


def controller_without_permission_is_named(run):
    """A controller this user may not open (no udev rule) is named in the
    status line with the rule that fixes it, and the notice stays there while
    the player does nothing."""
    run.click("connectButton")
    run.expect_text("statusLabel", "Disconnected")
    check(wait_until(lambda: not run.controller.is_open(), PATIENCE), "the controller was left open")

    run.controller.control.request("deny %d" % run.controller.index)
    run.click("connectButton")
    run.expect("Could not find an attached Pavix.")
    notice = "No permission to open the Pavix: install /etc/udev/rules.d/70-pavixer.rules"
    run.expect_text("statusLabel", notice)
    time.sleep(1.5)  # past the tooltip delay: nothing replaces it by itself
    run.expect_text("statusLabel", notice)
    run.expect_text("connectButton", "Connect")
    run.screenshot("no-permission")


SCENARIOS.append(("controller_without_permission_is_named", controller_without_permission_is_named))


# ---------------------------------------------------------------------------
# The session: settings kept from one run to the next.

HARMONIC_TABLE = 1  # the Layout box's second item


def session_file(run):
    return os.path.join(run.program.config_home, "pavixer", "session.pavix")


def file_holds(path, *texts):
    try:
        with open(path) as f:
            content = f.read()
    except OSError:
        return False
    return all(text in content for text in texts)


def session_restores_after_restart(run):
    """Settings changed by every road (a loaded file, a panel box, the
    isomorphic editor's Layout box, the controller's transpose buttons), the
    edit mode, the polyphony mode and the window's size are written while the
    program runs and are all in force again after a restart, in a config
    folder the program made itself; the player's own file is left as it was."""
    # No config folder at all: not even the one above it.
    config = os.path.join(run.folder, "fresh", "config")
    check(not os.path.exists(os.path.dirname(config)), "the config folder should not exist yet")
    run.restart(graceful=False, config_home=config)

    # The player's file: the one kept from an earlier version, on channel 3
    # with polyphonic aftertouch.
    mine = os.path.join(run.program.home, "mine.pavix")
    tree = ElementTree.parse(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                                          "settings-2026-12.pavix"))
    tree.getroot().set("channel", "3")
    tree.getroot().set("expressionMode", "1")
    tree.write(mine, encoding="UTF-8", xml_declaration=True)
    with open(mine, "rb") as f:
        mine_before = f.read()

    run.choose("saveLoadBox", LOAD)
    run.expect("load2")
    run.window.choose_file("Please select a .pavix file to load", mine)
    run.expect("refreshing gui from model")

    run.show_editor(3)
    run.window.choose(run.layout.iso_layout_box(), HARMONIC_TABLE)
    run.expect("upLeft= 3")
    run.expect("upRight= 7")
    run.screenshot("layout-box")
    run.controller.press_button(1)  # +12
    run.expect("transpose 12")

    session = session_file(run)
    check(wait_until(lambda: file_holds(session, 'channel="3"', 'upLeft="3"', 'upRight="7"', 'editMode="3"',
                                        'i0="42"'), PATIENCE),
          "the changes did not reach %s while the program ran" % session)

    run.suite.display.run(["xdotool", "windowsize", run.window.id, "800", "700"])
    check(wait_until(lambda: file_holds(session, 'windowWidth="800"', 'windowHeight="700"'), PATIENCE),
          "the new window size was not kept")

    # Pads 19 and 20 and pad 27 above them: a major triad in the Harmonic
    # Table, E G# B an octave up.
    chord = {19: 100, 20: 100, 27: 100}
    played = [(3, 64), (3, 68), (3, 71)]
    before = run.play(chord)
    run.play({pad: 0 for pad in chord})
    check(sorted((channel_of(m), m[1]) for m in of_kind(before, NOTE_ON)) == played,
          "the changed settings should play E major on channel 3: " + describe(before))
    leds_before = run.controller.leds()[0]
    run.choose("polyMonoBox", MONO_LEGATO)
    run.expect("polyMono= 2")

    run.restart()
    check((run.window.width, run.window.height) == (800, 700),
          "the window opened at %dx%d" % (run.window.width, run.window.height))
    run.expect_text("statusLabel", HELP_LINES[3])
    run.expect_text("channelBox", "ch 3")
    run.expect_leds(leds_before)
    run.expect_text("polyMonoBox", "Mono Legato")
    run.choose("polyMonoBox", 0)
    run.expect("polyMono= 1")
    after = run.play(chord)
    run.play({pad: 0 for pad in chord})
    check(sorted((channel_of(m), m[1]) for m in of_kind(after, NOTE_ON)) == played,
          "after the restart the same notes: " + describe(after))
    run.screenshot("restored")

    with open(mine, "rb") as f:
        check(f.read() == mine_before, "the player's own file was changed")
    # Besides the session only the lock that keeps it to one program, and
    # the socket a later start hands its command line through. The session
    # is written within a second of a change through a file beside it: once
    # it holds the last change, that write is not under way any more.
    check(wait_until(lambda: file_holds(session, 'polyMono="1"'), PATIENCE),
          "the last change did not reach the session")
    kept = sorted(set(os.listdir(os.path.dirname(session))) - {"session.lock", "session.socket"})
    check(kept == ["session.pavix"], "the config folder holds %s" % os.listdir(os.path.dirname(session)))


def damaged_session_starts_from_defaults(run):
    """A session file that is not a settings file is set aside as
    session.pavix.bad; the program starts from the defaults and says why."""
    session = session_file(run)
    check(wait_until(lambda: os.path.exists(session), PATIENCE), "no session file written at start")
    damage = "<dataTree channel=\"3\" <<< not xml"

    def damage_it():
        with open(session, "w") as f:
            f.write(damage)

    run.restart(graceful=False, prepare=damage_it)
    run.expect_text("statusLabel", "Session reset to defaults: session.pavix is not a settings file: not well-formed XML")
    run.screenshot("damaged-session")
    with open(session + ".bad") as f:
        check(f.read() == damage, "the damaged file should be kept as it was")

    touched = run.play({19: 100})
    run.play({19: 0})
    check([(channel_of(m), m[1]) for m in of_kind(touched, NOTE_ON)] == [(1, 48)],
          "the defaults play: " + describe(touched))
    check(wait_until(lambda: file_holds(session, "<dataTree", 'channel="1"'), PATIENCE),
          "a fresh session file should replace the damaged one")


def unwritable_config_home():
    """A config folder the program cannot write, and what it will say.
    Permissions stop every user but root; for root the folder lies below a
    plain file, which stops everybody."""
    home = tempfile.mkdtemp(prefix="pvx")  # short: the status line shows the path
    own = os.path.join(home, "pavixer")
    os.mkdir(own)
    os.chmod(own, 0o555)
    probe = os.path.join(own, "probe")
    try:
        open(probe, "w").close()
    except OSError:
        return home, home, "Session not kept: could not save session.pavix: Permission denied"
    os.remove(probe)
    os.chmod(own, 0o755)
    blocker = os.path.join(home, "f")
    with open(blocker, "w") as f:
        f.write("a plain file")
    config = os.path.join(blocker, "c")
    return home, config, "Session not kept: cannot create the folder " + os.path.join(config, "pavixer")


def read_only_config_folder_is_named(run):
    """With a config folder it cannot write, the program says so in the
    status line, plays as usual and closes normally."""
    home, config, notice = unwritable_config_home()
    try:
        run.restart(graceful=False, config_home=config)
        run.expect_text("statusLabel", notice)
        run.screenshot("read-only-config")
        touched = run.play({19: 100})
        run.play({19: 0})
        check([m[1] for m in of_kind(touched, NOTE_ON)] == [48], "it plays: " + describe(touched))
        run.choose("channelBox", 4)
        run.expect("channel= 5")
        run.close_window()
    finally:
        for folder, _, _ in os.walk(home):
            os.chmod(folder, 0o755)
        shutil.rmtree(home, ignore_errors=True)


SCENARIOS += [
    ("session_restores_after_restart", session_restores_after_restart),
    ("damaged_session_starts_from_defaults", damaged_session_starts_from_defaults),
    ("read_only_config_folder_is_named", read_only_config_folder_is_named),
]


# ---------------------------------------------------------------------------
# The live view.

def differing_pixels(first, second):
    """How many pixels two screenshots of the same size differ in."""
    result = subprocess.run(["compare", "-metric", "AE", first, second, "null:"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return int(float(result.stderr.decode().split()[0]))


def live_view_shows_what_is_played(run):
    """The layout editor draws the pads being pressed, the notes sounding
    and the sliders while they are played, and goes back to its resting look
    when everything is let go. (A button press would transpose the layout.)"""
    run.show_editor(3)
    resting = run.screenshot("live-at-rest")

    touched = run.play({19: 230, 21: 90, 27: 160})
    check(len(of_kind(touched, NOTE_ON)) == 3, "three notes sound: " + describe(touched))
    run.controller.slide(0, 3000)
    playing = run.screenshot_until("live-playing", lambda shot: differing_pixels(resting, shot) > 200)
    check(differing_pixels(resting, playing) > 200, "the window shows nothing of the pads being played")

    run.controller.slide(0, None)
    run.play({19: 0, 21: 0, 27: 0})
    released = run.screenshot_until("live-released", lambda shot: differing_pixels(resting, shot) < 50)
    # A repaint of part of a pad's neighbour may leave a stray pixel of text
    # anti-aliasing different; a pad still drawn as pressed is hundreds.
    changed = differing_pixels(resting, released)
    check(changed < 50, "%d pixels still differ from the resting window after letting go" % changed)


SCENARIOS += [
    ("live_view_shows_what_is_played", live_view_shows_what_is_played),
]


# ---------------------------------------------------------------------------
# MPE: the lower zone, told to the receiver as the mode is chosen.

MPE_ITEM = 4
PITCH_BEND, CHANNEL_PRESSURE = 0xE0, 0xD0


def registered_parameter(channel, parameter, value):
    """A registered parameter set, then closed with the null parameter."""
    status = 0xB0 | (channel - 1)
    return [bytes([status, 101, parameter >> 7]), bytes([status, 100, parameter & 0x7F]),
            bytes([status, 6, value]), bytes([status, 101, 127]), bytes([status, 100, 127])]


def mpe_zone_configuration():
    """What choosing MPE tells the receiver with the default settings: the
    lower zone of 15 member channels, then bend range 48 on each member."""
    configuration = registered_parameter(1, 6, 15)
    for channel in range(2, 17):
        configuration += registered_parameter(channel, 0, 48)
    return configuration


def mpe_mode_plays_each_note_on_its_member_channel(run):
    """Choosing MPE tells the receiver the lower zone (15 member channels,
    bend range 48) on "PavixMainOut"; each note then starts from rest on a
    member channel of its own, its pressure follows the pad as channel
    pressure there, and it ends at rest on the same channel. Choosing
    another mode tells the receiver the zone is gone."""
    run.take(MAIN)
    run.choose("expressionModeBox", MPE_ITEM)
    run.expect("expressionMode = 5")
    run.screenshot("mpe")

    # The engine tells the receiver on a pass of its own, after the panel
    # has traced the choice.
    configuration = mpe_zone_configuration()
    sent = run.take_when(lambda sent: len(sent) >= len(configuration))
    check(sent == configuration, "the zone, then the bend range of each member: " + describe(sent))

    pads = [19, 21]
    channels = {}
    for pad in pads:
        touched = run.play({pad: 70})
        ons = of_kind(touched, NOTE_ON)
        check(len(ons) == 1 and ons[0][1] == iso_note(pad), "one note-on for pad %d: %s" % (pad, describe(touched)))
        channel = channels[pad] = channel_of(ons[0])
        before = touched[:touched.index(ons[0])]
        check(before == [bytes([PITCH_BEND | (channel - 1), 0, 64]), bytes([CHANNEL_PRESSURE | (channel - 1), 0])],
              "bend centred and pressure at rest before the note-on: " + describe(touched))
        after = of_kind(touched[touched.index(ons[0]):], CHANNEL_PRESSURE)
        check(after and after[-1][1] > 0, "the pad's pressure follows on its channel: " + describe(touched))
    check([channels[p] for p in pads] == [2, 3], "member channels handed out: %s" % channels)

    pressed = run.ramp(pads, [110, 160, 200])
    for pad in pads:
        values = [m[1] for m in of_kind(pressed, CHANNEL_PRESSURE) if channel_of(m) == channels[pad]]
        check(len(values) >= 2 and values == sorted(values) and values[-1] >= 100,
              "channel pressure of channel %d should rise: %s" % (channels[pad], values))
    check(not of_kind(pressed, CONTROLLER) and not of_kind(pressed, POLY_AFTERTOUCH),
          "nothing but channel pressure while held: " + describe(pressed))
    check(run.take(EXP) == [], "nothing on the expression output in MPE mode")

    released = run.play({19: 0})
    c = channels[19]
    check(released == [bytes([CHANNEL_PRESSURE | (c - 1), 0]), bytes([NOTE_OFF | (c - 1), iso_note(19), 0])],
          "pressure to rest, then the note-off on its channel: " + describe(released))

    run.choose("expressionModeBox", POLY_AFTERTOUCH_ITEM)
    run.expect("expressionMode = 1")
    left = run.take_when(lambda sent: sent[-5:] == registered_parameter(1, 6, 0))
    check(of_kind(left, NOTE_OFF) == [bytes([NOTE_OFF | (channels[21] - 1), iso_note(21), 0])],
          "the held note ends as MPE is left: " + describe(left))
    check(left[-5:] == registered_parameter(1, 6, 0), "then the zone is cleared: " + describe(left))
    run.play({21: 0})


SCENARIOS.append(("mpe_mode_plays_each_note_on_its_member_channel", mpe_mode_plays_each_note_on_its_member_channel))


# ---------------------------------------------------------------------------
# Other tunings.


def edo_pitch(step, divisions=19):
    """The cents above MIDI note 0 of a step of an equal division, degree 0 on
    step 60 at middle C."""
    return 6000.0 + (step - 60) * 1200.0 / divisions


def mpe_note_and_bend(cents, bend_range=48):
    """The nearest note and the bend for the rest, as MPE pitch bend sends them."""
    note = int(round(cents / 100.0))
    bend = 8192 + int(round((cents - 100 * note) * 8192 / (100 * bend_range)))
    return note, min(max(bend, 0), 16383)


def load_scale(run, path):
    """Loads a .scl through the tuning controls, from the keyboard where it
    can: the column's button opens them with the kind box focused, and Tab
    goes round them, so Shift+Tab twice reaches "Load .scl" whichever box is
    disabled. The controls stay open."""
    run.window.click_rect(run.layout.iso_tuning_button())
    time.sleep(0.3)
    for _ in range(2):
        run.window.key("shift+Tab")
        time.sleep(0.05)
    run.window.key("Return")
    run.window.choose_file("Please select a .scl file to load", path)


def close_tuning_controls(run):
    """A click outside the tuning controls closes them; the status line
    takes no click of its own."""
    run.click("statusLabel")
    time.sleep(0.2)


def tuned_touch(run, pad):
    """Plays a pad and lets it go; returns (note, bend) of its note-on and
    the bend sent before it on its channel."""
    touched = run.play({pad: 100})
    run.play({pad: 0})
    ons = of_kind(touched, NOTE_ON)
    check(len(ons) == 1, "one note-on for pad %d: %s" % (pad, describe(touched)))
    channel = channel_of(ons[0])
    bends = [m for m in touched[:touched.index(ons[0])] if m[0] == PITCH_BEND | (channel - 1)]
    check(bends, "a bend before the note-on: " + describe(touched))
    return ons[0][1], bends[-1][1] | (bends[-1][2] << 7)


def scala_file_plays_its_pitches_and_a_restart_restores_it(run):
    """A .scl loaded through the window plays its pitches through MPE pitch
    bend (choosing it puts MPE in force and says so); a malformed one is
    refused with its reason and line on the status line and changes nothing;
    after a restart the tuning plays the same."""
    run.show_editor(3)
    scale = os.path.join(run.program.home, "edo19.scl")
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "edo19.scl"), scale)
    load_scale(run, scale)
    run.screenshot("tuning-19-controls")
    close_tuning_controls(run)
    run.expect_text("statusLabel", "Tuning output MPE pitch bend: expression mode set to MPE")
    run.screenshot("tuning-19")
    run.take(MAIN)

    # Wicki-Hayden in 19 equal steps: a fourth is 8 steps, a fifth 11.
    pads = [19, 20, 27]
    heard = {pad: tuned_touch(run, pad) for pad in pads}
    for pad in pads:
        expected = mpe_note_and_bend(edo_pitch(iso_note(pad, 8, 11)))
        check(heard[pad] == expected, "pad %d should play %s, played %s" % (pad, expected, heard[pad]))

    broken = os.path.join(run.program.home, "broken.scl")
    with open(broken, "w") as f:
        f.write("broken\n 2\n fifth\n 2/1\n")
    load_scale(run, broken)
    close_tuning_controls(run)
    run.expect_text("statusLabel", 'broken.scl refused: line 3: "fifth" is not a pitch')
    check(tuned_touch(run, 19) == heard[19], "the refused file should change nothing")

    run.restart()
    run.expect_text("statusLabel", HELP_LINES[3])
    run.take(MAIN)
    check({pad: tuned_touch(run, pad) for pad in pads} == heard, "after the restart the tuning should play the same")


SCENARIOS.append(("scala_file_plays_its_pitches_and_a_restart_restores_it",
                  scala_file_plays_its_pitches_and_a_restart_restores_it))


# ---------------------------------------------------------------------------
# The MIDI input: other software lights the pads through "PavixIn".


def lit(notes, by_note=None, by_pad=None):
    """The pitch-class layout of notes with the input's lights over it."""
    shown = list(pitch_class_leds(notes))
    for pad, note in enumerate(notes):
        if by_pad and pad in by_pad:
            shown[pad] = by_pad[pad]
        elif by_note and note in by_note:
            shown[pad] = by_note[note]
    return "".join(shown)


def midi_input_lights_pads(run):
    """A sequencer connected to "PavixIn" lights the pads that play its notes,
    on the controller and in the window; the lights follow a transposition,
    come back after the cable was pulled, and go with their own channel's All
    Notes Off. Nothing
    it sends reaches the outputs, however garbled."""
    notes = [iso_note(p) for p in range(48)]
    run.expect_leds(pitch_class_leds(notes))
    run.show_editor(3)
    resting = run.screenshot("input-at-rest")

    # F# (42) and G# (44) are dark in the layout.
    run.sequencer.send(IN, [0x90, 42, 100, 0x92, 44, 30, 0x9F, 0, 127, 0x9F, 49, 20])
    run.expect_leds(lit(notes, {42: "r", 44: "y"}, {0: "r"}), buttons=".y..")
    shown = run.screenshot_until("input-lit", lambda shot: differing_pixels(resting, shot) > 200)
    check(differing_pixels(resting, shown) > 200, "the window shows nothing of the input's lights")

    # A note off gives the layout back; garbage in between changes nothing.
    run.sequencer.send(IN, [0x3C, 0x64, 0xF0, 0x01, 0x02, 0x90, 0x3C, 0x80, 42, 0, 0xF4, 0xC0])
    run.expect_leds(lit(notes, {44: "y"}, {0: "r"}))

    # The lit note moves with a transposition.
    run.click("semitoneUpButton")
    run.expect("transpose 1")
    up = [n + 1 for n in notes]
    run.expect_leds(lit(up, {44: "y"}, {0: "r"}))

    # Pulled out and plugged back: the lights come back with the layout.
    run.controller.unplug()
    run.expect("PavixCommunicationException")
    run.sequencer.send(IN, [0x95, 60, 64])
    run.controller.replug()
    run.expect("serial is 1234")
    run.expect_leds(lit(up, {44: "y", 60: "r"}, {0: "r"}))

    # A drum track's All Notes Off and a Reset All Controllers leave the
    # other channels' lights; the note after them shows they were read.
    run.sequencer.send(IN, [0xB9, 123, 0, 0xB7, 121, 0, 0x9A, 62, 100])
    run.expect_leds(lit(up, {44: "y", 60: "r", 62: "r"}, {0: "r"}))

    # Each channel's own All Notes Off takes its lights away, the direct
    # channel's the pad and button lights.
    run.sequencer.send(IN, [0xB2, 123, 0, 0xB5, 123, 0, 0xBA, 123, 0, 0xBF, 123, 0])
    run.expect_leds(pitch_class_leds(up), buttons="....")
    check(not run.take(MAIN) and not run.take(EXP), "the input reached an output")


SCENARIOS.append(("midi_input_lights_pads", midi_input_lights_pads))


# ---------------------------------------------------------------------------
# One program per session.

def lock_is_free(lock):
    """Whether nobody holds the session's lock (flock(1) answers at once)."""
    return subprocess.run(["flock", "--nonblock", lock, "true"]).returncode == 0


def second_start_comes_to_the_running_window(run):
    """A second start with the same session folder opens no window of its
    own: it hands its command line to the running program, whose window asks
    to come to the front, and ends with status 0. Only the first program
    writes the session, and the folder is free once it has ended."""
    session = session_file(run)
    folder = os.path.dirname(session)
    lock = os.path.join(folder, "session.lock")
    check(wait_until(lambda: os.path.exists(session), PATIENCE), "no session file written at start")
    check(not lock_is_free(lock), "the running program does not hold the session's lock")

    # Without a window manager a request to come to the front is a client
    # message to the root window, which any client selecting substructure
    # events there sees too. xev selects property changes there as well, so
    # a change of a property of the root's that it reports shows it listening.
    watcher = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"],
                               env=run.suite.display.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = []
    reader = threading.Thread(target=lambda: seen.extend(watcher.stdout), daemon=True)
    reader.start()
    second = None
    try:
        def listening():
            run.suite.display.run(["xprop", "-root", "-f", "_PAVIXER_XEV_PROBE", "8s", "-set", "_PAVIXER_XEV_PROBE", "1"])
            return any(b"_PAVIXER_XEV_PROBE" in line for line in list(seen))

        check(wait_until(listening, 10, 0.1), "xev never reported a change on the root window")
        second = Program(run.suite.paths, run.suite.display, os.path.join(run.folder, "second"),
                         config_home=run.program.config_home)
        status = second.wait_exit(20)
        check(status == 0, "the second start ended with status %s: %s" % (status, second.stderr()))
        check("main component constructed" not in second.output(),
              "the second start built a panel of its own:\n" + second.output())

        def asked_to_front():
            text = b"".join(seen).decode(errors="replace")
            blocks = text.split("\n\n")
            return any("_NET_ACTIVE_WINDOW" in b and ("window 0x%x," % int(run.window.id)) in b for b in blocks)

        check(wait_until(asked_to_front, PATIENCE), "the running window never asked to come to the front:\n"
              + b"".join(seen).decode(errors="replace"))
    finally:
        watcher.terminate()
        watcher.wait()
        if second is not None:
            second.close()

    check(len(run.suite.display.run(["xdotool", "search", "--onlyvisible", "--name", "^Pavixer$"]).split()) == 1,
          "more than one Pavixer window")

    # The first program still keeps its session.
    run.choose("channelBox", 6)
    run.expect("channel= 7")
    check(wait_until(lambda: file_holds(session, 'channel="7"'), PATIENCE),
          "the running program stopped keeping its session")

    run.close_window()
    check(lock_is_free(lock), "the lock outlived the program")
    check(not os.path.exists(os.path.join(folder, "session.socket")), "the socket outlived the program")


def out_of_range_added_key_keeps_the_other_settings(run):
    """A session whose key added after the first version (mpeChannels) holds
    a value out of range keeps that key's default and everything else: the
    channel and the layout are restored, nothing is set aside, and the status
    line names the key."""
    session = session_file(run)
    check(wait_until(lambda: os.path.exists(session), PATIENCE), "no session file written at start")

    def hand_edit():
        tree = ElementTree.parse(session)
        tree.getroot().set("channel", "3")
        tree.getroot().set("mpeChannels", "0")
        tree.write(session, encoding="UTF-8", xml_declaration=True)

    run.restart(prepare=hand_edit)
    run.expect_text("statusLabel", "Session loaded; mpeChannels out of range, default used")
    run.screenshot("out-of-range-key")
    run.expect_text("channelBox", "ch 3")
    check(not os.path.exists(session + ".bad"), "the session was set aside")

    touched = run.play({19: 100})
    run.play({19: 0})
    check([(channel_of(m), m[1]) for m in of_kind(touched, NOTE_ON)] == [(3, 48)],
          "the kept channel plays: " + describe(touched))
    check(wait_until(lambda: file_holds(session, 'channel="3"', 'mpeChannels="15"'), PATIENCE),
          "the session is written again with the default in place")


SCENARIOS += [
    ("second_start_comes_to_the_running_window", second_start_comes_to_the_running_window),
    ("out_of_range_added_key_keeps_the_other_settings", out_of_range_added_key_keeps_the_other_settings),
]


# ---------------------------------------------------------------------------
# Scales: a key and scale lit on the pads, and the scale lock.

# The picture the README opens with, taken afresh by the scenario below.
WINDOW_PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "pavixer-window.png")

ISO_SCALE_ROW = 6
SCALE_ITEMS = ["Major", "Natural minor", "Harmonic minor", "Melodic minor", "Dorian", "Phrygian", "Lydian",
               "Mixolydian", "Locrian", "Major pentatonic", "Minor pentatonic", "Blues", "Whole tone",
               "Diminished", "Chromatic", "Custom"]
KEY_ITEMS = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"]


def choose_by_keyboard(run, box_rect, items, shown, wanted):
    """Opens a combo box's list with a click and picks an item with the
    arrow keys and Return, as a player at the keyboard does: the list opens
    on the item shown, and Down goes round from the last item to the first."""
    run.window.click_rect(box_rect)
    menu = Window(run.suite.display, "menu")
    time.sleep(0.3)
    for _ in range((items.index(wanted) - items.index(shown)) % len(items)):
        run.window.key("Down")
        time.sleep(0.05)
    run.window.key("Return")
    check(wait_until(lambda: not menu.exists(), PATIENCE), "the list of a combo box stayed open after Return")


def key_and_scale_light_the_controller_and_the_lock_silences_the_rest(run):
    """A key and a scale chosen by keyboard in the isomorphic editor light
    the controller's pads: the root red, the scale yellow, the rest dark.
    With the Scale lock on, a pad outside the scale sends nothing while a pad
    in it plays, at the same moment; the window, with the scale lit and pads
    played, is the README's picture."""
    run.show_editor(3)
    notes = [iso_note(p) for p in range(48)]
    key_box, scale_box = run.layout.scale_boxes(ISO_SCALE_ROW)

    choose_by_keyboard(run, scale_box, SCALE_ITEMS, "Custom", "Major")
    choose_by_keyboard(run, key_box, KEY_ITEMS, "C", "D")
    # Colours by (note + 3) mod 12, counted from A: D red; E F# G A B C# yellow.
    d_major = {5: "r", 7: "y", 9: "y", 10: "y", 0: "y", 2: "y", 4: "y"}
    run.expect_leds(pitch_class_leds(notes, d_major))

    # The lock prints nothing; the pads outside the scale dimming shows it taken.
    unlocked = run.screenshot("scale-lit")
    run.click("scaleLockButton")
    check(wait_until(lambda: differing_pixels(unlocked, run.screenshot("scale-locked")) > 500, 5, 0.2),
          "the pads outside the scale were not dimmed")

    def pad_of(pitch_class_index):
        return next(p for p, n in enumerate(notes) if (n + 3) % 12 == pitch_class_index)

    outside, root, third, fifth = pad_of(3), pad_of(5), pad_of(9), pad_of(0)  # C, D, F#, A
    played = run.play({outside: 160, root: 160})
    check([m[1] for m in of_kind(played, NOTE_ON)] == [notes[root]],
          "only the pad in the scale plays: " + describe(played))
    more = run.play({outside: 220, root: 200, third: 150, fifth: 180})
    check(all(m[1] != notes[outside] for m in more), "the locked pad sent: " + describe(more))
    check(not run.take(EXP), "the locked pad reached the expression output")
    # The picture: the scale lit, the pads outside it dimmed, a chord held.
    time.sleep(0.4)
    shot = run.screenshot("scale-lit-and-played")
    os.makedirs(os.path.dirname(WINDOW_PICTURE), exist_ok=True)
    shutil.copyfile(shot, WINDOW_PICTURE)

    released = run.play({outside: 0, root: 0, third: 0, fifth: 0})
    check(all(m[1] != notes[outside] for m in released), "the locked pad's release sent: " + describe(released))
    run.expect_leds(pitch_class_leds(notes, d_major))


SCENARIOS.append(("key_and_scale_light_the_controller_and_the_lock_silences_the_rest",
                  key_and_scale_light_the_controller_and_the_lock_silences_the_rest))


# Connections remembered by name.

def linked(run, own, client, port):
    """How many times the program's own port is connected to (or, for the
    input, from) the port of these names."""
    other = (client, port)
    return sum(1 for sender, dest in run.sequencer.connections()
               if (sender[1] == own and dest == other) or (dest[1] == own and sender == other))


def fluid(number):
    """FluidSynth's names, with its process number in them."""
    return "FLUID Synth (%d)" % number, "Synth input port (%d:0)" % number


def start_fluid(run, number):
    client_name, port_name = fluid(number)
    client = run.sequencer.open_client(client_name)
    return run.sequencer.add_port(client, port_name, readable=False)


def connections_are_remembered_by_name(run):
    """A connection another tool makes is kept in the session by the other
    side's names. FluidSynth restarted under a new client number and a new
    process number is connected again within a second of its port
    appearing, and so is a keyboard after Pavixer itself restarts, without
    any aconnect. Of two FluidSynths the exact names win; a connection the
    player removes is forgotten."""
    session = session_file(run)
    seq = run.sequencer
    first = start_fluid(run, 1111)
    seq.aconnect(seq.find(MAIN), first)
    keys = seq.add_port(seq.open_client("Keys"), "out", readable=True)
    seq.aconnect(keys, seq.find(IN))
    check(wait_until(lambda: file_holds(session, 'client="FLUID Synth (1111)"', 'clientPort="Synth input port (1111:0)"',
                                        'port="PavixMainOut"', 'client="Keys"', 'port="PavixIn"'), PATIENCE),
          "the connections did not reach the session")

    # FluidSynth restarts: its old client number goes to another program.
    seq.close_client(first[0])
    seq.open_client("Other")
    second = start_fluid(run, 2222)
    check(second[0] != first[0], "the restarted synth kept its client number")
    check(wait_until(lambda: linked(run, MAIN, *fluid(2222)) == 1, 1),
          "the restarted synth was not connected again: %s" % seq.connections())
    check(wait_until(lambda: file_holds(session, 'client="FLUID Synth (2222)"')
                     and not file_holds(session, "1111"), PATIENCE),
          "the session does not name the synth as it is now")

    # A second FluidSynth, connected too: both are remembered.
    third = start_fluid(run, 3333)
    seq.aconnect(seq.find(MAIN), third)
    check(wait_until(lambda: file_holds(session, 'client="FLUID Synth (2222)"', 'client="FLUID Synth (3333)"'),
                     PATIENCE),
          "both synths should be remembered")

    run.restart()
    seq = run.sequencer

    # The keyboard comes back first, then the second synth: its exact names
    # win over the first synth's names without the number.
    keys = seq.add_port(seq.open_client("Keys"), "out", readable=True)
    check(wait_until(lambda: linked(run, IN, "Keys", "out") == 1, 1),
          "the keyboard was not connected again after the restart: %s" % seq.connections())
    start_fluid(run, 3333)
    check(wait_until(lambda: linked(run, MAIN, *fluid(3333)) == 1, 1), "FluidSynth 3333 was not connected again")
    start_fluid(run, 2222)
    check(wait_until(lambda: linked(run, MAIN, *fluid(2222)) == 1, 1), "FluidSynth 2222 was not connected again")
    check(linked(run, MAIN, *fluid(3333)) == 1, "3333 connected more than once: %s" % seq.connections())

    # The player removes the keyboard's connection: forgotten, and not made
    # again when the keyboard comes back.
    seq.aconnect(keys, seq.find(IN), remove=True)
    check(wait_until(lambda: not file_holds(session, 'client="Keys"'), PATIENCE),
          "the removed connection is still in the session")
    seq.close_client(keys[0])
    keys = seq.add_port(seq.open_client("Keys"), "out", readable=True)
    time.sleep(1)
    check(linked(run, IN, "Keys", "out") == 0, "a removed connection was made again")
    check(file_holds(session, 'client="FLUID Synth (2222)"', 'client="FLUID Synth (3333)"'),
          "the synths' connections were lost")


SCENARIOS += [
    ("connections_are_remembered_by_name", connections_are_remembered_by_name),
]
