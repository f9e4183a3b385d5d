#!/bin/sh
# The CD player's cost at rest and while it plays: the file manager runs in a pseudo-terminal
# over the build's demo disc; the player is opened, then measured for a few seconds stopped
# and a few seconds playing. Reports the wake-ups per second (voluntary context switches of
# all the program's threads) and the CPU time as a share of one core, from /proc.
#
#   bench/cd_player_bench.sh [BUILD_DIR [SECONDS]]   (default: build, 5)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
seconds=${2:-5}
[ -f "$build/cd/DEMO.CUE" ] || { echo "cd_player_bench: $build/cd/DEMO.CUE is missing; build first" >&2; exit 2; }
home=$(mktemp -d /tmp/karucdb.XXXXXX)
trap 'rm -rf "$home"' EXIT INT TERM
cp "$build"/KARU.* "$home"/
KARUHOME=$home KARUCD="D=$build/cd/DEMO.CUE" python3 - "$build/karuexe" "$seconds" <<'PY'
import os, pty, sys, time, select

program, seconds = sys.argv[1], float(sys.argv[2])
pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm-256color"
    os.execv(program, [program])

def drain(until):
    while time.time() < until:
        r, _, _ = select.select([fd], [], [], max(0.0, until - time.time()))
        if r:
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            # Answer the terminal queries the program sends, as a terminal would not: it
            # then takes the default after its short wait.

def sample():
    ticks = os.sysconf("SC_CLK_TCK")
    switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches"):
                    switches += int(line.split()[1])
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    return switches, cpu, time.time()

def measure(label):
    s0, c0, t0 = sample()
    drain(time.time() + seconds)
    s1, c1, t1 = sample()
    elapsed = t1 - t0
    print(f"{label:28s} {(s1 - s0) / elapsed:7.1f} wake-ups/s  {100 * (c1 - c0) / elapsed:5.2f} % of a core")

drain(time.time() + 1.0)
os.write(fd, b"\x1bc")  # Alt+C: the player
drain(time.time() + 1.0)
measure("player open, stopped")
os.write(fd, b"p")
drain(time.time() + 0.5)
measure("player playing the image")
os.write(fd, b"\x1b")
drain(time.time() + 0.5)
measure("panels, the disc playing on")
os.write(fd, b"\x1bx")
drain(time.time() + 1.0)
os.waitpid(pid, 0)
PY
