// The apache-arrow side of the benchmark: the same mixed columns written to an IPC stream and
// read back in memory. Usage: node bench.mjs ROWS
import * as A from 'apache-arrow';

const rows = Number(process.argv[2] ?? 4000000);
const ids = new BigInt64Array(rows), values = new Float64Array(rows), labels = new Array(rows);
for (let r = 0; r < rows; ++r) {
  ids[r] = BigInt(r);
  values[r] = r * 0.5;
  labels[r] = r % 10 === 0 ? null : 'label number ' + (r % 1000);
}
const table = new A.Table({ id: A.makeVector(ids), value: A.makeVector(values), label: A.vectorFromArray(labels, new A.Utf8()) });
const start = process.hrtime.bigint();
const bytes = A.tableToIPC(table, 'stream');
const back = A.tableFromIPC(bytes);
let checksum = 0;
for (const batch of back.batches) checksum += batch.numRows;
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(JSON.stringify({ rows: checksum, bytes: bytes.length, seconds, mb_per_second: bytes.length / seconds / 1e6 }));
