#!/usr/bin/env bash
# Online play between two copies of the test build, over the loopback interface of a private
# network namespace that this script makes for itself (unshare -n, then the loopback interface
# up), so that nothing it sends can leave the machine. Where no namespace can be made the test
# says so and is skipped (exit code 77); it never runs on the real network.
#   run_online.sh <program> <cartridge> <case> [<frames>]
# lockstep_<d>:  "--nettest" host and guest with input delay d play <frames> lockstep frames
#                and end with the same RAM hash and no desync; their figures are printed.
# discovery:     "--find-hosts" finds a waiting host; a second search is refused the port.
# flip:          one work-RAM byte flipped on the guest for the hash of frame 240: exactly one
#                desync on each side.
# stop_continue: the guest is stopped for 2 s and continued: the host holds, then both finish.
# partner_behind: the host stalls for 3 s while the guest runs its last frames: the guest waits
#                for it, and both end with the same frames and hash.
# kill_guest:    play mode ("--hidden-test"): the guest is killed, the host waits again and a
#                second guest plays with it from frame 0.
# kill_host:     play mode: the host is killed, the guest plays on alone.
# join_saves_host: play mode: a guest stores the host it joined as last_host.
# join_quit:     play mode: SIGTERM or SIGINT while joining a host that answers nothing, or
#                while the box that says a join was refused is open over the window (on an X
#                server of its own), ends play within 5 s as during play: its closing lines,
#                exit code 0.
# join_no_display: play mode with SDL's dummy or offscreen driver and no X11 or Wayland
#                display: a refused join's box is not shown, and one line says why.
# mp_selftest:   "--mp-selftest" with no game announced: the host dialog's check passes, the
#                join dialog lists nothing and is cancelled.
# mp_selftest_peer: the same with a copy hosting in play mode: the join dialog lists its game
#                and joins it.
set -u
source "$(dirname "$0")/../support/driver.sh"
prog=$1
cart=$2
case=$3
frames=${4:-3000}

private_network "$@"
fresh_folder online "$prog"
cd "$dir" || exit 1

# start <name> <args...>: runs a copy in the background, its output in <name>.out, its
# process id in pid_<name>.
start() {
  local name=$1
  shift
  ./bwk2 --rom "$cart" "$@" >"$name.out" 2>&1 &
  pids+=($!)
  eval "pid_$name=$!"
}
# finish <name>: waits (at most 200 s) for the copy and sets rc_<name>; shows its output.
finish() {
  local name=$1 pid
  eval "pid=\$pid_$name"
  wait_end "$pid" 200 "$name"
  wait "$pid"
  eval "rc_$name=$?"
  sed "s/^/  $name | /" "$name.out"
}
# wait_line <name> <regex> [seconds]: waits until the copy printed a matching line.
wait_line() {
  local i
  for ((i = 0; i < ${3:-60} * 10; i++)); do
    grep -qE -- "$2" "$1.out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$1 did not print a line matching: $2"
  return 1
}
# The checks of a copy's output file and exit code: expect_printed <name> <regex>, expect_exit
# <name> <code>.
count_lines() { grep -cE -- "$2" "$1.out"; }
expect_printed() { grep -qE -- "$2" "$1.out" || fail "$1: no line matching: $2"; }
expect_exit() {
  local rc
  eval "rc=\$rc_$1"
  [ "$rc" -eq "$2" ] || fail "$1: exit code $rc, expected $2"
}
# The final RAM hash of a network test's result line.
result_hash() { sed -nE 's/^nettest [a-z]+: [0-9]+ lockstep frames, [0-9]+ desyncs, final RAM hash ([0-9a-f]{8})$/\1/p' "$1.out"; }
figures() { grep -E '^nettest [a-z]+: handshake' "$1.out" | sed 's/^/figures: /'; }

# start_env <name> <environment> <args...>: start with one variable set in the copy's
# environment ("" for none).
start_env() {
  local name=$1 variable=$2
  shift 2
  env ${variable:+"$variable"} ./bwk2 --rom "$cart" "$@" >"$name.out" 2>&1 &
  pids+=($!)
  eval "pid_$name=$!"
}

# nettest <delay> <frames> [guest environment] [host environment]: host and guest in lockstep
# until both end.
nettest() {
  start_env host "${4:-}" --delay "$1" --nettest host 7845 "$2"
  wait_line host '^online: hosting on port 7845, waiting for player 2$' || return
  start_env guest "${3:-}" --nettest guest 127.0.0.1 "$2"
}

# ends_within <name> <seconds>: waits at most that long for the copy to end; one still running
# then fails the check and is killed.
ends_within() {
  local pid
  eval "pid=\$pid_$1"
  wait_end "$pid" "$2" "$1, signalled,"
}

# box_shown: whether a window of the X server is titled as the warning box.
box_shown() { xwininfo -root -tree 2>/dev/null | grep -qF '"Bramblewick 2 - online co-op"'; }

# silent_host <port> <stage>: a host that answers nothing, in the background. It listens on
# 127.0.0.1:<port> and never takes a connection, so that a guest's connection waits in its
# queue and the guest then waits for the host's state ("state"); or its own connection fills
# that queue first, so that a guest's connection is never made ("connect").
silent_host() {
  python3 -c '
import socket, sys, time
port = int(sys.argv[1])
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(0)
if sys.argv[2] == "connect":
    own = socket.create_connection(("127.0.0.1", port))
print("listening", flush=True)
time.sleep(300)
' "$1" "$2" >"silent_$1.out" 2>&1 &
  pids+=($!)
  wait_line "silent_$1" '^listening$'
}

case $case in
lockstep_*)
  delay=${case#lockstep_}
  nettest "$delay" "$frames"
  finish guest
  finish host
  expect_exit host 0
  expect_exit guest 0
  for side in host guest; do
    expect_printed $side "^online: connected, playing as player [12] \\(input delay $delay frames\\)$"
    expect_printed $side "^nettest $side: $frames lockstep frames, 0 desyncs, final RAM hash [0-9a-f]{8}$"
  done
  [ -n "$(result_hash host)" ] && [ "$(result_hash host)" = "$(result_hash guest)" ] ||
    fail "final RAM hashes differ: host $(result_hash host), guest $(result_hash guest)"
  figures host
  figures guest
  ;;

discovery)
  ./bwk2 --find-hosts 0 >search0.out 2>&1
  rc_search0=$?
  sed 's/^/  search0 | /' search0.out
  expect_exit search0 0
  expect_printed search0 '^this PC: 127\.0\.0\.1$'
  expect_printed search0 '^no games found$'

  start host --nettest host 7845 10
  wait_line host '^online: hosting on port 7845, waiting for player 2$'
  start search --find-hosts 2
  sleep 0.5
  ./bwk2 --find-hosts 1 >second.out 2>&1
  rc_second=$?
  finish search
  sed 's/^/  second | /' second.out
  expect_exit search 0
  expect_printed search "^found: .* at 127\\.0\\.0\\.1:7845, 1 of 2 players$"
  [ "$(count_lines search '^found: ')" -eq 1 ] || fail "one game expected"
  expect_exit second 1
  expect_printed second '^cannot listen for games \(another copy is searching\)$'
  kill -KILL "$pid_host"
  ;;

flip)
  nettest 3 600 BWK2_NETTEST_FLIP=240
  finish guest
  finish host
  expect_exit host 1
  expect_exit guest 1
  expect_printed guest '^nettest guest: work RAM byte \$1ffff flipped for the hash of frame 240$'
  for side in host guest; do
    [ "$(count_lines $side '^online: DESYNC')" -eq 1 ] || fail "$side: not exactly one desync line"
    expect_printed $side '^online: DESYNC at frame 240 \(game RAM differs between the two PCs\)$'
    expect_printed $side "^nettest $side: 600 lockstep frames, 1 desyncs, final RAM hash [0-9a-f]{8}$"
  done
  [ "$(result_hash host)" = "$(result_hash guest)" ] || fail "the flip was not put back"
  ;;

stop_continue)
  nettest 3 "$frames"
  wait_line guest '^online: connected, playing as player 2'
  sleep 0.5
  kill -STOP "$pid_guest"
  sleep 2
  kill -CONT "$pid_guest"
  finish guest
  finish host
  expect_exit host 0
  expect_exit guest 0
  [ -n "$(result_hash host)" ] && [ "$(result_hash host)" = "$(result_hash guest)" ] ||
    fail "final RAM hashes differ after the stop"
  longest=$(sed -nE 's/^nettest host: .*\(longest ([0-9]+) ms\).*/\1/p' host.out)
  [ "${longest:-0}" -ge 1500 ] || fail "the host did not hold while the guest was stopped (longest hold ${longest:-?} ms)"
  figures host
  figures guest
  ;;

partner_behind)
  # With 30 frames of delay the host stops itself before frame 570 of 600, once it has sent
  # its inputs up to frame 599: the guest runs all 600 frames while the host is stopped, and
  # waits for it far longer than the host's 3 s.
  nettest 30 600 "" BWK2_NETTEST_STOP=570
  wait_line guest '^nettest guest: 600 lockstep frames'
  for ((i = 0; i < 100; i++)); do
    [ "$(awk '{ print $3 }' "/proc/$pid_host/stat" 2>/dev/null)" = T ] && break
    sleep 0.1
  done
  [ "$(awk '{ print $3 }' "/proc/$pid_host/stat" 2>/dev/null)" = T ] || fail "the host did not stop"
  sleep 3
  kill -CONT "$pid_host"
  finish guest
  finish host
  expect_exit host 0
  expect_exit guest 0
  for side in host guest; do
    expect_printed $side "^nettest $side: 600 lockstep frames, 0 desyncs, final RAM hash [0-9a-f]{8}$"
    [ "$(count_lines $side '^online: connection lost')" -eq 0 ] || fail "$side lost its partner"
  done
  [ -n "$(result_hash host)" ] && [ "$(result_hash host)" = "$(result_hash guest)" ] ||
    fail "final RAM hashes differ: host $(result_hash host), guest $(result_hash guest)"
  ;;

kill_guest)
  start host --hidden-test 100000 --host 7845
  wait_line host '^online: hosting on port 7845, waiting for player 2$'
  start first --hidden-test 100000 --join 127.0.0.1
  wait_line first '^online: connected, playing as player 2'
  sleep 1
  kill -KILL "$pid_first"
  finish first
  wait_line host '^online: connection lost \(.*\) - continuing single-player$'
  # The host waits again: a second guest joins and plays its 240 frames with it.
  start second --hidden-test 240 --join 127.0.0.1
  finish second
  expect_exit second 0
  expect_printed second '^online: connected, playing as player 2 \(input delay 3 frames\)$'
  expect_printed second '^online: online guest - player 2, 240 lockstep frames, 0 desyncs, final RAM hash [0-9a-f]{8}$'
  # The second guest's end: its BYE, or a close or reset that comes with it.
  for ((i = 0; i < 200; i++)); do
    [ "$(count_lines host '^online: connection lost')" -ge 2 ] && break
    sleep 0.1
  done
  kill -TERM "$pid_host"
  finish host
  expect_exit host 0
  [ "$(count_lines host '^online: connected, playing as player 1')" -eq 2 ] || fail "host: not two partners"
  [ "$(count_lines host '^online: connection lost')" -eq 2 ] || fail "host: not two losses"
  # The second session started at frame 0: the host's count is that of the second guest's
  # 240 frames, give or take the 3 frames of input delay by which either may run ahead.
  hostFrames=$(sed -nE 's/^online: partner left - hosting at 127\.0\.0\.1:7845 - waiting for player 2, ([0-9]+) lockstep frames, 0 desyncs, .*/\1/p' host.out)
  [ -n "$hostFrames" ] && [ "$hostFrames" -ge 236 ] && [ "$hostFrames" -le 243 ] ||
    fail "host: ${hostFrames:-no} lockstep frames in its final line, expected 236-243"
  ;;

kill_host)
  start host --hidden-test 100000 --host 7845
  wait_line host '^online: hosting on port 7845, waiting for player 2$'
  start guest --hidden-test 300 --join 127.0.0.1
  wait_line guest '^online: connected, playing as player 2'
  sleep 1
  kill -KILL "$pid_host"
  finish host
  finish guest
  expect_exit guest 0
  # The host's end closes the connection, or resets it when the guest's last inputs were
  # still unread; when the kill comes while the guest sends, the send is where it notices.
  expect_printed guest '^online: connection lost \((partner closed the game|network error|send failed)\) - continuing single-player$'
  expect_printed guest '^online: partner disconnected, [0-9]+ lockstep frames, 0 desyncs, final RAM hash [0-9a-f]{8}$'
  expect_printed guest '^audio \(new\): [0-9]+ underruns, [0-9]+ dropped blocks in 300 frames$'
  ;;

join_saves_host)
  # Outside the hidden-window test a guest keeps the host it joined, without the port.
  start host --hidden-test 100000 --host 7845
  wait_line host '^online: hosting on port 7845, waiting for player 2$'
  start guest --join 127.0.0.1:7845
  wait_line guest '^online: connected, playing as player 2'
  sleep 0.5
  kill -TERM "$pid_guest"
  finish guest
  expect_exit guest 0
  expect_printed guest '^online: online guest - player 2, [0-9]+ lockstep frames, 0 desyncs, final RAM hash [0-9a-f]{8}$'
  grep -qx 'last_host = 127.0.0.1' settings.ini || fail "settings.ini lacks last_host = 127.0.0.1"
  kill -KILL "$pid_host"
  ;;

join_quit)
  # A quit signal while the guest connects or waits for the host's state ends that wait and
  # then play, as one during play does; nothing is said of a failed join. A quit signal while
  # the box that says the join failed (nothing listens on the port) is open over the window
  # closes the box and ends play. Every wait here is bounded by 10 s or more: the program must
  # end well within that. SIGINT comes as Ctrl+C at a terminal would bring it: to a copy that
  # has its default action, which a script's background copies otherwise lack.
  if ! command -v xwininfo >/dev/null; then
    fail "the test needs xwininfo (package x11-utils) to see the box"
    exit 1
  fi
  x_server || exit 1
  port=7850
  for run in "TERM state" "INT connect" "TERM refused" "INT refused"; do
    read -r sig stage <<<"$run"
    port=$((port + 1))
    name=${sig}_$stage
    # The X server's client libraries keep memory to the end of the process, which the leak
    # checker of a sanitizer build would take for the program's; the runs that need no window
    # run without the display, with the leak checker on.
    driver=(-u DISPLAY SDL_VIDEODRIVER=dummy)
    if [ "$stage" = refused ]; then
      driver=(SDL_VIDEODRIVER=x11 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
    else
      silent_host $port "$stage"
    fi
    env --default-signal=INT "${driver[@]}" ./bwk2 --rom "$cart" --join "127.0.0.1:$port" \
      >"$name.out" 2>&1 &
    pids+=($!)
    eval "pid_$name=$!"
    wait_line "$name" "^online: connecting to 127\.0\.0\.1:$port \.\.\.$"
    if [ "$stage" = refused ]; then
      wait_line "$name" '^Playing offline\.$'
      for ((i = 0; i < 100; i++)); do
        box_shown && break
        sleep 0.1
      done
      box_shown || fail "$name: no box over the window"
    fi
    sleep 0.5
    kill -"$sig" "${pids[-1]}"
    ends_within "$name" 5
    finish "$name"
    expect_exit "$name" 0
    expect_printed "$name" '^audio \(new\): [0-9]+ underruns, [0-9]+ dropped blocks in [0-9]+ frames$'
    if [ "$stage" = refused ]; then
      expect_printed "$name" "^online: Could not join the game at 127\.0\.0\.1:$port\.$"
    else
      expect_printed "$name" "^online: stopped connecting to 127\.0\.0\.1:$port$"
      [ "$(count_lines "$name" 'Could not join|no answer|did not send')" -eq 0 ] ||
        fail "$name: a failed join was reported"
    fi
  done
  ;;

join_no_display)
  # No display named and no Wayland compositor to look for: the box is not shown, one line
  # says why, and no line of another program's (SDL's stand-in boxes, zenity) comes with it.
  port=7870
  for driver in dummy offscreen; do
    port=$((port + 1))
    name=$driver
    # SDL's offscreen driver loads the system's EGL libraries, which keep memory to the end of
    # the process: the leak checker of a sanitizer build is off for that run.
    leaks=()
    [ "$driver" = dummy ] || leaks=(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
    env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_RUNTIME_DIR "${leaks[@]}" \
      SDL_VIDEODRIVER=$driver ./bwk2 --rom "$cart" --join "127.0.0.1:$port" >"$name.out" 2>&1 &
    pids+=($!)
    eval "pid_$name=$!"
    wait_line "$name" '^Playing offline\.$'
    sleep 1
    kill -TERM "${pids[-1]}"
    finish "$name"
    expect_exit "$name" 0
    expect_printed "$name" "^online: Could not join the game at 127\.0\.0\.1:$port\.$"
    expect_printed "$name" '^Playing offline\.$'
    expect_printed "$name" '^can.t show the message box: there is no display to show it on \(no X11 or Wayland display could be opened\)$'
    expect_printed "$name" '^audio \(new\): [0-9]+ underruns, [0-9]+ dropped blocks in [0-9]+ frames$'
    [ "$(count_lines "$name" '^$|Gtk|zenity')" -eq 0 ] || fail "$name: lines of another program"
  done
  ;;

mp_selftest)
  ./bwk2 --rom "$cart" --mp-selftest --loopback >selftest.out 2>&1
  rc_selftest=$?
  sed 's/^/  selftest | /' selftest.out
  expect_exit selftest 0
  expect_printed selftest '^host dialog: address 127\.0\.0\.1, port 7845, delay 3$'
  expect_printed selftest '^  note: No Radmin VPN found: this is your network address\.'
  expect_printed selftest '^  Host pressed: mode 1 \(1 = host\), port 7845, delay 3$'
  expect_printed selftest '^join dialog: 0 game\(s\) in the list$'
  expect_printed selftest '^  address field: "", port field: 7845$'
  ! grep -q 'Join pressed' selftest.out || fail "joined with no game listed"
  [ ! -e bwk2.log ] || fail "the self-test prints to the console, not bwk2.log"
  ;;

mp_selftest_peer)
  start host --hidden-test 100000 --host 7861
  wait_line host '^online: hosting on port 7861, waiting for player 2$'
  ./bwk2 --rom "$cart" --mp-selftest --loopback >selftest.out 2>&1
  rc_selftest=$?
  sed 's/^/  selftest | /' selftest.out
  kill -KILL "$pid_host"
  expect_exit selftest 0
  expect_printed selftest '^join dialog: 1 game\(s\) in the list$'
  expect_printed selftest '^  .+  -  127\.0\.0\.1  -  1 of 2 players$'
  expect_printed selftest '^  address field: "127\.0\.0\.1", port field: 7861$'
  expect_printed selftest '^  Join pressed: mode 2 \(2 = join\), address 127\.0\.0\.1, port 7861$'
  ;;

*)
  fail "unknown case $case"
  ;;
esac

end_driver "$case"
