# Shared by the scripts that run Halvo 5 without a desktop (source it).

# Starts a private Xvfb at 1024 x 768 and exports its DISPLAY; its process id is in $xvfb.
# What runs on it is in an X11 session of its own, whatever desktop this shell is in.
start_private_display() {
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE
  local fifo
  fifo=$(mktemp -u) && mkfifo "$fifo"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  local display
  read -r display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"
}

# Waits up to 10 seconds for the ring window (named "Halvo 5") and prints its id; fails when
# none came.
wait_for_ring() {
  local ring
  for _ in $(seq 100); do
    ring=$(xdotool search --name '^Halvo 5$' 2>/dev/null | head -1)
    [[ -n "$ring" ]] && echo "$ring" && return 0
    sleep 0.1
  done
  return 1
}
