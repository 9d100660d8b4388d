#!/usr/bin/env bash
# Measures what the player costs the machine, on the real binary: the time from exec to its
# window mapped (empty Sandbox), then CPU (share of one core) and wake-ups a second (voluntary
# and involuntary context switches) of each of its threads, stopped with the window shown and
# playing a 120 s MP3 into a paced PulseAudio null sink; then the time from exec to every row
# of a 10,000-song Sandbox read (tagged MP3, FLAC, Ogg and WAV), on an idle machine and with
# every core the script may use kept busy by another process.
# Usage: scripts/measure.sh [BINARY] [SECONDS]   (default build/release/vellomarch, 15)
# A smaller machine is played with taskset: `taskset -c 0,1 scripts/measure.sh` is two cores.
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
# ALSA's JACK plugin is kept closed: the players measured are killed, and one killed inside
# libjack's database lock would leave every later sound output of the user waiting.
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\npcm.!jack { type null }\n' > "$HOME/.asoundrc"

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
resident() { awk '/VmRSS/ { printf "%.1f MB", $2 / 1024 }' /proc/"$1"/status; }
echo "   resident at once: $(resident "$pid")"
sleep 3
echo "   resident 3 s later, its OpenGL cover drawn: $(resident "$pid"), the largest parts:"
# Resident kilobytes by what is mapped: a file's name, or the heap and anonymous memory.
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "anonymous"; sub(/.*\//, "", name) }
     /^Rss:/ { kb[name] += $2 }
     END { for (n in kb) printf "%8.1f MB  %s\n", kb[n] / 1024, n }' /proc/"$pid"/smaps | sort -rn | sed -n 1,12p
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

# The loader's reader threads, by name: they end as the last rows join the table.
readers() {
  cat /proc/"$1"/task/*/comm 2>/dev/null | grep -c '^Song reader$' || true
}

songs=10000
library="$work/library"
sox -q -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 1 sine 440
lame --quiet -b 128 --tt Title --ta Artist --tl Album "$work/short.wav" "$work/src.mp3"
flac -s -f -T TITLE=Title -T ARTIST=Artist -T ALBUM=Album -o "$work/src.flac" "$work/short.wav"
oggenc -Q -t Title -a Artist -l Album -o "$work/src.ogg" "$work/short.wav"
cp "$work/short.wav" "$work/src.wav"
kinds=(mp3 flac ogg wav)
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<Vellomarch>'
  for ((i = 0; i < songs; ++i)); do
    kind=${kinds[i % 4]}
    folder="$library/Artist $((i / 1000))/Album $((i / 100 % 10))"
    [[ -d "$folder" ]] || mkdir -p "$folder"
    # Copies, not links: each row is a file of its own, as in a real library.
    cp "$work/src.$kind" "$folder/$i.$kind"
    echo "  <Sandbox path=\"$folder/$i.$kind\"/>"
  done
  echo '</Vellomarch>'
} > "$work/settings.xml"

# Exec to the last reader gone; the settings file is laid anew each time.
load_seconds() {
  local t0 pid
  cp "$work/settings.xml" "$HOME/.Vellomarch"
  t0=$(now)
  "$binary" >"$work/player.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  local tries=0
  until (( $(readers "$pid") > 0 )); do
    (( ++tries < 5000 )) || { echo "the load never started" >&2; exit 1; }
    sleep 0.001
  done
  while (( $(readers "$pid") > 0 )); do sleep 0.002; done
  local took
  took=$(echo "$(now) - $t0" | bc -l)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  printf '  %.3f s, %.0f songs a second\n' "$took" "$(echo "$songs / $took" | bc -l)"
}

echo "== exec to $songs songs read, idle machine"
for _ in 1 2 3; do load_seconds; done
cores=$(nproc)
echo "== exec to $songs songs read, $cores other processes keeping $cores cores busy"
for ((c = 0; c < cores; ++c)); do
  sh -c 'while :; do :; done' &
  pids+=($!)
done
for _ in 1 2 3; do load_seconds; done
