// The benchmark's job done by DuckDB, in memory: groups of (field 1, field 3)
// ordered by field 1's bytes ascending and field 3's value descending, with
// the totals of fields 4 and 5 printed with six decimals.
//   node duckdb_job.mjs INPUT OUTPUT
// Runs from the folder where the benchmark installed @duckdb/node-api.
import { DuckDBInstance } from '@duckdb/node-api';

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node duckdb_job.mjs INPUT OUTPUT');
  process.exit(2);
}
const quote = (s) => `'${s.replaceAll("'", "''")}'`;

const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
// Totals are doubles as in KELVORIN; field 3 holds plain integers, so grouping
// its value groups its text. COLLATE "binary" keeps the order of bytes.
await connection.run(`
  COPY (
    SELECT c1, c3, printf('%.6f', sum(c4)) AS t4, printf('%.6f', sum(c5)) AS t5
    FROM read_csv(${quote(input)}, header = false, delim = ',', quote = '',
                  escape = '', auto_detect = false,
                  columns = {'c1': 'VARCHAR', 'c2': 'VARCHAR', 'c3': 'BIGINT',
                             'c4': 'DOUBLE', 'c5': 'DOUBLE'})
    GROUP BY c1, c3
    ORDER BY c1 COLLATE "binary" ASC, c3 DESC
  ) TO ${quote(output)} (FORMAT csv, HEADER false, DELIMITER ',')`);
connection.closeSync();
instance.closeSync();
