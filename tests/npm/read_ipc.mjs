// Reads each Arrow IPC stream or file given as an argument with apache-arrow and prints one line
// of JSON for it: the schema (name, the library's type text, nullable), then the rows. BigInts and
// binaries become text (decimal and hex); NaN and the infinities null.
import * as A from 'apache-arrow';
import fs from 'node:fs';

const plain = (value) => {
  if (value === null || value === undefined) return null;
  if (typeof value === 'bigint') return value.toString();
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (value instanceof Uint8Array) return Buffer.from(value).toString('hex');
  if (value instanceof Date) return value.toISOString();
  if (ArrayBuffer.isView(value)) return Array.from(value, plain);
  if (value instanceof A.Vector) return value.toArray().length === undefined ? null : Array.from(value.toArray(), plain);
  if (value instanceof Map) return Object.fromEntries([...value].map(([k, x]) => [k, plain(x)]));
  if (Array.isArray(value)) return value.map(plain);
  if (typeof value === 'object' && typeof value.toJSON === 'function') return plain(value.toJSON());
  if (typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, x]) => [k, plain(x)]));
  return value;
};

for (const file of process.argv.slice(2)) {
  const table = A.tableFromIPC(fs.readFileSync(file));
  const schema = table.schema.fields.map((f) => ({ name: f.name, type: String(f.type), nullable: f.nullable }));
  const rows = [];
  for (let r = 0; r < table.numRows; ++r)
    rows.push(table.schema.fields.map((f, c) => plain(table.getChildAt(c).get(r))));
  console.log(JSON.stringify({ schema, rows }));
}
