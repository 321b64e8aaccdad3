// A source plugin on the npm apache-arrow package, so that the host's Arrow data meets an
// independent implementation on the other end of the pipe. Started through the launcher
// kiv-source-arrowjs beside it.
//
// A statement names a table: a generated one (below) or one handed over by `load`, which is
// decoded here and streamed back re-encoded by apache-arrow. `drop <name>` forgets a loaded
// table and answers `no_result`. The connection setting `frame_rows` sets how many rows go into
// one Arrow frame; `row_limit` is honoured.

const A = await import(new URL('../../../tests/npm/node_modules/apache-arrow/Arrow.node.mjs', import.meta.url));
const { writeFrame, reply, readFrames, answerClose } = await import(new URL('../../../tests/npm/plugin_frames.mjs', import.meta.url));

const v = (values, type) => A.vectorFromArray(values, type);

// Decimal128 values from their unscaled BigInts: four little-endian 32-bit words each.
function decimal128(unscaled, precision, scale) {
  const words = new Uint32Array(unscaled.length * 4);
  const valid = new Uint8Array(Math.ceil(unscaled.length / 8));
  unscaled.forEach((value, row) => {
    if (value === null) return;
    valid[row >> 3] |= 1 << (row & 7);
    let bits = BigInt.asUintN(128, value);
    for (let w = 0; w < 4; ++w, bits >>= 32n) words[row * 4 + w] = Number(bits & 0xffffffffn);
  });
  const nullCount = unscaled.filter((value) => value === null).length;
  return A.makeVector(A.makeData({
    type: new A.Decimal(scale, precision, 128), length: unscaled.length, nullCount, data: words, nullBitmap: valid,
  }));
}

// Seven rows of many types, a null in every column, held as two record batches (rows 0-3 and
// 4-6) that share one dictionary, so that a frame may carry more than one batch.
function typesTable() {
  const whole = new A.Table({
    i8: v([-128, 127, 0, null, 1, -1, 5], new A.Int8()),
    i16: v([-32768, 32767, null, 0, 2, -2, 6], new A.Int16()),
    i32: v([-2147483648, 2147483647, 0, 3, null, -3, 7], new A.Int32()),
    i64: v([-9007199254740993n, 9223372036854775807n, 0n, 4n, -4n, null, 8n], new A.Int64()),
    u8: v([255, 0, 1, 2, 3, 4, null], new A.Uint8()),
    u16: v([65535, null, 1, 2, 3, 4, 5], new A.Uint16()),
    u32: v([4294967295, 0, null, 2, 3, 4, 5], new A.Uint32()),
    u64: v([18446744073709551615n, 0n, 1n, null, 3n, 4n, 5n], new A.Uint64()),
    f32: v([0.5, -1.25, null, 3, 1e10, -0, 7.75], new A.Float32()),
    f64: v([0.1, -2.5e-300, 1e300, null, 4, 5.5, -6], new A.Float64()),
    bool: v([true, false, null, true, false, true, false], new A.Bool()),
    utf8: v(['a', '', 'Österreich', 'tab\there', null, 'quote "x"', '日本'], new A.Utf8()),
    day: v([1709164800000, -86400000, 0, null, 86400000, 951782400000, 4102444800000], new A.DateDay()),
    ms: v([1709164800000, 0, null, 86400000, -86400000, 951782400000, 1], new A.DateMillisecond()),
    ts: v([1709200800123, 0, -1, null, 1000, 951782400000, 4102444800000], new A.TimestampMillisecond('UTC')),
    ts_local: v([1709200800000, -1000, 0, 1, null, 2, 3], new A.TimestampMicrosecond()),
    time: v([36000500, 0, 86399999, 1, 2, null, 3], new A.TimeMillisecond()),
    dec: decimal128([12345n, -99n, 0n, 99999999n, null, -10n, 1n], 10, 2),
    bin: v([new Uint8Array([1, 255]), new Uint8Array([]), null, new Uint8Array([0]), new Uint8Array([16, 32]),
      new Uint8Array([7]), new Uint8Array([8, 9, 10])], new A.Binary()),
    dict: v(['red', 'blue', 'red', null, 'green', 'blue', 'red'], new A.Dictionary(new A.Utf8(), new A.Int32())),
  });
  return new A.Table([...whole.slice(0, 4).batches, ...whole.slice(4).batches]);
}

// Many rows of simple columns, for results longer than the caller keeps.
function numbersTable() {
  const count = 1000;
  const n = Array.from({ length: count }, (_, i) => BigInt(i));
  return new A.Table({
    n: v(n, new A.Int64()),
    label: v(n.map((i) => `n${i}`), new A.Utf8()),
    even: v(n.map((i) => i % 2n === 0n), new A.Bool()),
  });
}

// A schema and no batch at all.
function emptyTable() {
  return new A.Table(new A.Schema([new A.Field('id', new A.Int32(), true), new A.Field('name', new A.Utf8(), true)]));
}

const generated = { types: typesTable, numbers: numbersTable, empty: emptyTable };
const loaded = new Map();
let frameRows = 1000;
let loading = null; // { id, name, tables, error } while a load receives its frames

const fail = (id, message, code, kind = 'query') => reply({ id, type: 'error', message, kind, code: `arrowjs/${code}` });

const describeReply = {
  type: 'describe',
  connection_fields: [
    { name: 'frame_rows', description: 'rows in one Arrow frame of a result', kind: 'integer', default: 1000 },
  ],
  option_fields: [],
  identifier_quote: '"',
};

function open(id, connection) {
  const rows = connection?.frame_rows ?? 1000;
  if (!Number.isInteger(rows) || rows < 1) return fail(id, '`frame_rows` must be a whole number above 0', 'bad-connection', 'config');
  frameRows = rows;
  reply({ id, type: 'ok' });
}

function tableNamed(name) {
  if (loaded.has(name)) return loaded.get(name);
  return generated[name]?.();
}

function execute(id, sql, rowLimit) {
  const statement = sql.trim();
  const drop = /^drop\s+(\S+)$/i.exec(statement);
  if (drop) {
    const table = loaded.get(drop[1]);
    if (!table) return fail(id, `no loaded table \`${drop[1]}\``, 'no-table');
    loaded.delete(drop[1]);
    return reply({ id, type: 'no_result', rows_affected: table.numRows });
  }
  const table = tableNamed(statement);
  if (!table) return fail(id, `no table \`${statement}\``, 'no-table');
  const total = Math.min(table.numRows, rowLimit ?? Infinity);
  reply({ id, type: 'result', columns: table.schema.fields.map((field) => field.name) });
  // Without rows the one frame still carries the schema (slicing a table without batches fails).
  if (total === 0) writeFrame('A', Buffer.from(A.tableToIPC(table.batches.length ? table.slice(0, 0) : table, 'stream')));
  for (let start = 0; start < total; start += frameRows) {
    const end = Math.min(start + frameRows, total);
    writeFrame('A', Buffer.from(A.tableToIPC(table.slice(start, end), 'stream')));
    reply({ type: 'progress', message: `sending \`${statement}\``, done: end, total });
  }
  reply({ id, type: 'result_end', rows: total });
}

const schemaText = (schema) => schema.fields.map((field) => `${field.name}: ${field.type}`).join(', ');

function takeLoadFrame(bytes) {
  if (!loading) return reply({ type: 'log', level: 'warn', message: 'Arrow data outside a load was dropped' });
  if (loading.error) return;
  try {
    const table = A.tableFromIPC(bytes);
    const first = loading.tables[0];
    if (first && schemaText(first.schema) !== schemaText(table.schema)) {
      loading.error = `frame ${loading.tables.length + 1} of \`${loading.name}\` has another schema`;
      return;
    }
    loading.tables.push(table);
  } catch (error) {
    loading.error = `frame ${loading.tables.length + 1} of \`${loading.name}\`: ${error.message}`;
  }
}

function finishLoad(id) {
  const { name, tables, error } = loading;
  loading = null;
  if (error) return fail(id, error, 'bad-load');
  if (tables.length === 0) return fail(id, `no Arrow frame came for \`${name}\``, 'bad-load');
  const table = tables[0].concat(...tables.slice(1));
  loaded.set(name, table);
  reply({ id, type: 'loaded', relation: name, rows: table.numRows });
}

function handle(request) {
  const id = request.id;
  switch (request.type) {
    case 'hello':
      return reply({ type: 'hello', protocol_version: 1, kind: 'source', name: 'arrowjs', version: '1.0.0', capabilities: ['load'] });
    case 'describe':
      return reply({ id, ...describeReply });
    case 'open':
      return open(id, request.connection);
    case 'execute':
      return execute(id, String(request.sql ?? ''), request.row_limit);
    case 'load':
      loading = { id, name: String(request.name), tables: [], error: null };
      return;
    case 'result_set_end':
      if (loading && loading.id === id) return finishLoad(id);
      return fail(id, '`result_set_end` outside a load', 'protocol');
    case 'cancel':
      return; // every request finishes at once
    case 'close':
      return answerClose(id);
    default:
      return fail(id, `\`${request.type}\` is not supported`, 'unsupported');
  }
}

function takeFrame(type, body) {
  if (type === 0x41) return takeLoadFrame(body);
  if (type !== 0x4a) throw new Error(`unknown frame type byte ${type}`);
  handle(JSON.parse(body.toString('utf8')));
}

readFrames(takeFrame);
