# Sourced by scripts/harden.sh and tests/fuzz/run.sh: the runtime options of the
# sanitizer builds. Every report that is not suppressed ends the process with an
# error, so a test or fuzz run that meets one fails. The suppression files hold
# only JUCE's and the system libraries' own findings, each with its reason.
pavixer_sanitizers="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=${pavixer_sanitizers}/ubsan.supp"
export LSAN_OPTIONS="suppressions=${pavixer_sanitizers}/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=${pavixer_sanitizers}/tsan.supp:print_suppressions=0"
