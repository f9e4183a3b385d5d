#!/bin/sh
# The directory tree and the global search beside find and fdfind, in one run (see
# tree_search_bench.cpp): first warm, over the place itself (default /usr); then, as root,
# cold: over a copy of the place's directories and names (files empty) on an ext4 image of
# its own, mounted through a loop device with direct I/O, and mounted afresh before every
# iteration so that no directory or inode is cached. fdfind comes from
# `scripts/install-deps --bench`; without it its rows say so.
#
#   bench/tree_search_bench.sh [BUILD_DIR] [PLACE]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=$(cd "${1:-$source_dir/build}" && pwd)
place=${2:-/usr}
if [ ! -x "$build/karu_bench" ]; then
    echo "tree_search_bench: $build/karu_bench is missing; build it first" >&2
    exit 2
fi
filter='BM_Tree/|BM_Search|BM_Find|BM_Fdfind|BM_TreeFromCache'

echo "== warm: $place"
KARU_BENCH_TREE_DIR="$place" "$build/karu_bench" --benchmark_filter="$filter" \
    --benchmark_counters_tabular=true

if [ "$(id -u)" -ne 0 ]; then
    echo "== cold: needs root (a loop mount); left out"
    exit 0
fi
image=$(mktemp /tmp/karucold.XXXXXX)
mnt=$(mktemp -d /tmp/karucoldm.XXXXXX)
cleanup() {
    umount "$mnt" 2>/dev/null || true
    rm -rf "$mnt" "$image"
}
trap cleanup EXIT INT TERM
entries=$(find "$place" -xdev | wc -l)
truncate -s $((entries / 256 + 512))M "$image"
mkfs.ext4 -q -N $((entries * 2 + 1000)) "$image"
mount -o loop "$image" "$mnt"
(cd "$place" && find . -xdev -type d -print0) | (cd "$mnt" && xargs -0 mkdir -p)
(cd "$place" && find . -xdev \( -type f -o -type l \) -print0) |
    (cd "$mnt" && xargs -0 touch 2>/dev/null || true)
umount "$mnt"
echo "== cold: a copy of the names of $place ($entries entries), mounted afresh each time"
KARU_BENCH_TREE_DIR="$mnt" \
KARU_BENCH_TREE_COLD="umount '$mnt' 2>/dev/null; mount -o loop,ro '$image' '$mnt' && losetup -j '$image' -O NAME -n | xargs -r -n1 losetup --direct-io=on" \
    "$build/karu_bench" --benchmark_filter='BM_Tree/|BM_Search|BM_Find|BM_Fdfind' \
    --benchmark_counters_tabular=true
