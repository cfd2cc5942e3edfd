#!/usr/bin/env bash
# Times kelvorin-cli end to end on generated inputs of 1,000,000 and 5,000,000
# rows, beside `LC_ALL=C sort | awk` and GNU datamash doing the same grouping,
# and prints the ratios. A benchmark, not a test.
#   bench/cli_vs_tools.sh [path/to/kelvorin-cli]
set -euo pipefail
cli=$(realpath "${1:-build/cli/kelvorin-cli}")
command -v datamash >/dev/null || { echo "needs datamash (apt-get install datamash)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

generate() {  # rows -> file: a text key, a numeric key, two amounts
  awk -v n="$1" 'BEGIN { srand(7); for (i = 0; i < n; i++)
    printf "K%04d,%d,%d.%02d,%d\n", int(rand() * 5000), int(rand() * 50),
           int(rand() * 1000), int(rand() * 100), int(rand() * 10) }' > "$2"
}

seconds() {  # runs the command, prints its wall-clock seconds
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

run_kelvorin() { "$cli" -k 1 -k 2 -i "3 4" "$1" out.csv; }
run_sort_awk() {
  LC_ALL=C sort -t, -k1,1 -k2,2 "$1" | awk -F, '
    { k = $1 "," $2; if (NR > 1 && k != p) { printf "%s,%.6f,%.6f\n", p, a, b; a = 0; b = 0 }
      p = k; a += $3; b += $4 }
    END { if (NR > 0) printf "%s,%.6f,%.6f\n", p, a, b }' > awk.csv
}
run_datamash() { LC_ALL=C datamash -t, -s -g 1,2 sum 3 sum 4 < "$1" > datamash.csv; }

printf "%-10s %12s %12s %12s %10s %10s\n" rows kelvorin sort+awk datamash awk/kel dm/kel
for rows in 1000000 5000000; do
  generate "$rows" input.csv
  k=$(seconds run_kelvorin input.csv)
  a=$(seconds run_sort_awk input.csv)
  d=$(seconds run_datamash input.csv)
  # The same groups and totals, line ends aside.
  if ! cmp -s <(tr -d '\r' < out.csv) awk.csv; then echo "outputs differ for $rows rows" >&2; fi
  printf "%-10s %11.2fs %11.2fs %11.2fs %10.2f %10.2f\n" "$rows" "$k" "$a" "$d" \
    "$(echo "$a / $k" | bc -l)" "$(echo "$d / $k" | bc -l)"
done
