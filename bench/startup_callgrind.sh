#!/usr/bin/env bash
# Instructions of the file manager's start, counted by callgrind: the program starts in a
# directory of 80 files with a fresh program directory, draws its first screen in an 80 x 25
# tmux pane, and ends with Alt+X. With AGE=1 the files look an hour old, so nothing counts as
# changed just now. Needs valgrind and tmux.
#
#   bench/startup_callgrind.sh [build directory, default build] [output prefix]
#
# DEFAULTS names another directory to take the default files from.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-/tmp/karu-startup}
# A lower-case 8.3 name, as most directories have on the host: none of the path's
# directories then needs a listing to find its name.
scratch=/tmp/kcg$$
mkdir "$scratch"
trap 'rm -rf "$scratch"' EXIT
home="$scratch/home" work="$scratch/work"
mkdir "$home" "$work"
cp "${DEFAULTS:-$build}"/KARU.* "$home"/
for i in $(seq 1 40); do
    echo x >"$work/file number $i.txt"
    echo y >"$work/F$i.TXT"
done
if [ -n "${AGE:-}" ]; then touch -d "-1 hour" "$home"/* "$home" "$work"/* "$work"; fi
session=karu-cg-$$
tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work' && KARUHOME='$home' valgrind --tool=callgrind --callgrind-out-file='$out.cg' '$build/karuexe' 2>'$out.log'"
for _ in $(seq 1 300); do
    tmux capture-pane -p -t "$session" 2>/dev/null | grep -q 'markiert' && break
    sleep 0.2
done
tmux send-keys -t "$session" Escape x
for _ in $(seq 1 150); do
    tmux has-session -t "$session" 2>/dev/null || break
    sleep 0.2
done
grep -h 'I   refs' "$out.log"
callgrind_annotate --inclusive=yes "$out.cg" 2>/dev/null |
    grep -E 'fm::RunFileManager|pc::ListDirectory|tk::IniString' | head -3
