"""What the end-to-end scenarios stand on: a private X display, the real
program started with the two simulations preloaded, the sockets that steer
them, and the window as a player sees it (clicks, keys, screenshots and the
status line read back with OCR).

Everything here uses the standard library and the command-line X tools
(Xvfb, xprop, xdotool, xwd, ImageMagick's convert, tesseract).
"""

import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import tty
import urllib.parse

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1400

# A bare Xvfb has no window manager, so the atoms one would create do not
# exist. JUCE looks them up without creating them (an X error ends the
# program when one is missing), and it offers WM_DELETE_WINDOW only when that
# atom already exists, so they are interned before the program starts and
# -noreset keeps them for the whole run.
WINDOW_MANAGER_ATOMS = [
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
    "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_MOTIF_WM_HINTS",
]


# How long, in seconds, a wait for something the program does gives it
# before the scenario fails. Only a program that never does it should run
# out of it: on a machine busy with other tests a window repainted, read
# back with OCR, can take several seconds.
PATIENCE = 10


class Failure(Exception):
    """A check of a scenario did not hold."""


def wait_until(condition, timeout, interval=0.01):
    """Polls condition until it returns something true; returns that, or None
    once timeout seconds have passed."""
    end = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


def stop_process(process, timeout):
    """Asks a process that still runs to end, and kills it if it has not
    ended within timeout seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def f32(x):
    """x rounded to single precision, as the program's layout computes."""
    return struct.unpack("f", struct.pack("f", x))[0]


# ---------------------------------------------------------------------------
class Display:
    """A private Xvfb with the window-manager atoms interned."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT), "-noreset", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        # Inside the hardware-in-the-loop tier's emulated VM a first start
        # takes 5 to 10 s on a quiet machine, and overran 20 s on a busy one.
        end = time.monotonic() + 60
        while not number.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 64)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip():
            self.close()
            raise Failure("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.pointer = None
        for atom in WINDOW_MANAGER_ATOMS:
            self.run(["xprop", "-root", "-f", "_PAVIXER_WM_ATOM", "32a",
                      "-set", "_PAVIXER_WM_ATOM", atom])

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def run(self, command, **kwargs):
        """Runs an X client on this display; returns its standard output."""
        result = subprocess.run(command, env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30, **kwargs)
        if result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
        return result.stdout

    def close(self):
        stop_process(self.process, 5)


# ---------------------------------------------------------------------------
class ControlSocket:
    """One connection to a preloaded simulation's control server."""

    def __init__(self, path, process, timeout=10):
        self.path = path
        connected = wait_until(lambda: self._try_connect() or process.poll() is not None, timeout, 0.02)
        if process.poll() is not None:
            raise Failure("the program ended at start-up with status %s" % process.returncode)
        if not connected:
            raise Failure("no simulation control socket at " + path)

    def _try_connect(self):
        try:
            self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.socket.connect(self.path)
        except OSError:
            self.socket.close()
            return False
        # A program that hangs must fail the scenario, not stall the suite.
        self.socket.settimeout(10)
        self.stream = self.socket.makefile("rw", encoding="ascii", newline="\n")
        return True

    def request(self, line):
        """Sends one request; returns the words after "ok"."""
        try:
            self.stream.write(line + "\n")
            self.stream.flush()
            reply = self.stream.readline()
        except OSError as e:
            raise Failure("the simulation did not answer %r: %s" % (line, e))
        if not reply:
            raise Failure("the simulation closed its control socket during: " + line)
        words = reply.split()
        if not words or words[0] != "ok":
            raise Failure("simulation refused %r: %s" % (line, reply.strip()))
        return words[1:]

    def close(self):
        try:
            self.stream.close()
            self.socket.close()
        except OSError:
            pass


class Controller:
    """The simulated Pavix, played through its control socket. Values are raw
    sensor readings, 0 to 255, before the program scales them."""

    def __init__(self, control, index=0):
        self.control = control
        self.index = index

    def set_pads(self, values):
        for pad, value in values.items():
            self.control.request("pad %d %d %d" % (self.index, pad, value))

    def report(self, count=1):
        """Sends reports of the current sensor state and waits until the
        program has read them all."""
        self.control.request("report %d %d" % (self.index, count))
        if not wait_until(lambda: self.pending() == 0, PATIENCE):
            raise Failure("the program stopped reading the controller (%d reports left)" % self.pending())

    def play(self, values, reports=1):
        """Sets pads (pad -> raw value) and sends the state."""
        self.set_pads(values)
        self.report(reports)

    def press_button(self, button, value=200):
        """A press and release of one of the four buttons: the transposition
        acts when the velocity arrives, one report after the press began."""
        self.control.request("button %d %d %d" % (self.index, button, value))
        self.report(2)
        self.control.request("button %d %d 0" % (self.index, button))
        self.report(1)

    def slide(self, slider, position):
        """Puts a finger on a slider (0-4095), or takes it off (None)."""
        self.control.request("slider %d %d %d" % (self.index, slider, 0xFFFF if position is None else position))
        self.report(2)

    def pending(self):
        return int(self.control.request("pending %d" % self.index)[0])

    def send_reports_unread(self, count=1):
        self.control.request("report %d %d" % (self.index, count))

    def unplug(self):
        self.control.request("unplug %d" % self.index)

    def replug(self):
        self.control.request("replug %d" % self.index)

    def is_open(self):
        return self.control.request("open %d" % self.index)[0] == "1"

    def frame_count(self):
        return int(self.control.request("frames %d" % self.index)[0])

    def leds(self, frame=-1):
        """(pads, buttons, control byte) of a written frame: one letter per
        pad 0-47 and per button, '.' off, 'y' yellow, 'r' red, 'b' both."""
        pads, buttons, control = self.control.request("leds %d %d" % (self.index, frame))
        return pads, buttons, int(control, 16)


class Sequencer:
    """What reached the program's virtual MIDI outputs, and another program
    writing into its virtual MIDI inputs."""

    def __init__(self, control):
        self.control = control

    def messages(self, port, since=0):
        words = self.control.request("messages %s %d" % (port, since))
        return [bytes.fromhex(m) if m != "-" else b"" for m in words[1:]]

    def count(self, port):
        return int(self.control.request("messages %s %d" % (port, 1 << 30))[0])

    def ports(self):
        return self.control.request("ports")

    def overlaps(self, port):
        return int(self.control.request("overlaps %s" % port)[0])

    def send(self, port, data, read=True):
        """Writes MIDI bytes (bytes or a list of ints) into the program's input
        ports of that name and, unless read is False, waits until the program
        has read every event they made. Returns the number of events."""
        count = int(self.control.request("send %s %s" % (port, bytes(data).hex()))[0])
        if read and not wait_until(lambda: self.waiting(port) == 0, PATIENCE):
            raise Failure("the program stopped reading %s (%d events left)" % (port, self.waiting(port)))
        return count

    def waiting(self, port):
        """Events written into input ports of that name and not yet read."""
        return int(self.control.request("waiting %s" % port)[0])

    # -- other programs on the sequencer ----------------------------------
    def open_client(self, name):
        """Opens a client of that name, as another program does; its number."""
        return int(self.control.request("client %s" % urllib.parse.quote(name, safe=""))[0])

    def add_port(self, client, name, readable):
        """Gives the client a port (readable: a source; otherwise a
        destination); its address (client, port)."""
        port = int(self.control.request("port %d %s %s" % (client, urllib.parse.quote(name, safe=""),
                                                             "r" if readable else "w"))[0])
        return client, port

    def close_client(self, client):
        self.control.request("close %d" % client)

    def find(self, name):
        """The address of the first port of that name."""
        client, port = self.control.request("find %s" % urllib.parse.quote(name, safe=""))[0].split(":")
        return int(client), int(port)

    def aconnect(self, sender, dest, remove=False):
        """Connects (or with remove, disconnects) two ports as aconnect does."""
        result = int(self.control.request("%s %d:%d %d:%d" % ("disconnect" if remove else "connect",
                                                              sender[0], sender[1], dest[0], dest[1]))[0])
        if result != 0:
            raise Failure("aconnect%s %s %s failed: %d" % (" -d" if remove else "", sender, dest, result))

    def connections(self):
        """Every subscription as ((client name, port name), (client name, port name)), sender first."""
        def end(text):
            client, port = text.split(":")
            return urllib.parse.unquote(client), urllib.parse.unquote(port)
        return [tuple(end(e) for e in word.split(">")) for word in self.control.request("connections")]


# ---------------------------------------------------------------------------
class Program:
    """The real program binary, unchanged, with the simulated controller and
    sequencer preloaded, its standard output read through a pty (stdio only
    flushes line by line on a terminal) and kept as trace lines."""

    def __init__(self, paths, display, folder, controllers=("1234",), config_home=None, arguments=()):
        self.paths = paths
        self.display = display
        self.folder = folder
        self.home = os.path.join(folder, "home")
        os.makedirs(self.home, exist_ok=True)
        # The program keeps its session in the config folder. Each run has its
        # own, never the developer's, and it is not made here: the program
        # must make it itself.
        self.config_home = config_home or os.path.join(folder, "config")
        # UNIX socket paths are short, so they live in a short temporary folder.
        self.socket_folder = tempfile.mkdtemp(prefix="pavixer-e2e-")
        hid_socket = os.path.join(self.socket_folder, "hid")
        self.exit_report_path = os.path.join(folder, "controller-at-exit.txt")
        self.sequencer_exit_report_path = os.path.join(folder, "sequencer-at-exit.txt")
        alsa_socket = os.path.join(self.socket_folder, "alsa")

        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            # The file dialogs open in the home folder: keep them in the scenario's.
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "LD_PRELOAD": paths.hid_preload + " " + paths.alsa_preload,
            "PAVIXER_HID_SIM_SOCKET": hid_socket,
            "PAVIXER_HID_SIM_CONTROLLERS": ",".join(controllers),
            "PAVIXER_ALSA_SIM_SOCKET": alsa_socket,
            "PAVIXER_HID_SIM_EXIT_REPORT": self.exit_report_path,
            "PAVIXER_ALSA_SIM_EXIT_REPORT": self.sequencer_exit_report_path,
        }
        # Without a display (None) DISPLAY is not set at all.
        if display is not None:
            env["DISPLAY"] = display.name

        self.lines = []
        self.partial = b""
        self.changed = threading.Condition()
        self.stderr_path = os.path.join(folder, "stderr.txt")
        master, slave = pty.openpty()
        tty.setraw(slave)
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(
                [paths.program] + list(arguments), stdin=subprocess.DEVNULL, stdout=slave, stderr=stderr,
                env=env, cwd=folder, start_new_session=True)
        os.close(slave)
        self.master = master
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.hid_socket, self.alsa_socket = hid_socket, alsa_socket

    def connect(self):
        """Opens the control sockets of the two simulations."""
        self.hid = ControlSocket(self.hid_socket, self.process)
        self.alsa = ControlSocket(self.alsa_socket, self.process)
        self.controller = Controller(self.hid)
        self.sequencer = Sequencer(self.alsa)

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                chunk = b""
            with self.changed:
                if not chunk:
                    if self.partial:
                        self.lines.append(self.partial.decode(errors="replace"))
                        self.partial = b""
                    self.changed.notify_all()
                    return
                self.partial += chunk.replace(b"\r", b"")
                *complete, self.partial = self.partial.split(b"\n")
                self.lines.extend(line.decode(errors="replace") for line in complete)
                self.changed.notify_all()

    # -- trace lines ---------------------------------------------------------
    def mark(self):
        with self.changed:
            return len(self.lines)

    def expect(self, pattern, since=0, timeout=PATIENCE):
        """Waits for a trace line (from index since on) that pattern matches
        in full; returns the index of the line after it."""
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        with self.changed:
            position = since
            while True:
                while position < len(self.lines):
                    position += 1
                    if regex.fullmatch(self.lines[position - 1].rstrip()):
                        return position
                remaining = end - time.monotonic()
                if remaining <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    raise Failure("no trace line matching %r" % pattern)
                self.changed.wait(remaining)

    def trace_since(self, since):
        with self.changed:
            return [line.rstrip() for line in self.lines[since:]]

    def output(self):
        with self.changed:
            return "\n".join(self.lines + ([self.partial.decode(errors="replace")] if self.partial else []))

    def stderr(self):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    # -- the process ---------------------------------------------------------
    def wait_exit(self, timeout):
        """The exit status, or None if the process still runs after timeout s.
        Once it has ended, its last trace lines may still wait in the pty:
        they are all read before this returns."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self.reader.join(5)
        return status

    def controller_at_exit(self):
        """What the simulated controller held when the program exited:
        request -> the words of its answer after "ok"."""
        try:
            with open(self.exit_report_path) as f:
                lines = f.read().splitlines()
        except OSError:
            raise Failure("the program left no controller state behind: it did not exit normally")
        state = {}
        for line in lines:
            request, answer = line.split("|", 1)
            words = answer.split()
            if not words or words[0] != "ok":
                raise Failure("controller state at exit: %s" % line)
            state[request] = words[1:]
        return state

    def main_out_at_exit(self):
        """The MIDI messages on "PavixMainOut" when the program exited."""
        try:
            with open(self.sequencer_exit_report_path) as f:
                request, answer = f.read().splitlines()[0].split("|", 1)
        except (OSError, IndexError):
            raise Failure("the program left no sequencer state behind: it did not exit normally")
        words = answer.split()
        if not words or words[0] != "ok":
            raise Failure("sequencer state at exit: %s" % answer)
        return [bytes.fromhex(m) if m != "-" else b"" for m in words[2:]]

    def close(self):
        for control in (getattr(self, "hid", None), getattr(self, "alsa", None)):
            if control is not None:
                control.close()
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.reader.join(5)
        os.close(self.master)
        shutil.rmtree(self.socket_folder, ignore_errors=True)


# ---------------------------------------------------------------------------
class Window:
    """A top-level window on the display, found by its exact title."""

    def __init__(self, display, title, timeout=10):
        self.display = display
        self.title = title
        self.id = None
        # JUCE may replace a window while setting it up (a native title bar
        # means a new peer), so the search is repeated until it finds the
        # same window twice and that window answers.
        if not wait_until(self._settled, timeout, 0.05):
            raise Failure("no window titled %r appeared" % title)

    def _settled(self):
        found = self._find(self.title)
        if not found or found != self.id:
            self.id = found
            return False
        try:
            self.refresh_geometry()
        except Failure:
            self.id = None
            return False
        return True

    def _find(self, title):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                                env=self.display.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ids = result.stdout.split()
        return ids[-1].decode() if ids else None

    def refresh_geometry(self):
        shell = self.display.run(["xdotool", "getwindowgeometry", "--shell", self.id]).decode()
        values = dict(line.split("=", 1) for line in shell.split())
        self.x, self.y = int(values["X"]), int(values["Y"])
        self.width, self.height = int(values["WIDTH"]), int(values["HEIGHT"])

    def exists(self):
        return self._find(self.title) is not None

    def has_focus(self):
        """Whether the server sends the keyboard's keys to this window."""
        return self.display.run(["xdotool", "getwindowfocus", "-f"]).split() == [self.id.encode()]

    # -- input ---------------------------------------------------------------
    def move(self, x, y):
        target = (self.x + int(x), self.y + int(y))
        # --sync waits for the pointer to arrive, and for ever (well, 15 s)
        # when it is already there.
        if self.display.pointer != target:
            self.display.run(["xdotool", "mousemove", "--sync", str(target[0]), str(target[1])])
            self.display.pointer = target

    def click(self, x, y, button=1, shift=False):
        """A click at (x, y) inside the window."""
        self.move(x, y)
        command = ["xdotool"]
        if shift:
            command += ["keydown", "shift"]
        command += ["click", str(button)]
        if shift:
            command += ["keyup", "shift"]
        self.display.run(command)

    def click_rect(self, rect, **kwargs):
        x, y, w, h = rect
        self.click(x + w / 2, y + h / 2, **kwargs)

    def choose(self, box_rect, item_index):
        """Opens a combo box and picks its item_index-th item (0-based). The
        list opens as a window of its own: items as high as the box's text
        (the box less a pixel above and below) inside a two-pixel border."""
        self.click_rect(box_rect)
        menu = Window(self.display, "menu")
        item_height = box_rect[3] - 2
        # A menu polls the mouse on a timer rather than taking clicks, and
        # ignores buttons let go within its first quarter second: so the
        # pointer rests on the item and the button stays down a moment. A
        # busy machine can still delay the timer past a press, so a pick
        # that did not close the list is made again.
        time.sleep(0.3)
        menu.move(menu.width / 2, 2 + item_index * item_height + item_height / 2)
        for _ in range(3):
            time.sleep(0.1)
            self.display.run(["xdotool", "mousedown", "1"])
            time.sleep(0.15)
            self.display.run(["xdotool", "mouseup", "1"])
            if wait_until(lambda: not menu.exists(), 2):
                return
        raise Failure("the list of a combo box did not close after a pick")

    def choose_file(self, title, path):
        """Answers JUCE's own file dialog (the program's fallback when the
        desktop offers no native one): types the full path into its file
        box and confirms it with Return, as a user at the keyboard would."""
        dialog = Window(self.display, title)
        time.sleep(0.3)
        # The file box runs along the bottom of the dialog, above its buttons.
        dialog.click(dialog.width / 2, dialog.height - 64)
        # Keys go to the window the server has the focus on when it takes
        # them, and the dialog asks for it only as the program gets round to
        # showing it (or to the click): typed any earlier, the path would go
        # to the blocked main window and be lost.
        if not wait_until(dialog.has_focus, PATIENCE):
            raise Failure("the file dialog %r never took the keyboard focus" % title)
        dialog.type_text(path)
        # The first Return takes the folder and the name apart, the second
        # confirms the choice.
        dialog.key("Return")
        time.sleep(0.2)
        dialog.key("Return")
        if not wait_until(lambda: not dialog.exists(), PATIENCE):
            raise Failure("the file dialog %r did not close after choosing %s" % (title, path))

    def drag(self, points, step_delay=0.01):
        """Presses the left button at the first point, moves through the
        others and lets go at the last."""
        self.move(*points[0])
        self.display.run(["xdotool", "mousedown", "1"])
        for point in points[1:]:
            self.move(*point)
            time.sleep(step_delay)
        self.display.run(["xdotool", "mouseup", "1"])

    def type_text(self, text):
        self.display.run(["xdotool", "type", "--delay", "20", text])

    def key(self, name):
        self.display.run(["xdotool", "key", name])

    # -- looking -------------------------------------------------------------
    def screenshot(self, path):
        # JUCE can still replace its window after the search above found it
        # settled (seen on a loaded machine: the first window goes away a
        # moment later); the picture is then taken of the window that
        # replaced it.
        for attempt in range(3):
            try:
                dump = self.display.run(["xwd", "-silent", "-id", self.id])
                break
            except Failure as failure:
                if "BadWindow" not in str(failure) or attempt == 2:
                    raise
                self.id = None
                if not wait_until(self._settled, 10, 0.05):
                    raise Failure("the window titled %r went away" % self.title)
        subprocess.run(["convert", "xwd:-", "png:" + path], input=dump, check=True, timeout=30)

    def pixel(self, x, y, scratch):
        """The colour at (x, y) in the window as (red, green, blue)."""
        shot = scratch + ".png"
        self.screenshot(shot)
        text = subprocess.run(["convert", shot, "-format", "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],%%[fx:int(255*p{%d,%d}.b)]"
                               % (x, y, x, y, x, y), "info:"], stdout=subprocess.PIPE, check=True, timeout=30)
        return tuple(int(v) for v in text.stdout.decode().split(","))

    def read_text(self, rect, scratch):
        """The text tesseract reads in rect (window coordinates), blown up
        four times first so the small font reads reliably."""
        x, y, w, h = rect
        shot = scratch + ".png"
        self.screenshot(shot)
        crop = scratch + "-crop.png"
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        "-colorspace", "Gray", "-resize", "400%", crop], check=True, timeout=30)
        result = subprocess.run(["tesseract", crop, "stdout", "--psm", "7"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=60)
        return " ".join(result.stdout.decode(errors="replace").split())


def normalised(text):
    """Text as OCR and a person would both agree on it: letters and digits
    only, no spaces (small type often runs words together), and the letters
    OCR mistakes for digits taken as those digits."""
    return re.sub(r"[^a-z0-9]+", "", text.lower()).translate(str.maketrans("lio", "110"))


# ---------------------------------------------------------------------------
class PanelLayout:
    """Where the main panel puts its controls for a W x H window, computed the
    way the panel lays itself out."""

    def __init__(self, width, height):
        W, H = width, height
        u = f32(W // 40)
        v = f32(H // 20)
        c = f32(W / 8.4)
        m = f32(0.5 * u)
        h = int(f32(v - m))

        def y(k):
            return f32(f32(u + m) + f32(k * v))

        s = f32(2.6 * (c - m))
        r = f32(f32(0.55 * W) + u)
        e = int(0.54 * H) - f32(v - m)
        b = f32(2 * f32(c - m))
        narrow = f32(c - m)

        def rect(x, top, w, height=h):
            return (int(x), int(top), int(w), int(height))

        self.controls = {
            "channelBox": rect(u, u, narrow),
            "saveLoadBox": rect(c + u, u, narrow),
            "pollIntervalBox": rect(2 * c + u, u, narrow),
            "fastVelButton": rect(3 * c + u, u, 2 * c - m),
            "allNotesOffButton": rect(u + 5 * c, u, narrow),
            "connectButton": rect(u + 6 * c, u, 2 * c - m),
            "polyMonoBox": rect(u, v + u, 2 * c - m),
            "slider0CCBox": rect(u, y(3), s),
            "slider1CCBox": rect(u, y(4), s),
            "expressionModeBox": rect(u, y(5), s),
            "expChanBox": rect(1.5 * u + s, y(5), 1.5 * narrow),
            "ccToUseBox": rect(u, y(6), s),
            "numMultiChannelsBox": rect(u, y(7), s),
            "thinBox": rect(u, y(8), s),
            "hiresBox": rect(1.5 * u + s, y(6), 1.5 * narrow),
            "exprOutBox": rect(1.5 * u + s, y(8), 1.5 * narrow),
            "semitoneDownButton": rect(r, y(3), narrow),
            "semitoneUpButton": rect(r + c, y(3), narrow),
            "octaveDownButton": rect(r, y(4), narrow),
            "octaveUpButton": rect(r + c, y(4), narrow),
            "copyNotesButton": rect(r, y(5), 3 * c - m),
            "copyLedsFreeToIsoBox": rect(r, y(6), 3 * c - m),
            "copyLedsIsoToFreeBox": rect(r, y(7), 3 * c - m),
            "scaleLockButton": rect(r + 2 * c, y(3), narrow),
            "fillFreeLayoutButton": rect(r, y(8), 2 * c - m),
            "rowStepBox": rect(r + 2 * c, y(8), narrow),
            "expGraphButton": rect(int(m), e, b),
            "expGraph2Button": rect(b + int(m), e, b),
            "isoLayoutButton": rect(int(m) + 4 * narrow, e, b),
            "freeLayoutButton": rect(int(m) + 6 * narrow, e, b),
            "statusLabel": rect(u, 0.95 * H, W - 2 * u, int(0.05 * H)),
        }
        self.editor = rect(m, 0.54 * H, W - 2 * m, 0.4 * H)

    def __getitem__(self, name):
        return self.controls[name]

    def hex_size(self):
        """The size of a pad in the layout editors."""
        _, _, w, h = self.editor
        return min((h - 6) // 6 + 2, int(int(w * 0.8) / 8.5))

    def control_column(self):
        """The column of controls right of the pads in a layout editor, as
        the editor works it out in single precision: its left edge on the
        screen, the editor's top, the row pitch, the gap and the width."""
        ex, ey, w, h = self.editor
        hex_size = self.hex_size()
        grid_width = hex_size // 2 + 8 * hex_size
        f = f32(h // 9)
        g = f32(f / 3)
        m = f32(f32(w - grid_width) - 2 * g)
        return ex + int(grid_width + g), ey, f, g, m

    def iso_layout_box(self):
        """Where the isomorphic editor puts its Layout box: the sixth row of
        the column of controls right of the pads, after its label, which takes
        a third of the row."""
        x, ey, f, g, m = self.control_column()
        third = int(f32(m / 3))
        return (x + third, ey + int(f32(5 * f) + g), int(m) - third, int(f32(f - g / 2)))

    def scale_boxes(self, row):
        """Where a layout editor puts its Key and Scale boxes: side by side in
        a row of its column of controls, the Key box a third of it."""
        x, ey, f, g, m = self.control_column()
        top = ey + int(f32(row * f) + g)
        height = int(f32(f - g / 2))
        key_width = int(f32(m / 3))
        return ((x, top, key_width - int(g / 2), height), (x + key_width, top, int(m) - key_width, height))

    def iso_tuning_button(self):
        """Where the isomorphic editor puts the button that names the tuning
        and opens the tuning controls: the eighth row of its column, across
        the column's width."""
        x, ey, f, g, m = self.control_column()
        return (x, ey + int(f32(7 * f) + g), int(m), int(f32(f - g / 2)))

    def pad_centre(self, pad):
        """The centre of a pad of the layout editor shown in the editor area."""
        ex, ey, w, h = self.editor
        hex_size = self.hex_size()
        row, column = divmod(pad, 8)
        shift = hex_size // 2 if row % 2 == 1 else 0
        x = 3 + column * hex_size + shift + hex_size // 2
        y = h - 3 - row * (hex_size - 2) - hex_size // 2
        return ex + x, ey + y, hex_size

    def mapper_point(self, pressure, value):
        """Where the drag mapper draws the curve's value (0-127) at a pressure (0-209)."""
        ex, ey, w, h = self.editor
        graph_width = int(w * 0.8)
        x = (pressure + 0.5) * graph_width / 210
        y = (1 - (value + 0.5) / 128) * h
        return ex + x, ey + min(max(y, 0), h - 1)
