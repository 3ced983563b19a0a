// The worker's half of the page: follows the core's module script (createZebModule) in one Blob.
// It answers {id, op, args} with {id, result} or {id, error}; "convert" and "describe" call the
// module's entries. The buffers handed in (passwords, key and certificate files) are zeroed once the
// module has copied them; the module wipes its own copies itself.
'use strict';
// The module is inside this script: nothing is ever fetched (the page's policy refuses it anyway).
self.fetch = undefined;

let zebModule = null;
function loadModule() {
  if (!zebModule) zebModule = createZebModule({ print() {}, printErr() {} });
  return zebModule;
}

function zero(args) {
  for (const f of [...(args.files || []), ...(args.rootStore || [])]) if (f.bytes) f.bytes.fill(0);
  if (args.zebPassword) args.zebPassword.fill(0);
  if (args.pkcs12Password) args.pkcs12Password.fill(0);
  if (args.bytes) args.bytes.fill(0);
}

// A file handed over as a Blob (a File of the page) is read here, and no further than the conversion
// reads: one byte past the module's readLimit keeps every decision the whole file would get.
async function readBlobs(args, limit) {
  const read = async (value) => (value instanceof Blob ? new Uint8Array(await value.slice(0, limit + 1).arrayBuffer()) : value);
  for (const f of [...(args.files || []), ...(args.rootStore || [])]) f.bytes = await read(f.bytes);
  if (args.bytes !== undefined) args.bytes = await read(args.bytes);
}

self.onmessage = async (event) => {
  const { id, op, args } = event.data;
  try {
    const m = await loadModule();
    let result;
    try {
      await readBlobs(args, m.readLimit);
      if (op === 'convert') result = m.convert(args);
      else if (op === 'describe') result = m.describe(args.name, args.bytes);
      else throw new Error('unknown operation ' + op);
    } finally {
      zero(args);
    }
    const transfer = op === 'convert' ? result.outputs.map((o) => o.bytes.buffer) : [];
    self.postMessage({ id, result }, transfer);
  } catch (e) {
    self.postMessage({ id, error: String(e && e.message ? e.message : e) });
  }
};
