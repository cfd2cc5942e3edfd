// The benchmark's job done by Polars on its streaming engine: the same groups,
// order and totals as bench/duckdb_job.mjs, from the same arguments.
//   node polars_job.mjs INPUT OUTPUT [JOB]
// Without JOB: groups of (field 1, field 3) ordered by field 1's bytes
// ascending and field 3's value descending, with the totals of fields 4 and 5.
// JOB is compare.sh's job as JSON, as duckdb_job.mjs reads it:
//   {"fields": 8, "keys": [{"pos": 1, "type": "VARCHAR", "desc": false}, ...],
//    "items": [7, 8]}
// A VARCHAR key is read as a string (Polars orders strings by their bytes);
// BIGINT as Int64 and DECIMAL(p,s) as Decimal(p, s), grouped by their value,
// which the shapes write with one text each and Polars prints back the same.
// Totals are doubles printed with six decimals. Threads: POLARS_MAX_THREADS.
// INPUT must be a file that can be read twice (Polars scans it); OUTPUT any
// path, /dev/stdout included. Runs from the folder where the benchmark
// installed nodejs-polars.
import pl from 'nodejs-polars';

const [input, output, jobText] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node polars_job.mjs INPUT OUTPUT [JOB]');
  process.exit(2);
}

const salesJob = {
  fields: 5,
  keys: [
    { pos: 1, type: 'VARCHAR', desc: false },
    { pos: 3, type: 'BIGINT', desc: true },
  ],
  items: [4, 5],
};
const job = jobText ? JSON.parse(jobText) : salesJob;

function dtype(type) {
  if (type === 'VARCHAR') return pl.Utf8;
  if (type === 'BIGINT') return pl.Int64;
  const decimal = /^DECIMAL\((\d+),(\d+)\)$/.exec(type);
  if (decimal) return pl.Decimal(Number(decimal[1]), Number(decimal[2]));
  throw new Error(`polars_job.mjs: no Polars type for ${type}`);
}

// Every field is named and typed, so nothing is inferred from the data.
const schema = {};
for (let c = 1; c <= job.fields; ++c) schema[`c${c}`] = pl.Utf8;
for (const k of job.keys) schema[`c${k.pos}`] = dtype(k.type);
for (const i of job.items) schema[`c${i}`] = pl.Float64;

const keys = job.keys.map((k) => `c${k.pos}`);
// No quoting, as DuckDB's quote = '': the package takes an undefined
// quoteChar for none (it refuses null and '').
pl.scanCSV(input, { hasHeader: false, sep: ',', quoteChar: undefined, schema })
  .groupBy(keys)
  .agg(...job.items.map((i, n) => pl.col(`c${i}`).sum().alias(`t${n + 1}`)))
  .sort(keys, job.keys.map((k) => k.desc))
  .sinkCSV(output, {
    includeHeader: false,
    separator: ',',
    quoteStyle: 'never',
    floatPrecision: 6,
    floatScientific: false,
  })
  .collectSync({ engine: 'streaming' });
