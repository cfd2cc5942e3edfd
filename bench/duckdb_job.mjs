// The benchmark's job done by DuckDB, in memory: groups of (field 1, field 3)
// ordered by field 1's bytes ascending and field 3's value descending, with
// the totals of fields 4 and 5 printed with six decimals.
//   node duckdb_job.mjs INPUT OUTPUT [JOB]
// JOB, given by compare.sh --shapes, is another job as JSON:
//   {"fields": 8, "keys": [{"pos": 1, "type": "VARCHAR", "desc": false}, ...],
//    "items": [7, 8]}
// keys in key order; a key typed VARCHAR is a character key (bytes), any
// other type a numeric one (grouped by its value, which the shapes write with
// one text each). INPUT and OUTPUT may be /dev/stdin and /dev/stdout.
// DUCKDB_THREADS=N runs it on N threads; without it DuckDB starts one a core
// of the machine, whatever cores the process may run on.
// Runs from the folder where the benchmark installed @duckdb/node-api.
import { DuckDBInstance } from '@duckdb/node-api';

const [input, output, jobText] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node duckdb_job.mjs INPUT OUTPUT [JOB]');
  process.exit(2);
}
const quote = (s) => `'${s.replaceAll("'", "''")}'`;

// Totals are doubles as in KELVORIN; field 3 holds plain integers, so grouping
// its value groups its text. COLLATE "binary" keeps the order of bytes.
const salesQuery = `
  COPY (
    SELECT c1, c3, printf('%.6f', sum(c4)) AS t4, printf('%.6f', sum(c5)) AS t5
    FROM read_csv(${quote(input)}, header = false, delim = ',', quote = '',
                  escape = '', auto_detect = false,
                  columns = {'c1': 'VARCHAR', 'c2': 'VARCHAR', 'c3': 'BIGINT',
                             'c4': 'DOUBLE', 'c5': 'DOUBLE'})
    GROUP BY c1, c3
    ORDER BY c1 COLLATE "binary" ASC, c3 DESC
  ) TO ${quote(output)} (FORMAT csv, HEADER false, DELIMITER ',')`;

function jobQuery(job) {
  const types = new Map();
  for (const k of job.keys) types.set(k.pos, k.type);
  for (const i of job.items) types.set(i, 'DOUBLE');
  const columns = [];
  for (let c = 1; c <= job.fields; ++c) columns.push(`'c${c}': '${types.get(c) ?? 'VARCHAR'}'`);
  const keys = job.keys.map((k) => `c${k.pos}`).join(', ');
  const totals = job.items.map((i, n) => `printf('%.6f', sum(c${i})) AS t${n + 1}`).join(', ');
  const order = job.keys
    .map((k) => `c${k.pos}${k.type === 'VARCHAR' ? ' COLLATE "binary"' : ''} ${k.desc ? 'DESC' : 'ASC'}`)
    .join(', ');
  return `
  COPY (
    SELECT ${keys}, ${totals}
    FROM read_csv(${quote(input)}, header = false, delim = ',', quote = '',
                  escape = '', auto_detect = false,
                  columns = {${columns.join(', ')}})
    GROUP BY ${keys}
    ORDER BY ${order}
  ) TO ${quote(output)} (FORMAT csv, HEADER false, DELIMITER ',')`;
}

const threads = process.env.DUCKDB_THREADS;
if (threads !== undefined && !/^[1-9][0-9]*$/.test(threads)) {
  console.error(`duckdb_job.mjs: DUCKDB_THREADS is not a thread count: ${threads}`);
  process.exit(2);
}

const job = jobText ? JSON.parse(jobText) : null;
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
if (threads !== undefined) await connection.run(`SET threads = ${threads}`);
await connection.run(job ? jobQuery(job) : salesQuery);
connection.closeSync();
instance.closeSync();
