#!/usr/bin/env python3
"""Runs the hardware-in-the-loop scenarios. Runs inside the VM that
tests/hil/vm.sh boots (scripts/hil.sh does both): it needs /dev/uhid and the
ALSA sequencer, and creates devices as root.

Starts a private X display, then for each scenario a freshly plugged
emulated controller and a freshly started program; a failure names the
scenario and shows the program's output, what aseqdump printed and what the
emulator logged.
"""

import argparse
import importlib
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "e2e"))

import run_e2e  # noqa: E402
import scenarios as e2e  # noqa: E402
from harness import Failure  # noqa: E402
from hil_scenarios import PACKAGED, SCENARIOS, SIMULATED, PackageRun, Run  # noqa: E402

# Scenarios kept in modules of their own, one per subject, each with its
# SCENARIOS list of (name, scenario) played with a Run as the ones above.
SUBJECTS = ("tuning_scenarios", "scale_scenarios", "connection_scenarios")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="the Pavixer binary")
    parser.add_argument("--emulator", required=True, help="the controller emulator")
    parser.add_argument("--bridge", required=True, help="the minimal touch-to-note bridge, the latency floor")
    parser.add_argument("--wm-close", required=True, help="the window-manager close helper")
    parser.add_argument("--hid-preload", help="the end-to-end tier's simulated controller, for comparison")
    parser.add_argument("--alsa-preload", help="the end-to-end tier's simulated sequencer, for comparison")
    parser.add_argument("--package", help="the Debian package, to install, play and purge")
    parser.add_argument("--output", required=True, help="folder for logs, screenshots and figures")
    parser.add_argument("--only", action="append", default=[], help="run only scenarios whose name contains this")
    return parser.parse_args()


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def showing_stacks(scenario):
    """The scenario, with the stacks of the program's threads added to a
    failure while it still runs: a program that stopped answering shows
    where it waits."""

    def play(run):
        try:
            scenario(run)
        except Failure as e:
            program = getattr(run, "program", None)
            if program is None or program.process.poll() is not None or not hasattr(program, "stacks"):
                raise
            raise Failure("%s\n  threads of the program:\n%s" % (e, run_e2e.indented(program.stacks())))

    return play


def run_scenario(suite, name, scenario, kind):
    """Runs one scenario as the end-to-end tier's runner does (start, play,
    report a failure with the program's output, close) with a run of the
    given kind, and adds what aseqdump and the emulator logged to a failure."""
    run_e2e.Run = kind
    failure = run_e2e.run_scenario(suite, name, showing_stacks(scenario))
    if failure:
        folder = os.path.join(suite.output, name)
        for title, log in (("aseqdump", "aseqdump.txt"), ("controller emulator", "emulator.txt"),
                           ("touch bridge", "bridge.txt"), ("dpkg and udev", "packaging.txt")):
            text = read(os.path.join(folder, log))
            if text:
                failure += "\n  %s:\n%s" % (title, run_e2e.indented(text))
    return failure


def main():
    suite = parse_arguments()
    for name in ("program", "emulator", "bridge", "wm_close", "output", "hid_preload", "alsa_preload", "package"):
        if getattr(suite, name):
            setattr(suite, name, os.path.abspath(getattr(suite, name)))
    # The end-to-end tier's runs look for the program and its preloads here.
    suite.paths = suite
    run_e2e.prepare_output(suite)

    every = [(n, s, Run) for n, s in SCENARIOS]
    for subject in SUBJECTS:
        module = importlib.import_module(subject)
        every += [(n, s, getattr(s, "run_class", Run)) for n, s in module.SCENARIOS]
    if suite.hid_preload and suite.alsa_preload:
        every += [(n, s, e2e.Run) for n, s in SIMULATED]
    if suite.package:
        every += [(n, s, getattr(s, "run_class", PackageRun)) for n, s in PACKAGED]
    chosen = [(n, s, k) for n, s, k in every if not suite.only or any(o in n for o in suite.only)]
    if not chosen:
        print("no scenario matches %s" % suite.only)
        return 1

    failures = run_e2e.run_chosen(suite, chosen,
                                  lambda name, scenario, kind: run_scenario(suite, name, scenario, kind))

    if failures:
        print("hil: %d of %d scenarios failed: %s" % (len(failures), len(chosen), ", ".join(failures)))
        return 1
    print("hil: all %d scenarios passed" % len(chosen))
    return 0


if __name__ == "__main__":
    sys.exit(main())
