'use strict';
// The page: the chosen files, the window's fields, and window.zebkeyconverter.convert, which runs the
// conversion of the core (WebAssembly) in a Web Worker. Nothing is sent anywhere: the worker is made
// from a script of this page, and the outputs are offered as blob: downloads.
(function () {
  const ROOTS_KEY = 'zebkeyconverter.rootCertificates';

  // ---- the worker -------------------------------------------------------------------------------

  let worker = null;
  let nextId = 1;
  const pending = new Map();

  function failAll(message) {
    for (const p of pending.values()) p.reject(new Error(message));
    pending.clear();
  }

  function startWorker() {
    if (worker) return worker;
    if (typeof self.zebWorkerSource !== 'string') throw new Error('zebkeyconverter-worker.js не завантажено');
    const url = URL.createObjectURL(new Blob([self.zebWorkerSource], { type: 'text/javascript' }));
    worker = new Worker(url);
    worker.onmessage = (event) => {
      const { id, result, error } = event.data;
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (error !== undefined) p.reject(new Error(error));
      else p.resolve(result);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      worker = null;
      failAll(event.message || 'worker failed');
    };
    return worker;
  }

  function call(op, args, transfer) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        startWorker().postMessage({ id, op, args }, transfer);
      } catch (e) {
        pending.delete(id);
        reject(e);
      }
    });
  }

  // A copy of the bytes the caller gave (Uint8Array, another view or an ArrayBuffer), to hand over to the
  // worker; a Blob (a chosen File) goes as it is and the worker reads what it needs of it.
  function copyBytes(bytes) {
    if (bytes instanceof Blob) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes.slice(0));
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    throw new TypeError('bytes must be a Uint8Array, an ArrayBuffer or a Blob');
  }

  function namedFiles(list) {
    return Array.from(list || [], (f) => ({ name: String(f.name), bytes: copyBytes(f.bytes) }));
  }

  // The window's message text: the texts it would show, one after another.
  function messageOf(texts) {
    return texts.map((t) => t.text.replace(/\r\n/g, '\n')).join('\n\n');
  }

  // convert({files:[{name, bytes}], rootStore?:[{name, bytes}], zebPassword, pkcs12Password, keyName, keyFile,
  // certs, secondKey}) -> Promise of {state: "done"|"error", message, texts:[{text, error}], outputs:[{name, bytes}]}.
  // bytes: a Uint8Array (or another view, or an ArrayBuffer) or a Blob such as a chosen File.
  // The passwords go to the core as UTF-8 bytes; every buffer handed over is wiped after the conversion.
  async function convert(request) {
    const r = request || {};
    const files = namedFiles(r.files);
    const rootStore = namedFiles(r.rootStore);
    const encoder = new TextEncoder();
    const args = {
      files,
      rootStore,
      zebPassword: encoder.encode(String(r.zebPassword ?? '')),
      pkcs12Password: encoder.encode(String(r.pkcs12Password ?? '')),
      keyName: String(r.keyName ?? ''),
      keyFile: String(r.keyFile ?? 'key-6.dat'),
      certs: r.certs === undefined ? true : Boolean(r.certs),
      secondKey: Boolean(r.secondKey),
    };
    const transfer = [...files, ...rootStore].filter((f) => !(f.bytes instanceof Blob)).map((f) => f.bytes.buffer);
    transfer.push(args.zebPassword.buffer, args.pkcs12Password.buffer);
    const result = await call('convert', args, transfer);
    return { state: result.state, message: messageOf(result.texts), texts: result.texts, outputs: result.outputs };
  }

  // describe({name, bytes}) -> Promise of what a file holds as the certificate search reads it.
  function describe(file) {
    const bytes = copyBytes(file.bytes);
    return call('describe', { name: String(file.name), bytes }, bytes instanceof Blob ? [] : [bytes.buffer]);
  }

  window.zebkeyconverter = Object.freeze({ convert, describe });

  // ---- the page ---------------------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);
  const el = {
    files: $('files'), folder: $('folder'), dropZone: $('drop-zone'), chosen: $('chosen'), chosenEmpty: $('chosen-empty'),
    clearFiles: $('clear-files'), form: $('convert-form'), zebPassword: $('zeb-password'),
    pkcs12Password: $('pkcs12-password'), keyName: $('key-name'), keyFile: $('key-file'), convert: $('convert'),
    certs: $('certs'), secondKey: $('second-key'), progress: $('progress-area'), messages: $('messages'),
    outputs: $('outputs'), keepRoots: $('keep-roots'), keptRoots: $('kept-roots'), keptEmpty: $('kept-empty'),
    forgetRoots: $('forget-roots'),
  };

  // name -> {name, file: Blob, description (null until known)}; a file chosen again under the same name replaces the first
  const chosen = new Map();
  let busy = false;
  let outputUrls = [];

  function item(text, cls) {
    const li = document.createElement('li');
    if (cls) li.className = cls;
    if (text) li.textContent = text;
    return li;
  }

  function certificateText(c) {
    const what = c.ca ? (c.selfIssued ? 'кореневий сертифікат ЦСК' : 'сертифікат ЦСК') : 'сертифікат власника';
    const state = c.current ? '' : ' (нечинний зараз)';
    return `${what}: ${c.subject}, дійсний до ${c.validUntil}${state}`;
  }

  function isKeyFile(name) {
    return name === el.keyFile.value;
  }

  function renderChosen() {
    el.chosen.replaceChildren();
    const names = [...chosen.keys()].sort((a, b) => a.localeCompare(b, 'uk'));
    for (const name of names) {
      const entry = chosen.get(name);
      const li = item('');
      const title = document.createElement('span');
      title.className = 'name';
      title.textContent = name;
      li.append(title, ' — ');
      const d = entry.description;
      if (isKeyFile(name)) {
        li.append('файл з ключем');
      } else if (!d) {
        li.append('читається…');
      } else if (d.kind === 'certificates' && !d.bundle && d.certificates.length === 1) {
        li.append(certificateText(d.certificates[0]));
      } else if (d.kind === 'certificates') {
        li.append(`набір сертифікатів (${d.certificates.length})`);
        if (d.certificates.length > 0) {
          const inner = document.createElement('ul');
          for (const c of d.certificates) inner.append(item(certificateText(c)));
          li.append(inner);
        }
      } else {
        const why = d.kind === 'undecodable' ? 'не розпізнано: сертифікат не декодується' : 'не розпізнано: цей файл не використовується';
        const span = document.createElement('span');
        span.className = 'unknown';
        span.textContent = why;
        li.append(span);
      }
      el.chosen.append(li);
    }
    el.chosenEmpty.hidden = chosen.size > 0;
    el.clearFiles.hidden = chosen.size === 0;
  }

  async function describeEntry(entry) {
    try {
      entry.description = await describe({ name: entry.name, bytes: entry.file });
    } catch (e) {
      entry.description = { kind: 'undecodable', bundle: false, certificates: [] };
    }
    if (chosen.get(entry.name) === entry) {
      renderChosen();
      if (el.keepRoots.checked) keepRoots();
    }
  }

  function addFiles(files) {
    for (const file of files) {
      const entry = { name: file.name, file, description: null };
      chosen.set(file.name, entry);
      // the key file is never read until it is converted
      if (!isKeyFile(file.name)) describeEntry(entry);
    }
    renderChosen();
  }

  // Files of the chosen folder itself: those in sub-folders (an earlier "mykeys", say) are left out.
  function topLevel(files) {
    return Array.from(files).filter((f) => !f.webkitRelativePath || f.webkitRelativePath.split('/').length <= 2);
  }

  el.files.addEventListener('change', () => { addFiles(Array.from(el.files.files)); el.files.value = ''; });
  el.folder.addEventListener('change', () => { addFiles(topLevel(el.folder.files)); el.folder.value = ''; });
  el.clearFiles.addEventListener('click', () => { chosen.clear(); renderChosen(); });
  el.keyFile.addEventListener('input', () => {
    for (const entry of chosen.values()) if (!entry.description && !isKeyFile(entry.name)) describeEntry(entry);
    renderChosen();
  });

  // ---- dropping files or a folder ----

  function fileOfEntry(entry) {
    return new Promise((resolve) => entry.file(resolve, () => resolve(null)));
  }

  async function filesOfDirectory(dir) {
    const reader = dir.createReader();
    const files = [];
    for (;;) {
      const batch = await new Promise((resolve) => reader.readEntries(resolve, () => resolve([])));
      if (batch.length === 0) break;
      for (const e of batch) if (e.isFile) files.push(await fileOfEntry(e));
    }
    return files.filter(Boolean);
  }

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const items = Array.from(event.dataTransfer.items || []);
    const entries = items.map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
    if (entries.some(Boolean)) {
      const files = [];
      for (let k = 0; k < entries.length; k++) {
        const e = entries[k];
        if (e && e.isDirectory) files.push(...await filesOfDirectory(e));
        else if (e && e.isFile) files.push(await fileOfEntry(e));
      }
      addFiles(files.filter(Boolean));
    } else {
      addFiles(Array.from(event.dataTransfer.files || []));
    }
  });

  // ---- root certificates kept in this browser ----

  function base64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  function fromBase64(text) {
    const s = atob(text);
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    return bytes;
  }

  function loadRoots() {
    try {
      const list = JSON.parse(localStorage.getItem(ROOTS_KEY) || '[]');
      return Array.isArray(list) ? list.filter((r) => typeof r.name === 'string' && typeof r.der === 'string') : [];
    } catch (e) {
      return [];
    }
  }

  function saveRoots(list) {
    try {
      if (list.length === 0) localStorage.removeItem(ROOTS_KEY);
      else localStorage.setItem(ROOTS_KEY, JSON.stringify(list));
    } catch (e) {
      // storage refused (private window, quota): the roots are then used from the chosen files only
    }
  }

  function renderRoots() {
    const list = loadRoots();
    el.keptRoots.replaceChildren(...list.map((r) => item(`${r.name}${r.subject ? ' — ' + r.subject : ''}`)));
    el.keptEmpty.hidden = list.length > 0;
    el.forgetRoots.hidden = list.length === 0;
  }

  // Only public certificates of certification centres are kept: a chosen file whose every certificate is a CA's.
  async function keepRoots() {
    const list = loadRoots();
    let changed = false;
    for (const entry of chosen.values()) {
      const d = entry.description;
      if (isKeyFile(entry.name) || !d || d.kind !== 'certificates' || d.certificates.length === 0) continue;
      if (!d.certificates.every((c) => c.ca)) continue;
      const der = base64(new Uint8Array(await entry.file.arrayBuffer()));
      if (list.some((r) => r.der === der)) continue;
      const at = list.findIndex((r) => r.name === entry.name);
      const kept = { name: entry.name, subject: d.certificates.map((c) => c.subject).join('; '), der };
      if (at >= 0) list[at] = kept;
      else list.push(kept);
      changed = true;
    }
    if (changed) {
      saveRoots(list);
      renderRoots();
    }
  }

  el.keepRoots.addEventListener('change', () => {
    if (el.keepRoots.checked) keepRoots();
  });
  el.forgetRoots.addEventListener('click', () => {
    saveRoots([]);
    el.keepRoots.checked = false;
    renderRoots();
    el.keepRoots.focus();
  });

  // ---- the conversion ----

  function clearOutputs() {
    for (const url of outputUrls) URL.revokeObjectURL(url);
    outputUrls = [];
    el.outputs.replaceChildren();
  }

  function showResult(result) {
    el.messages.replaceChildren(...result.texts.map((t) => {
      const p = document.createElement('p');
      if (t.error) p.className = 'error';
      p.textContent = t.text.replace(/\r\n/g, '\n');
      return p;
    }));
    for (const out of result.outputs) {
      const url = URL.createObjectURL(new Blob([out.bytes], { type: 'application/octet-stream' }));
      outputUrls.push(url);
      const a = document.createElement('a');
      a.className = 'output';
      a.href = url;
      a.download = out.name;
      a.textContent = out.name;
      const li = document.createElement('li');
      li.append(a);
      el.outputs.append(li);
    }
    el.messages.dataset.state = result.state;
  }

  async function onConvert(event) {
    event.preventDefault();
    if (busy) return;
    busy = true;
    el.convert.setAttribute('aria-disabled', 'true');
    clearOutputs();
    el.messages.replaceChildren();
    delete el.messages.dataset.state;
    el.progress.hidden = false;
    try {
      const files = [...chosen.values()].map((entry) => ({ name: entry.name, bytes: entry.file }));
      const rootStore = loadRoots().map((r) => ({ name: r.name, bytes: fromBase64(r.der) }));
      const result = await convert({
        files, rootStore,
        zebPassword: el.zebPassword.value, pkcs12Password: el.pkcs12Password.value,
        keyName: el.keyName.value, keyFile: el.keyFile.value,
        certs: el.certs.checked, secondKey: el.secondKey.checked,
      });
      if (result.state === 'done') {
        el.zebPassword.value = '';
        el.pkcs12Password.value = '';
      }
      showResult(result);
    } catch (e) {
      showResult({ state: 'error', texts: [{ text: String(e && e.message ? e.message : e), error: true }], outputs: [] });
    } finally {
      el.progress.hidden = true;
      el.convert.removeAttribute('aria-disabled');
      busy = false;
    }
  }

  el.form.addEventListener('submit', onConvert);

  el.keepRoots.checked = loadRoots().length > 0;
  renderChosen();
  renderRoots();
})();
