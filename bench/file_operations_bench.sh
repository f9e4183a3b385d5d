#!/bin/sh
# The file manager's copy, move and delete beside cp, mv, rm and find, in one run: one 1 GiB
# file, a sparse one, a tree of 20,000 files of 4 KiB and its delete, and 5,000 and 50,000
# tagged files copied, moved and deleted (see file_operations_bench.cpp). The data are made
# in a fresh directory in /tmp and removed again; the file manager gets a fresh program
# directory made of the built default files, its panels listing up to 60,000 entries.
#
#   bench/file_operations_bench.sh [BUILD_DIR] [FILTER]   (default: build, every benchmark)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=$(cd "${1:-$source_dir/build}" && pwd)
for program in karu_bench karuexe; do
    if [ ! -x "$build/$program" ]; then
        echo "file_operations_bench: $build/$program is missing; build it first" >&2
        exit 2
    fi
done

dir=$(mktemp -d /tmp/karufo.XXXXXX)
home=$(mktemp -d /tmp/karufh.XXXXXX)
trap 'rm -rf "$dir" "$home"' EXIT INT TERM
for name in $(ls "$source_dir/resources/defaults"); do
    cp "$build/$name" "$home/"
done
sed -i 's/^MaxEntries *=.*/MaxEntries = 60000/' "$home/KARU.INI"

KARU_BENCH_OPS_DIR="$dir/data" \
KARU_BENCH_KARUEXE="$build/karuexe" \
KARU_BENCH_HOME="$home" \
    "$build/karu_bench" --benchmark_filter="${2:-BM_FileOps}" --benchmark_counters_tabular=true
