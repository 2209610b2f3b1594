"""FluidSynth as a real synth on the VM's sequencer: a MIDI peer nobody here
wrote, which plays what reaches its port and renders it live into a WAV
file through its file audio driver.

That driver renders in step with the clock, as a sound card would take the
audio, so what is played for a second sounds for about a second in the file,
as long as the rendering keeps up. Under software emulation it only does
when each write is cheap: the file is rendered in the VM's memory, in
periods of 512 frames, and moved to its place when FluidSynth has quit
(a write to the folder shared with the host goes over 9p, and one such
write per 64 frames left it seconds behind, squeezing the silence between
notes). Scenarios still find notes in the file by their sound, not by
their time.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

from harness import Failure, wait_until
from hil_rig import sequencer_client_table

SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"

# FluidSynth names its sequencer client and port after the id it is given,
# its process id unless told otherwise.
CLIENT_NAME = "FLUID Synth (%s)"
PORT_NAME = "Synth input port (%s:0)"

# What FluidSynth prints with -v for each note it plays or ends: the channel
# counted from 0, the key and the velocity.
NOTE_LINE = re.compile(r"fluidsynth: (noteon|noteoff)\t(\d+)\t(\d+)\t(\d+)")
NOTE_OFF, NOTE_ON = 0x80, 0x90


class FluidSynth:
    """One FluidSynth process reading MIDI from the ALSA sequencer and
    writing what it plays to wav_path, or into nothing when wav_path is None
    (the VM has no sound card); its console (its shell's output, its messages
    and, with -v, a line for each note it plays) goes to log_path.

    It keeps its default names: its sequencer client is "FLUID Synth (PID)"
    with its process id. programs maps channels (1-16) to General MIDI programs
    (0-127) of the soundfont, chosen before anything is played. dry turns
    chorus and reverb off: chorus wavers the pitch and reverb fills the
    silence between notes."""

    def __init__(self, wav_path, log_path, soundfont=SOUNDFONT, programs=None, dry=True, sample_rate=22050,
                 timeout=60):
        self.wav_path = wav_path
        self.log_path = log_path
        self.rendering = tempfile.mkdtemp(prefix="pavixer-fluidsynth-") if wav_path else None
        self.log = open(log_path, "w")
        rendered = os.path.join(self.rendering, "out.wav") if wav_path else "/dev/null"
        arguments = ["fluidsynth", "-v", "-a", "file", "-o", "audio.file.name=" + rendered,
                     "-o", "audio.file.type=wav", "-o", "audio.period-size=512", "-m", "alsa_seq",
                     "-r", str(sample_rate)]
        if dry:
            arguments += ["-C", "0", "-R", "0"]
        if programs:
            # Shell commands run once the soundfont (number 1) is loaded.
            commands = os.path.splitext(log_path)[0] + "-programs.txt"
            with open(commands, "w") as f:
                f.writelines("select %d 1 0 %d\n" % (channel - 1, program) for channel, program in programs.items())
            arguments += ["-f", commands]
        arguments.append(soundfont)
        self.log.write("$ %s\n" % " ".join(arguments))
        self.log.flush()
        # Its shell reads standard input: "quit" there ends it cleanly, with
        # the WAV file's header written in full.
        self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE, stdout=self.log, stderr=subprocess.STDOUT,
                                        text=True, start_new_session=True)
        self.started = time.monotonic()
        self.client_name = CLIENT_NAME % self.process.pid
        self.port_name = PORT_NAME % self.process.pid
        self.client = None
        self.port = None
        wait_until(self._find_port, timeout, 0.1)
        if self.client is None:
            status = self.process.poll()
            self.stop()
            raise Failure("FluidSynth's sequencer port never appeared (%s): %s"
                          % ("running" if status is None else "status %s" % status, sequencer_client_table()))

    def _find_port(self):
        if self.process.poll() is not None:
            return True  # ended: nothing will appear
        for number, (client, ports, _) in sequencer_client_table().items():
            if client == self.client_name and self.port_name in ports:
                self.client, self.port = number, ports[self.port_name]
                return True
        return False

    def at(self):
        """Its input port, (client, port)."""
        return self.client, self.port

    def address(self):
        """Its input port, "client:port"."""
        if self.client is None:
            raise Failure("FluidSynth has no sequencer port")
        return "%d:%d" % (self.client, self.port)

    def connect_from(self, source):
        """Subscribes its port to a source port ("client:port") with
        alsa-utils' aconnect, as a player would."""
        result = subprocess.run(["aconnect", source, self.address()], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure("aconnect %s %s failed (%d): %s" % (source, self.address(), result.returncode,
                                                              result.stdout.strip()))

    def heard(self):
        """Every note-on and note-off it played so far, as MIDI bytes."""
        with open(self.log_path, errors="replace") as f:
            return [bytes([(NOTE_ON if kind == "noteon" else NOTE_OFF) | int(channel), int(key),
                           int(velocity) if kind == "noteon" else 0])
                    for kind, channel, key, velocity in NOTE_LINE.findall(f.read())]

    def stop(self, timeout=60):
        """Ends FluidSynth through its shell so that the WAV file is complete,
        and moves the file to its place; a FluidSynth that does not end is
        killed and that is a failure. Returns its exit status."""
        ran = time.monotonic() - self.started
        hung = False
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
            except OSError:
                pass  # ended meanwhile
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                hung = True
                self.process.kill()
                self.process.wait()
        try:
            self.process.stdin.close()
        except OSError:
            pass
        if not self.log.closed:
            self.log.write("# ran %.1f s, status %s\n" % (ran, self.process.returncode))
            self.log.close()
        if self.rendering:
            rendered = os.path.join(self.rendering, "out.wav")
            if os.path.exists(rendered):
                shutil.move(rendered, self.wav_path)
            shutil.rmtree(self.rendering, ignore_errors=True)
        if hung:
            raise Failure("FluidSynth did not quit within %d s; %s may be incomplete" % (timeout, self.wav_path))
        return self.process.returncode

    def close(self):
        """Ends it as stop() does, when done with it whatever it played."""
        if not self.log.closed:
            self.stop()
