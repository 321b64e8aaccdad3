// The plugin side of kiv's frames for source plugins written in Node: a frame is 4 bytes of
// big-endian length, then its type byte (`J` a JSON envelope, `A` an Arrow IPC stream) and body.

export function writeFrame(type, body) {
  const header = Buffer.alloc(5);
  header.writeUInt32BE(body.length + 1, 0);
  header[4] = type.charCodeAt(0);
  process.stdout.write(Buffer.concat([header, body]));
}

export const reply = (message) => writeFrame('J', Buffer.from(JSON.stringify(message)));

// Answers `close` and stops reading, so that the plugin exits once its output is written.
export function answerClose(id) {
  reply({ id, type: 'ok' });
  process.stdin.destroy();
}

// Calls onFrame(typeByte, body) for every frame that arrives on standard input, in order.
export function readFrames(onFrame) {
  let pending = Buffer.alloc(0);
  process.stdin.on('data', (chunk) => {
    pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
    while (pending.length >= 4) {
      const length = pending.readUInt32BE(0);
      if (pending.length < 4 + length) break;
      onFrame(pending[4], pending.subarray(5, 4 + length));
      pending = pending.subarray(4 + length);
    }
  });
}
