#!/usr/bin/env bash
# The editor in a real X server: starts Xvfb (a display number of its own, no TCP) and the X test
# host, drives the mouse with xdotool, checks sizes, a lamp, a knob's edits, the picture against
# the offscreen render, repeated opening and closing, and two editors at once. Both processes are
# stopped by their pid. Probes come from the layout table through the host ("where <row>"), never
# from stored pictures. Each step waits for the state it expects (poll), never for a fixed time,
# so a loaded machine makes the run slower, not wrong.
#
#   xtest.sh <velkaris_xhost> <Velkaris.so> <work folder> [all|threads|params|wave|program|hosts|dialogs|menus]
set -uo pipefail
HOSTBIN=$1 MODULE=$2 WORK=$3 MODE=${4:-all}
mkdir -p "$WORK" "${HOME:-$WORK}"
FAILS=0
XVFB_PID= HOST_PID=

cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

# Xvfb picks a free display itself and writes its number when it is ready.
exec 5> "$WORK/display"
Xvfb -displayfd 5 -nolisten tcp -nolisten unix -screen 0 4700x3200x24 >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 5>&-
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
if [ ! -s "$WORK/display" ]; then
  # Some Xvfb builds need a Unix socket to serve clients.
  kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null
  exec 5> "$WORK/display"
  Xvfb -displayfd 5 -nolisten tcp -screen 0 4700x3200x24 >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 5>&-
  for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
fi
[ -s "$WORK/display" ] || { echo "Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"
echo "X server $DISPLAY (pid $XVFB_PID)"

if [ "$MODE" = wave ] || [ "$MODE" = program ]; then
  # A stand-in for zenity, first in PATH: logs every argument on a line of its own; file dialogs
  # answer with the next line of $WORK/answers (none: cancelled), message boxes answer OK/Yes.
  mkdir -p "$WORK/bin" "$HOME/Music"
  : >"$WORK/answers"; : >"$WORK/zenity.log"
  # A fresh configuration, but only in the test's own home.
  case "$HOME" in *xtest-program-home) rm -f "$HOME/Music/QuorvelMusic/velkaris.ini" ;; esac
  cat >"$WORK/bin/zenity" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >>"$WORK/zenity.log"
case " \$* " in *" --file-selection "*) ;; *) exit 0 ;; esac
line=\$(head -n 1 "$WORK/answers"); sed -i 1d "$WORK/answers"
[ -n "\$line" ] || exit 1
echo "\$line"
EOF
  chmod +x "$WORK/bin/zenity"
  export PATH="$WORK/bin:$PATH"
fi

if [ "$MODE" = dialogs ]; then
  # A stand-in for zenity that takes its time: notes its pid, answers Yes after the seconds in
  # $WORK/delay.
  mkdir -p "$WORK/bin"
  : >"$WORK/zenity.log"
  echo 6 >"$WORK/delay"   # long enough for the checks made while it is open, on a loaded machine
  cat >"$WORK/bin/zenity" <<EOF
#!/bin/sh
echo \$\$ >"$WORK/zenity.pid"
printf '%s\n' "\$@" >>"$WORK/zenity.log"
sleep \$(cat "$WORK/delay")
echo answered >>"$WORK/zenity.log"
exit 0
EOF
  chmod +x "$WORK/bin/zenity"
  export PATH="$WORK/bin:$PATH"
fi

if [ "$MODE" = program ]; then
  # A desktop's locale, in which Xlib writes key text as UTF-8 (for the host and for xdotool).
  export LC_ALL=C.UTF-8
fi

coproc HOST { exec "$HOSTBIN" "$MODULE" 2>"$WORK/host.log"; }
HOST_PID=$HOST_PID

# Sends one command; the answer's words (after "ok") in REPLY_WORDS.
cmd() {
  echo "$*" >&"${HOST[1]}"
  local line
  if ! IFS= read -r -t 60 line <&"${HOST[0]}"; then
    fail "no answer to '$*'"; cat "$WORK/host.log"
    # Where the host stands, when a debugger is at hand.
    command -v gdb >/dev/null && gdb -p "$HOST_PID" -batch -ex "thread apply all bt" 2>/dev/null | grep -E '^(#|Thread)' | head -60
    exit 1
  fi
  [[ $line == ok* ]] || fail "'$*' answered '$line'"
  read -r -a REPLY_WORDS <<<"${line#ok}"
}
expect_size() { # instance, w, h
  cmd size "$1"
  [ "${REPLY_WORDS[0]:-}" = "$2" ] && [ "${REPLY_WORDS[1]:-}" = "$3" ] || fail "size ${REPLY_WORDS[*]:-} is not $2 x $3"
}
lamp_red() { # instance -> red of lamp 1's centre
  cmd where 16 "$1"; local x=${REPLY_WORDS[0]} y=${REPLY_WORDS[1]}
  cmd pixel "$x" "$y" "$1"; echo "${REPLY_WORDS[0]}"
}
xdo() { xdotool "$@" || fail "xdotool $*"; }

# Every step waits for the state it expects, never for a fixed time: the check is tried again,
# with the host's loop running 20 ms in between, until it holds or POLL_SECONDS have passed (a
# loaded machine is slow, not wrong). poll fails with the message when the deadline passes.
POLL_SECONDS=${POLL_SECONDS:-30}
poll() { # message check [args...]
  local msg=$1; shift
  local end=$((SECONDS + POLL_SECONDS))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || {
      fail "$msg (after ${POLL_SECONDS} s; last answer '${REPLY_WORDS[*]:-}', pixels differing ${LAST_AE:--}, edits '${EDITS_SEEN:-}')"
      return 1
    }
    cmd wait 20
  done
}
# A press made while a dialogue's answer is still on its way is not taken (the editor takes no
# input until the answer is in): the click is made again until the check holds, each time after
# giving the last one longer to show.
click_until() { # message window x y button check [args...]
  local msg=$1 win=$2 x=$3 y=$4 button=$5; shift 5
  local end=$((SECONDS + POLL_SECONDS)) give=1 t
  while [ "$SECONDS" -lt "$end" ]; do
    xdo mousemove --window "$win" "$x" "$y" click "$button"
    t=$((SECONDS + give))
    while [ "$SECONDS" -le "$t" ]; do
      "$@" && return 0
      cmd wait 20
    done
    give=$((give * 2))
  done
  fail "$msg"
  return 1
}
# What nothing can be polled for (an input that must change nothing) is looked at after the host's
# loop has run this long.
SETTLE_MS=${SETTLE_MS:-500}
popups_at_least() { cmd popups; [ "${REPLY_WORDS[0]}" -ge "$1" ]; }
popups_are() { cmd popups; [ "${REPLY_WORDS[0]}" = "$1" ]; }
size_is() { cmd size "$1"; [ "${REPLY_WORDS[0]:-} ${REPLY_WORDS[1]:-}" = "$2 $3" ]; }
param_is() { cmd param "$1" "${3:-0}"; [ "${REPLY_WORDS[0]}" = "$2" ]; }
param_is_not() { cmd param "$1" "${3:-0}"; [ "${REPLY_WORDS[0]}" != "$2" ]; }
progname_is() { cmd progname "${2:-0}"; [ "${REPLY_WORDS[*]}" = "$1" ]; }
logged() { grep -q -- "$1" "$2" 2>/dev/null; }
lamp_above() { [ "$(lamp_red "$2")" -gt "$1" ]; }
lamp_below() { [ "$(lamp_red "$2")" -lt "$1" ]; }
# The edits since EDITS_SEEN was emptied, gathered over the polls, match the pattern.
EDITS_SEEN=
edits_match() {
  cmd edits
  [ -n "${REPLY_WORDS[0]:-}" ] && EDITS_SEEN="${EDITS_SEEN:+$EDITS_SEEN,}${REPLY_WORDS[0]}"
  [[ $EDITS_SEEN =~ $1 ]]
}
# The inline name field: open while the host's window holds one more window than the editor alone.
# The count is taken once the editor's windows are all mapped: the same on two looks 100 ms apart.
EDITOR_WINDOWS=
windows_settled() {
  cmd windows 0; local a=${REPLY_WORDS[0]}
  cmd wait 100
  cmd windows 0; EDITOR_WINDOWS=${REPLY_WORDS[0]}
  [ "$EDITOR_WINDOWS" -gt 0 ] && [ "$a" = "$EDITOR_WINDOWS" ]
}
count_editor_windows() { poll "the editor's windows were not mapped" windows_settled; }
field_open() { cmd windows 0; [ "${REPLY_WORDS[0]}" -gt "$EDITOR_WINDOWS" ]; }
field_closed() { cmd windows 0; [ "${REPLY_WORDS[0]}" = "$EDITOR_WINDOWS" ]; }
# Pixels differing (AE) between two PNG files.
ae_of() {
  local ae
  ae=$(compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1 >/dev/null)
  ae=${ae%% *}
  [[ $ae =~ ^[0-9]+$ ]] && echo "$ae" || echo -1
}
# A new screenshot of instance i differs from the file in more than n pixels.
screen_differs() { # file n [i]
  cmd screenshot "$WORK/now.png" "${3:-0}"
  LAST_AE=$(ae_of "$1" "$WORK/now.png")
  [ "$LAST_AE" -gt "$2" ]
}

if [ "$MODE" = threads ]; then
  # Opening and closing while the audio thread keeps asking the editor for refreshes.
  cmd audio on 0
  for _ in $(seq 20); do cmd open 0; cmd wait 30; cmd close 0; done
  cmd audio off 0
  cmd quit
  wait "$HOST_PID" || fail "the host ended with an error"
  HOST_PID=
  [ "$FAILS" = 0 ] && echo "X editor threads: passed" || echo "X editor threads: $FAILS failed"
  exit $((FAILS > 0))
fi

# Closes editor 0, ends the host and reports under the label.
finish() {
  cmd close 0
  cmd quit
  wait "$HOST_PID" || fail "the host ended with an error"
  HOST_PID=
  [ "$FAILS" = 0 ] && echo "$1: passed" || echo "$1: $FAILS failed"
  exit $((FAILS > 0))
}

if [ "$MODE" = wave ]; then
  # The wave display's menu chooses "Sine" by keyboard; the display redraws with the sine.
  cmd open 0
  cmd wait 100
  cmd window 0; WIN=${REPLY_WORDS[0]}
  cmd where 20 0; CX=${REPLY_WORDS[0]} CY=${REPLY_WORDS[1]}
  crest() { # brightest of three pixels where a sine's crest lies (design L + 52, T + 24; 100 %)
    local best=0 dy v
    for dy in -21 -20 -19; do
      cmd pixel $((CX - 24)) $((CY + dy)) 0
      v=$((REPLY_WORDS[0] + REPLY_WORDS[1] + REPLY_WORDS[2]))
      [ "$v" -gt "$best" ] && best=$v
    done
    echo "$best"
  }
  BEFORE=$(crest)
  sine_chosen() { cmd param 11 0; awk -v v="${REPLY_WORDS[0]}" 'BEGIN { exit !(v > 0.00006 && v < 0.000062) }'; }
  crest_drawn() { AFTER=$(crest); [ "$AFTER" -gt $((BEFORE + 150)) ]; }
  xdo mousemove --window "$WIN" "$CX" "$CY" click 1
  poll "the wave-table menu did not open" popups_at_least 1
  xdo key Down Right Down Down Down Down Return
  poll "Wave Table 1 is not Sine (4 / 65535)" sine_chosen
  poll "no sine crest drawn after the choice ($BEFORE -> ${AFTER:-})" crest_drawn
  poll "the wave-table menu stayed open" popups_are 0

  # The tuning field loads a Scala file through the file dialog and shows its name.
  printf '! x.scl\nNineteen Steps\n1\n!\n2/1\n' >"$WORK/nineteen.scl"
  echo "$WORK/nineteen.scl" >"$WORK/answers"
  cmd where 12 0; TX=${REPLY_WORDS[0]} TY=${REPLY_WORDS[1]}
  cmd screenshot "$WORK/tuning-before.png" 0
  xdo mousemove --window "$WIN" "$TX" "$TY" click 1
  poll "the tuning menu did not open" popups_at_least 1
  xdo key Up Return
  poll "no file dialog was asked for" logged "--file-selection" "$WORK/zenity.log"
  poll "the tuning field was not redrawn" screen_differs "$WORK/tuning-before.png" 50
  finish "X editor wave and tuning"
fi

if [ "$MODE" = program ]; then
  # The options menu, the size menu and renaming the program, with the keyboard in X's menus.
  INI="$HOME/Music/QuorvelMusic/velkaris.ini"
  cmd open 0
  cmd wait 100
  cmd window 0; WIN=${REPLY_WORDS[0]}
  count_editor_windows
  cmd where 6 0; OX=${REPLY_WORDS[0]} OY=${REPLY_WORDS[1]}
  xdo mousemove --window "$WIN" "$OX" "$OY" click 1
  poll "the options menu did not open" popups_at_least 1
  xdo key Up Up Up Return   # from the bottom: "Go Online...", "Save Window Size", "Window Size"
  poll "the Window Size submenu did not open" popups_at_least 2
  xdo key Return            # "50%"
  poll "the size is not 563 x 388" size_is 0 563 388
  poll "the menus stayed open" popups_are 0
  grep -q "Scale" "$INI" 2>/dev/null && fail "choosing a window size wrote the INI file"

  # Renaming: click the name, type, Return; Escape leaves it.
  cmd where 3 0; NX=${REPLY_WORDS[0]} NY=${REPLY_WORDS[1]}
  xdo mousemove --window "$WIN" "$NX" "$NY" click 1
  poll "the name field did not open" field_open
  xdo type --delay 30 "Bass X"
  xdo key Return
  poll "the program is not named [Bass X]" progname_is "[Bass X]"
  poll "the name field stayed open after Return" field_closed
  xdo mousemove --window "$WIN" "$NX" "$NY" click 1
  poll "the name field did not open again" field_open
  xdo type --delay 30 "Nope"
  xdo key Escape
  poll "the name field stayed open after Escape" field_closed
  cmd progname 0
  [ "${REPLY_WORDS[*]}" = "[Bass X]" ] || fail "Escape renamed the program to ${REPLY_WORDS[*]}"
  # A double click on the name leaves the whole name selected: typing replaces it, accented
  # letters as they are (the host's locale writes them in UTF-8). They are typed on a German
  # layout: xdotool would otherwise map a spare key for each one and take it back at once, which
  # a busy editor may see only after the mapping is gone.
  setxkbmap de || fail "setxkbmap de"
  xdo mousemove --window "$WIN" "$NX" "$NY" click --repeat 2 --delay 60 1
  poll "the name field did not open for a double click" field_open
  xdo type --delay 30 "Pad Größe"
  xdo key Return
  poll "after a double click the program is not named [Pad Größe]" progname_is "[Pad Größe]"
  poll "the name field stayed open after Return" field_closed
  setxkbmap us || fail "setxkbmap us"

  # A right click on the background: the size menu; its last item saves the scale.
  xdo mousemove --window "$WIN" 275 25 click 3
  poll "the size menu did not open" popups_at_least 1
  xdo key Up Return
  poll "Save Window Size did not write the scale: $(cat "$INI" 2>/dev/null)" logged "^Scale=0.250000" "$INI"
  poll "no Save Window Size box" logged "--title=Save Window Size" "$WORK/zenity.log"
  finish "X editor program"
fi

if [ "$MODE" = dialogs ]; then
  # A question never holds the host: its run loop goes on (another editor redraws), the editor
  # asking takes no clicks, and the answer carries the command on. Closing the editor while the
  # question is open ends the dialog and runs nothing.
  ms_now() { date +%s%3N; }
  cmd open 0
  cmd new; SECOND=${REPLY_WORDS[0]}
  cmd open "$SECOND"
  cmd wait 100
  # The host puts both windows at the origin: the second one moves aside, clear of the first.
  cmd window "$SECOND"
  xdo windowmove --sync "${REPLY_WORDS[0]}" 1400 0
  cmd wait 100
  cmd window 0; WIN=${REPLY_WORDS[0]}
  cmd where 11 0; IX=${REPLY_WORDS[0]} IY=${REPLY_WORDS[1]}     # INIT
  cmd where 114 0; CX=${REPLY_WORDS[0]} CY=${REPLY_WORDS[1]}    # Chorus On
  cmd set 78 0.123 0
  cmd set 78 0.0 "$SECOND"
  cmd param 87 0; CHORUS=${REPLY_WORDS[0]}
  cmd wait 100
  cmd screenshot "$WORK/second-before.png" "$SECOND"
  xdo mousemove --window "$WIN" "$IX" "$IY" click 1
  poll "no Init question" logged "--title=Initialize Program" "$WORK/zenity.log"
  T0=$(ms_now)
  cmd wait 300
  T1=$(ms_now)
  [ $((T1 - T0)) -lt 1500 ] || fail "the host's loop stood still for $((T1 - T0)) ms while the question was open"
  grep -q -- "--attach=" "$WORK/zenity.log" || fail "the question was not attached to the host's window"
  cmd set 78 1.0 "$SECOND"
  poll "the other editor did not redraw while the question was open" \
    screen_differs "$WORK/second-before.png" 30 "$SECOND"
  logged answered "$WORK/zenity.log" && fail "the question was answered before the checks while it is open (a slow machine: raise the delay)"
  # A click while the question is open must change nothing: nothing to wait for but time.
  xdo mousemove --window "$WIN" "$CX" "$CY" click 1
  cmd wait "$SETTLE_MS"
  cmd param 87 0
  [ "${REPLY_WORDS[0]}" = "$CHORUS" ] || fail "a click reached the editor while its question was open"
  cmd param 78 0
  [ "${REPLY_WORDS[0]}" = 0.123000 ] || fail "the command went on before the answer (${REPLY_WORDS[0]})"
  logged answered "$WORK/zenity.log" && fail "the question was answered before the checks while it is open (a slow machine: raise the delay)"
  poll "the answer Yes did not initialize the program" param_is_not 78 0.123000
  cmd param 87 0; CHORUS=${REPLY_WORDS[0]}
  click_until "the editor took no click after the answer" "$WIN" "$CX" "$CY" 1 param_is_not 87 "$CHORUS"

  # Closing while the question is open.
  : >"$WORK/zenity.log"; rm -f "$WORK/zenity.pid"
  echo 2 >"$WORK/delay"
  cmd set 78 0.123 0
  cmd wait 50
  xdo mousemove --window "$WIN" "$IX" "$IY" click 1
  poll "no question was asked" test -s "$WORK/zenity.pid"
  PID=$(cat "$WORK/zenity.pid")
  cmd close 0
  dialog_gone() { ! kill -0 "$PID" 2>/dev/null; }
  poll "the dialog $PID lives on after the editor closed" dialog_gone
  # It would have answered after its 2 seconds: nothing to wait for but that time.
  cmd wait 2500
  cmd param 78 0
  [ "${REPLY_WORDS[0]}" = 0.123000 ] || fail "the command went on after the editor closed (${REPLY_WORDS[0]})"
  grep -q answered "$WORK/zenity.log" && fail "the dialog answered after the editor closed"
  cmd close "$SECOND"
  cmd open 0
  cmd wait 50
  finish "X editor dialogs"
fi

if [ "$MODE" = menus ]; then
  # No menu and no text field holds the host: while each kind is open the host's loop answers at
  # once and no round of it stays long in the editor. Menus still choose by click and by keys, the
  # field edits and commits, and closing the editor with one open leaves no window and runs
  # nothing.
  cmd open 0
  cmd wait 100
  cmd window 0; WIN=${REPLY_WORDS[0]}
  cmd where 3 0; NAMEX=${REPLY_WORDS[0]} NAMEY=${REPLY_WORDS[1]}   # the name (the row's centre)
  NUMX=$((NAMEX * 1300 / 1496))                                      # the program number
  # Opens a menu or the field with a click, asks the host while it is open, then Escape closes
  # it (sent after ten seconds in any case, so that a dialogue that holds the host ends too).
  count_editor_windows
  is_open() { if [ "$1" = field ]; then field_open; else popups_at_least 1; fi; }
  is_closed() { if [ "$1" = field ]; then field_closed; else popups_are 0; fi; }
  held_open() { # label x y button menu|field
    cmd stall
    xdo mousemove --window "$WIN" "$2" "$3" click "$4"
    (sleep 10; xdotool key Escape) &
    local esc=$! worst=0 t0 t1 k
    poll "$1: it did not open" is_open "$5"
    cmd popups; local open=${REPLY_WORDS[0]}
    # Three questions while it is open; the slowest answer counts.
    for k in 1 2 3; do
      t0=${EPOCHREALTIME/[.,]/}; cmd ping; t1=${EPOCHREALTIME/[.,]/}
      [ $((t1 - t0)) -gt "$worst" ] && worst=$((t1 - t0))
      [ "$k" = 3 ] || cmd wait 100
    done
    worst=$((worst / 1000))
    cmd wait 1000
    cmd stall; local stall=${REPLY_WORDS[0]}
    xdo key Escape
    poll "$1: it stayed open after Escape" is_closed "$5"
    kill "$esc" 2>/dev/null; wait "$esc" 2>/dev/null
    echo "$1: slowest answer $worst ms, longest round $stall ms, $open popup windows"
    # It was open for more than a second: a loop of its own would have held the host that long.
    # What is left below that is the machine's load, which may preempt any round for a while.
    [ "$worst" -lt 400 ] || fail "$1: the host answered after $worst ms while it was open"
    [ "$stall" -lt 400 ] || fail "$1: one round of the host's loop took $stall ms"
  }
  cmd progname 0; NAME0=${REPLY_WORDS[*]}
  cmd param 2 0; VOICES0=${REPLY_WORDS[0]}
  cmd where 158 0; VX=${REPLY_WORDS[0]} VY=${REPLY_WORDS[1]}
  held_open "program menu" "$NUMX" "$NAMEY" 1 menu
  held_open "voices menu" "$VX" "$VY" 1 menu
  cmd where 20 0; held_open "wave-table menu" "${REPLY_WORDS[0]}" "${REPLY_WORDS[1]}" 1 menu
  cmd where 12 0; held_open "tuning menu" "${REPLY_WORDS[0]}" "${REPLY_WORDS[1]}" 1 menu
  cmd where 24 0; held_open "source menu" "${REPLY_WORDS[0]}" "${REPLY_WORDS[1]}" 1 menu
  cmd where 6 0; held_open "options menu" "${REPLY_WORDS[0]}" "${REPLY_WORDS[1]}" 1 menu
  held_open "size menu" 275 25 3 menu
  held_open "name field" "$NAMEX" "$NAMEY" 1 field
  cmd progname 0
  [ "${REPLY_WORDS[*]}" = "$NAME0" ] || fail "Escape renamed the program to ${REPLY_WORDS[*]}"
  cmd param 2 0
  [ "${REPLY_WORDS[0]}" = "$VOICES0" ] || fail "a dismissed menu changed the voices to ${REPLY_WORDS[0]}"
  cmd edits
  [ -z "${REPLY_WORDS[0]:-}" ] || fail "dismissed menus sent edits '${REPLY_WORDS[*]}'"

  # A click chooses: the voices menu opens at the click; its sixth item ("32") is 5 / 6.
  xdo mousemove --window "$WIN" "$VX" "$VY" click 1
  poll "the voices menu did not open" popups_at_least 1
  xdo mousemove --window "$WIN" $((VX + 30)) $((VY + 1 + 4 + 5 * 24 + 12))
  xdo click 1
  EDITS_SEEN=
  poll "the click in the voices menu did not set 5 / 6" param_is 2 0.833333
  poll "voices menu edits" edits_match '^begin:2,perform:2,end:2$'
  poll "the voices menu stayed open" popups_are 0

  # Keys choose through a submenu: program 17 is the second item of "16 - 31".
  xdo mousemove --window "$WIN" "$NUMX" "$NAMEY" click 1
  poll "the program menu did not open" popups_at_least 1
  xdo key Down Down Right Down Return
  poll "the keys did not choose program 17 / 63" param_is 65537 0.269841
  poll "the program menu stayed open" popups_are 0

  # The field edits and commits: typing replaces the selected name, then Backspace, Home, Return.
  xdo mousemove --window "$WIN" "$NAMEX" "$NAMEY" click 1
  poll "the name field did not open" field_open
  xdo type --delay 20 "Leads"
  xdo key BackSpace Home
  xdo type --delay 20 "My "
  xdo key Return
  poll "the field did not commit [My Lead]" progname_is "[My Lead]"
  poll "the name field stayed open" field_closed

  # Closing the editor with a menu open: no window stays, nothing is chosen afterwards.
  cmd edits
  cmd param 2 0; VOICES0=${REPLY_WORDS[0]}
  xdo mousemove --window "$WIN" "$VX" "$VY" click 1
  poll "the voices menu did not open" popups_at_least 1
  xdo key Down Down
  cmd close 0
  cmd popups
  [ "${REPLY_WORDS[0]}" = 0 ] || fail "${REPLY_WORDS[0]} popup windows after the editor closed"
  xdotool key Return
  # Nothing can come of the key: it is looked for after the loop has run a while.
  cmd wait "$SETTLE_MS"
  cmd param 2 0
  [ "${REPLY_WORDS[0]}" = "$VOICES0" ] || fail "the closed menu set the voices to ${REPLY_WORDS[0]}"
  cmd edits
  [ -z "${REPLY_WORDS[0]:-}" ] || fail "the closed menu sent edits '${REPLY_WORDS[*]}'"

  # ... and with the field open: what was typed is not committed.
  cmd open 0
  cmd wait 100
  cmd window 0; WIN=${REPLY_WORDS[0]}
  count_editor_windows
  xdo mousemove --window "$WIN" "$NAMEX" "$NAMEY" click 1
  poll "the name field did not open" field_open
  xdo type --delay 20 "Gone"
  cmd close 0
  xdotool key Return
  cmd wait "$SETTLE_MS"
  cmd progname 0
  [ "${REPLY_WORDS[*]}" = "[My Lead]" ] || fail "the closed field renamed the program to ${REPLY_WORDS[*]}"
  cmd ping
  cmd open 0
  cmd wait 50
  finish "X editor menus and name field"
fi

if [ "$MODE" = params ]; then
  # The parameter controls by mouse and keyboard: gestures, the value box, the host's menu, the
  # source menu, following host automation and a learned controller.
  cmd open 0
  cmd wait 100
  cmd window 0; WIN=${REPLY_WORDS[0]}
  # Pixels differing (AE) between two screenshots in a box of half size hw x hh around cx, cy.
  region_ae() { # a.png b.png cx cy hw hh
    local g="$(( $5 * 2 ))x$(( $6 * 2 ))+$(( $3 - $5 ))+$(( $4 - $6 ))"
    convert "$1" -crop "$g" +repage "$WORK/ra.png"
    convert "$2" -crop "$g" +repage "$WORK/rb.png"
    local ae
    ae=$(compare -metric AE -fuzz 2% "$WORK/ra.png" "$WORK/rb.png" null: 2>&1)
    echo "${ae%% *}"
  }
  shot() { cmd screenshot "$WORK/$1.png" 0; }
  # A new screenshot's box around cx, cy differs from the shot's in more than n pixels (or, with
  # "same", in none).
  region_differs() { # shot cx cy hw hh n|same
    shot now
    LAST_AE=$(region_ae "$WORK/$1.png" "$WORK/now.png" "$2" "$3" "$4" "$5")
    if [ "$6" = same ]; then [ "$LAST_AE" = 0 ]; else [ "${LAST_AE:-0}" -gt "$6" ] 2>/dev/null; fi
  }
  cmd where 93 0; KX=${REPLY_WORDS[0]} KY=${REPLY_WORDS[1]}     # Cutoff, gearing 4
  cmd where 77 0; OX=${REPLY_WORDS[0]} OY=${REPLY_WORDS[1]}     # Octave 3, gearing 1
  cmd where 8 0; LX=${REPLY_WORDS[0]} LY=${REPLY_WORDS[1]}      # the learn switch
  cmd where 24 0; SX=${REPLY_WORDS[0]} SY=${REPLY_WORDS[1]}     # Wave Shape Mod 1's source

  # Host automation moves the knob's frame (to the far end from where it is).
  shot auto0
  cmd param 78 0
  awk -v v="${REPLY_WORDS[0]}" 'BEGIN { exit !(v < 0.5) }' && cmd set 78 1.0 0 || cmd set 78 0.0 0
  poll "the Cutoff knob did not follow the host" region_differs auto0 "$KX" "$KY" 18 18 30

  # The value box: only while the pointer rests on a knob with gearing above 1.
  xdo mousemove --window "$WIN" 5 5
  cmd wait 100
  shot away
  xdo mousemove --window "$WIN" "$KX" "$KY"
  poll "no value box over the Cutoff knob" region_differs away "$KX" "$KY" 14 6 50
  xdo mousemove --window "$WIN" "$OX" "$OY"
  poll "the Cutoff knob's value box stayed after the pointer left" region_differs away "$KX" "$KY" 14 6 same
  # No box may come over the Octave switch: looked for after the pointer has rested a while.
  cmd wait "$SETTLE_MS"
  shot hover-octave
  AE=$(region_ae "$WORK/away.png" "$WORK/hover-octave.png" "$OX" "$OY" 14 6)
  [ "${AE:-1}" = 0 ] || fail "the Octave switch knob showed a value box ($AE)"

  # Each drag is exactly one host gesture.
  drag() { # x y dy
    EDITS_SEEN=
    xdo mousemove --window "$WIN" "$1" "$2" mousedown 1
    cmd wait 30
    xdo mousemove --window "$WIN" "$1" $(($2 + $3 / 2))
    cmd wait 30
    xdo mousemove --window "$WIN" "$1" $(($2 + $3))
    cmd wait 30
    xdo mouseup 1
    poll "drag by $3: edits" edits_match ',end:78$'
  }
  cmd set 78 0.5 0
  cmd wait 40
  # The second drag starts a few pixels off the first: two presses at one point count as a
  # double click, which restores the default.
  for dy in -20 16; do
    cmd param 78 0; BEFORE=${REPLY_WORDS[0]}
    cmd edits
    drag "$KX" $((KY + (dy > 0 ? 8 : 0))) "$dy"
    [[ $EDITS_SEEN =~ ^begin:78(,perform:78)+,end:78$ ]] || fail "drag by $dy: edits '$EDITS_SEEN'"
    cmd param 78 0; AFTER=${REPLY_WORDS[0]}
    awk -v a="$AFTER" -v b="$BEFORE" -v d="$dy" 'BEGIN { exit !(d < 0 ? a > b : a < b) }' ||
      fail "drag by $dy moved the Cutoff from $BEFORE to $AFTER"
  done

  # A right click on a parameter control asks the host for that parameter's menu; the learn
  # switch keeps its own right click (learn and unlearn).
  cmd param 78 0; BEFORE=${REPLY_WORDS[0]}
  EDITS_SEEN=
  xdo mousemove --window "$WIN" "$KX" "$KY" click 3
  poll "right click on the Cutoff" edits_match 'menu:78'
  [ "$EDITS_SEEN" = menu:78 ] || fail "right click on the Cutoff: '$EDITS_SEEN'"
  cmd param 78 0
  [ "${REPLY_WORDS[0]}" = "$BEFORE" ] || fail "the right click changed the Cutoff"
  xdo mousemove --window "$WIN" "$LX" "$LY" click 3
  cmd wait 50
  xdo click 3
  # Nothing may come of them: looked for after the loop has run a while.
  cmd wait "$SETTLE_MS"
  cmd edits
  [ -z "${REPLY_WORDS[0]:-}" ] || fail "right click on the learn switch: '${REPLY_WORDS[*]}'"

  # The source menu in the window, chosen by keyboard: one gesture, a new source.
  cmd param 15 0; BEFORE=${REPLY_WORDS[0]}
  cmd edits
  EDITS_SEEN=
  xdo mousemove --window "$WIN" "$SX" "$SY" click 1
  poll "the source menu did not open" popups_at_least 1
  xdo key Down Down Down Return
  poll "source menu edits" edits_match 'end:15$'
  [ "$EDITS_SEEN" = begin:15,perform:15,end:15 ] || fail "source menu edits '$EDITS_SEEN'"
  cmd param 15 0
  [ "${REPLY_WORDS[0]}" != "$BEFORE" ] || fail "the source menu chose nothing"
  poll "the source menu stayed open" popups_are 0

  # MIDI learn: switch on, touch the Cutoff, move controller 7; the switch goes off, and the
  # controller then moves the knob.
  xdo mousemove --window "$WIN" 5 5
  cmd wait 100
  shot learn-off
  xdo mousemove --window "$WIN" "$LX" "$LY" click 1
  xdo mousemove --window "$WIN" 5 5
  poll "the learn switch did not show on" region_differs learn-off "$LX" "$LY" 20 10 20
  drag "$KX" "$KY" -10
  xdo mousemove --window "$WIN" 5 5
  cmd cc 7 100 0
  poll "the learn switch stayed on after the controller was learned" \
    region_differs learn-off "$LX" "$LY" 20 10 same
  shot learned
  cmd cc 7 0 0
  cutoff_low() { cmd param 78 0; awk -v a="${REPLY_WORDS[0]}" 'BEGIN { exit !(a < 0.01) }'; }
  poll "controller 7 did not move the Cutoff" cutoff_low
  poll "controller 7 did not move the Cutoff knob" region_differs learned "$KX" "$KY" 18 18 30

  finish "X parameter controls"
fi

if [ "$MODE" = hosts ]; then
  # A host whose window is at least 601 pixels wide (as Ardour's), then the user resizing the
  # host's window; the host's parameter menu handed out as hosts do, with and without a reference.
  cmd minwidth 601 0
  cmd open 0
  cmd wait 100
  cmd sizecalls 0
  cmd window 0; WIN=${REPLY_WORDS[0]}
  # Each size from the size menu: the exchange settles at once, the whole panel is drawn at the
  # chosen scale (or the largest that fits), inside the host's window.
  PANELS=("563 388" "845 582" "1127 776" "1593 1097" "2254 1552" "4508 3104")
  check_size() { # expected panel "W H", label
    cmd sizecalls 0
    [ "${REPLY_WORDS[1]}" = 0 ] && [ "${REPLY_WORDS[0]}" -le 2 ] || fail "$2: size exchange ${REPLY_WORDS[*]} (rounds, loops)"
    cmd drawn 0; local pw=${REPLY_WORDS[0]} ph=${REPLY_WORDS[1]}
    [ "$pw $ph" = "$1" ] || fail "$2: panel $pw x $ph, not $1"
    cmd size 0; local hw=${REPLY_WORDS[0]} hh=${REPLY_WORDS[1]}
    [ "$pw" -le "$hw" ] && [ "$ph" -le "$hh" ] && [ "$hw" -ge 601 ] || fail "$2: panel $pw x $ph in a host window of $hw x $hh"
  }
  drawn_is() { cmd drawn "$2"; [ "${REPLY_WORDS[*]}" = "$1" ]; }
  for k in 0 1 2 3 4 5 0; do
    xdo mousemove --window "$WIN" 20 20 click 3
    poll "size $k: the size menu did not open" popups_at_least 1
    for _ in $(seq $((7 - k))); do xdo key Up; done
    xdo key Return
    poll "size $k: the panel is not ${PANELS[$k]}" drawn_is "${PANELS[$k]}" 0
    poll "size $k: the size menu stayed open" popups_are 0
    check_size "${PANELS[$k]}" "size $k"
  done
  # Reopened at the 50% it was left at.
  cmd close 0
  cmd open 0
  cmd window 0; WIN=${REPLY_WORDS[0]}
  poll "reopened: the panel is not 563 388" drawn_is "563 388" 0
  check_size "563 388" "reopened at 50%"
  cmd wait 500
  cmd sizecalls 0
  [ "${REPLY_WORDS[0]}" = 0 ] || fail "the size exchange goes on: ${REPLY_WORDS[*]}"
  # The user drags the host's window: the panel takes the largest scale that fits.
  cmd hostsize 1000 1000 0
  poll "host resize to 1000 x 1000 did not draw 1000 689" drawn_is "1000 689" 0
  cmd hostsize 300 200 0   # the host keeps 601 x 388
  poll "host resize below the smallest scale did not draw 564 388" drawn_is "564 388" 0
  cmd hostsize 1127 776 0
  poll "host resize to 1127 x 776 did not draw it" drawn_is "1127 776" 0

  # A right click on a knob: the host's menu pops up, the plug-in gives back exactly what it held.
  cmd where 93 0; KX=${REPLY_WORDS[0]} KY=${REPLY_WORDS[1]}     # Cutoff
  for kind in sdk juce sdk juce; do
    cmd menukind "$kind"
    cmd edits
    cmd wait 600   # not a double click
    EDITS_SEEN=
    xdo mousemove --window "$WIN" "$KX" "$KY" click 3
    poll "$kind menu" edits_match 'popup:78$'
    [ "$EDITS_SEEN" = menu:78,popup:78 ] || fail "$kind menu: '$EDITS_SEEN'"
    cmd menus
    [ "${REPLY_WORDS[*]}" = "0 0" ] || fail "$kind menu: ${REPLY_WORDS[0]} not released, ${REPLY_WORDS[1]} calls after deletion"
  done
  cmd menukind none

  # A host that keeps its window larger than the panel and paints nothing there itself (as
  # Ardour's): after 100 % -> 50 % -> 75 % everything outside the panel is the editor's ground
  # (20, 20, 23), after each size and after the window is exposed again.
  cmd new; K=${REPLY_WORDS[0]}
  cmd keepsize "$K"
  cmd open "$K"
  cmd wait 100
  cmd window "$K"; KWIN=${REPLY_WORDS[0]}
  ground_outside() { cmd outside 20 20 23 "$K"; [ "${REPLY_WORDS[0]}" = 0 ]; }
  for step in "7 563 388 50%" "6 845 582 75%"; do
    read -r ups pw ph label <<<"$step"
    xdo mousemove --window "$KWIN" 20 20 click 3
    poll "$label in a window kept larger: the size menu did not open" popups_at_least 1
    for _ in $(seq "$ups"); do xdo key Up; done
    xdo key Return
    poll "$label in a window kept larger: the panel is not $pw $ph" drawn_is "$pw $ph" "$K"
    poll "$label in a window kept larger: the size menu stayed open" popups_are 0
    expect_size "$K" 1127 776
    cmd screenshot "$WORK/kept-$label.png" "$K"
    poll "$label in a window kept larger: pixels outside the panel are not the ground" ground_outside
  done
  xdo windowunmap --sync "$KWIN"
  xdo windowmap --sync "$KWIN"
  poll "after an expose: pixels outside the panel are not the ground" ground_outside
  cmd close "$K"
  finish "X editor in hosts"
fi

# ---- attachments that cannot work fail cleanly, and the host lives on ----
cmd attachfails 0

# ---- opening at 100 % ----
cmd open 0
[ "${REPLY_WORDS[*]}" = "1127 776" ] || fail "opened at ${REPLY_WORDS[*]}, not 1127 776"
poll "the editor window is not 1127 x 776" size_is 0 1127 776
cmd window 0; WIN=${REPLY_WORDS[0]}

# ---- the picture equals the offscreen render of the same editor ----
cmd offscreen "$WORK/offscreen.png" 0.5
like_offscreen() {
  cmd screenshot "$WORK/x.png" 0
  LAST_AE=$(ae_of "$WORK/x.png" "$WORK/offscreen.png")
  [ "$LAST_AE" -ge 0 ] && [ "$LAST_AE" -lt 2000 ]
}
poll "screenshot differs from the offscreen render" like_offscreen

# ---- lamp 1 lights after a note-on, and goes dark after the note-off ----
[ "$(lamp_red 0)" -lt 150 ] || fail "lamp 1 lit before any note"
cmd noteon 60 0
poll "lamp 1 dark after a note-on" lamp_above 200 0
cmd noteoff 60 0
poll "lamp 1 still lit after the note-off" lamp_below 150 0

# ---- dragging a knob is one host gesture with edits ----
cmd where 106 0; KX=${REPLY_WORDS[0]} KY=${REPLY_WORDS[1]}
cmd param 0 0; BEFORE=${REPLY_WORDS[0]}
cmd edits
EDITS_SEEN=
xdo mousemove --window "$WIN" "$KX" "$KY" mousedown 1
cmd wait 30
xdo mousemove --window "$WIN" "$KX" $((KY - 20))
cmd wait 30
xdo mouseup 1
poll "knob edits were" edits_match ',end:0$'
[[ $EDITS_SEEN == begin:0,perform:0* && $EDITS_SEEN == *,end:0 ]] || fail "knob edits were '$EDITS_SEEN'"
cmd param 0 0; AFTER=${REPLY_WORDS[0]}
awk -v a="$AFTER" -v b="$BEFORE" 'BEGIN { exit !(a > b) }' || fail "volume $BEFORE did not rise ($AFTER)"

# ---- the corner handle: 2254 x 1552, then 563 x 388, never beyond 0.25 .. 2.0 ----
drag_corner() { # from the current corner to x, y (window pixels; "double": twice the press point)
  cmd size 0; local w=${REPLY_WORDS[0]} h=${REPLY_WORDS[1]}
  local px=$((w - 3)) py=$((h - 3)) tx=$1 ty=${2:-}
  [ "$tx" = double ] && tx=$((2 * px)) ty=$((2 * py))
  xdo mousemove --window "$WIN" "$px" "$py" mousedown 1
  cmd wait 30
  xdo mousemove --window "$WIN" "$tx" "$ty"
  cmd wait 60
  xdo mouseup 1
}
drag_corner double
poll "the corner drag did not give 2254 x 1552" size_is 0 2254 1552
cmd screenshot "$WORK/x-400.png" 0
drag_corner 20 20
poll "the corner drag did not give 563 x 388" size_is 0 563 388
drag_corner 4600 3100
poll "the corner drag did not give 4508 x 3104" size_is 0 4508 3104
cmd screenshot "$WORK/x-800.png" 0
cmd close 0
cmd open 0
[ "${REPLY_WORDS[*]}" = "1127 776" ] || fail "reopened at ${REPLY_WORDS[*]}: the drag must not change the stored size"

# ---- two instances, two editors ----
cmd new; SECOND=${REPLY_WORDS[0]}
cmd open "$SECOND"
expect_size "$SECOND" 1127 776
cmd noteon 64 "$SECOND"
poll "the second editor's lamp is dark" lamp_above 200 "$SECOND"
[ "$(lamp_red 0)" -lt 150 ] || fail "the first editor lit by the second instance's note"
cmd noteoff 64 "$SECOND"
cmd close "$SECOND"
cmd close 0

# ---- 50 openings and closings leave no descriptor behind ----
cmd open 0; cmd close 0
cmd fds; FDS=${REPLY_WORDS[0]}
for _ in $(seq 50); do cmd open 0; cmd wait 5; cmd close 0; done
cmd fds
[ "${REPLY_WORDS[0]}" = "$FDS" ] || fail "open descriptors went from $FDS to ${REPLY_WORDS[0]}"

cmd quit
wait "$HOST_PID" || fail "the host ended with an error"
HOST_PID=
[ "$FAILS" = 0 ] && echo "X editor: passed" || echo "X editor: $FAILS failed"
exit $((FAILS > 0))
