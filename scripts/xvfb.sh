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

    # A bare Xvfb has no window manager, so the atoms a window manager would
    # create do not exist yet. JUCE looks them up without creating them and an
    # X error ends the process when one is missing, so intern them here; -noreset
    # keeps them for the whole run.
    for atom in WM_PROTOCOLS WM_DELETE_WINDOW WM_TAKE_FOCUS WM_STATE WM_CHANGE_STATE \
                _NET_WM_PING _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_WINDOW_TYPE \
                _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _MOTIF_WM_HINTS; do
        xprop -root -f _PAVIXER_WM_ATOM 32a -set _PAVIXER_WM_ATOM "${atom}"
    done
fi
