// A DuckDB source plugin for tests, on the npm @duckdb/node-api package, speaking kiv's protocol
// with Arrow data made by the npm apache-arrow package. `open` opens the `path` setting's
// database file; a read-only or sandboxed open opens it read-only with external access off, as
// a real plugin would keep such a session. `execute` runs one statement and answers its rows:
// booleans, integers and floats as such, everything else as its text. Started through the
// launcher duckdb_plugin beside it, which also offers --run for setting up a database.

const npm = new URL('../../../../tests/npm/', import.meta.url);
const A = await import(new URL('node_modules/apache-arrow/Arrow.node.mjs', npm));
const { DuckDBInstance, DuckDBTypeId } = await import(new URL('node_modules/@duckdb/node-api/lib/index.js', npm));
const { writeFrame, reply, readFrames, answerClose } = await import(new URL('plugin_frames.mjs', npm));

const integers = new Set([DuckDBTypeId.TINYINT, DuckDBTypeId.SMALLINT, DuckDBTypeId.INTEGER, DuckDBTypeId.BIGINT,
  DuckDBTypeId.UTINYINT, DuckDBTypeId.USMALLINT, DuckDBTypeId.UINTEGER]);
const floats = new Set([DuckDBTypeId.FLOAT, DuckDBTypeId.DOUBLE]);

function arrowColumn(typeId, values) {
  if (typeId === DuckDBTypeId.BOOLEAN) return A.vectorFromArray(values, new A.Bool());
  if (integers.has(typeId)) return A.vectorFromArray(values.map((v) => (v === null ? null : BigInt(v))), new A.Int64());
  if (floats.has(typeId)) return A.vectorFromArray(values, new A.Float64());
  return A.vectorFromArray(values.map((v) => (v === null ? null : String(v))), new A.Utf8());
}

// Every row of the result, at most `limit`.
async function readRows(result, limit) {
  const rows = [];
  for (let chunk = await result.fetchChunk(); chunk && chunk.rowCount > 0; chunk = await result.fetchChunk()) {
    for (const row of chunk.getRows()) {
      if (rows.length === limit) return rows;
      rows.push(row);
    }
  }
  return rows;
}

let connection = null;
const fail = (id, message, kind) => reply({ id, type: 'error', message, kind, code: `test-duckdb/${kind}` });

async function open(id, settings, readOnly) {
  try {
    const options = readOnly ? { access_mode: 'READ_ONLY', enable_external_access: 'false' } : {};
    const instance = await DuckDBInstance.create(String(settings?.path ?? ':memory:'), options);
    connection = await instance.connect();
    reply({ id, type: 'ok' });
  } catch (error) {
    fail(id, error.message, 'connection');
  }
}

async function execute(id, sql, rowLimit) {
  if (!connection) return fail(id, 'send `open` first', 'usage');
  try {
    const result = await connection.stream(sql);
    const names = result.columnNames();
    const types = result.columnTypes().map((type) => type.typeId);
    const rows = await readRows(result, rowLimit ?? Infinity);
    const columns = {};
    names.forEach((name, c) => { columns[name] = arrowColumn(types[c], rows.map((row) => row[c])); });
    reply({ id, type: 'result', columns: names });
    writeFrame('A', Buffer.from(A.tableToIPC(new A.Table(columns), 'stream')));
    reply({ id, type: 'result_end', rows: rows.length });
  } catch (error) {
    fail(id, error.message, 'query');
  }
}

// Requests are answered one after another, as the host sends them.
let queue = Promise.resolve();
function handle(request) {
  const id = request.id;
  switch (request.type) {
    case 'hello':
      return reply({ type: 'hello', protocol_version: 1, kind: 'source', name: request.plugin?.split('/')[1] ?? 'duckdb',
        version: '0.0.1', capabilities: ['read_only'] });
    case 'describe':
      return reply({ id, type: 'describe', connection_fields: [], option_fields: [], identifier_quote: '"' });
    case 'open':
      return open(id, request.connection, request.read_only || request.sandbox);
    case 'execute':
      return execute(id, String(request.sql ?? ''), request.row_limit);
    case 'cancel':
      return;
    case 'close':
      return answerClose(id);
    default:
      return fail(id, `\`${request.type}\` is not supported`, 'unsupported');
  }
}

if (process.argv[2] === '--run') {
  let sql = '';
  for await (const chunk of process.stdin) sql += chunk;
  const instance = await DuckDBInstance.create(process.argv[3]);
  const reader = await (await instance.connect()).runAndReadAll(sql);
  process.stdout.write(JSON.stringify(reader.getRowsJson()));
} else {
  readFrames((type, body) => {
    if (type !== 0x4a) return;
    const request = JSON.parse(body.toString('utf8'));
    queue = queue.then(() => handle(request));
  });
}
