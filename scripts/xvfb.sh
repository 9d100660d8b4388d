# Sourced by the test scripts: an Xvfb of our own on a free display number, with the
# window-manager atoms interned (no window manager runs there).
start_xvfb() {
  local n=99
  while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX >/tmp/vm-xvfb-$n.log 2>&1 &
  VM_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do
    if xdpyinfo >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  local tool
  tool=$(ls build/*/tests/vm_xtool 2>/dev/null | head -n 1) || true
  if [[ -n "$tool" ]]; then "$tool" atoms; fi
}

stop_xvfb() {
  if [[ -n "${VM_XVFB_PID:-}" ]]; then kill "$VM_XVFB_PID" 2>/dev/null || true; wait "$VM_XVFB_PID" 2>/dev/null || true; fi
}
