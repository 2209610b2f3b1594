# Sourced by the test and run scripts: starts a private virtual X display when
# none is set, and stops it when the calling script exits. Xvfb picks a free
# display number itself (-displayfd), so parallel runs never collide.
if [ -z "${DISPLAY:-}" ]; then
    pavixer_xvfb_fd_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1400x24 -noreset -nolisten tcp 3>"${pavixer_xvfb_fd_file}" >/dev/null 2>&1 &
    PAVIXER_XVFB_PID=$!
    trap 'kill "${PAVIXER_XVFB_PID}" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do
        [ -s "${pavixer_xvfb_fd_file}" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "${pavixer_xvfb_fd_file}")"
    rm -f "${pavixer_xvfb_fd_file}"
fi
