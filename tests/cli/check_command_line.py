#!/usr/bin/env python3
"""The program's answers to --help and --version: printed on standard output
with exit status 0, with no X display to open, and the version the one the
build was configured with. (A debug build's JUCE names its own version on
standard error.)

usage: check_command_line.py PROGRAM VERSION
"""

import subprocess
import sys
import tempfile

USAGE = "Usage: pavixer [--help | --version]\n"


def main():
    program, version = sys.argv[1:3]
    version_line = "Pavixer %s\n" % version
    # (arguments, what standard output must be, or begin with for the help)
    cases = [
        (["--version"], lambda out: out == version_line),
        (["--help"], lambda out: out.startswith(USAGE) and "--version" in out),
        # Other arguments are ignored, so the first of the two answers.
        (["--ignored", "--version", "--help"], lambda out: out == version_line),
        (["--help", "--version"], lambda out: out.startswith(USAGE)),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as home:
        for arguments, expected in cases:
            result = subprocess.run([program] + arguments, env={"PATH": "/usr/bin:/bin", "HOME": home},
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
            if result.returncode != 0 or not expected(result.stdout):
                failures += 1
                print("FAIL %s: status %d\n  stdout: %r\n  stderr: %r"
                      % (" ".join(arguments), result.returncode, result.stdout, result.stderr))
    print("%d passed, %d failed" % (len(cases) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
