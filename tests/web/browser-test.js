#!/usr/bin/env node
// The page in headless Chromium: node browser-test.js BUILD_WEB_DIR CLI KEYS_DIR
// Opens BUILD_WEB_DIR/index.html served from 127.0.0.1 and from file://, converts every key folder of
// KEYS_DIR (each with its expected.json) through the page's controls, downloads the links and checks
// the files as the desktop outputs are checked (read back by the native CLI, facts of expected.json);
// checks the page's refusals, its agreement with the CLI, the accessibility tree and axe-core's
// WCAG 2.1 A/AA rules. Ends with "N passed, M failed"; exits non-zero on any failure.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const [webDir, cliPath, keysDir] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!webDir || !cliPath || !keysDir) {
  console.error('usage: browser-test.js BUILD_WEB_DIR CLI KEYS_DIR');
  process.exit(2);
}

const PASSWORD = 'Тест-pass1';
const MSG = {
  pfxWritten: 'Контейнер ключів в форматі PKCS#12 записано як ',
  p8cWritten: 'Особистий ключ в форматі PKCS#8 записано як ',
  p7bWritten: 'Сертифікати в форматі PKCS#7 записано як  ',
  pfxInput: 'Файл містить особистий ключ в форматі PFX. Поле "Пароль захисту ключа в форматі PKCS#12 (PFX)"  игнорується.',
  keyDecodeFailed: 'Помилка переформатування ключа',
  noRoot: 'Неможливо знайти кореневий сертифікат ЦСК',
  zebPasswordRequired: 'Пароль захисту  ключа в форматі ZEB обов"язковий',
};
// The controls and the names a screen reader must give them (their labels).
const CONTROLS = [
  ['files', 'Файли ключа та сертифікатів'],
  ['folder', 'Папка з ключами ZEB та сертифікатами'],
  ['zeb-password', 'Пароль захисту ключа в форматі ZEB'],
  ['pkcs12-password', 'Пароль захисту ключа в форматі PKCS#12 (PFX)'],
  ['key-name', "Нове ім'я ключа"],
  ['key-file', 'Файл з ключем'],
  ['convert', 'Переформатувати ключ'],
  ['certs', 'Сертифікати також зберегти'],
  ['second-key', 'Другий ключ (шифрування) також зберегти'],
  ['keep-roots', 'Зберігати сертифікати ЦСК з вибраних файлів у цьому браузері'],
];

let passed = 0;
let failed = 0;
function check(name, ok, detail) {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log(`FAIL ${name}${detail !== undefined ? ': ' + detail : ''}`);
  }
  return ok;
}

// ---- fixtures --------------------------------------------------------------------------------------

function keyFolders(dir) {
  const found = [];
  for (const name of fs.readdirSync(dir).sort()) {
    const sub = path.join(dir, name);
    if (!fs.statSync(sub).isDirectory()) continue;
    if (fs.existsSync(path.join(sub, 'expected.json'))) found.push(sub);
    else found.push(...keyFolders(sub));
  }
  return found;
}

function folderFiles(folder, except = []) {
  return fs.readdirSync(folder).filter((n) => n !== 'expected.json' && !except.includes(n)).sort()
    .map((n) => path.join(folder, n));
}

// ---- DER, enough to compare two containers ---------------------------------------------------------

function readDer(bytes, start, end) {
  const items = [];
  let pos = start;
  while (pos < end) {
    if (end - pos < 2) return null;
    const tag = bytes[pos];
    if ((tag & 0x1f) === 0x1f) return null;
    let len = bytes[pos + 1];
    let head = 2;
    if (len & 0x80) {
      const n = len & 0x7f;
      if (n < 1 || n > 4 || end - pos < 2 + n) return null;
      len = 0;
      for (let k = 0; k < n; k++) len = len * 256 + bytes[pos + 2 + k];
      head += n;
    }
    if (len > end - pos - head) return null;
    items.push({ tag, start: pos + head, end: pos + head + len });
    pos += head + len;
  }
  return items;
}

// Compares two DER texts element by element. Constructed elements and OCTET STRINGs that hold DER in
// both are compared inside; other primitives must be equal, except an OCTET STRING or an [0] primitive
// (encrypted content) of equal length: salts, IVs, MACs and ciphertexts, random in each run.
// Returns the list of differences that are not of that kind, and counts the random ones in `random`.
function derDiff(a, b, where, out, stats) {
  const ia = readDer(a.bytes, a.start, a.end);
  const ib = readDer(b.bytes, b.start, b.end);
  if (!ia || !ib || ia.length !== ib.length) {
    out.push(`${where}: element lists differ`);
    return;
  }
  for (let k = 0; k < ia.length; k++) {
    const x = ia[k];
    const y = ib[k];
    const at = `${where}/${k}`;
    if (x.tag !== y.tag) { out.push(`${at}: tag ${x.tag} != ${y.tag}`); continue; }
    const sx = { bytes: a.bytes, start: x.start, end: x.end };
    const sy = { bytes: b.bytes, start: y.start, end: y.end };
    if (x.tag & 0x20) { derDiff(sx, sy, at, out, stats); continue; }
    const ca = a.bytes.subarray(x.start, x.end);
    const cb = b.bytes.subarray(y.start, y.end);
    if (Buffer.compare(ca, cb) === 0) continue;
    if (x.tag === 0x04 && readDer(a.bytes, x.start, x.end) && readDer(b.bytes, y.start, y.end) &&
        ca.length > 0 && (ca[0] === 0x30 || ca[0] === 0x31)) {
      const before = out.length;
      derDiff(sx, sy, at, out, stats);
      if (out.length === before) continue;
      out.length = before;  // not DER after all: judged as an opaque value below
    }
    if ((x.tag === 0x04 || x.tag === 0x80) && ca.length === cb.length) stats.random++;
    else out.push(`${at}: tag ${x.tag}, ${ca.length} and ${cb.length} bytes differ`);
  }
}

function derAgreement(fileA, fileB) {
  const a = fs.readFileSync(fileA);
  const b = fs.readFileSync(fileB);
  const out = [];
  const stats = { random: 0 };
  derDiff({ bytes: a, start: 0, end: a.length }, { bytes: b, start: 0, end: b.length }, '', out, stats);
  return { differences: out, random: stats.random };
}

// ---- the native CLI ---------------------------------------------------------------------------------

function cli(args, env = {}) {
  try {
    return { code: 0, out: execFileSync(cliPath, args, { env: { ...process.env, ZEB_TEST_PASSWORD: PASSWORD, ...env }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }) };
  } catch (e) {
    return { code: e.status, out: String(e.stdout || '') + String(e.stderr || '') };
  }
}

// `show` of a key file in a folder of its own with the folder's owner certificates beside it, so that the
// matching certificate it names can only be the owner's.
function showAlone(folder, file) {
  const dir = fs.mkdtempSync(path.join(path.dirname(file), 'show-'));
  fs.copyFileSync(file, path.join(dir, path.basename(file)));
  for (const c of ['petrenko.cer', 'petrenko-enc.cer']) {
    if (fs.existsSync(path.join(folder, c))) fs.copyFileSync(path.join(folder, c), path.join(dir, c));
  }
  return cli(['show', '--zeb-password-env', 'ZEB_TEST_PASSWORD', path.join(dir, path.basename(file))]);
}

// ---- a static server ----------------------------------------------------------------------------------

const served = [];
function startServer(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    served.push(url.pathname);
    const file = path.join(root, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, ''));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- page helpers -------------------------------------------------------------------------------------

async function openPage(browser, url, downloads) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => check(`no page error at ${url}`, false, e.message));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.zebkeyconverter !== undefined);
  return { page, session };
}

async function chooseFiles(page, files) {
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await page.waitForFunction((n) => {
    const items = [...document.querySelectorAll('#chosen > li')];
    return items.length === n && items.every((li) => !li.textContent.includes('читається…'));
  }, { timeout: 60000 }, files.length);
}

async function resetPage(page) {
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => window.zebkeyconverter !== undefined);
}

async function runConversion(page, { zebPassword = PASSWORD, pkcs12Password = '', secondKey = false, byEnter = false, watchProgress = false } = {}) {
  if (zebPassword) await page.type('#zeb-password', zebPassword);
  if (pkcs12Password) await page.type('#pkcs12-password', pkcs12Password);
  if (secondKey) await page.click('#second-key');
  let progressShown = null;
  if (byEnter) {
    await page.focus('#zeb-password');
    await page.keyboard.press('Enter');
  } else if (watchProgress) {
    // the click's handler shows the progress indicator before it hands the work to the worker
    progressShown = await page.evaluate(() => {
      document.getElementById('convert').click();
      return !document.getElementById('progress-area').hidden;
    });
  } else {
    await page.click('#convert');
  }
  await page.waitForSelector('#messages[data-state]', { timeout: 120000 });
  return page.evaluate((progressShown) => ({
    progressShown,
    state: document.querySelector('#messages').dataset.state,
    message: [...document.querySelectorAll('#messages p')].map((p) => p.textContent.replace(/\n+/g, '\n')).join('\n'),
    texts: [...document.querySelectorAll('#messages p')].map((p) => p.textContent),
    links: [...document.querySelectorAll('a.output')].map((a) => ({ name: a.download, href: a.href, text: a.textContent })),
    progressHidden: document.getElementById('progress-area').hidden,
    zebPassword: document.querySelector('#zeb-password').value,
    pkcs12Password: document.querySelector('#pkcs12-password').value,
  }), progressShown);
}

async function download(page, session, links, dir) {
  const done = new Map();
  const listener = (e) => { if (e.state === 'completed' || e.state === 'canceled') done.set(e.guid, e.state); };
  session.on('Browser.downloadProgress', listener);
  for (const link of links) {
    await page.click(`a.output[download="${link.name}"]`);
  }
  const deadline = Date.now() + 60000;
  while (Date.now() < deadline && !links.every((l) => fs.existsSync(path.join(dir, l.name)))) {
    await new Promise((r) => setTimeout(r, 100));
  }
  while (Date.now() < deadline && done.size < links.length) await new Promise((r) => setTimeout(r, 100));
  session.off('Browser.downloadProgress', listener);
  return links.map((l) => path.join(dir, l.name));
}

// ---- the checks of one folder -------------------------------------------------------------------------

const DATE = /-\d\d\.\d\d\.\d{4}$/;

function checkWritten(tag, folder, expected, result, files, secondKey) {
  const facts = expected.pkcs12_expectations;
  const names = files.map((f) => path.basename(f));
  const exts = secondKey && expected.second_key ? 6 : 3;
  check(`${tag}: state done`, result.state === 'done', result.message);
  check(`${tag}: ${exts} links`, result.links.length === exts, JSON.stringify(names));
  const first = path.parse(names.find((n) => n.endsWith('.pfx')) || '').name;
  check(`${tag}: output named after the owner certificate and the date`, first.replace(DATE, '') === facts.key_friendly_name && DATE.test(first), first);
  const expectText = (expected.files.key.endsWith('.pfx') ? MSG.pfxInput + '\n' : '') +
    `${MSG.pfxWritten}${first}.pfx\n${MSG.p8cWritten}${first}.p8c\n${MSG.p7bWritten}${first}.p7b`;
  check(`${tag}: the window's message, names only`, result.message.startsWith(expectText), JSON.stringify(result.message));
  check(`${tag}: password fields cleared`, result.zebPassword === '' && result.pkcs12Password === '');
  if (!check(`${tag}: every link downloaded`, files.length === exts && files.every((f) => fs.existsSync(f) && fs.statSync(f).size > 0))) return;

  const p7b = fs.readFileSync(files.find((f) => f.endsWith(`${first}.p7b`))).toString('hex');
  check(`${tag}: .p7b bytes as expected`, p7b === facts.p7b_expected_hex);
  // the .pfx read back by the native program: integrity with the password, the key's public key, its certificate
  const shown = showAlone(folder, files.find((f) => f.endsWith(`${first}.pfx`)));
  check(`${tag}: CLI reads the .pfx back`, shown.code === 0 && shown.out.includes('Контейнер PKCS#12 (PFX), цілісність перевірено паролем'), shown.out);
  check(`${tag}: .pfx key is the container's key`, shown.out.includes(`Відкритий ключ (стиснений): ${expected.key.public_key_compressed_hex}`), shown.out);
  check(`${tag}: .pfx key matches the owner certificate`, shown.out.includes('Відповідний сертифікат: petrenko.cer'), shown.out);
  if (secondKey && expected.second_key) {
    const second = path.parse(names.find((n) => n.endsWith('.pfx') && n !== `${first}.pfx`) || '').name;
    const p7b2 = fs.readFileSync(files.find((f) => f.endsWith(`${second}.p7b`))).toString('hex');
    check(`${tag}: second .p7b bytes as expected`, p7b2 === expected.second_key.pkcs12_expectations.p7b_expected_hex);
    const shown2 = showAlone(folder, files.find((f) => f.endsWith(`${second}.pfx`)));
    check(`${tag}: second .pfx key is the container's second key`,
      shown2.out.includes(`Відкритий ключ (стиснений): ${expected.second_key.public_key_compressed_hex}`), shown2.out);
  }
}

async function axeCheck(page, tag) {
  const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  await page.evaluate(source);
  const violations = await page.evaluate(async () => {
    const r = await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] }, preload: false });
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  check(`${tag}: axe-core finds no WCAG 2.1 A/AA violation`, violations.length === 0, violations.join('; '));
}

async function accessibilityChecks(page, tag, withFiles) {
  for (const [id, label] of CONTROLS) {
    const handle = await page.$(`#${id}`);
    const node = await page.accessibility.snapshot({ root: handle, interestingOnly: false });
    check(`${tag}: #${id} is named by its label`, node && node.name === label, node && node.name);
  }
  const descriptions = [];
  for (const id of ['pkcs12-password', 'key-name']) {
    const node = await page.accessibility.snapshot({ root: await page.$(`#${id}`), interestingOnly: false });
    descriptions.push((node && node.description) || '');
  }
  check(`${tag}: the PKCS#12 password may stay empty`, descriptions[0].includes('пустим') && descriptions[0].includes('ZEB'), descriptions[0]);
  check(`${tag}: the new name has no path`, descriptions[1].includes('без шляху'), descriptions[1]);
  const tree = await page.accessibility.snapshot({ interestingOnly: false });
  const flat = [];
  (function walk(n) { if (!n) return; flat.push(n); (n.children || []).forEach(walk); })(tree);
  check(`${tag}: the messages are a status region`, await page.$eval('#messages', (m) => m.getAttribute('role') === 'status' && m.getAttribute('aria-live') === 'polite'));
  const list = flat.find((n) => n.role === 'list' && n.name === 'Вибрані файли');
  if (withFiles) check(`${tag}: the chosen files are read as a list`, list && (list.children || []).every((c) => c.role === 'listitem') && (list.children || []).length > 0,
    JSON.stringify(list && list.children && list.children.map((c) => c.role)));
}

// Tab order and visible focus: every control is reached by Tab in the page's order and shows its focus.
async function keyboardChecks(page, tag) {
  // start from the top of the page: the heading, focused by script, is where sequential navigation begins
  await page.evaluate(() => {
    const h = document.querySelector('h1');
    h.tabIndex = -1;
    h.focus();
    h.removeAttribute('tabindex');
  });
  const order = [];
  for (let k = 0; k < 20; k++) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      const s = getComputedStyle(e);
      return { id: e.id || e.className, outline: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2 };
    });
    if (!focused) break;
    order.push(focused);
  }
  const ids = order.map((o) => o.id);
  const wanted = ['files', 'folder', 'clear-files', 'zeb-password', 'pkcs12-password', 'key-name', 'key-file', 'convert', 'certs', 'second-key'];
  check(`${tag}: Tab reaches the controls in the window's layout order`, wanted.every((id, i) => ids.indexOf(id) >= 0 && (i === 0 || ids.indexOf(id) > ids.indexOf(wanted[i - 1]))), ids.join(','));
  check(`${tag}: Tab reaches every download link`, ids.filter((id) => id === 'output').length === await page.$$eval('a.output', (l) => l.length), ids.join(','));
  const unseen = order.filter((o) => !o.outline).map((o) => o.id);
  check(`${tag}: keyboard focus is visible`, unseen.length === 0, unseen.join(','));
}

// The module's memory after a conversion holds none of the secrets it was given or derived: a worker made
// of the page's own worker text with a few lines appended runs the conversion and then searches the
// module's whole memory.
async function wipeCheck(page, folder, expected) {
  const hex = (h) => Array.from(Buffer.from(h, 'hex'));
  const key = fs.readFileSync(path.join(folder, 'key-6.dat'));
  const needles = {
    'password (UTF-8)': Array.from(Buffer.from(PASSWORD, 'utf8')),
    'password (UTF-16)': Array.from(Buffer.from(PASSWORD, 'utf16le')),
    'password (UTF-16, big-endian)': hex(expected.password_utf16be_hex),
    'password (low bytes)': hex(expected.password_low_bytes_hex),
    'container key': hex(expected.container.container_key_hex),
    'decrypted container': hex(expected.container.decrypted_body_D_hex).slice(0, 64),
    'private key (PKCS#8)': hex(expected.key.pkcs8_plain_hex).slice(-40),
    'key file': Array.from(key.subarray(key.length - 48)),
  };
  const files = folderFiles(folder).map((f) => ({ name: path.basename(f), b64: fs.readFileSync(f).toString('base64') }));
  const found = await page.evaluate(async (files, password, needles) => {
    const probe = `
      self.onmessage = async (event) => {
        const m = await loadModule();
        const heap = () => new Uint8Array(m.HEAPU8.buffer);
        const has = (needle) => {
          const h = heap();
          outer: for (let i = h.indexOf(needle[0]); i >= 0 && i <= h.length - needle.length; i = h.indexOf(needle[0], i + 1)) {
            for (let k = 1; k < needle.length; k++) if (h[i + k] !== needle[k]) continue outer;
            return true;
          }
          return false;
        };
        const args = event.data;
        const r = m.convert(args);
        zero(args);
        const left = Object.entries(args.needles).filter(([, n]) => has(n)).map(([name]) => name);
        self.postMessage({ state: r.state, left, heapSize: heap().length });
      };`;
    const w = new Worker(URL.createObjectURL(new Blob([self.zebWorkerSource + probe], { type: 'text/javascript' })));
    const enc = new TextEncoder();
    const result = await new Promise((resolve, reject) => {
      w.onmessage = (e) => resolve(e.data);
      w.onerror = (e) => reject(new Error(e.message));
      w.postMessage({
        files: files.map((f) => ({ name: f.name, bytes: Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0)) })),
        rootStore: [], zebPassword: enc.encode(password), pkcs12Password: enc.encode(''),
        keyName: '', keyFile: 'key-6.dat', certs: true, secondKey: true, needles,
      });
    });
    w.terminate();
    return result;
  }, files, PASSWORD, needles);
  check('the probe converts', found.state === 'done' && found.heapSize > 0, JSON.stringify(found));
  check("no password or key bytes left in the module's memory after a conversion", found.left.length === 0, found.left.join(', '));
}

// ---- main ---------------------------------------------------------------------------------------------

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zeb-browser-profile-'));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zeb-browser-test-'));
  const server = await startServer(webDir);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`],
  });
  const folders = keyFolders(keysDir);
  let run = 0;
  try {
    for (const [where, url] of [['http', `${origin}/index.html`], ['file', 'file://' + path.join(webDir, 'index.html')]]) {
      const downloads = path.join(work, where);
      fs.mkdirSync(downloads);
      const { page, session } = await openPage(browser, url, downloads);

      // nothing is fetched: the policy refuses it, and the page asked for nothing but its own files
      const fetched = await page.evaluate((o) => fetch(`${o}/fetch-probe`).then(() => 'fetched', (e) => 'refused: ' + e.message), origin);
      check(`${where}: fetch() from the page is refused`, fetched.startsWith('refused') && !served.includes('/fetch-probe'), `${fetched}; server saw ${served.join(', ')}`);
      const csp = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
      check(`${where}: the policy allows no connection`, /connect-src 'none'/.test(csp) && /default-src 'none'/.test(csp), csp);

      await accessibilityChecks(page, `${where} before`, false);
      await axeCheck(page, `${where} before a conversion`);

      for (const folder of folders) {
        const expected = JSON.parse(fs.readFileSync(path.join(folder, 'expected.json'), 'utf8'));
        const tag = `${where} ${path.relative(keysDir, folder)}`;
        const secondKey = Boolean(expected.second_key) && fs.existsSync(path.join(folder, 'petrenko-enc.cer'));
        await resetPage(page);
        if (expected.files.key !== 'key-6.dat') {
          await page.click('#key-file', { clickCount: 3 });
          await page.keyboard.type(expected.files.key);
        }
        await chooseFiles(page, folderFiles(folder));
        const result = await runConversion(page, { secondKey });
        if (expected.expected_outcome.files_written) {
          const dir = path.join(downloads, String(++run));
          fs.mkdirSync(dir);
          await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir, eventsEnabled: true });
          const files = await download(page, session, result.links, dir);
          checkWritten(tag, folder, expected, result, files, secondKey);
          if (where === 'http' && path.basename(folder) === 'chain-163') {
            await accessibilityChecks(page, `${where} after`, true);
            await axeCheck(page, `${where} after a conversion`);
            await keyboardChecks(page, where);
            // the page and the CLI agree in all but random salts and IVs
            const copy = path.join(work, 'cli-chain-163');
            fs.cpSync(folder, copy, { recursive: true });
            const converted = cli(['--zeb-password-env', 'ZEB_TEST_PASSWORD', copy]);
            check('CLI converts the same folder', converted.code === 0, converted.out);
            for (const f of files) {
              const other = path.join(copy, 'mykeys', path.basename(f));
              if (!check(`CLI wrote ${path.basename(f)} as well`, fs.existsSync(other))) continue;
              const { differences, random } = derAgreement(f, other);
              check(`page and CLI agree in ${path.basename(f)} but for random values`, differences.length === 0, differences.join('; '));
              if (!f.endsWith('.p7b')) check(`${path.basename(f)} has random salts and IVs`, random > 0);
            }
            await wipeCheck(page, folder, expected);
          }
        } else {
          check(`${tag}: state error`, result.state === 'error', result.message);
          check(`${tag}: the window's message`, result.message === expected.expected_outcome.message, JSON.stringify(result.message));
          check(`${tag}: no links`, result.links.length === 0);
        }
      }

      // the listing of chosen files says what each is
      await resetPage(page);
      const c163 = folders.find((f) => path.basename(f) === 'chain-163');
      const expected163 = JSON.parse(fs.readFileSync(path.join(c163, 'expected.json'), 'utf8'));
      const extra = path.join(work, `notes-${where}.txt`);
      fs.writeFileSync(extra, 'not a certificate');
      const broken = path.join(work, `broken-${where}.cer`);
      fs.writeFileSync(broken, Buffer.from('3003020100', 'hex'));
      const forms = path.join(keysDir, '..', 'certforms');
      await chooseFiles(page, [...folderFiles(c163), extra, broken, path.join(forms, 'chain.crt'), path.join(forms, 'ca.p7b')]);
      const listed = await page.$$eval('#chosen > li', (l) => l.map((li) => li.textContent));
      const line = (name) => listed.find((t) => t.startsWith(name + ' ')) || '';
      check(`${where}: list names the key file`, line('key-6.dat').includes('файл з ключем'), line('key-6.dat'));
      check(`${where}: list names the owner's certificate`, /сертифікат власника: Петренко Петро Петрович, дійсний до (31\.12\.2035|01\.01\.2036)/.test(line('petrenko.cer')), line('petrenko.cer'));
      check(`${where}: list names the root certificate`, line('root.cer').includes('кореневий сертифікат ЦСК: Тестовий кореневий ЦСК'), line('root.cer'));
      check(`${where}: list names the intermediate`, line('ca.cer').includes('сертифікат ЦСК: Тестовий ЦСК ключів'), line('ca.cer'));
      check(`${where}: list shows a PEM file of three certificates`, /^chain\.crt — набір сертифікатів \(3\)/.test(line('chain.crt')) &&
        (line('chain.crt').match(/сертифікат/g) || []).length >= 4, line('chain.crt'));
      check(`${where}: list shows a bundle`, /^ca\.p7b — набір сертифікатів \(\d+\)/.test(line('ca.p7b')), line('ca.p7b'));
      check(`${where}: list says a file is not used`, line(path.basename(extra)).includes('не розпізнано'), line(path.basename(extra)));
      check(`${where}: list says a certificate does not decode`, line(path.basename(broken)).includes('не розпізнано'), line(path.basename(broken)));

      // a folder through #folder: its own files, not those of its sub-folders
      await resetPage(page);
      const chosenFolder = path.join(work, `folder-${where}`);
      fs.mkdirSync(path.join(chosenFolder, 'mykeys'), { recursive: true });
      for (const f of folderFiles(c163)) fs.copyFileSync(f, path.join(chosenFolder, path.basename(f)));
      fs.writeFileSync(path.join(chosenFolder, 'mykeys', 'old.cer'), 'an earlier output');
      await (await page.$('#folder')).uploadFile(chosenFolder);
      await page.waitForFunction(() => document.querySelectorAll('#chosen > li').length > 0, { timeout: 30000 });
      const fromFolder = (await page.$$eval('#chosen > li .name', (l) => l.map((e) => e.textContent))).sort();
      check(`${where}: #folder takes the folder's own files`, JSON.stringify(fromFolder) === JSON.stringify(folderFiles(c163).map((f) => path.basename(f)).sort()), fromFolder.join(','));

      // a wrong password and an empty one
      await resetPage(page);
      await chooseFiles(page, folderFiles(c163));
      let r = await runConversion(page, { zebPassword: 'невірний', byEnter: true });
      check(`${where}: wrong password gives the window's message`, r.state === 'error' && r.message === MSG.keyDecodeFailed && r.links.length === 0, JSON.stringify(r));
      check(`${where}: password kept after a failure`, r.zebPassword === 'невірний');
      await resetPage(page);
      await chooseFiles(page, folderFiles(c163));
      r = await runConversion(page, { zebPassword: '' });
      check(`${where}: empty password gives the window's message`, r.state === 'error' && r.message === MSG.zebPasswordRequired && r.links.length === 0, JSON.stringify(r));

      // a certificate file over the 4 MiB the conversion reads counts as one that does not decode, as on
      // the desktop, even where its first 4 MiB would decode
      await resetPage(page);
      const big = path.join(work, `big-${where}`, 'big.pem');
      fs.mkdirSync(path.dirname(big));
      const pem = `-----BEGIN CERTIFICATE-----\n${fs.readFileSync(path.join(c163, 'ca.cer')).toString('base64').replace(/.{64}/g, '$&\n')}\n-----END CERTIFICATE-----\n`;
      fs.writeFileSync(big, pem + ' '.repeat(4 * 1024 * 1024 - pem.length) + '\n');
      await chooseFiles(page, [...folderFiles(c163), big]);
      check(`${where}: list says the large file does not decode`, (await page.$$eval('#chosen > li', (l) => l.map((li) => li.textContent))).some((t) => t.startsWith('big.pem — не розпізнано')));
      r = await runConversion(page);
      check(`${where}: a file over the limit gives the window's message`, r.state === 'error' && r.message === 'Помилка декодування сертифіката big.pem', JSON.stringify(r));

      // a missing root certificate; then kept in the browser, it serves; forgotten, it no longer does
      await resetPage(page);
      await chooseFiles(page, folderFiles(c163, ['root.cer']));
      r = await runConversion(page);
      check(`${where}: missing root gives the window's message`, r.state === 'error' && r.message === MSG.noRoot && r.links.length === 0, JSON.stringify(r));
      await resetPage(page);
      await page.click('#keep-roots');
      await chooseFiles(page, folderFiles(c163));
      await page.waitForFunction(() => document.querySelectorAll('#kept-roots > li').length === 2);
      const kept = await page.evaluate(() => localStorage.getItem('zebkeyconverter.rootCertificates'));
      check(`${where}: only CA certificates are kept`, kept.includes('root.cer') && kept.includes('ca.cer') && !kept.includes('key-6.dat') && !kept.includes('petrenko') && !kept.includes(PASSWORD), kept);
      await resetPage(page);
      await chooseFiles(page, folderFiles(c163, ['root.cer']));
      r = await runConversion(page, { watchProgress: true });
      check(`${where}: a kept root serves the conversion`, r.state === 'done' && r.links.length === 3, JSON.stringify(r));
      check(`${where}: a progress indicator while converting, gone after`, r.progressShown === true && r.progressHidden === true, JSON.stringify(r));
      await resetPage(page);
      await page.click('#forget-roots');
      check(`${where}: forgotten roots are gone`, await page.evaluate(() => localStorage.getItem('zebkeyconverter.rootCertificates') === null));
      await chooseFiles(page, folderFiles(c163, ['root.cer']));
      r = await runConversion(page);
      check(`${where}: without the kept root the conversion fails again`, r.state === 'error' && r.message === MSG.noRoot, JSON.stringify(r));

      // the scripting entry
      const viaScript = await page.evaluate(async (files, password) => {
        const r = await window.zebkeyconverter.convert({
          files: files.map((f) => ({ name: f.name, bytes: Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0)) })),
          zebPassword: password, pkcs12Password: '', keyName: 'новий', keyFile: 'key-6.dat', certs: false, secondKey: false,
        });
        return { state: r.state, message: r.message, outputs: r.outputs.map((o) => ({ name: o.name, size: o.bytes.length })) };
      }, folderFiles(c163).map((f) => ({ name: path.basename(f), b64: fs.readFileSync(f).toString('base64') })), PASSWORD);
      check(`${where}: convert() writes the named set without the bundle`, viaScript.state === 'done' && viaScript.outputs.length === 2 &&
        viaScript.outputs.every((o) => /^новий-\d\d\.\d\d\.\d{4}\.(pfx|p8c)$/.test(o.name) && o.size > 0), JSON.stringify(viaScript));
      // a PKCS#12 password beyond the Basic Multilingual Plane reaches the core as the native program reads it
      const p12Password = 'Ключ 🔑 ґ';
      const pfx = await page.evaluate(async (files, password, p12) => {
        const r = await window.zebkeyconverter.convert({
          files: files.map((f) => ({ name: f.name, bytes: Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0)) })),
          zebPassword: password, pkcs12Password: p12, certs: false,
        });
        const out = r.outputs.find((o) => o.name.endsWith('.pfx'));
        return out ? btoa(String.fromCharCode(...out.bytes)) : JSON.stringify(r);
      }, folderFiles(c163).map((f) => ({ name: path.basename(f), b64: fs.readFileSync(f).toString('base64') })), PASSWORD, p12Password);
      const pfxFile = path.join(work, `p12-${where}`, 'petrenko.pfx');
      fs.mkdirSync(path.dirname(pfxFile));
      fs.writeFileSync(pfxFile, Buffer.from(pfx, 'base64'));
      const opened = cli(['show', '--zeb-password-env', 'ZEB_P12', pfxFile], { ZEB_P12: p12Password });
      check(`${where}: the PKCS#12 password is the one typed`, opened.code === 0 && opened.out.includes('цілісність перевірено паролем') &&
        opened.out.includes(expected163.key.public_key_compressed_hex), opened.out);
      await page.close();
    }
    const foreign = served.filter((p) => !['/index.html', '/style.css', '/app.js', '/zebkeyconverter-worker.js', '/favicon.ico'].includes(p));
    check('the page asks its server for its own files only', foreign.length === 0, foreign.join(', '));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().then(() => {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}, (e) => {
  console.log(`FAIL the browser test stopped: ${e && e.stack ? e.stack : e}`);
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
