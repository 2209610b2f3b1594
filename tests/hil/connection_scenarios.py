"""Connections remembered by name, made again by the real kernel's sequencer.

The program's main output is connected with aconnect, as a player would, to
aseqdump and to FluidSynth started with its own names. Then the other side is
started again under a new client number (FluidSynth under a new process
number, which it puts into its names), or the program is, or FluidSynth only
starts once the program runs: each time the connection comes back by itself,
and a touch is heard at the other side. How long it took from the port's
appearance to the connection is printed with each.
"""

import ctypes
import os
import re
import signal
import threading
import time
from xml.etree import ElementTree

from fluidsynth import FluidSynth
from harness import Failure, Window, wait_until
from hil_rig import CLIENT, MAIN, Aseqdump, Emulator, Program, run_tool, wait_for_port
from hil_scenarios import SERIAL, SLOW, Run
from scenarios import NOTE_OFF, NOTE_ON, check, describe

# A remembered connection is made again within a second of the port's
# appearance; software emulation gets room on top of that.
RECONNECT_TIMEOUT = 5

PAD, NOTE = 19, 48  # pad 19 plays C3 on channel 1 in the starting layout


# ---------------------------------------------------------------------------
def sequencer_ports():
    """Every port in the kernel's table of sequencer clients: (client, port)
    -> (client name, port name, {(client, port) it sends to})."""
    with open("/proc/asound/seq/clients") as f:
        text = f.read()
    ports, client, name, port = {}, None, None, None
    for line in text.splitlines():
        head = re.match(r'Client\s+(\d+) : "([^"]*)"', line)
        entry = re.match(r'\s+Port\s+(\d+) : "([^"]*)"', line)
        sends = re.match(r"\s+Connecting To: (.*)", line)
        if head:
            client, name, port = int(head.group(1)), head.group(2), None
        elif entry and client is not None:
            port = client, int(entry.group(1))
            ports[port] = (name, entry.group(2), set())
        elif sends and port is not None:
            ports[port][2].update((int(c), int(p)) for c, p in re.findall(r"(\d+):(\d+)", sends.group(1)))
    return ports


def connected(sender, dest):
    return dest in sequencer_ports().get(sender, ("", "", set()))[2]


def address(at):
    return "%d:%d" % at


class ConnectionWatch(threading.Thread):
    """Watches the kernel's table, from now on, for a new port that wanted
    (client name, port name) picks, and then for the connection link(port)
    gives ((sender, destination)), noting the moment of each. Ports there
    when the watch starts are not new."""

    def __init__(self, wanted, link):
        super().__init__(daemon=True)
        self.wanted, self.link = wanted, link
        self.before = set(sequencer_ports())
        self.port = self.appeared = self.connected = None
        self.start()

    def run(self):
        end = time.monotonic() + SLOW
        while time.monotonic() < end:
            now = time.monotonic()
            ports = sequencer_ports()
            if self.port is None:
                new = [at for at, (c, p, _) in ports.items() if at not in self.before and self.wanted(c, p)]
                if new:
                    self.port, self.appeared = new[0], now
                    end = now + RECONNECT_TIMEOUT
            if self.port is not None:
                sender, dest = self.link(self.port)
                if dest in ports.get(sender, ("", "", set()))[2]:
                    self.connected = now
                    return
            time.sleep(0.005)

    def wait(self, what):
        """The new port and the milliseconds from its appearance to the
        connection, which is printed; fails when either never came."""
        self.join(SLOW + RECONNECT_TIMEOUT + 5)
        if self.port is None:
            raise Failure("%s: no new port appeared within %d s" % (what, SLOW))
        if self.connected is None:
            raise Failure("%s: port %s appeared, but was not connected within %d s; the sequencer now:\n%s"
                          % (what, address(self.port), RECONNECT_TIMEOUT, describe_ports()))
        took = (self.connected - self.appeared) * 1000
        print("    connected %.0f ms after the port %s appeared: %s" % (took, address(self.port), what))
        return self.port, took


def describe_ports():
    return "\n".join("      %s %r %r -> %s" % (address(at), c, p, ", ".join(map(address, sorted(to))) or "-")
                     for at, (c, p, to) in sorted(sequencer_ports().items()))


class Placeholder:
    """A sequencer client with no ports that only holds a client number:
    the kernel gives a new client the lowest number free, so a program
    started again while this holds its old number gets another."""

    def __init__(self):
        self.lib = ctypes.CDLL("libasound.so.2")
        self.lib.snd_seq_open.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p, ctypes.c_int,
                                          ctypes.c_int]
        self.lib.snd_seq_set_client_name.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.lib.snd_seq_close.argtypes = [ctypes.c_void_p]
        self.handle = ctypes.c_void_p()
        if self.lib.snd_seq_open(ctypes.byref(self.handle), b"default", 1, 0) < 0:  # SND_SEQ_OPEN_OUTPUT
            raise Failure("could not open the sequencer for a placeholder client")
        self.lib.snd_seq_set_client_name(self.handle, b"pavixer-hil-placeholder")

    def close(self):
        if self.handle:
            self.lib.snd_seq_close(self.handle)
            self.handle = ctypes.c_void_p()


def own_port(aseqdump):
    return tuple(int(n) for n in aseqdump.address().split(":"))


def aseqdump_heard(aseqdump, source):
    """What aseqdump printed of the messages from source, as MIDI bytes."""
    return lambda: [message for _, sent_by, message in aseqdump.others_since(0) if sent_by == source]


# ---------------------------------------------------------------------------
class ConnectionRun(Run):
    """The program with the controller plugged in, and no aseqdump of the
    run's own: a scenario starts the other sides and connects them as a
    player would. end() and begin() start the program again in the same
    home, where it keeps its session."""

    headless = False

    def __init__(self, suite, name):
        self.peers = []
        self.ends = 0
        super().__init__(suite, name)

    def launch(self):
        self.emulator = Emulator(self.suite.emulator, SERIAL, os.path.join(self.folder, "emulator.txt"))
        self.emulator.plug()
        return self.new_program()

    def new_program(self):
        if self.headless:
            return Program(self.suite.program, None, self.folder, arguments=["--headless"])
        return Program(self.suite.program, self.suite.display, self.folder)

    def start(self):
        if not self.headless:
            self.window = Window(self.suite.display, "Pavixer", timeout=SLOW)
        self.expect("serial is " + SERIAL, timeout=SLOW)
        self.main_out = wait_for_port(MAIN, SLOW)

    def end(self):
        """Ends the program as a player does, which writes the session:
        closing the window, or with SIGTERM when it has none."""
        self.closed = True
        if self.headless:
            os.kill(self.program.process.pid, signal.SIGTERM)
        else:
            self.suite.display.run([self.suite.wm_close, self.window.id])
        status = self.program.wait_exit(SLOW)
        check(status == 0, "ended, the program exited with status %s" % status)
        self.program.close()
        if self.window is not None:
            check(wait_until(lambda: not self.window.exists(), SLOW), "the window stayed after the program ended")
            self.window = None
        self.ends += 1
        os.replace(self.program.stderr_path, os.path.join(self.folder, "stderr-%d.txt" % self.ends))

    def begin(self):
        """Starts the program again after end()."""
        self.program = self.new_program()
        self.closed, self.seen = False, 0
        self.start()

    def screenshot(self, label):
        return super().screenshot(label) if self.window is not None else None

    def peer(self, part):
        """Keeps part (an aseqdump, a FluidSynth, a placeholder) to close with the run."""
        self.peers.append(part)
        return part

    def retire(self, part):
        self.peers.remove(part)
        part.close()

    def close(self):
        for part in reversed(self.peers):
            part.close()
        super().close()

    def start_aseqdump(self, log_name):
        return self.peer(Aseqdump(os.path.join(self.folder, log_name), timeout=SLOW, subscribe=False))

    def aconnect(self, dest, *options):
        """Connects the main output to dest as a player does (or, with -d,
        disconnects it)."""
        arguments = ["aconnect"] + list(options) + [address(self.main_out), address(dest)]
        status, output = run_tool(arguments, os.path.join(self.folder, "aconnect.txt"))
        check(status == 0 and connected(self.main_out, dest) != ("-d" in options),
              "%s failed (%d): %s" % (" ".join(arguments), status, output.strip()))

    def session_path(self):
        return os.path.join(self.program.home, ".config", "pavixer", "session.pavix")

    def session(self):
        try:
            with open(self.session_path(), errors="replace") as f:
                return f.read()
        except OSError as e:
            return "no session: %s" % e

    def remembered(self):
        """The connections the session keeps: (own port, client, client's port)."""
        try:
            tree = ElementTree.parse(self.session_path())
        except (OSError, ElementTree.ParseError):
            return None  # not there yet, or being written
        return [(c.get("port"), c.get("client"), c.get("clientPort")) for c in tree.iterfind("connections/connection")]

    def touch(self, heard, where):
        """Plays pad 19 and lets go; heard() gives what the other side
        received so far, as MIDI bytes, which must be the note beginning and
        ending on channel 1."""
        before = len(heard())
        self.emulator.set_pads({PAD: 100})
        self.emulator.report(2)
        began = wait_until(lambda: [m for m in heard()[before:] if m[:2] == bytes([NOTE_ON, NOTE]) and m[2]], 10, 0.05)
        self.emulator.set_pads({PAD: 0})
        self.emulator.report(2)
        ended = wait_until(lambda: [m for m in heard()[before:] if m[0] == NOTE_OFF and m[1] == NOTE], 10, 0.05)
        if not (began and ended):
            raise Failure("a touch of pad %d was not heard at %s: %s\n  the sequencer:\n%s\n  the session:\n%s"
                          % (PAD, where, describe(heard()[before:]), describe_ports(), self.session()))


class HeadlessConnectionRun(ConnectionRun):
    """The same with the program run as on a rig: --headless, no display."""

    headless = True


# ---------------------------------------------------------------------------
def aseqdump_connection_comes_back_by_name(run):
    """aconnect joins the main output to aseqdump, and a touch is heard there.
    aseqdump ends and starts again under another client number: the program
    connects it again by itself and a touch is heard. The program is closed
    and started again: the connection is made again without any aconnect.
    Removed with aconnect -d, it is forgotten: the session no longer keeps
    it, and aseqdump started again stays unconnected."""
    first = run.start_aseqdump("aseqdump.txt")
    run.aconnect(own_port(first))
    run.touch(aseqdump_heard(first, run.main_out), "aseqdump after aconnect")
    check(wait_until(lambda: run.remembered() == [(MAIN, "aseqdump", "aseqdump")], 10, 0.1),
          "the session keeps the connection by its names:\n%s" % run.session())

    run.retire(first)
    check(wait_until(lambda: first.client not in {c for c, _ in sequencer_ports()}, 10, 0.05),
          "aseqdump's client %d stayed after it ended" % first.client)
    run.peer(Placeholder())
    watch = ConnectionWatch(lambda c, p: c == "aseqdump", lambda new: (run.main_out, new))
    again = run.start_aseqdump("aseqdump-again.txt")
    port, _ = watch.wait("aseqdump started again")
    check(again.client != first.client and port == own_port(again),
          "aseqdump started again at %s, its first client was %d" % (address(port), first.client))
    run.touch(aseqdump_heard(again, run.main_out), "aseqdump started again at a new client number")

    run.end()
    watch = ConnectionWatch(lambda c, p: (c, p) == (CLIENT, MAIN), lambda own: (own, port))
    run.begin()
    watch.wait("the program started again")
    run.touch(aseqdump_heard(again, run.main_out), "aseqdump after the program started again")

    run.aconnect(port, "-d")
    check(wait_until(lambda: run.remembered() == [], 10, 0.1),
          "removed with aconnect -d, the connection is still kept:\n%s" % run.session())
    run.retire(again)
    watch = ConnectionWatch(lambda c, p: c == "aseqdump", lambda new: (run.main_out, new))
    run.start_aseqdump("aseqdump-unconnected.txt")
    watch.join()
    check(watch.port is not None and watch.connected is None,
          "aseqdump started once more at %s, connected: %s" % (watch.port and address(watch.port), watch.connected))


aseqdump_connection_comes_back_by_name.run_class = ConnectionRun


def fluidsynth_found_again_under_a_new_process_number(run):
    """On a rig, with no window: aconnect joins the main output to FluidSynth,
    started with the names it gives itself, and a touch plays on it.
    FluidSynth ends and starts again under a new process number, which is in
    both its names: the program connects it again by itself. The program ends
    (SIGTERM) and FluidSynth too; the program starts again, and FluidSynth
    started after it is connected as soon as its port appears."""
    synth = run.peer(FluidSynth(None, os.path.join(run.folder, "fluidsynth.txt")))
    run.aconnect(synth.at())
    run.touch(synth.heard, "FluidSynth after aconnect")

    def start_again(log_name, what):
        watch = ConnectionWatch(lambda c, p: c.startswith("FLUID Synth ("), lambda new: (run.main_out, new))
        synth = run.peer(FluidSynth(None, os.path.join(run.folder, log_name)))
        port, _ = watch.wait("%s, as %r" % (what, synth.client_name))
        check(port == synth.at(), "the port connected, %s, is not the new FluidSynth's" % address(port))
        run.touch(synth.heard, what)
        return synth

    run.retire(synth)
    synth = start_again("fluidsynth-again.txt", "FluidSynth started again")

    run.end()
    run.retire(synth)
    run.begin()
    start_again("fluidsynth-after.txt", "FluidSynth started after the program")


fluidsynth_found_again_under_a_new_process_number.run_class = HeadlessConnectionRun

SCENARIOS = [
    ("aseqdump_connection_comes_back_by_name", aseqdump_connection_comes_back_by_name),
    ("fluidsynth_found_again_under_a_new_process_number", fluidsynth_found_again_under_a_new_process_number),
]
