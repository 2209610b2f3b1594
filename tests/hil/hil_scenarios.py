"""The hardware-in-the-loop scenarios: the real program on the real kernel,
played through an emulated controller that is a real uhid device, with
aseqdump as the MIDI peer.

Each scenario gets a freshly plugged controller (serial 1234) and a freshly
started program. A step sends input reports of the new sensor state and
then waits for what it should cause at aseqdump, and a moment of quiet after
it, so that anything extra shows too. The checks that are the same as in the
simulated tier use its helpers (tests/e2e/scenarios.py).
"""

import glob
import io
import json
import math
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import tarfile
import threading
import time

import scenarios as e2e
from harness import Failure, PanelLayout, Window, wait_until
from hil_rig import (EXP, IN, MAIN, Aseqdump, Emulator, MidiSender, Program, TouchBridge, Udev, aplaymidi,
                     aplaymidi_ports, frame_leds, pavix_hidraw_nodes, run_tool, wait_for_port)
from midi_file import port_prefix, write_midi_file
from scenarios import (CONTROLLER, MULTI_CHANNEL_CC, NOTE_OFF, NOTE_ON, POLY_AFTERTOUCH, channel_of, check,
                       describe, iso_note, of_kind, pitch_class_leds)

SERIAL = "1234"
CHANNEL_PRESSURE = 0xD0
ALL_ISO_LEDS = pitch_class_leds(iso_note(p) for p in range(48))

# Everything is slower under software emulation: a window appears in seconds
# and one OCR reading takes a few.
SLOW = 30


# ---------------------------------------------------------------------------
class Run(e2e.Run):
    """One start of the program for one scenario, with its own controller
    and aseqdump. Clicking, choosing and reading the window are the
    end-to-end tier's."""

    def __init__(self, suite, name):
        self.aseqdump = None
        self.emulator = None
        super().__init__(suite, name)

    def launch(self):
        """Plugs in the emulated controller, then starts the release program."""
        self.emulator = Emulator(self.suite.emulator, SERIAL, os.path.join(self.folder, "emulator.txt"))
        self.emulator.plug()
        return Program(self.suite.program, self.suite.display, self.folder)

    def start(self):
        self.aseqdump = Aseqdump(os.path.join(self.folder, "aseqdump.txt"), timeout=SLOW)
        self.window = Window(self.suite.display, "Pavixer", timeout=SLOW)
        self.layout = PanelLayout(self.window.width, self.window.height)
        scratch = os.path.join(self.folder, "first-paint")
        if not wait_until(lambda: self.window.pixel(2, 2, scratch) == (0xEE, 0xE8, 0xAA), SLOW, 0.1):
            raise Failure("the window was never painted")

    def close(self):
        for part in (self.program, self.aseqdump, self.emulator):
            if part is not None:
                part.close()

    def expect(self, pattern, timeout=10):
        e2e.Run.expect(self, pattern, timeout)

    def expect_text(self, control, expected, timeout=SLOW):
        e2e.Run.expect_text(self, control, expected, timeout)

    # -- MIDI at aseqdump ------------------------------------------------------
    def take(self, port=MAIN):
        events = self.aseqdump.since(port, self.cursors[port])
        self.cursors[port] += len(events)
        return [message for _, message in events]

    def wait_midi(self, until, port=MAIN, timeout=10):
        """Waits until the messages on port since the last take satisfy
        until, then for quiet; returns them (and takes them)."""
        start = self.cursors[port]
        got = self.aseqdump.wait(lambda: until([m for _, m in self.aseqdump.since(port, start)]), timeout)
        self.aseqdump.settle()
        messages = self.take(port)
        if not got:
            raise Failure("on %s, waited in vain; got %s" % (port, describe(messages)))
        return messages

    def play(self, values, until=lambda messages: messages, port=MAIN):
        """Sets pads (pad -> raw pressure) and sends two reports of the new
        state, as the controller keeps reporting; returns what reached
        aseqdump on port by the time until is satisfied and all is quiet."""
        self.emulator.set_pads(values)
        self.emulator.report(2)
        return self.wait_midi(until, port)

    def press_button(self, button):
        """A press and release of a controller button: the transposition
        acts one report after the press began, when its velocity is known."""
        self.emulator.set_button(button, 200)
        self.emulator.report(2)
        self.emulator.set_button(button, 0)
        self.emulator.report(1)

    def slide(self, slider, position):
        """Puts a finger on a slider (0-4095), or takes it off (None)."""
        self.emulator.set_slider(slider, position)
        self.emulator.report(2)

    # -- LEDs at the controller -----------------------------------------------
    def expect_leds(self, pads, timeout=10, buttons=None):
        """Waits until the last output report shows pads (and buttons, if
        given)."""
        last = []

        def shown():
            count = self.emulator.output_count()
            if count == 0:
                return False
            last[:] = [frame_leds(self.emulator.output(count - 1)[1])[:2]]
            return last[0][0] == pads and buttons in (None, last[0][1])

        if not wait_until(shown, timeout, 0.05):
            raise Failure("controller LEDs %s, expected %s" % (" ".join(last[0]) if last else "never written",
                                                                 pads if buttons is None else pads + " " + buttons))

    def leds_shown(self):
        """(pads, buttons) of the last output report."""
        return frame_leds(self.emulator.output(self.emulator.output_count() - 1)[1])[:2]

    # -- the program's MIDI input ----------------------------------------------
    def midi_input(self):
        """The address ("client:port") of the program's MIDI input, checked
        against aplaymidi's list of the ports it may play to."""
        address = "%d:%d" % wait_for_port(IN, SLOW)
        listed = aplaymidi_ports()
        check(listed.get(IN) == address, "the kernel has %s at %s, aplaymidi -l lists %s" % (IN, address, listed))
        return address

    def play_midi_file(self, name, address, events):
        """Writes events ((ms, MIDI bytes)) as a Standard MIDI File into the
        scenario's folder, which the VM shares with the host, and plays it to
        address with aplaymidi."""
        path = write_midi_file(os.path.join(self.folder, name + ".mid"), events)
        aplaymidi(path, address, os.path.join(self.folder, "aplaymidi.txt"))


def notes_of(messages, kind):
    return sorted(m[1] for m in of_kind(messages, kind))


def count_of(kind, number):
    return lambda messages: len(of_kind(messages, kind)) >= number


# ---------------------------------------------------------------------------
# The scenarios, in the order they run.

def start_connected_and_play_chord(run):
    """Started with the controller attached, the program connects to it,
    lights every pad from the isomorphic layout through real output reports,
    and a chord sounds with polyphonic aftertouch following the pressure."""
    run.expect("serial is " + SERIAL, timeout=SLOW)
    run.expect_text("connectButton", "Connected to " + SERIAL)
    run.expect_leds(ALL_ISO_LEDS)
    run.screenshot("connected")
    reports = [data for _, data in run.emulator.outputs()]
    check(all(len(r) == 17 and r[0] == 0 for r in reports),
          "output reports reach the controller as report number 0 and 16 bytes: %s" % [r.hex() for r in reports])
    check(frame_leds(reports[-1])[2] & 0x01, "the host drives the pad LEDs (control bit 0x01)")

    chord = {19: 48, 21: 52, 27: 55}  # C, E and G
    touched = run.play({pad: 60 for pad in chord}, until=count_of(POLY_AFTERTOUCH, 3))
    ons = of_kind(touched, NOTE_ON)
    check(notes_of(touched, NOTE_ON) == sorted(chord.values()) and all(channel_of(m) == 1 for m in ons),
          "a soft C major chord on channel 1 expected, got " + describe(touched))
    check(all(20 <= m[2] <= 60 for m in ons), "soft touches should give soft velocities: " + describe(ons))

    pressed = []
    for value in (90, 120, 150, 180, 200):
        pressed += run.play({pad: value for pad in chord}, until=count_of(POLY_AFTERTOUCH, 3))
    for note in chord.values():
        values = [m[2] for m in of_kind(pressed, POLY_AFTERTOUCH) if m[1] == note]
        check(len(values) == 5 and values == sorted(values) and values[-1] >= 100,
              "aftertouch of note %d should rise with the pressure: %s" % (note, values))
    check(not of_kind(pressed, NOTE_ON) and not of_kind(pressed, NOTE_OFF),
          "pressing harder must not retrigger: " + describe(pressed))

    released = run.play({pad: 0 for pad in chord}, until=count_of(NOTE_OFF, 3))
    check(notes_of(released, NOTE_OFF) == sorted(chord.values()), "every note ends: " + describe(released))
    check(run.take(EXP) == [], "nothing belongs on the expression output in this mode")


def multi_channel_cc_gives_each_note_its_channel(run):
    """Multi channel CC: every note gets a channel of its own and its
    pressure goes out as channel pressure (the default) on that channel."""
    run.expect("serial is " + SERIAL, timeout=SLOW)
    run.choose("expressionModeBox", MULTI_CHANNEL_CC)
    run.expect("expressionMode = 3")

    pads = [19, 21, 27]
    channels = {}
    for pad in pads:
        touched = run.play({pad: 70}, until=count_of(CHANNEL_PRESSURE, 1))
        ons = of_kind(touched, NOTE_ON)
        check(len(ons) == 1 and ons[0][1] == iso_note(pad), "one note-on for pad %d: %s" % (pad, describe(touched)))
        channels[pad] = channel_of(ons[0])
        pressure = of_kind(touched, CHANNEL_PRESSURE)
        check(pressure and all(channel_of(m) == channels[pad] for m in pressure),
              "channel pressure on the note's own channel: " + describe(touched))
    check([channels[p] for p in pads] == [2, 3, 4], "channels handed out: %s" % channels)

    pressed = []
    for value in (110, 160, 200):
        pressed += run.play({pad: value for pad in pads}, until=count_of(CHANNEL_PRESSURE, 3))
    for pad in pads:
        values = [m[1] for m in of_kind(pressed, CHANNEL_PRESSURE) if channel_of(m) == channels[pad]]
        check(len(values) == 3 and values == sorted(values) and values[-1] >= 100,
              "channel pressure of channel %d should rise: %s" % (channels[pad], values))
    check(not of_kind(pressed, POLY_AFTERTOUCH), "no aftertouch in this mode: " + describe(pressed))

    released = run.play({pad: 0 for pad in pads}, until=count_of(NOTE_OFF, 3))
    check(sorted((channel_of(m), m[1]) for m in of_kind(released, NOTE_OFF))
          == sorted((channels[p], iso_note(p)) for p in pads),
          "each note ends on its own channel: " + describe(released))


def controller_buttons_and_sliders(run):
    """The controller's buttons transpose the layout; the LEDs follow in
    real output reports and the pads play the new notes. The sliders send
    their controllers, half range while the lower one is on portamento."""
    notes = [iso_note(p) for p in range(48)]
    run.expect_leds(pitch_class_leds(notes), timeout=SLOW)

    run.press_button(3)  # a semitone up
    run.expect("transpose 1")
    run.expect_leds(pitch_class_leds(n + 1 for n in notes))
    touched = run.play({19: 80}, until=count_of(NOTE_ON, 1))
    check(notes_of(touched, NOTE_ON) == [49], "pad 19 plays C# after +1: " + describe(touched))
    run.play({19: 0}, until=count_of(NOTE_OFF, 1))

    run.press_button(0)  # an octave down
    run.expect("transpose -12")
    run.press_button(2)  # a semitone down
    run.expect("transpose -1")
    run.expect_leds(pitch_class_leds(n - 12 for n in notes))
    touched = run.play({19: 80}, until=count_of(NOTE_ON, 1))
    check(notes_of(touched, NOTE_ON) == [36], "pad 19 plays C an octave down: " + describe(touched))
    run.play({19: 0}, until=count_of(NOTE_OFF, 1))

    run.slide(0, 4095)
    sent = run.wait_midi(count_of(CONTROLLER, 1))
    check(sent == [bytes([0xB0, 2, 63])], "top slider at its end: controller 2 = 63, got " + describe(sent))
    run.slide(0, None)
    run.slide(1, 2048)
    sent = run.wait_midi(count_of(CONTROLLER, 1))
    check(sent == [bytes([0xB0, 5, 32])], "lower slider halfway: controller 5 = 32 (a slider let go sends "
          "nothing), got " + describe(sent))


def full_chord_and_panic_lose_nothing(run):
    """All 48 pads at once, their pressure swept as fast as the program reads
    the reports, then released, then Panic: every message reaches aseqdump
    in full, and the kernel counts no event it could not deliver."""
    run.expect("serial is " + SERIAL, timeout=SLOW)
    pads = range(48)
    notes = sorted(iso_note(p) for p in pads)

    touched = run.play({p: 100 for p in pads}, until=count_of(POLY_AFTERTOUCH, 48))
    check(notes_of(touched, NOTE_ON) == notes, "48 note-ons, one per pad: " + describe(of_kind(touched, NOTE_ON)))

    # Raw readings up to 170 stay below every pad's full scale, so each step
    # moves every pad's aftertouch by more than the thinning threshold.
    steps = (110, 120, 130, 140, 150, 160, 170)
    for value in steps:
        run.emulator.set_pads({p: value for p in pads})
        run.emulator.report(1, 0)
    swept = run.wait_midi(count_of(POLY_AFTERTOUCH, 48 * len(steps)), timeout=SLOW)
    for note in set(notes):
        values = [m[2] for m in of_kind(swept, POLY_AFTERTOUCH) if m[1] == note]
        per_note = len(steps) * notes.count(note)
        check(len(values) == per_note, "note %d: %d aftertouch messages, expected %d: %s"
              % (note, len(values), per_note, values))

    released = run.play({p: 0 for p in pads}, until=count_of(NOTE_OFF, 48))
    check(notes_of(released, NOTE_OFF) == notes, "48 note-offs: " + describe(of_kind(released, NOTE_OFF)))

    run.click("allNotesOffButton")
    panic = run.wait_midi(count_of(CONTROLLER, 16))
    check(panic == [bytes([0xB0 + c, 123, 0]) for c in range(16)],
          "Panic: All Notes Off on channels 1 to 16 in order, got " + describe(panic))
    check(run.aseqdump.lost() == 0, "the kernel could not deliver %d events to aseqdump" % run.aseqdump.lost())


def unplug_mid_note_and_reconnect(run):
    """Destroying the device mid-note is a pulled cable to the kernel; the
    window says so, the held note ends, Panic still works, and plugged in
    again the controller is connected by itself and plays again with its LEDs
    lit."""
    run.expect_leds(ALL_ISO_LEDS, timeout=SLOW)
    touched = run.play({19: 100}, until=count_of(NOTE_ON, 1))
    check(notes_of(touched, NOTE_ON) == [48], "a held note: " + describe(touched))

    run.emulator.unplug()
    run.expect("PavixCommunicationException")
    run.expect_text("statusLabel", "The Pavix was unexpectedly disconnected")
    run.screenshot("unplugged")
    ended = of_kind(run.wait_midi(count_of(NOTE_OFF, 1)), NOTE_OFF)
    check([(channel_of(m), m[1]) for m in ended] == [(1, 48)], "losing the controller ends the held note: " + describe(ended))

    run.click("allNotesOffButton")
    panic = run.wait_midi(count_of(CONTROLLER, 16))
    check(sorted(channel_of(m) for m in panic) == list(range(1, 17)), "Panic on all 16 channels: " + describe(panic))

    run.emulator.set_pads({19: 0})
    frames = run.emulator.output_count()
    run.emulator.plug()
    run.expect("serial is " + SERIAL, timeout=SLOW)
    run.expect_text("connectButton", "Connected to " + SERIAL)
    check(wait_until(lambda: run.emulator.output_count() > frames, 10), "no LED frame after reconnecting")
    run.expect_leds(ALL_ISO_LEDS)
    run.screenshot("reconnected")

    touched = run.play({21: 100}, until=count_of(NOTE_ON, 1))
    check(notes_of(touched, NOTE_ON) == [52], "playing again after reconnecting: " + describe(touched))
    run.play({21: 0}, until=count_of(NOTE_OFF, 1))


def process_resources(pid):
    """(open file descriptors, threads) of a running process: what each
    names, from /proc."""

    def listing(folder, describe_entry):
        entries = []
        for entry in sorted(os.listdir(folder), key=int):
            try:
                entries.append(describe_entry(os.path.join(folder, entry)))
            except OSError:
                pass  # closed or ended as we look
        return entries

    def thread_name(path):
        with open(os.path.join(path, "comm")) as f:
            return f.read().strip()

    return (listing("/proc/%d/fd" % pid, os.readlink), listing("/proc/%d/task" % pid, thread_name))


def still_sounding(messages):
    """(channel, note) of every note whose last message is a note-on."""
    last = {}
    for m in messages:
        if m[0] & 0xF0 in (NOTE_ON, NOTE_OFF):
            last[(channel_of(m), m[1])] = m[0] & 0xF0 == NOTE_ON and m[2] > 0
    return sorted(key for key, on in last.items() if on)


STORM_CYCLES = 30


def hot_plug_storm_while_pads_are_held(run):
    """Thirty times, three pads are held, the cable is pulled and the
    controller is plugged back, and it connects by itself; every other time the fingers stay on
    through the reconnect and lift afterwards. Each pull ends the held notes;
    afterwards nothing sounds at aseqdump, the program holds as many files
    and threads as before the storm, and a touch plays."""
    run.expect("serial is " + SERIAL, timeout=SLOW)
    run.expect_leds(ALL_ISO_LEDS, timeout=SLOW)
    # One note first, so that whatever a first note opens is open before counting.
    run.play({19: 100}, until=count_of(NOTE_ON, 1))
    run.play({19: 0}, until=count_of(NOTE_OFF, 1))
    pid = run.program.process.pid
    before = process_resources(pid)

    played = []
    for cycle in range(STORM_CYCLES):
        held = [(cycle * 5 + k * 16) % 48 for k in range(3)]
        touched = run.play({pad: 100 for pad in held}, until=count_of(NOTE_ON, 3))
        run.emulator.report(3, 5)  # the controller goes on reporting the held pads
        played += touched
        run.emulator.unplug()
        run.expect("PavixCommunicationException")
        run.expect("exiting thread")
        ended = run.wait_midi(count_of(NOTE_OFF, 3))
        played += ended
        check(not still_sounding(touched + ended), "cycle %d: pulling the cable left %s sounding: %s"
              % (cycle, still_sounding(touched + ended), describe(touched + ended)))
        fingers_stay = cycle % 2 == 1
        if not fingers_stay:
            run.emulator.set_pads({pad: 0 for pad in held})
        run.emulator.plug()
        run.expect("serial is " + SERIAL, timeout=SLOW)
        if fingers_stay:
            run.emulator.report(2)
            run.emulator.set_pads({pad: 0 for pad in held})
            run.emulator.report(2)
        run.aseqdump.settle()
        played += run.take(MAIN)

    run.expect_text("connectButton", "Connected to " + SERIAL)
    run.expect_leds(ALL_ISO_LEDS)
    run.aseqdump.settle()
    played += run.take(MAIN)
    check(not still_sounding(played), "after the storm %s still sound at aseqdump" % still_sounding(played))

    after = [None]

    def as_before():
        after[0] = process_resources(pid)
        return [len(part) for part in after[0]] == [len(part) for part in before]

    if not wait_until(as_before, 10, 0.2):
        raise Failure("after %d pulls and reconnects the program holds %d file descriptors and %d threads, "
                      "before it held %d and %d:\n  before: %s\n          %s\n  after:  %s\n          %s"
                      % (STORM_CYCLES, len(after[0][0]), len(after[0][1]), len(before[0]), len(before[1]),
                         before[0], before[1], after[0][0], after[0][1]))
    print("    open file descriptors and threads before and after the storm: %d and %d" % tuple(map(len, before)))

    touched = run.play({21: 100}, until=count_of(NOTE_ON, 1))
    check(notes_of(touched, NOTE_ON) == [52], "playing after the storm: " + describe(touched))
    released = run.play({21: 0}, until=count_of(NOTE_OFF, 1))
    check(not still_sounding(touched + released), "the last note ends: " + describe(touched + released))
    check(run.aseqdump.lost() == 0, "the kernel could not deliver %d events to aseqdump" % run.aseqdump.lost())


def close_window_while_playing(run):
    """Closing the window while pads are held and reports keep coming ends
    the program with status 0, the controller's LEDs cleared and its device
    closed."""
    run.expect_leds(ALL_ISO_LEDS, timeout=SLOW)
    touched = run.play({19: 120, 21: 120}, until=count_of(NOTE_ON, 2))
    check(len(of_kind(touched, NOTE_ON)) == 2, "two held notes: " + describe(touched))

    # The controller keeps reporting while the window closes.
    flowing = threading.Thread(target=lambda: run.emulator.report(150, 10), daemon=True)
    flowing.start()
    time.sleep(0.2)
    run.closed = True
    started = time.monotonic()
    run.suite.display.run([run.suite.wm_close, run.window.id])
    status = run.program.wait_exit(SLOW)
    took = time.monotonic() - started
    check(status is not None, "the program still runs %d s after its window was closed" % SLOW)
    check(status == 0, "the program exited with status %s" % status)
    run.expect("exiting thread", timeout=1)
    run.expect("should have cleared leds", timeout=1)
    flowing.join()

    # The emulator hears of the device's closing after every report written
    # before it, and a moment after the program has ended: its last frame is
    # the program's last once the closing is heard.
    check(wait_until(lambda: not run.emulator.is_open(), 5), "the program left the controller open")
    pads, buttons, control = frame_leds(run.emulator.output(run.emulator.output_count() - 1)[1])
    check(pads == "." * 48 and buttons == "....", "LEDs left lit: %s %s" % (pads, buttons))
    check(control & 0x01, "the pad LEDs are handed back to the host (control bit 0x01)")
    print("    closed in %.0f ms" % (took * 1000))


def time_touches(run, sample, name, touches=200):
    """Touches of pad 19 from rest, each at a random moment of the engine's
    idle rhythm (it polls every 5 ms between events), timed by sample(value,
    kind) in milliseconds from the report to its first message of kind. The
    figures go to latency.json and the log; returns the times, in order."""
    rng = random.Random(11)
    times = []
    for _ in range(touches):
        time.sleep(rng.uniform(0.02, 0.06))
        times.append(sample(100, NOTE_ON))
        time.sleep(rng.uniform(0.02, 0.06))
        sample(0, NOTE_OFF)

    record_latency(run, name, times)
    return times


def nearest_rank(ordered, share):
    """The percentile of sorted values by the nearest rank: the smallest
    value that at least that share of them do not exceed."""
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def record_figures(run, name, figures):
    """Puts figures under name in latency.json."""
    path = os.path.join(run.suite.output, "latency.json")
    results = {}
    if os.path.exists(path):
        with open(path) as f:
            results = json.load(f)
    results[name] = figures
    with open(path, "w") as f:
        json.dump(results, f, indent=2)


def record_latency(run, name, times, what="touches"):
    """Adds the figures of a series of latencies (ms) to latency.json and the
    log; what names the events timed."""
    ordered = sorted(times)
    figures = {what: len(ordered), "median_ms": round(statistics.median(ordered), 2),
               "p95_ms": round(nearest_rank(ordered, 0.95), 2), "p99_ms": round(nearest_rank(ordered, 0.99), 2),
               "min_ms": round(ordered[0], 2), "max_ms": round(ordered[-1], 2)}
    record_figures(run, name, figures)
    # A percentile of a handful of touches would only repeat their maximum.
    percentile = (", 95th percentile %.2f ms, 99th %.2f ms" % (figures["p95_ms"], figures["p99_ms"])
                  if len(ordered) >= 100 else "")
    print("    %s: median %.2f ms%s (min %.2f, max %.2f, %d %s)"
          % (name, figures["median_ms"], percentile, figures["min_ms"], figures["max_ms"], len(ordered), what))


PROGRAM_LATENCY = "real kernel, uhid to aseqdump"
BRIDGE_LATENCY = "minimal bridge, same touches"


def touch_to_midi_latency(run):
    """A touch from the emulator writing its report to the kernel until
    aseqdump's line for the note-on arrives. The minimal bridge
    (TouchBridge.c) reads the same node and sends its own note-on to an
    aseqdump of its own (one aseqdump would read both notes in one wake-up
    and print them together), so every touch is timed through both at once;
    the ratio of the medians is how far the program's touch path is from
    the floor the platform allows."""
    run.expect_leds(ALL_ISO_LEDS, timeout=SLOW)
    peer = Aseqdump(os.path.join(run.folder, "bridge-aseqdump.txt"), timeout=SLOW, subscribe=False)
    bridge = None
    bridged = []
    try:
        bridge = TouchBridge(run.suite.bridge, pavix_hidraw_nodes()[0], peer, os.path.join(run.folder, "bridge.txt"))
        times = time_touches(run, lambda value, kind: timed_report(run, value, kind, bridge, bridged),
                             PROGRAM_LATENCY)
    finally:
        if bridge is not None:
            bridge.close()
        peer.close()
    record_latency(run, BRIDGE_LATENCY, bridged)
    ratio = statistics.median(times) / statistics.median(bridged)
    # The same touch through both: the aseqdump and scheduling noise they
    # share mostly cancels out of the difference.
    behind = statistics.median(p - b for p, b in zip(times, bridged))
    record_figures(run, "touch path, program / bridge",
                   {"ratio_of_medians": round(ratio, 2), "median_program_minus_bridge_ms": round(behind, 3)})
    print("    program / bridge: ratio of the medians %.2f; on the median touch the program is %.3f ms behind"
          % (ratio, behind))


def timed_report(run, value, kind, bridge=None, bridged=None, stream_ms=0):
    """Sets pad 19 and sends a report of it, then keeps reporting every
    stream_ms for 0.6 s if asked; returns the milliseconds from that report
    to the first message of kind at aseqdump. With a bridge, the
    milliseconds to its note-on at its own peer go to bridged."""
    start = run.aseqdump.count(MAIN)
    if bridge is not None:
        peer = bridge.peer
        from_bridge = len(peer.others_since(0))
    run.emulator.set_pads({19: value})
    sent = run.emulator.report(1)
    if stream_ms:
        run.emulator.report(600 // stream_ms, stream_ms)
    arrived = run.aseqdump.wait(
        lambda: next((t for t, m in run.aseqdump.since(MAIN, start) if m[0] & 0xF0 == kind), None), 10)
    if arrived is None:
        raise Failure("no %02x message after a report of pad 19 at %d" % (kind, value))
    if bridge is not None:
        reference = peer.wait(lambda: next((t for t, source, m in peer.others_since(from_bridge)
                                            if source == bridge.source and m[0] & 0xF0 == kind), None), 10)
        if reference is None:
            raise Failure("the bridge sent no %02x message after a report of pad 19 at %d" % (kind, value))
        if kind == NOTE_ON:
            bridged.append((reference - sent) / 1e6)
    run.aseqdump.settle(0.02)
    run.take(MAIN)
    return (arrived - sent) / 1e6


def touch_latency_while_controller_streams(run):
    """Touches while the controller reports its unchanged state every few
    milliseconds, as a controller that streams rather than reporting changes
    would. The engine reads one report per poll pass and waits 5 ms after a
    pass without events, and the kernel keeps at most 63 unread reports per
    reader, dropping newer ones: a stream faster than the idle poll leaves
    the touch queued behind stale reports."""
    run.expect_leds(ALL_ISO_LEDS, timeout=SLOW)
    for period in (6, 2):
        times = []
        for _ in range(5):
            run.emulator.report(1000 // period, period)
            times.append(timed_report(run, 100, NOTE_ON, stream_ms=period))
            timed_report(run, 0, NOTE_OFF, stream_ms=period)
        record_latency(run, "touch inside a report stream every %d ms" % period, times)


def simulated_touch_to_midi_latency(run):
    """The same touches through the end-to-end tier's simulated controller
    and sequencer, preloaded into the same program in the same VM: from the
    report's queueing to the note-on reaching the simulated port."""
    run.expect("serial is " + SERIAL, timeout=SLOW)

    def sample(value, kind):
        start = run.sequencer.count(MAIN)
        run.controller.set_pads({19: value})
        sent = time.monotonic_ns()
        run.controller.send_reports_unread(1)

        def arrival():
            now = time.monotonic_ns()
            return now if any(m[0] & 0xF0 == kind for m in run.sequencer.messages(MAIN, start)) else None

        arrived = wait_until(arrival, 10, 0.0005)
        if arrived is None:
            raise Failure("no %02x message after a report of pad 19 at %d" % (kind, value))
        return (arrived - sent) / 1e6

    time_touches(run, sample, "simulated platform, same VM")


SCENARIOS = [
    ("start_connected_and_play_chord", start_connected_and_play_chord),
    ("multi_channel_cc_gives_each_note_its_channel", multi_channel_cc_gives_each_note_its_channel),
    ("controller_buttons_and_sliders", controller_buttons_and_sliders),
    ("full_chord_and_panic_lose_nothing", full_chord_and_panic_lose_nothing),
    ("unplug_mid_note_and_reconnect", unplug_mid_note_and_reconnect),
    ("hot_plug_storm_while_pads_are_held", hot_plug_storm_while_pads_are_held),
    ("close_window_while_playing", close_window_while_playing),
    ("touch_to_midi_latency", touch_to_midi_latency),
    ("touch_latency_while_controller_streams", touch_latency_while_controller_streams),
]

# Runs only when the end-to-end tier's simulations are at hand: a start of the
# program as that tier makes it, which lives in the VM as well as anywhere.
SIMULATED = [
    ("simulated_touch_to_midi_latency", simulated_touch_to_midi_latency),
]


# ---------------------------------------------------------------------------
# The Debian package, installed as a musician installs it.

INSTALLED_PROGRAM = "/usr/bin/pavixer"
PACKAGED_RULE = "/usr/lib/udev/rules.d/70-pavixer.rules"


def package_paths(package):
    """Every file and folder the package holds, as absolute paths."""
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], stdout=subprocess.PIPE, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
        return {os.path.normpath("/" + name) for name in archive.getnames()} - {"/"}


# The VM runs no logind. What udev's uaccess builtin asks of it is only the
# seat's state file: whether it exists (logind runs) and which user's session
# is in front. Written here as logind writes it, with a user of no other use,
# the builtin acts as it does on a desktop.
SEAT_FOLDER = "/run/systemd/seats"
SEAT_USER = 4242


def node_access(node):
    """The ACL entries of a device node that name a user or group besides the
    owner's (getfacl's own lines, ids as numbers)."""
    return [line for line in node_acl(node).splitlines() if re.match(r"(user|group):[^:]+:", line)]


def node_acl(node):
    result = subprocess.run(["getfacl", "--numeric", "--absolute-names", "/dev/" + node], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=60)
    return result.stdout


class PackageRun(Run):
    """The package installed with dpkg -i on a system where udev runs and a
    user's session is in front at the seat, with the controller plugged in
    beforehand; the program started is the one installed, as the desktop
    entry starts it. remove() removes and purges the package again; a
    scenario that fails before then leaves it purged too. Who may open the
    controller's node is recorded at each step (access())."""

    def __init__(self, suite, name):
        self.udev = None
        self.installed = False
        self.seat_made = False
        self.seen_access = []
        super().__init__(suite, name)

    def launch(self):
        self.tool_log = os.path.join(self.folder, "packaging.txt")
        try:
            self.open_session()
            self.udev = Udev(self.tool_log)
            self.emulator = Emulator(self.suite.emulator, SERIAL, os.path.join(self.folder, "emulator.txt"))
            self.emulator.plug()
            self.udev.settle()
            self.node = pavix_hidraw_nodes()[0]
            check("uaccess" not in self.udev.current_tags(self.node),
                  "before the package is installed nothing may tag the controller uaccess")
            check(not self.access("plugged in, before installing"),
                  "before the package is installed nobody but root may open the controller")
            self.install()
            return self.start_installed()
        except BaseException:
            self.close()
            raise

    def start_installed(self):
        """Starts the installed program as the desktop entry does."""
        return Program(INSTALLED_PROGRAM, self.suite.display, self.folder)

    def install(self):
        self.contents = package_paths(self.suite.package)
        check(INSTALLED_PROGRAM in self.contents and PACKAGED_RULE in self.contents,
              "the package holds %s and %s: %s" % (INSTALLED_PROGRAM, PACKAGED_RULE, sorted(self.contents)))
        self.existed = {p for p in self.contents if os.path.lexists(p)}
        # man-db's trigger would index every manual page on the host's file
        # system, minutes under emulation; Debian's own switch turns it off
        # (in the VM's memory only).
        if os.path.exists("/var/lib/man-db/auto-update"):
            os.remove("/var/lib/man-db/auto-update")
        self.installed = True
        status, output = run_tool(["dpkg", "-i", self.suite.package], self.tool_log, timeout=600)
        check(status == 0, "dpkg -i failed (%d):\n%s" % (status, output))

        # The package's own scripts had udev reload its rules and look at the
        # controller again: it is tagged without being plugged in anew.
        self.udev.settle()
        tags = self.udev.current_tags(self.node)
        check("uaccess" in tags, "after installing, udev's tags of the plugged controller are %s, without uaccess"
              % sorted(tags))
        tags, account = self.udev.tested_tags(self.node)
        check("uaccess" in tags and ("Reading rules file: " + PACKAGED_RULE) in account,
              "udevadm test of %s gives the tags %s:\n%s" % (self.node, sorted(tags), account))
        seat_user = "user:%d:rw-" % SEAT_USER
        check(seat_user in self.access("after dpkg -i"),
              "after installing, the seat's user may not open the plugged controller:\n%s" % node_acl(self.node))

        _, version = run_tool(["dpkg-query", "--show", "--showformat=${Version}", "pavixer"], self.tool_log)
        _, answer = run_tool([INSTALLED_PROGRAM, "--version"], self.tool_log)
        check(answer == "Pavixer %s\n" % version, "the package is version %r, %s --version says %r"
              % (version, INSTALLED_PROGRAM, answer))

    def open_session(self):
        """A session of SEAT_USER in front at seat0, as logind would record it."""
        if not os.path.exists(SEAT_FOLDER):
            os.makedirs(SEAT_FOLDER)
            self.seat_made = True
        with open(os.path.join(SEAT_FOLDER, "seat0"), "w") as f:
            f.write("IS_SEAT0=1\nCAN_MULTI_SESSION=1\nCAN_TTY=1\nCAN_GRAPHICAL=1\n"
                    "ACTIVE=c1\nACTIVE_UID=%d\nSESSIONS=c1\nUIDS=%d\n" % (SEAT_USER, SEAT_USER))

    def access(self, moment):
        """Records who besides root may open the controller's node now, with
        udev's tags, in packaging.txt; returns the ACL entries."""
        entries = node_access(self.node)
        tags = self.udev.current_tags(self.node)
        self.seen_access.append((moment, self.node, entries, "uaccess" in tags))
        with open(self.tool_log, "a") as f:
            f.write("# access to /dev/%s %s: %s; tagged uaccess: %s\n%s\n"
                    % (self.node, moment, ", ".join(entries) or "no ACL entries", "uaccess" in tags,
                       node_acl(self.node)))
        return entries

    def summarise_access(self):
        lines = ["/dev/%s %s: %s (%s)" % (node, moment, ", ".join(entries) or "owner root only, no ACL entries",
                                          "tagged uaccess" if tagged else "not tagged")
                 for moment, node, entries, tagged in self.seen_access]
        with open(self.tool_log, "a") as f:
            f.write("# Access to the controller, with user %d's session in front at seat0:\n%s\n"
                    % (SEAT_USER, "\n".join("#   " + line for line in lines)))
        for line in lines:
            print("    access to " + line)

    def remove(self):
        """Removes, then purges the package, and checks that it took back
        everything it brought: its files and folders, udev's tag and dpkg's
        record. The seat's access to the controller is recorded after each
        step and after plugging the controller in again."""
        self.installed = False
        status, output = run_tool(["dpkg", "--remove", "pavixer"], self.tool_log, timeout=600)
        check(status == 0, "dpkg --remove failed (%d):\n%s" % (status, output))
        self.udev.settle()
        self.access("after dpkg -r")
        status, output = run_tool(["dpkg", "--purge", "pavixer"], self.tool_log, timeout=600)
        check(status == 0, "dpkg --purge failed (%d):\n%s" % (status, output))
        left = sorted(p for p in self.contents - self.existed if os.path.lexists(p))
        check(not left, "left behind after purging: %s" % left)
        gone = sorted(p for p in self.existed if not os.path.lexists(p))
        check(not gone, "purging took away what was there before: %s" % gone)
        status, _ = run_tool(["dpkg-query", "--status", "pavixer"], self.tool_log)
        check(status != 0 and not glob.glob("/var/lib/dpkg/info/pavixer.*"), "dpkg still knows the package")
        self.udev.settle()
        tags = self.udev.current_tags(self.node)
        check("uaccess" not in tags, "after purging, the controller keeps udev's tags %s" % sorted(tags))
        self.access("after dpkg --purge")

        self.emulator.unplug()
        self.emulator.plug()
        self.udev.settle()
        self.node = pavix_hidraw_nodes()[0]
        replugged = self.access("plugged in again after purging")
        self.summarise_access()
        check(not replugged, "a controller plugged in after purging may still be opened by %s" % replugged)

    def close(self):
        super().close()
        if self.installed:
            self.installed = False
            run_tool(["dpkg", "--purge", "pavixer"], self.tool_log, timeout=600)
        if self.udev is not None:
            self.udev.close()
        if self.seat_made:
            shutil.rmtree(SEAT_FOLDER, ignore_errors=True)


def installed_package_plays_and_purges_cleanly(run):
    """From the package: the program installed as /usr/bin/pavixer opens the
    controller that udev tagged for the seat's user and plays a note through
    the real sequencer; closed, the package is removed and purged without a
    trace. Who may open the controller at each step is left in packaging.txt."""
    run.expect("serial is " + SERIAL, timeout=SLOW)
    run.expect_text("connectButton", "Connected to " + SERIAL)
    touched = run.play({19: 100}, until=count_of(NOTE_ON, 1))
    check(notes_of(touched, NOTE_ON) == [48], "pad 19 plays C: " + describe(touched))
    released = run.play({19: 0}, until=count_of(NOTE_OFF, 1))
    check(notes_of(released, NOTE_OFF) == [48], "the note ends: " + describe(released))

    run.closed = True
    run.suite.display.run([run.suite.wm_close, run.window.id])
    status = run.program.wait_exit(SLOW)
    check(status == 0, "the installed program exited with status %s after its window was closed" % status)
    run.remove()


PACKAGED_UNIT = "/usr/lib/systemd/user/pavixer.service"


class UnitRun(PackageRun):
    """The package installed as for PackageRun, and the program started with
    the command line of its systemd user unit, with no display at all."""

    def start_installed(self):
        status, verdict = run_tool(["systemd-analyze", "verify", PACKAGED_UNIT], self.tool_log)
        check(status == 0, "systemd-analyze verify %s failed (%d):\n%s" % (PACKAGED_UNIT, status, verdict))
        with open(PACKAGED_UNIT) as f:
            unit = f.read()
        self.unit = dict(line.split("=", 1) for line in unit.splitlines() if re.match(r"^[A-Za-z]+=", line))
        command = self.unit["ExecStart"].split()
        check(command[0] == INSTALLED_PROGRAM and "--headless" in command, "the unit runs %s" % command)
        return Program(command[0], None, self.folder, arguments=command[1:])

    def start(self):
        self.aseqdump = Aseqdump(os.path.join(self.folder, "aseqdump.txt"), timeout=SLOW)


def packaged_unit_plays_without_a_display_and_stops_on_its_signal(run):
    """The package's systemd user unit passes systemd-analyze verify, asks to
    be started again only on failure and is not enabled; its command line,
    run with no display, plays a note through the real sequencer, and the
    stop signal systemd sends (SIGTERM) ends the held note and the program
    with status 0."""
    check(run.unit.get("Restart") == "on-failure", "the unit's Restart= is %r" % run.unit.get("Restart"))
    check(not glob.glob("/etc/systemd/user/*.wants/pavixer.service"), "the package enabled the unit")
    run.expect("serial is " + SERIAL, timeout=SLOW)
    touched = run.play({19: 100}, until=count_of(NOTE_ON, 1))
    check(notes_of(touched, NOTE_ON) == [48], "pad 19 plays C: " + describe(touched))

    run.closed = True
    os.kill(run.program.process.pid, signal.SIGTERM)
    status = run.program.wait_exit(SLOW)
    check(status == 0, "the unit's program exited with status %s after SIGTERM" % status)
    ended = run.wait_midi(count_of(NOTE_OFF, 1))
    check(notes_of(ended, NOTE_OFF) == [48], "SIGTERM ends the held note: " + describe(ended))
    run.remove()


packaged_unit_plays_without_a_display_and_stops_on_its_signal.run_class = UnitRun

# Runs only when a package is given, last: it has udev running meanwhile.
PACKAGED = [
    ("installed_package_plays_and_purges_cleanly", installed_package_plays_and_purges_cleanly),
    ("packaged_unit_plays_without_a_display_and_stops_on_its_signal",
     packaged_unit_plays_without_a_display_and_stops_on_its_signal),
]


# ---------------------------------------------------------------------------
# MPE, heard through the real sequencer.

def mpe_zone_and_member_channel_notes_reach_aseqdump(run):
    """Choosing MPE sends the zone (15 member channels) and each member's
    bend range through the kernel's sequencer; two touches play on member
    channels 2 and 3 with their pressure there, and end on them."""
    run.expect("serial is " + SERIAL, timeout=SLOW)
    run.take(MAIN)
    run.choose("expressionModeBox", e2e.MPE_ITEM)
    run.expect("expressionMode = 5")

    expected = e2e.mpe_zone_configuration()
    configuration = run.wait_midi(count_of(CONTROLLER, len(expected)))
    check(configuration == expected, "the zone, then the bend range of each member: " + describe(configuration))

    touched = run.play({19: 70, 21: 70}, until=count_of(CHANNEL_PRESSURE, 4))
    ons = of_kind(touched, NOTE_ON)
    check(sorted((channel_of(m), m[1]) for m in ons) in ([(2, iso_note(19)), (3, iso_note(21))],
                                                         [(2, iso_note(21)), (3, iso_note(19))]),
          "two notes on member channels 2 and 3: " + describe(touched))
    channels = {m[1]: channel_of(m) for m in ons}
    for message in ons:
        pressure = [m[1] for m in of_kind(touched, CHANNEL_PRESSURE) if channel_of(m) == channel_of(message)]
        check(pressure[0] == 0 and pressure[-1] > 0,
              "pressure at rest, then the pad's, on channel %d: %s" % (channel_of(message), pressure))

    released = run.play({19: 0, 21: 0}, until=count_of(NOTE_OFF, 2))
    check(sorted((channel_of(m), m[1]) for m in of_kind(released, NOTE_OFF))
          == sorted((c, note) for note, c in channels.items()),
          "each note ends on its own member channel: " + describe(released))
    check(not of_kind(run.take(EXP), NOTE_ON), "nothing of the MPE stream on the expression output")


SCENARIOS.append(("mpe_zone_and_member_channel_notes_reach_aseqdump", mpe_zone_and_member_channel_notes_reach_aseqdump))


# ---------------------------------------------------------------------------
# The program's MIDI input: notes from other programs light the controller.

def lit(row, changes):
    """A row of LED letters with some of them changed (index -> letter)."""
    letters = list(row)
    for index, letter in changes.items():
        letters[index] = letter
    return "".join(letters)


def pads_playing(note, transpose=0):
    return [p for p in range(48) if iso_note(p) + transpose == note]


def note_lights(note, letter, transpose=0):
    return {p: letter for p in pads_playing(note, transpose)}


def layout_lights(note, layout):
    """The layout's own colours of the pads that play note."""
    return {p: layout[p] for p in pads_playing(note)}


def led_states(frames, first):
    """The LED states (pads, buttons) that follow one another in frames,
    each with the arrival time of its first frame, starting from first."""
    states = [(None, first)]
    for when, report in frames:
        state = frame_leds(report)[:2]
        if state != states[-1][1]:
            states.append((when, state))
    return states


def midi_input_lights_pads(run):
    """A Standard MIDI File played into PavixIn with aplaymidi, a step every
    quarter second: notes on channels 1 to 15 light every pad that plays
    them, red from velocity 64 up and yellow below, and give the pads back
    their layout colours when they end; channel 16 lights pads 0-47 and the
    buttons (48-51) by number; All Notes Off clears its own channel's lights. The
    controller's frames go through exactly these states in this order, and
    the input sends nothing on to the outputs."""
    run.expect_leds(ALL_ISO_LEDS, timeout=SLOW)
    address = run.midi_input()
    iso = ALL_ISO_LEDS
    _, buttons = run.leds_shown()
    check(len(pads_playing(49)) == 2 and len(pads_playing(63)) == 2 and len(pads_playing(42)) == 2,
          "C#, Eb and F# each play on two pads of the layout")

    # (message, pads it changes, buttons it changes); None: back to the layout.
    steps = [
        (b"\x90\x31\x40", note_lights(49, "r"), {}),  # C# (dark), channel 1, velocity 64: red
        (b"\x91\x3f\x7f", note_lights(63, "r"), {}),  # Eb (yellow), channel 2, velocity 127: red
        (b"\x9e\x30\x3f", note_lights(48, "y"), {}),  # C (red), channel 15, velocity 63: yellow
        (b"\x90\x2a\x01", note_lights(42, "y"), {}),  # F# (dark), velocity 1: yellow
        (b"\x80\x31\x40", layout_lights(49, iso), {}),  # a note-off with a release velocity
        (b"\x91\x3f\x00", layout_lights(63, iso), {}),  # a note-on of velocity 0
        (b"\x8e\x30\x00", layout_lights(48, iso), {}),
        (b"\x9f\x05\x64", {5: "r"}, {}),  # channel 16: pads and buttons by number
        (b"\x9f\x00\x01", {0: "y"}, {}),
        (b"\x9f\x2f\x7f", {47: "r"}, {}),
        (b"\x9f\x30\x40", {}, {0: "r"}),
        (b"\x9f\x33\x3f", {}, {3: "y"}),
        (b"\x9f\x34\x64", {}, {}),  # note 52 is neither a pad nor a button
        (b"\x9f\x05\x00", {5: iso[5]}, {}),  # velocity 0: the layout's colour again
        (b"\xba\x7b\x00", {}, {}),  # All Notes Off on channel 11, which lit nothing
        (b"\xb0\x79\x00", {}, {}),  # Reset All Controllers clears no light
        (b"\xb0\x7b\x00", layout_lights(42, iso), {}),  # channel 1's All Notes Off: F# goes
        (b"\xbf\x7b\x00", None, None),  # the direct channel's: its pads and buttons go
    ]
    expected = [(iso, buttons)]
    for _, pad_changes, button_changes in steps:
        after = (iso, buttons) if pad_changes is None else (lit(expected[-1][0], pad_changes),
                                                            lit(expected[-1][1], button_changes))
        expected.append(after)
    expected = [state for i, state in enumerate(expected) if i == 0 or state != expected[i - 1]]

    run.take(MAIN)
    run.take(EXP)
    frames = run.emulator.output_count()
    run.play_midi_file("lights", address, [(250 * i, message) for i, (message, _, _) in enumerate(steps)])
    # aplaymidi is done once the kernel has the last step, before the program
    # has read it; and the frames end as they began, with the layout: so it
    # is the whole series that is waited for.
    wait_until(lambda: [state for _, state in led_states(run.emulator.outputs(frames), (iso, buttons))] == expected,
               SLOW, 0.1)
    time.sleep(0.5)  # anything that comes after the last step shows too
    reports = run.emulator.outputs(frames)
    states = led_states(reports, (iso, buttons))
    start = reports[0][0] if reports else 0
    check([state for _, state in states] == expected,
          "the controller showed, ms after the first frame:\n%s\nexpected, in this order:\n%s"
          % ("\n".join("  %8s  %s %s" % ("before" if t is None else "%.1f" % ((t - start) / 1e6), *state)
                       for t, state in states),
             "\n".join("            %s %s" % state for state in expected)))
    check(all(frame_leds(report)[2] & 0x01 for _, report in reports),
          "the host keeps driving the pad LEDs (control bit 0x01) in every frame")
    run.aseqdump.settle()
    check(run.take(MAIN) == [] and run.take(EXP) == [], "the MIDI input sends nothing on to the outputs")


def midi_input_after_transposition_and_reconnect(run):
    """After a transposition a note lights the pads that play it now. Lights
    from the input stay through an unplug and show again on reconnecting;
    All Notes Off on the note's channel and on channel 16 then clear them
    (Reset All Controllers before them clears nothing)."""
    run.expect_leds(ALL_ISO_LEDS, timeout=SLOW)
    address = run.midi_input()
    run.press_button(3)  # a semitone up
    run.expect("transpose 1")
    layout = pitch_class_leds(iso_note(p) + 1 for p in range(48))
    run.expect_leds(layout)
    _, buttons = run.leds_shown()

    run.take(MAIN)
    check(pads_playing(50, 1) == pads_playing(49) and len(pads_playing(49)) == 2, "D is on C#'s two pads now")
    run.play_midi_file("held", address, [(0, b"\x93\x32\x50"), (100, b"\x9f\x07\x20"), (200, b"\x9f\x32\x7f")])
    held = lit(layout, {**note_lights(50, "r", 1), 7: "y"}), lit(buttons, {2: "r"})
    run.expect_leds(held[0], buttons=held[1])
    run.aseqdump.settle()
    check(run.take(MAIN) == [], "the MIDI input sends nothing on")

    run.emulator.unplug()
    run.expect("PavixCommunicationException")
    frames = run.emulator.output_count()
    run.emulator.plug()
    run.expect("serial is " + SERIAL, timeout=SLOW)
    check(wait_until(lambda: run.emulator.output_count() > frames, 10), "no LED frame after reconnecting")
    run.expect_leds(held[0], buttons=held[1])
    run.screenshot("reconnected")

    run.take(MAIN)
    run.play_midi_file("reset", address, [(0, b"\xbf\x79\x00"), (100, b"\xb3\x7b\x00"), (200, b"\xbf\x7b\x00")])
    run.expect_leds(layout, buttons=buttons)
    run.aseqdump.settle()
    check(run.take(MAIN) == [], "the MIDI input sends nothing on")


def note_to_frame(reports, sent):
    """Milliseconds from each note sent, (time, colour it gives pad 0), to
    its frame among reports (time, bytes). The engine writes a frame only
    when asked, and each note asks once, so the frames must show the notes'
    colours one for one, in order."""
    shown = [(when, frame_leds(report)[0][0]) for when, report in reports]
    check([c for _, c in shown] == [c for _, c in sent],
          "pad 0 should show the %d notes' colours one frame each, in order:\n  %s\ngot:\n  %s"
          % (len(sent), "".join(c for _, c in sent), "".join(c for _, c in shown)))
    return [(frame - note) / 1e6 for (frame, _), (note, _) in zip(shown, sent)]


def midi_input_note_to_led_latency(run):
    """Notes on channel 16 lighting pad 0 red and yellow in turn, each at a
    random moment of the engine's 5 ms rhythm (30 to 50 ms apart), timed to
    the emulator's receipt of the frame showing them. The sending is
    timed on the emulator's clock by a libasound client of the scenario's
    own: the kernel hands the note to the program inside the write, so the
    times from its start and from its end bracket the latency. For
    comparison aplaymidi plays the same kind of series to PavixIn and to
    aseqdump at the same ticks of its queue, timed from aseqdump's line: too
    late by aseqdump's wake-up and printing, which can come even after the
    frame. The first two notes of each series are not timed: they prepare
    the sending and the receiving threads."""
    run.expect_leds(ALL_ISO_LEDS, timeout=SLOW)
    client, port = wait_for_port(IN, SLOW)
    rng = random.Random(5)
    colours = ["r" if k % 2 == 0 else "y" for k in range(102)]

    def note(colour):
        return bytes([0x9F, 0, 100 if colour == "r" else 30])

    frames = run.emulator.output_count()
    sender = MidiSender(client, port)
    sent, written = [], []
    try:
        for colour in colours:
            time.sleep(rng.uniform(0.03, 0.05))
            sent.append((sender.send(note(colour)), colour))
            written.append((time.monotonic_ns(), colour))
    finally:
        sender.close()
    # One frame per note, the last ones still on their way; then a moment
    # for any frame too many to show.
    wait_until(lambda: run.emulator.output_count() - frames >= len(colours), SLOW, 0.05)
    time.sleep(0.3)
    reports = run.emulator.outputs(frames)
    record_latency(run, "note into PavixIn to LED frame, from the start of the write", note_to_frame(reports, sent)[2:],
                   "notes")
    record_latency(run, "the same, from the end of the write", note_to_frame(reports, written)[2:], "notes")

    frames = run.emulator.output_count()
    probes = len(run.aseqdump.others_since(0))
    events, when = [], 0
    for colour in colours:
        when += rng.randint(30, 50)
        events += [(when, port_prefix(0)), (when, note(colour)), (when, port_prefix(1)), (when, note(colour))]
    run.play_midi_file("latency", "%d:%d,%s" % (client, port, run.aseqdump.address()), events)
    heard = run.aseqdump.wait(lambda: len(run.aseqdump.others_since(probes)) >= len(colours) or None, 10)
    arrivals = run.aseqdump.others_since(probes)
    check(heard and [m for _, _, m in arrivals] == [note(c) for c in colours],
          "aseqdump heard %d of aplaymidi's %d notes: %s" % (len(arrivals), len(colours),
                                                           describe([m for _, _, m in arrivals])))
    wait_until(lambda: run.emulator.output_count() - frames >= len(colours), SLOW, 0.05)
    time.sleep(0.3)
    times = note_to_frame(run.emulator.outputs(frames), [(t, c) for (t, _, _), c in zip(arrivals, colours)])
    record_latency(run, "note into PavixIn to LED frame, from aseqdump's line (aplaymidi)", times[2:], "notes")
    run.aseqdump.settle()
    check(run.take(MAIN) == [], "the MIDI input sends nothing on")


SCENARIOS += [
    ("midi_input_lights_pads", midi_input_lights_pads),
    ("midi_input_after_transposition_and_reconnect", midi_input_after_transposition_and_reconnect),
    ("midi_input_note_to_led_latency", midi_input_note_to_led_latency),
]
