#!/usr/bin/env bash
# Runs a command (a host test) on a private virtual X display, with a private home folder, in a
# network namespace of its own whose only interface is the loopback:
#
#   run-with-xvfb.sh PROGRAM [ARGS...]
#
# - Xvfb gets a free display of its own, so parallel runs do not collide. It runs with
#   -noreset, and the window-manager atoms that JUCE looks up without creating them are
#   interned once from a short-lived client: with no window manager they would not exist, JUCE
#   would use atom 0 and the X error would end the program.
# - The screen is kept as an XWD file in a temporary folder (QM_XVFB_FBDIR) so that the test
#   can see what the plug-in drew into its own window.
# - HOME points to a fresh temporary folder (also in QM_PRIVATE_HOME): the plug-in's settings
#   file never touches the real user's.
# - Everything started here is stopped on exit, by process id.
# - Nothing the test sends can leave the machine, so the plug-in's update check runs for real
#   against servers on 127.0.0.1. Without such a namespace the script fails: a test that quietly
#   left its network cases out would pass without testing them.
# Needs Xvfb, xdpyinfo and xprop (packages xvfb and x11-utils), unshare (util-linux) and ip
# (iproute2); scripts/setup.sh installs them, this script installs nothing.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmaren-xvfb-XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/fb" "$work/home"

# Displays from :100 on: JUCE programs without DISPLAY fall back to :0, and the headless tests
# that run in parallel must not find this server there. Xvfb refuses a display that another
# server holds (its lock file); the screen file in our own folder shows that the server that
# answers is ours.
display=""
for n in $(seq 100 199); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -noreset -nolisten tcp -screen 0 1024x768x24 -fbdir "$work/fb" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 200); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    if [ -e "$work/fb/Xvfb_screen0" ] && xdpyinfo -display ":$n" >/dev/null 2>&1 \
       && kill -0 "$xvfb_pid" 2>/dev/null; then
      display=$n
      break 2
    fi
    sleep 0.05
  done
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
done
if [ -z "$display" ]; then
  echo "could not start Xvfb:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

# Intern the atoms, each as the value of a scratch property on the root window.
for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN \
            _NET_FRAME_EXTENTS _NET_WORKAREA _MOTIF_WM_HINTS _WIN_HINTS KWM_WIN_DECORATION \
            _KDE_NET_WM_WINDOW_TYPE_OVERRIDE _NET_WM_ALLOWED_ACTIONS _NET_WM_WINDOW_TYPE_NORMAL \
            _NET_WM_WINDOW_TYPE_DIALOG _NET_WM_WINDOW_TYPE_TOOLTIP _NET_WM_WINDOW_TYPE_COMBO \
            _NET_WM_WINDOW_TYPE_POPUP_MENU _NET_WM_ACTION_MOVE _NET_WM_ACTION_RESIZE \
            _NET_WM_ACTION_FULLSCREEN _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE; do
  xprop -root -f _QM_INTERNED 32a -set _QM_INTERNED "$atom"
done

export HOME="$work/home"
export QM_PRIVATE_HOME="$HOME"
export QM_XVFB_FBDIR="$work/fb"
for v in http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY; do
  unset "$v"
done

# A network namespace of our own, with its loopback up: as root directly, otherwise through a
# user namespace.
netns=()
for tool in unshare ip; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-with-xvfb.sh: '$tool' is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done
for attempt in "unshare --net" "unshare --net --map-root-user"; do
  if $attempt sh -c 'ip link set lo up' 2>/dev/null; then
    read -r -a netns <<<"$attempt"
    break
  fi
done
if [ ${#netns[@]} -eq 0 ]; then
  echo "run-with-xvfb.sh: cannot make a network namespace with its loopback up" \
       "(needs root or unprivileged user namespaces)" >&2
  exit 1
fi

"${netns[@]}" sh -c 'ip link set lo up && exec "$@"' sh "$@"
