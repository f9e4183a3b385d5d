#!/bin/sh
# The viewers on large files beside grep and cat, in one run. Makes the files in a fresh
# directory in /tmp (1 GiB of real text: the project's own sources repeated; a 1 MiB ANSI
# file without line feeds), warms the page cache, runs the viewers' benchmarks of
# karu_bench and removes the files again.
#
#   bench/viewers_bench.sh [BUILD_DIR [FILTER]]   (default: build, every viewer benchmark)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=$(cd "${1:-$source_dir/build}" && pwd)
for program in karu_bench viewer_demo; do
    if [ ! -x "$build/$program" ]; then
        echo "viewers_bench: $build/$program is missing; build it first" >&2
        exit 2
    fi
done

dir=$(mktemp -d /tmp/karuvb.XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM
pattern=Heuhaufen

# 1 GiB of text with the pattern once, on the last line.
find "$source_dir/platform" "$source_dir/toolkit" "$source_dir/filemanager" \
    -name '*.cpp' -o -name '*.h' | sort | xargs cat > "$dir/seed.txt"
if grep -q -F "$pattern" "$dir/seed.txt"; then
    echo "viewers_bench: the sources hold '$pattern'; choose another pattern" >&2
    exit 2
fi
gib=1073741824
tail_line="Nadel im $pattern"
seed_size=$(wc -c < "$dir/seed.txt")
copies=$((gib / seed_size + 1))
i=0
while [ $i -lt $copies ]; do
    cat "$dir/seed.txt"
    i=$((i + 1))
done 2>/dev/null | head -c $((gib - ${#tail_line} - 2)) > "$dir/text.txt" || true
printf '\n%s\n' "$tail_line" >> "$dir/text.txt"

# 1 MiB of coloured, positioned text without a line feed, so the ANSI viewer never
# pauses; the marker comes last.
awk 'BEGIN {
    size = 0; i = 0
    while (size < 1048576) {
        s = sprintf("\033[%d;%dH\033[1;3%d;4%dmANSI-Bild %06d ", i % 24 + 1, (i * 7) % 60 + 1,
            i % 8, (i / 8) % 8, i)
        printf "%s", s
        size += length(s); i++
    }
    printf "\033[0m\033[1;1HENDE-MARKE"
}' > "$dir/bild.ans"
: > "$dir/empty.ans"

cat "$dir/text.txt" > /dev/null # warm cache
echo "text file: $(wc -c < "$dir/text.txt") bytes; ANSI file: $(wc -c < "$dir/bild.ans") bytes"

KARU_BENCH_TEXT="$dir/text.txt" \
KARU_BENCH_PATTERN="$pattern" \
KARU_BENCH_ANSI="$dir/bild.ans" \
KARU_BENCH_EMPTY="$dir/empty.ans" \
KARU_BENCH_VIEWER="$build/viewer_demo" \
    "$build/karu_bench" --benchmark_filter="${2:-BM_Viewer}" --benchmark_counters_tabular=true
