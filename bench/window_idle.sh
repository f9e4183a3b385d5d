#!/bin/sh
# The window back end at rest: the file manager in a window on a virtual X server, left
# alone for a few seconds once it has drawn its screen. Reports the CPU time it used and how
# often it woke (context switches) meanwhile; an idle program uses no CPU and wakes no timer.
#
#   bench/window_idle.sh [BUILD_DIR] [SECONDS]
set -eu
build=${1:-build}
seconds=${2:-5}
home=$(mktemp -d)
cp "$build"/KARU.INI "$build"/KARU.MNU "$build"/KARU.LNK "$build"/KARU.PTH "$build"/KARU.USR "$home"/
fifo=$home/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
read -r display <"$fifo"
KARUHOME=$home KARU_DISPLAY=window DISPLAY=:$display "$build"/karuexe </dev/null >/dev/null 2>&1 &
karu=$!
# Started: its window is there.
until DISPLAY=:$display xdotool search --name '^KARU$' >/dev/null 2>&1; do sleep 0.1; done
sleep 1
stat() { awk '{ print $14 + $15 }' /proc/$karu/stat; }
switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' /proc/$karu/status; }
cpu0=$(stat); sw0=$(switches)
sleep "$seconds"
cpu1=$(stat); sw1=$(switches)
ticks=$(getconf CLK_TCK)
echo "idle for ${seconds} s: CPU $(( (cpu1 - cpu0) * 1000 / ticks )) ms, wake-ups $((sw1 - sw0))"
kill $karu $xvfb 2>/dev/null || true
wait 2>/dev/null || true
rm -rf "$home"
