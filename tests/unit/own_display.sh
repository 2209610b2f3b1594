#!/usr/bin/env bash
# Runs one test process on a virtual X display of its own. ctest runs the
# tests in parallel, and windows of other processes on a shared display take
# the keyboard focus from a test's window at any moment; a display each keeps
# what a test sees and types to itself.
set -u
unset DISPLAY
source "$(dirname "$0")/../../scripts/xvfb.sh"
"$@"
