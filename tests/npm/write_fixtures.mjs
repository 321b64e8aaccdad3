// Writes one Arrow IPC stream (.arrows) and one file (.arrow) per table below into the folder
// given as the argument, with apache-arrow's own writer.
import * as A from 'apache-arrow';
import fs from 'node:fs';
import path from 'node:path';

const out = process.argv[2];
const v = (values, type) => A.vectorFromArray(values, type);
const item = (type) => new A.Field('item', type, true);

const tables = {
  integers: {
    i8: v([-128, 0, null], new A.Int8()), i16: v([-32768, 1, null], new A.Int16()),
    i32: v([-2147483648, 2, null], new A.Int32()), i64: v([-9007199254740993n, 3n, null], new A.Int64()),
    u8: v([255, 0, null], new A.Uint8()), u16: v([65535, 1, null], new A.Uint16()),
    u32: v([4294967295, 2, null], new A.Uint32()), u64: v([18446744073709551615n, 3n, null], new A.Uint64()),
  },
  floats: {
    f16: v([1.5, -0.25, null], new A.Float16()), f32: v([0.1, 3, null], new A.Float32()),
    f64: v([1e300, NaN, null], new A.Float64()), bool: v([true, false, null], new A.Bool()),
  },
  texts: {
    utf8: v(['a', 'Österreich', null], new A.Utf8()), large: v(['x', '', null], new A.LargeUtf8()),
    bin: v([new Uint8Array([1, 255]), new Uint8Array([]), null], new A.Binary()),
    fixed: v([new Uint8Array([1, 2]), new Uint8Array([3, 4]), null], new A.FixedSizeBinary(2)),
  },
  temporal: {
    day: v([1709164800000, -86400000, null], new A.DateDay()), ms: v([1709164800000, 0, null], new A.DateMillisecond()),
    ts: v([1709200800123, 0, null], new A.TimestampMillisecond('UTC')),
    ts_local: v([1709200800000, -1000, null], new A.TimestampSecond()),
    time: v([36000500, 0, null], new A.TimeMillisecond()),
    dur: v([1500n, -2000n, null], new A.DurationMillisecond()),
  },
  nested: {
    list: v([[1, 2], [], null], new A.List(item(new A.Int32()))),
    fixed_list: v([[1, 2], [3, null], null], new A.FixedSizeList(2, item(new A.Int16()))),
    struct: v([{ a: 1, b: 'x' }, { a: null, b: 'y' }, null],
      new A.Struct([new A.Field('a', new A.Int32(), true), new A.Field('b', new A.Utf8(), true)])),
    dict: v(['red', 'blue', 'red'], new A.Dictionary(new A.Utf8(), new A.Int8())),
  },
  // apache-arrow writes an all-null Boolean column with an empty values buffer.
  all_null: {
    flag: v([null, null], new A.Bool()), n: v([null, null], new A.Int32()), s: v([null, null], new A.Utf8()),
  },
};

fs.mkdirSync(out, { recursive: true });
for (const [name, columns] of Object.entries(tables)) {
  const table = new A.Table(columns);
  fs.writeFileSync(path.join(out, name + '.arrows'), A.tableToIPC(table, 'stream'));
  fs.writeFileSync(path.join(out, name + '.arrow'), A.tableToIPC(table, 'file'));
}
