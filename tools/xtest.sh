#!/usr/bin/env bash
# The editor in a real X server: starts Xvfb (a display number of its own, no TCP) and the X test
# host, drives the mouse with xdotool, checks sizes, a lamp, a knob's edits, the picture against
# the offscreen render, repeated opening and closing, and two editors at once. Both processes are
# stopped by their pid. Probes come from the layout table through the host ("where <row>"), never
# from stored pictures.
#
#   xtest.sh <velkaris_xhost> <Velkaris.so> <work folder> [all|threads|wave]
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

if [ "$MODE" = wave ]; then
  # A stand-in for zenity, first in PATH: file dialogs answer with the next line of
  # $WORK/answers (none: cancelled), message boxes answer OK/Yes; every call is logged.
  mkdir -p "$WORK/bin"
  : >"$WORK/answers"; : >"$WORK/zenity.log"
  cat >"$WORK/bin/zenity" <<EOF
#!/bin/sh
echo "\$*" >>"$WORK/zenity.log"
case " \$* " in *" --file-selection "*) ;; *) exit 0 ;; esac
line=\$(head -n 1 "$WORK/answers"); sed -i 1d "$WORK/answers"
[ -n "\$line" ] || exit 1
echo "\$line"
EOF
  chmod +x "$WORK/bin/zenity"
  export PATH="$WORK/bin:$PATH"
fi

coproc HOST { exec "$HOSTBIN" "$MODULE" 2>"$WORK/host.log"; }
HOST_PID=$HOST_PID

# Sends one command; the answer's words (after "ok") in REPLY_WORDS.
cmd() {
  echo "$*" >&"${HOST[1]}"
  local line
  if ! IFS= read -r -t 60 line <&"${HOST[0]}"; then
    fail "no answer to '$*'"; cat "$WORK/host.log"; exit 1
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
  xdo mousemove --window "$WIN" "$CX" "$CY" click 1
  sleep 0.5
  xdo key Down Right Down Down Down Down Return
  cmd wait 100
  cmd param 11 0
  awk -v v="${REPLY_WORDS[0]}" 'BEGIN { exit !(v > 0.00006 && v < 0.000062) }' ||
    fail "Wave Table 1 is ${REPLY_WORDS[0]}, not Sine (4 / 65535)"
  AFTER=$(crest)
  [ "$AFTER" -gt $((BEFORE + 150)) ] || fail "no sine crest drawn after the choice ($BEFORE -> $AFTER)"

  # The tuning field loads a Scala file through the file dialog and shows its name.
  printf '! x.scl\nNineteen Steps\n1\n!\n2/1\n' >"$WORK/nineteen.scl"
  echo "$WORK/nineteen.scl" >"$WORK/answers"
  cmd where 12 0; TX=${REPLY_WORDS[0]} TY=${REPLY_WORDS[1]}
  cmd screenshot "$WORK/tuning-before.png" 0
  xdo mousemove --window "$WIN" "$TX" "$TY" click 1
  sleep 0.5
  xdo key Up Return
  cmd wait 100
  grep -q -- "--file-selection" "$WORK/zenity.log" || fail "no file dialog was asked for"
  cmd screenshot "$WORK/tuning-after.png" 0
  CHANGED=$(compare -metric AE -fuzz 2% "$WORK/tuning-before.png" "$WORK/tuning-after.png" null: 2>&1 >/dev/null)
  CHANGED=${CHANGED%% *}
  [[ $CHANGED =~ ^[0-9]+$ ]] && [ "$CHANGED" -gt 50 ] || fail "the tuning field was not redrawn ($CHANGED pixels changed)"
  cmd close 0
  cmd quit
  wait "$HOST_PID" || fail "the host ended with an error"
  HOST_PID=
  [ "$FAILS" = 0 ] && echo "X editor wave and tuning: passed" || echo "X editor wave and tuning: $FAILS failed"
  exit $((FAILS > 0))
fi

# ---- attachments that cannot work fail cleanly, and the host lives on ----
cmd attachfails 0

# ---- opening at 100 % ----
cmd open 0
[ "${REPLY_WORDS[*]}" = "1127 776" ] || fail "opened at ${REPLY_WORDS[*]}, not 1127 776"
cmd wait 100
expect_size 0 1127 776
cmd window 0; WIN=${REPLY_WORDS[0]}

# ---- the picture equals the offscreen render of the same editor ----
cmd screenshot "$WORK/x.png" 0
cmd offscreen "$WORK/offscreen.png" 0.5
DIFF=$(compare -metric AE -fuzz 2% "$WORK/x.png" "$WORK/offscreen.png" "$WORK/diff.png" 2>&1 >/dev/null)
DIFF=${DIFF%% *}
[[ $DIFF =~ ^[0-9]+$ ]] && [ "$DIFF" -lt 2000 ] || fail "screenshot differs from the offscreen render in $DIFF pixels"

# ---- lamp 1 lights within two idle ticks of a note-on ----
[ "$(lamp_red 0)" -lt 150 ] || fail "lamp 1 lit before any note"
cmd noteon 60 0
cmd wait 45
[ "$(lamp_red 0)" -gt 200 ] || fail "lamp 1 dark after a note-on"
cmd noteoff 60 0
cmd wait 45
[ "$(lamp_red 0)" -lt 150 ] || fail "lamp 1 still lit after the note-off"

# ---- dragging a knob is one host gesture with edits ----
cmd where 106 0; KX=${REPLY_WORDS[0]} KY=${REPLY_WORDS[1]}
cmd param 0 0; BEFORE=${REPLY_WORDS[0]}
cmd edits
xdo mousemove --window "$WIN" "$KX" "$KY" mousedown 1
cmd wait 30
xdo mousemove --window "$WIN" "$KX" $((KY - 20))
cmd wait 30
xdo mouseup 1
cmd wait 50
cmd edits; EDITS=${REPLY_WORDS[0]:-}
[[ $EDITS == begin:0,perform:0* && $EDITS == *,end:0 ]] || fail "knob edits were '$EDITS'"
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
  cmd wait 60
}
drag_corner double
expect_size 0 2254 1552
cmd screenshot "$WORK/x-400.png" 0
drag_corner 20 20
expect_size 0 563 388
drag_corner 4600 3100
expect_size 0 4508 3104
cmd screenshot "$WORK/x-800.png" 0
cmd close 0
cmd open 0
[ "${REPLY_WORDS[*]}" = "1127 776" ] || fail "reopened at ${REPLY_WORDS[*]}: the drag must not change the stored size"

# ---- two instances, two editors ----
cmd new; SECOND=${REPLY_WORDS[0]}
cmd open "$SECOND"
expect_size "$SECOND" 1127 776
cmd noteon 64 "$SECOND"
cmd wait 45
[ "$(lamp_red "$SECOND")" -gt 200 ] || fail "the second editor's lamp is dark"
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
