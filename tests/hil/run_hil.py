#!/usr/bin/env python3
"""Runs the hardware-in-the-loop scenarios. Runs inside the VM that
tests/hil/vm.sh boots (scripts/hil.sh does both): it needs /dev/uhid and the
ALSA sequencer, and creates devices as root.

Starts a private X display, then for each scenario a freshly plugged
emulated controller and a freshly started program; a failure names the
scenario and shows the program's output, what aseqdump printed and what the
emulator answered.
"""

import argparse
import os
import shutil
import sys
import time
import traceback

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "e2e"))

from harness import Display, Failure  # noqa: E402
from hil_scenarios import SCENARIOS, Run  # noqa: E402


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="the Pavixer binary")
    parser.add_argument("--emulator", required=True, help="the controller emulator")
    parser.add_argument("--wm-close", required=True, help="the window-manager close helper")
    parser.add_argument("--output", required=True, help="folder for logs, screenshots and figures")
    parser.add_argument("--only", action="append", default=[], help="run only scenarios whose name contains this")
    return parser.parse_args()


def indented(title, text):
    lines = text.rstrip().splitlines() or ["(nothing)"]
    return "  %s:\n%s" % (title, "\n".join("    | " + line for line in lines))


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def run_scenario(suite, name, scenario):
    run = None
    try:
        run = Run(suite, name)
        run.start()
        scenario(run)
        return None
    except Exception as e:  # every failure is reported with what the run left behind
        report = ["FAIL %s: %s" % (name, e)]
        if not isinstance(e, Failure):
            report.append(traceback.format_exc().rstrip())
        if run is not None:
            if run.window is not None and not run.closed:
                try:
                    report.append("  screenshot: " + run.screenshot("failure"))
                except Exception:
                    pass
            if run.program is not None:
                report.append(indented("standard output of the program", run.program.output()))
                report.append(indented("standard error of the program", run.program.stderr()))
            report.append(indented("aseqdump", read(os.path.join(run.folder, "aseqdump.txt"))))
            report.append(indented("controller emulator", read(os.path.join(run.folder, "emulator.txt"))))
        return "\n".join(report)
    finally:
        if run is not None:
            run.close()


def main():
    suite = parse_arguments()
    for name in ("program", "emulator", "wm_close", "output"):
        setattr(suite, name, os.path.abspath(getattr(suite, name)))
    shutil.rmtree(suite.output, ignore_errors=True)
    suite.screenshots = os.path.join(suite.output, "screenshots")
    os.makedirs(suite.screenshots)

    chosen = [(n, s) for n, s in SCENARIOS if not suite.only or any(o in n for o in suite.only)]
    if not chosen:
        print("no scenario matches %s" % suite.only)
        return 1

    failures = []
    suite.display = Display()
    try:
        for name, scenario in chosen:
            started = time.monotonic()
            failure = run_scenario(suite, name, scenario)
            if failure:
                failures.append(name)
                print(failure)
            else:
                print("ok   %s (%.1f s)" % (name, time.monotonic() - started))
            sys.stdout.flush()
    finally:
        suite.display.close()

    if failures:
        print("hil: %d of %d scenarios failed: %s" % (len(failures), len(chosen), ", ".join(failures)))
        return 1
    print("hil: all %d scenarios passed" % len(chosen))
    return 0


if __name__ == "__main__":
    sys.exit(main())
