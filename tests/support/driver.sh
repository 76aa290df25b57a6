# Functions of the shell test drivers (run_e2e.sh, run_mode.sh, run_game.sh, run_online.sh and
# broken_inventory.sh), which source this file: a private network to run in, a fresh folder
# with a copy of the program, an X server of the driver's own, runs of it with their output
# shown, the wait for a copy's end, checks that count what failed, and the closing line.
# shellcheck shell=bash

failures=0
pids=()  # copies started in the background; killed when the driver ends

# fail <text>: one failed check.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# private_network "$@": the driver goes on inside a private network namespace, so that
# nothing a copy of the program sends can leave the machine: the script starts itself again
# there with the arguments given (as root in a network namespace, otherwise in one inside a
# user namespace of its own; a process namespace too, with its own /proc, so that no copy
# outlives the test) and brings its loopback interface up. Call it before fresh_folder. Where no
# namespace can be made the test says so and is skipped (exit code 77): it never runs on the
# real network.
private_network() {
  if [ -z "${BWK2_PRIVATE_NET:-}" ]; then
    local how
    for how in -npf -rnpf; do
      if unshare $how --mount-proc --kill-child true 2>/dev/null; then
        BWK2_PRIVATE_NET=1 exec unshare $how --mount-proc --kill-child bash "$0" "$@"
      fi
    done
    echo "SKIPPED: no private network namespace can be made here (unshare -n is not permitted);"
    echo "the test does not run on the real network"
    exit 77
  fi
  if ! command -v ip >/dev/null; then
    echo "FAIL: the test needs ip (package iproute2) to bring up its loopback interface"
    exit 1
  fi
  ip link set lo up || exit 1
  local links
  links=$(ip -o link show | awk -F': ' '{ print $2 }' | tr '\n' ' ')
  if [ "$links" != "lo " ]; then
    echo "FAIL: not a private network namespace (interfaces: $links)"
    exit 1
  fi
}

# fresh_folder <name> [<program>]: a new folder /tmp/bwk2_<name>_XXXXXX in $dir, with the
# program copied into it as bwk2 (it writes its files next to itself). When the driver ends,
# the copies in $pids are killed and the folder is removed.
fresh_folder() {
  dir=$(mktemp -d "/tmp/bwk2_$1_XXXXXX")
  trap end_copies_and_folder EXIT
  if [ $# -gt 1 ]; then cp "$2" "$dir/bwk2"; fi
}
end_copies_and_folder() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  stop_x_server
  wait 2>/dev/null
  rm -rf "$dir"
}

# x_server: an X server of the driver's own (Xvfb, on a display number it finds free) in the
# background, named by DISPLAY, for copies that show a window. It is stopped when the driver
# ends (stop_x_server), and waited for, so that it removes its socket and lock file in /tmp.
# False after a failed check where none starts.
x_server_pid=""
x_server() {
  local i
  if ! command -v Xvfb >/dev/null; then
    fail "the test needs Xvfb (package xvfb) to show a window"
    return 1
  fi
  x_server_dir=$(mktemp -d /tmp/bwk2_x_XXXXXX)
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 \
    3>"$x_server_dir/display" 2>"$x_server_dir/out" &
  x_server_pid=$!
  for ((i = 0; i < 100; i++)); do
    grep -qE '^[0-9]+$' "$x_server_dir/display" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -qE '^[0-9]+$' "$x_server_dir/display" 2>/dev/null; then
    fail "Xvfb did not start: $(cat "$x_server_dir/out")"
    return 1
  fi
  DISPLAY=":$(cat "$x_server_dir/display")"
  export DISPLAY
}
stop_x_server() {
  [ -n "$x_server_pid" ] || return 0
  kill -TERM "$x_server_pid" 2>/dev/null
  wait_end "$x_server_pid" 10 "the X server"
  rm -rf "$x_server_dir"
  x_server_pid=""
}

# run <args...>: runs the copy in $dir on the cartridge $cart; sets $out and $rc and shows the
# output.
run() {
  out=$("$dir/bwk2" --rom "$cart" "$@" 2>&1)
  rc=$?
  show
}
# show: $out indented, without its blank lines.
show() { printf '%s\n' "$out" | grep -v '^ *$' | sed 's/^/  | /'; }

# wait_end <pid> <seconds> <what>: waits for a copy started in the background to end, at most
# the seconds given; one still running then is a failed check, and is killed.
wait_end() {
  local pid=$1 i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "$3 did not end within $2 seconds"
  kill -KILL "$pid"
}

# Checks of the last run.
expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"; }
expect_line() { grep -qE -- "$1" <<<"$out" || fail "no line matching: $1"; }
expect_no_line() { ! grep -qE -- "$1" <<<"$out" || fail "unexpected line matching: $1"; }

# end_driver <label>: "<label>: passed", or the number of failed checks and exit code 1.
end_driver() {
  if [ "$failures" -ne 0 ]; then
    echo "$1: $failures check(s) failed"
    exit 1
  fi
  echo "$1: passed"
  exit 0
}
