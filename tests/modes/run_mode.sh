#!/usr/bin/env bash
# Runs one developer mode of the program as a user would: the program copied into a fresh
# folder (it keeps its coverage lists, WAV files and screenshots next to itself), the test
# cartridge given with --rom, and the printed lines, exit code and files checked.
#   run_mode.sh <program> <cartridge> <case>
set -u
source "$(dirname "$0")/../support/driver.sh"
prog=$1
cart=$2
case=$3

# Play can host a game from its menu: a case that runs it with no display to keep it from, or
# on a display of its own, runs inside a private network.
case $case in no_display | start_dialog | quit_ignored | rom_ask_end) private_network "$@" ;; esac
fresh_folder modes "$prog"

# The one coverage list of a kind, or nothing.
covfile() { ls "$dir"/coverage/"$1"_*.txt 2>/dev/null | head -n 1; }

# The share printed by the report: report_share recompiled|ROM|RAM
report_share() {
  local line
  line=$(grep -E '^executed: ' <<<"$out")
  case $1 in
    recompiled) sed -E 's/^executed: ([0-9.]+)% recompiled.*/\1/' <<<"$line" ;;
    ROM) sed -E 's/.* ([0-9.]+)% interpreted from ROM.*/\1/' <<<"$line" ;;
    RAM) sed -E 's/.* ([0-9.]+)% interpreted from RAM.*/\1/' <<<"$line" ;;
  esac
}

# File size, and the little-endian 32-bit number at an offset of a file.
fsize() { stat -c %s "$1"; }
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

case $case in
verify)
  # Interpreter machine against translated machine, frame by frame, then the report.
  run --verify 120
  expect_rc 0
  expect_line '^verify OK: 120 frames identical to the interpreter \(full machine state\)$'
  expect_line '^120 frames in [0-9.]+s \([0-9.]+ fps\); 23 instructions recompiled$'
  share=$(report_share recompiled)
  awk -v s="$share" 'BEGIN { exit !(s > 0 && s < 100) }' || fail "recompiled share $share"
  [ ! -e "$dir/bwk2.log" ] || fail "developer modes print to the console, not bwk2.log"
  ;;

trace_bench)
  mkdir "$dir/coverage"
  run --trace 60
  expect_rc 0
  expect_line '^frame 0, [0-9]+ entries$'
  expect_line '^traced 60 frames in [0-9.]+s$'
  trace=$(covfile trace_bot)
  [ -n "$trace" ] || fail "no trace list"
  expect_line "^wrote $(wc -l <"$trace") coverage entries to ${trace}$"
  sort -c "$trace" || fail "trace list not in ascending order"
  ! grep -qvE '^[0-9a-f]{6} [0-7]$' "$trace" || fail "malformed trace line"
  # Every instruction of the cartridge, translated or not, in each mode it ran in.
  for want in "008097 0" "008097 1" "008099 1" "0080c5 0"; do
    grep -qx "$want" "$trace" || fail "trace list lacks $want"
  done

  run --bench 60
  expect_rc 0
  expect_line '^60 frames in [0-9.]+s \([0-9.]+ fps\); 23 instructions recompiled$'
  share=$(report_share recompiled)
  awk -v s="$share" 'BEGIN { exit !(s > 0 && s < 100) }' || fail "recompiled share $share"
  bench=$(covfile bench)
  [ -n "$bench" ] || fail "no bench list"
  # Only what still ran on the interpreter: the boot code and `twice` in mode 1.
  [ -z "$(comm -23 "$bench" "$trace")" ] || fail "bench list has entries the trace lacks"
  grep -qx "008097 1" "$bench" || fail "bench list lacks the untranslated mode of twice"
  for absent in "008097 0" "008099 1" "0080c5 0" "008094 1"; do
    ! grep -qx "$absent" "$bench" || fail "bench list holds translated $absent"
  done
  [ "$(wc -l <"$bench")" -lt "$(wc -l <"$trace")" ] || fail "bench list not shorter"
  ;;

wav)
  mkdir "$dir/build"
  run --wav 30
  expect_rc 0
  expect_line '^30 video frames in 30 runFrame calls; per video frame: |^[0-9]+ video frames in 30 runFrame calls; '
  expect_line "^wrote $dir/build/audio_old.wav \\(24000 samples\\) and $dir/build/audio_new.wav \\([0-9]+ samples, [0-9.]+ per frame\\)$"
  for f in old new raw; do
    w="$dir/build/audio_$f.wav"
    [ "$(head -c 4 "$w")" = RIFF ] || fail "$f: no RIFF"
    data=$(le32 "$w" 40)
    [ "$(fsize "$w")" -eq $((44 + data)) ] || fail "$f: data size $data does not match the file"
    [ "$(le32 "$w" 4)" -eq $((36 + data)) ] || fail "$f: RIFF size"
  done
  [ "$(le32 "$dir/build/audio_old.wav" 40)" -eq $((30 * 800 * 4)) ] || fail "old: not 800 frames per frame"
  [ "$(le32 "$dir/build/audio_raw.wav" 24)" -eq 32040 ] || fail "raw: rate"
  [ "$(le32 "$dir/build/audio_new.wav" 24)" -eq 48000 ] || fail "new: rate"
  ;;

shots)
  mkdir -p "$dir/build/shots_run" "$dir/coverage"
  run --shots --bench 1
  expect_rc 0
  shot="$dir/build/shots_run/f000000.bmp"
  [ "$(head -c 2 "$shot")" = BM ] || fail "no BMP file"
  [ "$(le32 "$shot" 2)" -eq "$(fsize "$shot")" ] || fail "BMP size field"
  [ "$(le32 "$shot" 18)" -eq 512 ] || fail "BMP width"
  [ "$(le32 "$shot" 22)" -eq 480 ] || fail "BMP height"
  ;;

test_controls)
  run --test-controls
  expect_rc 0
  expect_line '^controls test passed$'
  expect_no_line 'FAIL'
  expect_line '^pad A \(bottom\) -> VEXA B +player2=001 player1=000  game reads port2=8000 port1=0000  OK$'
  ;;

hidden_window)
  # Play in a hidden window with the menu bar: the test command travels through the event
  # queue into the frame loop, and with a virtual controller the Controllers command gives it
  # to player 2, as the menu printed at the end shows. Nothing is written.
  out=$(env -u SDL_VIDEODRIVER "$XVFB_RUN" -a "$dir/bwk2" --rom "$cart" --hidden-test 120 \
    --virtual-pads 1 2>&1)
  rc=$?
  show
  expect_rc 0
  [ "$(grep -c '^window: menu bar attached, client area 1024x896$' <<<"$out")" -eq 2 ] ||
    fail "the menu state is not printed twice"
  expect_line '^window: menu command reached the game loop$'
  expect_line '^audio \(new\): [0-9]+ underruns, 0 dropped blocks in 120 frames$'
  expect_no_line 'Leave and play offline'
  first=$(sed -n '1,/^window: menu command reached/p' <<<"$out")
  final=$(sed -n '/^window: menu command reached/,$p' <<<"$out")
  grep -qx '        Player &2:  no controller' <<<"$first" || fail "player 2 had a controller"
  grep -qx '        Player &2:  Controller 1 (.*)' <<<"$final" || fail "player 2 did not get it"
  grep -qx '      \[x\] Controller 1: .*' <<<"$final" || fail "no check mark on controller 1"
  grep -qx '        Online: both choices control your own player  (grey)' <<<"$final" ||
    fail "no grey note"
  [ -z "$(ls "$dir" | grep -v '^bwk2$')" ] || fail "files written: $(ls "$dir")"

  # Without virtual controllers: the test command alone, and the menu printed once.
  out=$(env -u SDL_VIDEODRIVER "$XVFB_RUN" -a "$dir/bwk2" --rom "$cart" --hidden-test 70 2>&1)
  rc=$?
  expect_rc 0
  [ "$(grep -c '^window: menu bar' <<<"$out")" -eq 1 ] || fail "menu state not printed once"
  expect_line '^window: menu command reached the game loop$'
  ;;

start_dialog)
  # Play with --mp shows the host or join dialog before it starts, as a user sees it. Cancelled
  # (Esc), play starts offline; a quit signal while it is open ends the program with code 0,
  # and play never starts. The hidden-window test's frame count ends a play that starts.
  # It runs on a display of its own, started inside the private network.
  if ! command -v xdotool >/dev/null; then
    echo "SKIPPED: xdotool is not installed: the start dialog cannot be answered"
    exit 77
  fi
  x_server || exit 1
  unset SDL_VIDEODRIVER
  # dialog_run <role> <answer>: the program with "--mp <role>" in the background until its
  # dialog is on screen, then the answer (esc: the key; term: SIGTERM to the program), then
  # its end, at most 120 seconds later; sets $out and $rc.
  dialog_run() {
    local title pid id="" i
    case $1 in
      host) title='Multiplayer - Host a game' ;;
      join) title='Multiplayer - Join a game' ;;
    esac
    "$dir/bwk2" --rom "$cart" --mp "$1" --hidden-test 60 >"$dir/out.txt" 2>&1 &
    pid=$!
    pids+=("$pid")
    for i in $(seq 600); do
      id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
      [ -n "$id" ] || ! kill -0 "$pid" 2>/dev/null || { sleep 0.1; continue; }
      break
    done
    if [ -z "$id" ]; then
      fail "the dialog \"$title\" did not come up"
    elif [ "$2" = esc ]; then
      xdotool windowfocus --sync "$id" key Escape || fail "Esc could not be typed into the dialog"
    else
      kill -TERM "$pid"
    fi
    wait_end "$pid" 120 "the program"
    wait "$pid"
    rc=$?
    out=$(cat "$dir/out.txt")
    show
  }
  for role in host join; do
    echo "--mp $role, cancelled:"
    dialog_run "$role" esc
    expect_rc 0
    expect_line 'joystick device\(s\) at start$'
    expect_line '^audio \(new\): [0-9]+ underruns, 0 dropped blocks in 60 frames$'
    expect_no_line '^online: |Leave and play offline|quit signal'
    echo "--mp $role, quit signal while the dialog is open:"
    dialog_run "$role" term
    expect_rc 0
    expect_line '^quit signal 15 during the start dialog: the program ends$'
    expect_no_line 'joystick device|^window: |^audio '
  done
  [ -z "$(ls "$dir" | grep -v -e '^bwk2$' -e '^out.txt$' -e '^settings.ini$')" ] ||
    fail "files written: $(ls "$dir")"
  ;;

quit_ignored)
  # A quit signal that play starts with ignored (nohup, a service manager, and SIGINT for a
  # script's background copies) stays ignored: it comes and play goes on. The others still
  # end play as at a quit, with code 0 after the sound's figures.
  # signal_mask <pid> <SigCgt|SigIgn> <signal>: whether the signal is in that mask of the
  # process (/proc/<pid>/status).
  signal_mask() {
    local mask
    mask=$(awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null)
    [ -n "$mask" ] && (((0x$mask >> ($(kill -l "$3") - 1)) & 1))
  }
  for run in "HUP TERM" "INT HUP" "TERM INT"; do
    read -r ignored ender <<<"$run"
    echo "started with SIG$ignored ignored:"
    (
      trap '' "$ignored"
      exec env --default-signal="$ender" "$dir/bwk2" --rom "$cart"
    ) >"$dir/out.txt" 2>&1 &
    pid=$!
    pids+=("$pid")
    # Until play has its handlers in place (the signal's bit in the process's SigCgt mask).
    for ((i = 0; i < 600; i++)); do
      signal_mask "$pid" SigCgt "$ender" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    signal_mask "$pid" SigIgn "$ignored" || fail "SIG$ignored is no longer ignored in play"
    kill -"$ignored" "$pid"
    sleep 1
    if kill -0 "$pid" 2>/dev/null; then
      kill -"$ender" "$pid"
      wait_end "$pid" 20 "the program"
    else
      fail "SIG$ignored ended play"
    fi
    wait "$pid"
    rc=$?
    out=$(cat "$dir/out.txt")
    show
    expect_rc 0
    expect_line '^audio \(new\): [0-9]+ underruns, [0-9]+ dropped blocks in [0-9]+ frames$'
  done
  ;;

rom_ask_end)
  # With no ROM beside the program and none given, play asks for it: a box (SDL's, shown by
  # a child process of the program), then zenity's file chooser. The program's end ends them
  # too, within 10 s: a quit signal, which the program answers with its line and code 0, and
  # a kill, which it cannot answer at all. (SIGINT as Ctrl+C at a terminal brings
  # it: to a copy that has its default action, which a script's background copies lack.)
  for tool in xdotool xwininfo zenity; do
    command -v "$tool" >/dev/null || { fail "the test needs $tool"; exit 1; }
  done
  x_server || exit 1
  unset SDL_VIDEODRIVER
  # window <title>: whether the display has a window of that title (shown or not yet).
  window() { xwininfo -root -tree 2>/dev/null | grep -qF "\"$1\": ("; }
  # window_id <title>
  window_id() { xwininfo -root -tree 2>/dev/null | grep -F "\"$1\": (" | awk '{ print $1 }' | head -n 1; }
  # gone <pid>: the process has ended (a zombie not yet reaped has too).
  gone() {
    local stat
    stat=$(ps -o stat= -p "$1" 2>/dev/null)
    [ -z "$stat" ] || [ "${stat:0:1}" = Z ]
  }
  box="Bramblewick 2"
  chooser="Pick your Bramblewick 2 (USA) ROM"
  for run in "TERM box" "INT box" "KILL box" "TERM chooser" "KILL chooser"; do
    read -r sig stage <<<"$run"
    echo "SIG$sig while the $stage is open:"
    env --default-signal=INT "$dir/bwk2" >"$dir/out.txt" 2>&1 &
    pid=$!
    pids+=("$pid")
    for ((i = 0; i < 600; i++)); do
      window "$box" && break
      sleep 0.1
    done
    window "$box" || fail "the box did not come up"
    child=$(ps -o pid= --ppid "$pid" | head -n 1 | tr -d ' ')
    if [ "$stage" = chooser ]; then
      id=$(window_id "$box")
      for ((i = 0; i < 100; i++)); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && break
        sleep 0.1
      done
      xdotool windowfocus --sync "$id" key Return ||
        fail "Return could not be typed into the box"
      for ((i = 0; i < 600; i++)); do
        window "$chooser" && break
        sleep 0.1
      done
      window "$chooser" || fail "the chooser did not come up"
      child=$(ps -o pid=,comm= --ppid "$pid" | awk '$2 == "zenity" { print $1 }' | head -n 1)
    fi
    if [ -z "$child" ]; then
      fail "no $stage process of the program's"
    else
      kill -"$sig" "$pid"
      wait_end "$pid" 10 "the program"
      { wait "$pid"; } 2>/dev/null
      rc=$?
      for ((i = 0; i < 100; i++)); do
        gone "$child" && break
        sleep 0.1
      done
      gone "$child" || fail "the $stage's process outlived the program"
      for ((i = 0; i < 100; i++)); do
        ! window "$box" && ! window "$chooser" && break
        sleep 0.1
      done
      ! window "$box" || fail "the box is still on screen"
      ! window "$chooser" || fail "the chooser is still on screen"
      kill -KILL "$child" 2>/dev/null
      out=$(grep -v '^(zenity:' "$dir/out.txt")  # its toolkit's warnings
      show
      if [ "$sig" = KILL ]; then
        expect_rc 137
      else
        expect_rc 0
        expect_line "^quit signal $(kill -l "$sig") while the ROM file was asked for: the program ends\$"
      fi
    fi
  done
  ;;

no_display)
  # No display to open a window on and no video driver asked for: SDL finds no X11 or Wayland
  # display and could start only its offscreen driver. Each mode that opens a window says so
  # in one line of its own, and nothing else is printed (no line of a library's), and ends at
  # once with code 1; a display that is named but cannot be opened is none either. So it is
  # with a runtime folder that holds no Wayland compositor, with none at all (the Wayland
  # library would complain of it), and with an empty SDL_VIDEODRIVER, which asks for no driver.
  # The file chooser needs an X11 or Wayland display even where SDL's windows are asked to use
  # a driver that shows nothing. A driver asked for is used as asked, and the modes without a
  # window run.
  bound=20
  mkdir "$dir/xdg" "$dir/nothing_here"  # a runtime folder with no Wayland compositor in it
  cp "$dir/bwk2" "$dir/nothing_here/bwk2"  # a program folder, and one above, with no ROM
  # bare [<variable>=<value>...] -- <program> <args...>: a run with no display named, no driver
  # asked for and no runtime folder, then the variables of the pass ($passvars) and those
  # given; at most $bound seconds (a run that should end at once is given 20: one that plays
  # unseen ends there).
  bare() {
    local vars=()
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    out=$(timeout "$bound" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR \
      "${passvars[@]}" "${vars[@]}" "$@" 2>&1)
    rc=$?
    show
  }
  nodisplay='there is no display to [a-z]+ (it|the file chooser) on \(no X11 or Wayland display could be opened'
  window="^can't open the window: $nodisplay, and SDL.s offscreen driver shows nothing\)$"
  dialog="^can't show the dialog: $nodisplay, and SDL.s offscreen driver shows nothing\)$"
  chooser="^can't ask for the ROM file: $nodisplay\)$"
  # expect_only <regex>...: the run printed exactly these lines, in this order.
  expect_only() {
    local want got
    got=$(grep -c '' <<<"$out")
    [ "$got" -eq $# ] || fail "$got lines, expected $#"
    for want in "$@"; do
      [[ $(head -n 1 <<<"$out") =~ $want ]] || fail "no line matching: $want"
      out=$(tail -n +2 <<<"$out")
    done
  }
  for pass in empty_runtime_folder no_runtime_folder empty_driver; do
    case $pass in
      empty_runtime_folder) passvars=("XDG_RUNTIME_DIR=$dir/xdg") ;;
      no_runtime_folder) passvars=() ;;
      empty_driver) passvars=("SDL_VIDEODRIVER=") ;;
    esac
    echo "== $pass: ${passvars[*]}"
    for mode in play --interp --bot "--hidden-test 30"; do
      echo "$mode:"
      args=()
      [ "$mode" = play ] || read -ra args <<<"$mode"
      bare -- "$dir/bwk2" --rom "$cart" "${args[@]}"
      expect_rc 1
      expect_only "$window"
    done
    for role in host join; do
      echo "--mp $role:"
      bare -- "$dir/bwk2" --rom "$cart" --mp "$role"
      expect_rc 1
      expect_only "$dialog"
    done
    echo "a display named that cannot be opened:"
    bare DISPLAY=:no-display -- "$dir/bwk2" --rom "$cart" --hidden-test 30
    expect_rc 1
    expect_only "$window"
    for driver in "" dummy offscreen; do
      echo "no ROM: the file chooser${driver:+, SDL_VIDEODRIVER=$driver}"
      bare ${driver:+SDL_VIDEODRIVER=$driver} -- "$dir/nothing_here/bwk2"
      expect_rc 1
      expect_only "^can't open ROM: " "^can't open ROM: " "$chooser"
    done
  done
  # The runs that do their work: the time it takes, slowed down by a sanitizer and a busy core.
  passvars=()
  bound=120

  for driver in dummy offscreen; do
    echo "SDL_VIDEODRIVER=$driver:"
    bare SDL_VIDEODRIVER=$driver -- "$dir/bwk2" --rom "$cart" --hidden-test 30
    expect_rc 0
    expect_line '^audio \(new\): [0-9]+ underruns, 0 dropped blocks in 30 frames$'
  done
  echo "no window:"
  bare -- "$dir/bwk2" --rom "$cart" --verify 1
  expect_rc 0
  expect_line '^verify OK: 1 frames identical to the interpreter'
  bare -- "$dir/bwk2" --rom "$cart" --test-controls
  expect_rc 0
  expect_line '^controls test passed$'
  ;;

missing_folders)
  # Neither "coverage" nor "build" exists: lists and WAV files fail, screenshots are skipped
  # silently, and nothing is created.
  run --trace 5
  expect_rc 0
  expect_line "^can't write $dir/coverage/trace_bot_[0-9]+\\.txt$"
  run --wav 5
  expect_rc 1
  expect_line "^can't write wav files$"
  run --shots --trace 1
  expect_rc 0
  expect_no_line 'bmp|shot'
  [ ! -e "$dir/coverage" ] && [ ! -e "$dir/build" ] || fail "a folder was created"
  ;;

files)
  # Special files where the program reads, output with standard output closed, and a path
  # that would break the printed lines. Each run is bounded: a hang fails the case.
  mkfifo "$dir/fifo.vxc"
  mkdir "$dir/folder.vxc"
  for rom in "$dir/fifo.vxc" "$dir/folder.vxc"; do
    out=$(timeout 20 "$dir/bwk2" --rom "$rom" --verify 1 2>&1)
    rc=$?
    show
    expect_rc 1
    expect_line "^can't open ROM: $rom \\(not a regular file\\)$"
  done
  for kind in fifo zero urandom; do
    rm -f "$dir/settings.ini"
    case $kind in
      fifo) mkfifo "$dir/settings.ini" ;;
      *) ln -s "/dev/$kind" "$dir/settings.ini" ;;
    esac
    out=$(timeout 20 "$dir/bwk2" --rom "$cart" --trace 1 2>&1)
    rc=$?
    show
    expect_rc 0
    expect_line "^can't read settings file $dir/settings.ini: not a regular file$"
  done
  rm -f "$dir/settings.ini"

  # Play started with standard output closed writes its output into bwk2.log, the warnings
  # of its options among it.
  timeout 60 "$dir/bwk2" --rom "$cart" --hidden-test 30 --delay 0 --virtual-pads x >&- 2>/dev/null
  rc=$?
  expect_rc 0
  grep -qE '^audio \(new\): [0-9]+ underruns, 0 dropped blocks in 30 frames$' "$dir/bwk2.log" ||
    fail "bwk2.log lacks the play output: $(cat "$dir/bwk2.log" 2>/dev/null)"
  for want in 'warning: --virtual-pads "x" is not a plain number from 0 to 8; read as 0' \
    "warning: --delay \"0\" is not a number from 1 to 30; the settings' delay 3 is used"; do
    grep -qxF "$want" "$dir/bwk2.log" || fail "bwk2.log lacks: $want"
  done

  # Play with standard output on /dev/null where no bwk2.log can be made (a folder holds its
  # name, as a read-only program folder would refuse it): the warnings reach standard error.
  rm -f "$dir/bwk2.log"
  mkdir "$dir/bwk2.log"
  timeout 60 "$dir/bwk2" --rom "$cart" --hidden-test 30 --delay 0 --virtual-pads x \
    >/dev/null 2>"$dir/err.txt"
  rc=$?
  expect_rc 0
  for want in 'warning: --virtual-pads "x" is not a plain number from 0 to 8; read as 0' \
    "warning: --delay \"0\" is not a number from 1 to 30; the settings' delay 3 is used"; do
    grep -qxF "$want" "$dir/err.txt" || fail "standard error lacks: $want ($(cat "$dir/err.txt"))"
  done
  rmdir "$dir/bwk2.log"
  rm -f "$dir/err.txt"

  # A program folder whose name holds a line end and an escape sequence.
  odd="$dir/odd"$'\n'$'\e'"[2Jname"
  mkdir "$odd"
  cp "$dir/bwk2" "$odd/bwk2"
  out=$(timeout 60 "$odd/bwk2" --rom "$cart" --trace 2 2>&1)
  rc=$?
  show
  expect_rc 0
  expect_line "^can't write $dir/odd\\\\n\\\\e\\[2Jname/coverage/trace_bot_[0-9]+\\.txt$"
  expect_no_line $'\e'

  # A program folder of 1,023 characters is 1,024 with the "/" that file names are built on:
  # refused with its length; one character less runs.
  for length in 1023 1022; do
    long="$dir/long"
    while [ $((${#long} + 200)) -lt "$length" ]; do long="$long/$(printf 'd%.0s' $(seq 199))"; done
    long="$long/$(printf 'e%.0s' $(seq $((length - ${#long} - 1))))"
    [ "${#long}" -eq "$length" ] || fail "folder of ${#long} characters, not $length"
    mkdir -p "$long"
    cp "$dir/bwk2" "$long/bwk2"
    out=$(timeout 60 "$long/bwk2" --rom "$cart" --verify 1 2>&1)
    rc=$?
    printf '%s\n' "$out" | sed 's/^/  | /'
    if [ "$length" -eq 1023 ]; then
      expect_rc 1
      expect_line "^the program folder's path is too long: 1024 characters with the \"/\" at its end, at most 1023$"
    else
      expect_rc 0
      expect_line '^verify OK: 1 frames'
    fi
  done
  ;;

stale_temporaries)
  # A capture killed half-way leaves its temporaries; the next start removes them, and only
  # them: the user's files stay, and so do those of a copy that is still writing.
  mkdir -p "$dir/build/shots_run" "$dir/build/shots_obj" "$dir/coverage"
  wav_pid=
  trap '[ -n "$wav_pid" ] && kill -KILL "$wav_pid" 2>/dev/null; rm -rf "$dir"' EXIT
  temps() { find "$dir" -name '*.tmp-??????' | sort; }
  # wav_until_temporaries: a long --wav in the background, once its three temporaries exist.
  wav_until_temporaries() {
    "$dir/bwk2" --rom "$cart" --wav 1000000 >/dev/null 2>&1 &
    wav_pid=$!
    for _ in $(seq 100); do
      [ "$(temps | grep -c 'audio_.*\.wav\.tmp-')" -ge "$1" ] && return 0
      sleep 0.1
    done
    fail "no WAV temporaries while --wav runs"
  }
  wav_until_temporaries 3
  kill -KILL "$wav_pid"
  wait "$wav_pid" 2>/dev/null
  # What a killed trace, bench, play or sprites run leaves while it writes its files.
  killed=("coverage/trace_bot_1754000000.txt.tmp-Ab12Cd" "coverage/bench_7.txt.tmp-zzzzzz"
    "coverage/play_1754000001.txt.tmp-Q1W2E3" "build/shots_run/f000600.bmp.tmp-a1b2c3"
    "build/shots_obj/f000660.bmp.tmp-XYZ789")
  mine=("coverage/notes.txt.tmp-abcdef" "coverage/trace_bot_x.txt.tmp-abcdef"
    "coverage/trace_bot_1.txt" "build/audio_old.wav.tmp-abc" "build/shots_run/f000600.bmp"
    "build/mine.wav.tmp-abcdef")
  for f in "${killed[@]}" "${mine[@]}"; do echo killed >"$dir/$f"; done
  [ "$(temps | grep -c 'audio_.*\.wav\.tmp-')" -eq 3 ] || fail "the killed capture left no temporaries"

  run --verify 1
  expect_rc 0
  for f in "${killed[@]}"; do [ ! -e "$dir/$f" ] || fail "$f was not removed"; done
  for f in "${mine[@]}"; do [ -e "$dir/$f" ] || fail "$f was removed"; done
  [ "$(temps | grep -c 'audio_.*\.wav\.tmp-')" -eq 0 ] || fail "the killed capture's temporaries stay"

  # A capture that is still running keeps its temporaries.
  wav_until_temporaries 3
  run --verify 1
  [ "$(temps | grep -c 'audio_.*\.wav\.tmp-')" -eq 3 ] || fail "the running capture lost its temporaries"
  kill -KILL "$wav_pid"
  wait "$wav_pid" 2>/dev/null
  run --verify 1
  [ "$(temps | grep -c 'audio_.*\.wav\.tmp-')" -eq 0 ] || fail "temporaries left: $(temps)"
  ;;

*)
  fail "unknown case $case"
  ;;
esac

end_driver "$case"
