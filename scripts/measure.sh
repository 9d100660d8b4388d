#!/usr/bin/env bash
# Measures what the player costs the machine, on the real binary: the time from exec to its
# window mapped (empty Sandbox), then CPU (share of one core) and wake-ups a second (voluntary
# and involuntary context switches) of each of its threads, stopped with the window shown and
# playing a 120 s MP3 into a paced PulseAudio null sink.
# Usage: scripts/measure.sh [BINARY] [SECONDS]   (default build/release/vellomarch, 15)
# Needs the test packages (./test.sh installs them) and a built binary.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/release/vellomarch}")
window_seconds=${2:-15}
[[ -x "$binary" ]] || { echo "no binary at $binary (build it first)" >&2; exit 2; }

# Everything below runs on a session bus of its own, for the desktop's controls.
if [[ -z "${VM_MEASURE_ON_BUS:-}" ]]; then
  exec env VM_MEASURE_ON_BUS=1 dbus-run-session -- "$0" "$binary" "$window_seconds"
fi

work=$(mktemp -d)
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$HOME/.asoundrc"

source scripts/xvfb.sh
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-level=error \
  -L module-native-protocol-unix -L "module-null-sink sink_name=vmsink rate=44100 norewinds=1" &
pids+=($!)
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink vmsink
parec -d vmsink.monitor --latency-msec=20 > /dev/null &
pids+=($!)

sox -q -n -r 44100 -c 2 "$work/tone.wav" synth 120 sine 440 sine 660
lame --quiet -b 192 "$work/tone.wav" "$work/song.mp3"

now() { date +%s.%N; }

# Starts the player; echoes its pid once its window is mapped, and the seconds that took.
start_player() {
  local t0 pid
  t0=$(now)
  "$binary" "$@" >"$work/player.log" 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^Vellomarch$' >/dev/null 2>&1; do sleep 0.005; done
  echo "$pid $(echo "$(now) - $t0" | bc -l)"
}

# Per thread: name, CPU ticks and context switches now.
snapshot() {
  local pid=$1 task
  for task in /proc/"$pid"/task/*; do
    local tid=${task##*/} stat name ticks switches
    stat=$(cat "$task/stat" 2>/dev/null) || continue
    name=$(cat "$task/comm" 2>/dev/null | tr ' ' '_')
    ticks=$(echo "${stat##*) }" | awk '{ print $12 + $13 }')
    switches=$(awk '/ctxt_switches/ { s += $2 } END { print s }' "$task/status")
    echo "$tid $name $ticks $switches"
  done
}

# CPU and wake-ups of each thread over the window, and the process's total.
measure() {
  local pid=$1 label=$2 hz
  hz=$(getconf CLK_TCK)
  snapshot "$pid" > "$work/before"
  sleep "$window_seconds"
  snapshot "$pid" > "$work/after"
  echo "== $label ($window_seconds s)"
  join <(sort "$work/before") <(sort "$work/after") | awk -v hz="$hz" -v s="$window_seconds" '
    { cpu = ($6 - $3) / hz / s * 100; wakes = ($7 - $4) / s; tc += cpu; tw += wakes
      if (cpu > 0 || wakes > 0) printf "  %-18s cpu %6.2f %%  wake-ups %8.1f /s\n", $2, cpu, wakes }
    END { printf "  %-18s cpu %6.2f %%  wake-ups %8.1f /s\n", "all threads", tc, tw }'
}

read -r pid mapped < <(start_player)
pids+=("$pid")
printf '== exec to window mapped, empty Sandbox: %.3f s\n' "$mapped"
echo "   resident: $(awk '/VmRSS/ { print $2 / 1024 " MB" }' /proc/"$pid"/status)"
sleep 3
measure "$pid" "stopped, window shown"
kill "$pid"; wait "$pid" 2>/dev/null || true

rm -f "$HOME/.Vellomarch"
read -r pid _ < <(start_player "$work/song.mp3")
pids+=("$pid")
for _ in $(seq 1 100); do playerctl -p vellomarch status >/dev/null 2>&1 && break; sleep 0.1; done
playerctl -p vellomarch play
sleep 3
[[ "$(playerctl -p vellomarch status)" == "Playing" ]] || { echo "the song did not start" >&2; exit 1; }
measure "$pid" "playing a 120 s MP3"
kill "$pid"; wait "$pid" 2>/dev/null || true
