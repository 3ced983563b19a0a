#!/usr/bin/env node
// Assembles the page: node web/assemble.js MODULE_JS OUT_DIR (web/assemble.sh, called by scripts/build-web.sh)
// MODULE_JS is the core built as one script (the target zebweb: -sMODULARIZE -sEXPORT_NAME=createZebModule
// -sSINGLE_FILE).
// OUT_DIR receives index.html, style.css, app.js and zebkeyconverter-worker.js; the last holds the
// module's script followed by worker.js as one text (self.zebWorkerSource), from which the page makes
// its worker through a Blob: a page opened from disk may load classic scripts of its own folder, but
// neither fetch a file nor start a worker from one.
'use strict';
const fs = require('fs');
const path = require('path');

const [moduleJs, outDir] = process.argv.slice(2);
if (!moduleJs || !outDir) {
  console.error('usage: assemble.js MODULE_JS OUT_DIR');
  process.exit(2);
}
const webDir = __dirname;
fs.mkdirSync(outDir, { recursive: true });
for (const name of ['index.html', 'style.css', 'app.js']) fs.copyFileSync(path.join(webDir, name), path.join(outDir, name));
const source = fs.readFileSync(moduleJs, 'utf8') + '\n' + fs.readFileSync(path.join(webDir, 'worker.js'), 'utf8');
const text = '// The core of zebkeyconverter as WebAssembly with the worker\'s script, as one text for a Blob.\n' +
  'self.zebWorkerSource = ' + JSON.stringify(source) + ';\n';
fs.writeFileSync(path.join(outDir, 'zebkeyconverter-worker.js'), text);
let total = 0;
for (const name of fs.readdirSync(outDir)) total += fs.statSync(path.join(outDir, name)).size;
console.log(`page assembled in ${outDir}: ${total} bytes`);
