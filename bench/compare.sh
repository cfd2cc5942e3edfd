#!/usr/bin/env bash
# Times kelvorin-cli against the tools people would use for the same job, side
# by side on this machine, and checks that every tool gives the same groups and
# totals. A benchmark, not a test: slow, and it installs DuckDB from npm.
#
# The job, on a generated sales export (customer id, product code, integer,
# quantity, price with two decimals):
#   kelvorin-cli -k 1 -k 3:n:d -i "4 5" in.csv out.csv
# i.e. groups of (field 1, field 3) ordered by field 1's bytes ascending and
# field 3's value descending, with the totals of fields 4 and 5.
#
# Peers:
#   duckdb    DuckDB in memory through @duckdb/node-api (bench/duckdb_job.mjs)
#   sort-awk  LC_ALL=C sort -t, -k1,1 -k3,3nr | awk
#   datamash  LC_ALL=C datamash -s -t, -g 1,3 --format %.6f sum 4 sum 5
#             (its groups come in its own order: field 3 as text)
#   baseline  a second kelvorin-cli build (--baseline), to compare two builds
#
# Usage: bench/compare.sh [options] [SIZE...]     SIZE: 1M, 5M, 20M, 500K, 1000
#   --cli PATH        kelvorin-cli to measure (env KELVORIN_CLI;
#                     default build/cli/kelvorin-cli of this checkout)
#   --cli-args ARGS   extra options for it, e.g. "-S 256M" (env KELVORIN_ARGS)
#   --baseline PATH   also run this kelvorin-cli as a peer (env KELVORIN_BASELINE)
#   --peers LIST      comma-separated, default duckdb,sort-awk,datamash
#   --runs N          runs of each tool, the median counts (default 3)
#   --scratch DIR     inputs, DuckDB and outputs; inputs are kept for reruns
#                     (env KELVORIN_BENCH_DIR; default /tmp/kelvorin-bench)
#   --self-check      1,000 rows, one run, no DuckDB and nothing installed:
#                     exits 1 when the outputs differ
# Default sizes: 1M 5M 20M. Exits 1 when the outputs differ, 2 on a usage error
# or a tool that failed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")

cli=${KELVORIN_CLI:-$repo/build/cli/kelvorin-cli}
cli_args=${KELVORIN_ARGS:-}
baseline=${KELVORIN_BASELINE:-}
scratch=${KELVORIN_BENCH_DIR:-/tmp/kelvorin-bench}
peers=duckdb,sort-awk,datamash
peers_given=0
runs=3
self_check=0
sizes=()
duckdb_version=${DUCKDB_NODE_VERSION:-1.5.6-r.1}

die() { echo "compare.sh: $*" >&2; exit 2; }

while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=${2:?--cli needs a path}; shift 2 ;;
    --cli-args) cli_args=${2?--cli-args needs a value}; shift 2 ;;
    --baseline) baseline=${2:?--baseline needs a path}; shift 2 ;;
    --peers) peers=${2:?--peers needs a list}; peers_given=1; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --scratch) scratch=${2:?--scratch needs a directory}; shift 2 ;;
    --self-check) self_check=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) sizes+=("$1"); shift ;;
  esac
done

rows_of() {  # 1M -> 1000000, 500K -> 500000, 1000 -> 1000
  case $1 in
    *[mM]) [[ ${1%?} =~ ^[0-9]+$ ]] && echo $((${1%?} * 1000000)) ;;
    *[kK]) [[ ${1%?} =~ ^[0-9]+$ ]] && echo $((${1%?} * 1000)) ;;
    *) [[ $1 =~ ^[0-9]+$ ]] && echo "$1" ;;
  esac
}

if [ "$self_check" = 1 ]; then
  [ ${#sizes[@]} -eq 0 ] || die "--self-check takes no sizes"
  sizes=(1000)
  runs=1
  [ "$peers_given" = 1 ] || peers=sort-awk,datamash
fi
[ ${#sizes[@]} -gt 0 ] || sizes=(1M 5M 20M)
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs needs a positive number"
rows_list=()
for s in "${sizes[@]}"; do
  r=$(rows_of "$s") || true
  [ -n "$r" ] && [ "$r" -gt 0 ] || die "not a size: $s (use e.g. 1M, 500K, 1000)"
  rows_list+=("$r")
done
IFS=, read -r -a peer_list <<< "$peers"
for p in "${peer_list[@]}"; do
  case $p in duckdb | sort-awk | datamash | baseline) ;; *) die "unknown peer $p" ;; esac
done
if [ -n "$baseline" ] && [[ ",$peers," != *,baseline,* ]]; then peer_list+=(baseline); fi

resolve_cli() {  # checks that a kelvorin-cli exists and prints its absolute path
  [ -x "$1" ] || die "no kelvorin-cli at $1 (build it, or pass --cli PATH)"
  realpath "$1"
}
cli=$(resolve_cli "$cli")
for p in "${peer_list[@]}"; do
  if [ "$p" = baseline ]; then
    [ -n "$baseline" ] || die "peer baseline needs --baseline PATH"
    baseline=$(resolve_cli "$baseline")
  fi
done

# ---- tools ---------------------------------------------------------------

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
apt_updated=0
apt_install() {  # Debian package
  echo "installing $1 with apt-get" >&2
  if [ "$apt_updated" = 0 ]; then as_root apt-get update -qq; apt_updated=1; fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$1" >&2
}

timer=/usr/bin/time
if [ ! -x $timer ]; then
  if [ "$self_check" = 1 ]; then timer=; else apt_install time; fi
fi
kept_peers=()
for p in "${peer_list[@]}"; do
  case $p in
    datamash)
      if ! command -v datamash > /dev/null; then
        if [ "$self_check" = 1 ]; then echo "no datamash: skipped" >&2; continue; fi
        apt_install datamash
      fi ;;
    duckdb)
      command -v node > /dev/null && command -v npm > /dev/null ||
        die "DuckDB runs through Node.js: install nodejs and npm, or leave duckdb out of --peers" ;;
  esac
  kept_peers+=("$p")
done
peer_list=("${kept_peers[@]}")

mkdir -p "$scratch"
scratch=$(realpath "$scratch")
# Each invocation has its own run folder, so a self-check beside a long run
# does not mix their outputs; it goes at the end unless something differed.
rundir=$(mktemp -d "$scratch/run.XXXXXX")
keep_run=0
tmp_input=
cleanup() {
  [ -z "$tmp_input" ] || rm -f "$tmp_input"
  if [ "$keep_run" = 0 ]; then rm -rf "$rundir"; else echo "outputs kept in $rundir" >&2; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
duck_dir=$scratch/duckdb
if [[ " ${peer_list[*]} " == *" duckdb "* ]]; then
  if [ ! -f "$duck_dir/node_modules/@duckdb/node-api/package.json" ] ||
    ! grep -q "\"version\": \"$duckdb_version\"" "$duck_dir/node_modules/@duckdb/node-api/package.json"; then
    echo "installing @duckdb/node-api@$duckdb_version with npm into $duck_dir" >&2
    mkdir -p "$duck_dir"
    [ -f "$duck_dir/package.json" ] || echo '{ "private": true }' > "$duck_dir/package.json"
    npm install --prefix "$duck_dir" --no-audit --no-fund --loglevel=error \
      "@duckdb/node-api@$duckdb_version" >&2
  fi
  # The job script resolves the package from the folder it sits in.
  cp "$here/duckdb_job.mjs" "$duck_dir/duckdb_job.mjs"
fi

# ---- inputs --------------------------------------------------------------

gen_id=$(sha256sum "$here/gen_sales.py" | cut -c1-8)
# rows -> sets $in to the path of the cached input, generated on first use
# (in this shell, so that an interrupted generation leaves no part behind)
input_for() {
  local path=$scratch/input-$1-$gen_id.csv
  if [ ! -f "$path" ]; then
    echo "generating $1 rows into $path" >&2
    tmp_input=$(mktemp "$path.XXXXXX.part")
    python3 "$here/gen_sales.py" "$1" > "$tmp_input"
    mv "$tmp_input" "$path"
    tmp_input=
  fi
  in=$path
}

# ---- running and timing ----------------------------------------------------

# Totals of a sorted stream, one line per run of equal (field 1, field 3).
# The key is joined into a string so that awk compares texts, not numbers
# (1 and 1.0 are two groups, as in KELVORIN).
group_awk='{ k = $1 "," $3; if (NR > 1 && k != p) { printf "%s,%.6f,%.6f\n", p, t4, t5; t4 = 0; t5 = 0 }
  p = k; t4 += $4; t5 += $5 }
END { if (NR > 0) printf "%s,%.6f,%.6f\n", p, t4, t5 }'

mkdir -p "$rundir/kelvorin" "$rundir/baseline"

# tool input output: the whole job of one tool, as a user would start it
job() {
  local tool=$1 in=$2 out=$3
  case $tool in
    kelvorin | baseline)
      local bin=$cli
      [ "$tool" = kelvorin ] || bin=$baseline
      # Own working folder: the work files go there.
      cd "$rundir/$tool"
      # shellcheck disable=SC2086  # extra options are split on purpose
      exec "$bin" $cli_args -k 1 -k 3:n:d -i "4 5" "$in" "$out" ;;
    duckdb)
      cd "$duck_dir"
      exec node duckdb_job.mjs "$in" "$out" ;;
    sort-awk)
      LC_ALL=C sort -t, -k1,1 -k3,3nr "$in" | awk -F, "$group_awk" > "$out" ;;
    datamash)
      LC_ALL=C exec datamash -s -t, -g 1,3 --format '%.6f' sum 4 sum 5 < "$in" > "$out" ;;
  esac
}

# tool input output: runs the job once; leaves "seconds peak-KB" in $rundir/time.txt
measure() {
  local tool=$1 in=$2 out=$3 log=$rundir/$1.log tf=$rundir/time.txt status=0
  rm -f "$out" "$tf"
  if [ -n "$timer" ]; then
    # The sort | awk pipeline runs in a subshell; time reports the largest
    # peak RSS among its processes, not their sum.
    $timer -f '%e %M %U %S' -o "$tf" bash -c "$(declare -f job); $(declare -p cli cli_args baseline rundir duck_dir group_awk); job \"\$@\"" \
      _ "$tool" "$in" "$out" > "$log" 2>&1 || status=$?
  else
    local t0 t1
    t0=$(date +%s.%N)
    (job "$tool" "$in" "$out") > "$log" 2>&1 || status=$?
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f 0\n", b - a }' > "$tf"
  fi
  if [ "$status" -ne 0 ]; then
    echo "compare.sh: $tool failed (exit $status):" >&2
    cat "$log" >&2
    keep_run=1
    exit 2
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
max_mb() { sort -g | tail -n 1 | awk '{ printf "%d", $1 / 1024 + 0.5 }'; }
thousands() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/; ta'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

# ---- checking --------------------------------------------------------------

# One form for every tool: LF line ends, totals with six decimals.
normalise() {
  tr -d '\r' < "$1" | awk -F, -v OFS=, '{ $3 = sprintf("%.6f", $3); $4 = sprintf("%.6f", $4); print }'
}

# rows -> prints a verdict per peer; returns 1 when any output differs
check_outputs() {
  local rows=$1 ref=$rundir/kelvorin.norm p verdict=0
  normalise "$rundir/out-kelvorin.csv" > "$ref"
  local outrec
  outrec=$(sed -n 's/.*outrec=\([0-9]*\).*/\1/p' "$rundir/kelvorin.log" | tail -n 1)
  for p in "${peer_list[@]}"; do
    local mine=$rundir/$p.norm
    normalise "$rundir/out-$p.csv" > "$mine"
    if [ "$p" = datamash ]; then
      # datamash orders field 3 as text; put its groups in the job's order.
      LC_ALL=C sort -t, -k1,1 -k2,2nr -o "$mine" "$mine"
    fi
    if cmp -s "$ref" "$mine"; then
      echo "  $p: same $(wc -l < "$ref") groups and totals as KELVORIN" >&2
    else
      verdict=1
      echo "  $p: OUTPUT DIFFERS from KELVORIN's at $rows rows ($(wc -l < "$ref") against $(wc -l < "$mine") lines); first differences (< KELVORIN, > $p):" >&2
      diff "$ref" "$mine" | head -n 6 >&2 || true
    fi
  done
  if [ "$outrec" != "$(wc -l < "$ref")" ]; then
    verdict=1
    echo "  KELVORIN said outrec=${outrec:-(nothing)} but wrote $(wc -l < "$ref") lines" >&2
  fi
  return $verdict
}

# ---- the run ---------------------------------------------------------------

label() {
  case $1 in
    kelvorin) echo KELVORIN ;; baseline) echo "KELVORIN baseline" ;; duckdb) echo DuckDB ;;
    sort-awk) echo 'sort \| awk' ;; datamash) echo 'datamash -s' ;;
  esac
}

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
if awk -v l="${load_start%% *}" -v n="$(nproc)" 'BEGIN { exit !(l > n / 2) }'; then
  echo "note: load average $load_start on $(nproc) cores: other work shares the machine, times will be noisy" >&2
fi
table=()
cpu_table=()
differs=0
for rows in "${rows_list[@]}"; do
  input_for "$rows"
  cat "$in" > /dev/null  # every tool starts from the page cache
  mb=$(awk -v b="$(stat -c %s "$in")" 'BEGIN { printf (b < 1e7 ? "%.2f" : "%d"), b / 1e6 + (b < 1e7 ? 0 : 0.5) }')
  echo "== $rows rows ($mb MB), $runs run(s) of each, alternating with KELVORIN" >&2
  declare -A times=() rss=() cpu=()
  for ((r = 1; r <= runs; r++)); do
    for p in "${peer_list[@]}"; do
      for tool in kelvorin "$p"; do
        measure "$tool" "$in" "$rundir/out-$tool.csv"
        read -r s kb user sys < <(tail -n 1 "$rundir/time.txt")
        times[$tool]+="$s"$'\n'
        rss[$tool]+="$kb"$'\n'
        cpu[$tool]+="$(awk -v u="${user:-0}" -v s="${sys:-0}" 'BEGIN { print u + s }')"$'\n'
        printf '  run %d %-9s %7.2f s %6d MB  (cpu %s s user + %s s sys)\n' \
          "$r" "$tool" "$s" $(((kb + 512) / 1024)) "${user:-?}" "${sys:-?}" >&2
      done
    done
  done
  check_outputs "$rows" || differs=1
  k=$(printf '%s' "${times[kelvorin]}" | median)
  line="| $(thousands "$rows") ($mb MB) | $k s"
  for p in "${peer_list[@]}"; do
    t=$(printf '%s' "${times[$p]}" | median)
    line+=" | $t s | $(ratio "$k" "$t")"
  done
  for tool in kelvorin "${peer_list[@]}"; do
    if [ -n "$timer" ]; then line+=" | $(printf '%s' "${rss[$tool]}" | max_mb) MB"; else line+=" | -"; fi
  done
  table+=("$line |")
  line="| $(thousands "$rows")"
  for tool in kelvorin "${peer_list[@]}"; do line+=" | $(printf '%s' "${cpu[$tool]}" | median) s"; done
  cpu_table+=("$line |")
  unset times rss cpu
done

# ---- the table ---------------------------------------------------------------

commit=$(git -C "$(dirname "$cli")" describe --always --dirty 2> /dev/null || echo unknown)
echo
echo "Machine: $(nproc) cores ($(lscpu 2> /dev/null | sed -n 's/^Model name: *//p' | head -n 1)), $(free -g | awk '/^Mem:/ { print $2 }') GiB memory, $(uname -sr)."
echo "KELVORIN: $cli${cli_args:+ $cli_args} (checkout at $commit)${baseline:+; baseline: $baseline}."
versions=()
for p in "${peer_list[@]}"; do
  case $p in
    duckdb) versions+=("DuckDB @duckdb/node-api $duckdb_version on Node.js $(node --version)") ;;
    sort-awk) versions+=("$(sort --version | head -n 1), $(readlink -f "$(command -v awk)" | xargs basename)") ;;
    datamash) versions+=("$(datamash --version | head -n 1)") ;;
  esac
done
if [ ${#versions[@]} -gt 0 ]; then
  joined=${versions[0]}
  for v in "${versions[@]:1}"; do joined+="; $v"; done
  echo "Peers: $joined."
fi
echo "Load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo "Wall time of the whole process, median of $runs run(s) of each peer and of all KELVORIN runs (one before each peer run); ratio = KELVORIN / peer (below 1: KELVORIN faster); RSS = largest peak over the runs (of a pipeline: its largest process)."
echo
header="| rows | KELVORIN"
rule="|---|---"
for p in "${peer_list[@]}"; do header+=" | $(label "$p") | ratio"; rule+="|---|---"; done
for tool in kelvorin "${peer_list[@]}"; do header+=" | RSS $(label "$tool")"; rule+="|---"; done
echo "$header |"
echo "$rule|"
printf '%s\n' "${table[@]}"
echo
if [ -n "$timer" ]; then
  # On a busy machine wall times stretch; processor time shows the work done.
  echo "Processor time (user + system), median over the runs:"
  echo
  header="| rows"
  rule="|---"
  for tool in kelvorin "${peer_list[@]}"; do header+=" | $(label "$tool")"; rule+="|---"; done
  echo "$header |"
  echo "$rule|"
  printf '%s\n' "${cpu_table[@]}"
  echo
fi
if [ "$differs" = 1 ]; then
  keep_run=1
  echo "OUTPUTS DIFFER: see the lines above the table."
  exit 1
fi
echo "All outputs carry the same groups and totals."
