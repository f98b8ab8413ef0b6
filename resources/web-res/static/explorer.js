// explorer.js: the in-browser explorer. It calls the server's JSON-RPC
// methods at "../api" (the file service and the file operation service of
// the signed session in this page's address): one folder of the local
// disk connected under a handle, listed page by page, files downloaded
// and uploaded in Base64 blocks, renames and deletes as file operations
// polled until they end. Every call waits for the one before it (a handle
// serves one call at a time). Names are shown as text, never as markup.
'use strict';

(function () {
  const kBlock = 262144;       // bytes per download block
  const kListPage = 1000;      // entries per listing page
  const kPollMs = 200;         // file operation status polling

  const state = {
    root: '',        // the connected folder (an absolute local path)
    handle: '',      // its file system handle
    dir: '/',        // the folder shown, relative to the root
    items: [],
  };
  let chain = Promise.resolve();  // calls run one after the other
  let pending = 0;
  let nextId = 1;
  const idleWaiters = [];

  const $ = (id) => document.getElementById(id);

  function setStatus(text) { $('status').textContent = text || ''; }
  function showError(text) {
    const e = $('error');
    e.textContent = text || '';
    e.hidden = !text;
  }

  function settle() {
    pending--;
    if (pending === 0) {
      while (idleWaiters.length) idleWaiters.shift()();
    }
  }
  // Queues `work` (a function returning a promise) behind every earlier
  // piece of work; failures are shown and do not stop the queue.
  function queue(work) {
    pending++;
    const p = chain.then(work).catch((e) => { showError(e.message || String(e)); });
    chain = p.then(settle, settle);
    return p;
  }
  // Resolves when no work is queued (the page's tests wait on it).
  window.zmExplorerIdle = function () {
    if (pending === 0) return Promise.resolve(true);
    return new Promise((resolve) => idleWaiters.push(() => resolve(true)));
  };

  async function call(method, params) {
    const reply = await fetch('../api', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: nextId++, method: method, params: params }),
    });
    const text = await reply.text();
    if (!reply.ok) throw new Error(method + ': ' + reply.status + ' ' + (reply.statusText || text));
    let msg;
    try { msg = JSON.parse(text); } catch (e) { throw new Error(method + ': not a JSON reply'); }
    if (msg.error) throw new Error(msg.error.message || (method + ' failed'));
    return msg.result || {};
  }

  function join(dir, name) { return dir === '/' ? '/' + name : dir + '/' + name; }
  function parentOf(dir) {
    const n = dir.lastIndexOf('/');
    return n <= 0 ? '/' : dir.substring(0, n);
  }
  // The file operations name the account they work on; the page has one,
  // this computer's disk.
  function coords() { return { conn: { sUrlA: 'file://' + state.root }, sAcctKeyA: 'local' }; }

  function sizeText(item) {
    if (item.bIsFolder) return '';
    const n = Number(item.size || 0);
    if (n < 1024) return n + ' B';
    const units = ['KB', 'MB', 'GB', 'TB'];
    let v = n, i = -1;
    do { v /= 1024; i++; } while (v >= 1024 && i < units.length - 1);
    return v.toFixed(v < 10 ? 1 : 0) + ' ' + units[i];
  }
  function timeText(item) {
    const t = Number(item.tMod_s || 0);
    return t > 0 ? new Date(t * 1000).toLocaleString() : '';
  }

  function button(text, cls, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.className = cls;
    b.addEventListener('click', onClick);
    return b;
  }

  function renderCrumbs() {
    const nav = $('crumbs');
    nav.textContent = '';
    if (!state.handle) return;
    const top = document.createElement('a');
    top.href = '#';
    top.textContent = state.root;
    top.addEventListener('click', (ev) => { ev.preventDefault(); openDir('/'); });
    nav.appendChild(top);
    let at = '';
    for (const part of state.dir.split('/').filter((s) => s)) {
      at += '/' + part;
      const target = at;
      nav.appendChild(document.createTextNode(' / '));
      const a = document.createElement('a');
      a.href = '#';
      a.textContent = part;
      a.addEventListener('click', (ev) => { ev.preventDefault(); openDir(target); });
      nav.appendChild(a);
    }
  }

  function render() {
    renderCrumbs();
    const body = $('rows');
    body.textContent = '';
    const connected = !!state.handle;
    $('up-button').disabled = !connected || state.dir === '/';
    $('refresh-button').disabled = !connected;
    $('upload-input').disabled = !connected;
    $('upload-label').classList.toggle('disabled', !connected);
    if (!connected) return;
    if (state.items.length === 0) {
      const tr = document.createElement('tr');
      tr.className = 'empty';
      const td = document.createElement('td');
      td.colSpan = 4;
      td.textContent = 'This folder is empty.';
      tr.appendChild(td);
      body.appendChild(tr);
      return;
    }
    for (const item of state.items) {
      const name = item.sNameA;
      const path = join(state.dir, name);
      const tr = document.createElement('tr');
      tr.dataset.name = name;
      tr.className = item.bIsFolder ? 'folder' : 'file';
      const tdName = document.createElement('td');
      tdName.className = 'name';
      const icon = document.createElement('span');
      icon.className = 'icon';
      tdName.appendChild(icon);
      const a = document.createElement('a');
      a.href = '#';
      a.className = 'entry';
      a.textContent = name;
      a.addEventListener('click', (ev) => {
        ev.preventDefault();
        if (item.bIsFolder) openDir(path); else download(path, name);
      });
      tdName.appendChild(a);
      const tdSize = document.createElement('td');
      tdSize.className = 'size';
      tdSize.textContent = sizeText(item);
      const tdTime = document.createElement('td');
      tdTime.className = 'time';
      tdTime.textContent = timeText(item);
      const tdActs = document.createElement('td');
      tdActs.className = 'acts';
      if (!item.bIsFolder) tdActs.appendChild(button('Download', 'download', () => download(path, name)));
      tdActs.appendChild(button('Rename', 'rename', () => startRename(tr, tdName, path, name)));
      tdActs.appendChild(button('Delete', 'delete', (ev) => askDelete(ev.target, path, name)));
      tr.append(tdName, tdSize, tdTime, tdActs);
      body.appendChild(tr);
    }
  }

  function sortItems(items) {
    const coll = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
    items.sort((a, b) => {
      if (!!a.bIsFolder !== !!b.bIsFolder) return a.bIsFolder ? -1 : 1;
      return coll.compare(a.sNameA, b.sNameA);
    });
    return items;
  }

  // Lists `dir`; the status then tells the number of items unless
  // `keepStatus` (it tells what an operation did).
  async function list(dir, keepStatus) {
    const items = [];
    let token = '';
    do {
      const params = { filesys_handle: state.handle, path: dir, max_items: kListPage };
      if (token) params.page_token = token;
      const r = await call('ListDir', params);
      for (const it of r.items || []) items.push(it);
      token = r.next_page_token || '';
    } while (token);
    state.dir = dir;
    state.items = sortItems(items);
    if (!keepStatus) setStatus(items.length + (items.length === 1 ? ' item' : ' items'));
    render();
  }

  function openDir(dir) {
    showError('');
    return queue(() => list(dir));
  }

  function connect(root) {
    showError('');
    root = root.trim();
    while (root.length > 1 && root.endsWith('/')) root = root.slice(0, -1);
    return queue(async () => {
      if (state.handle) {
        const old = state.handle;
        state.handle = '';
        await call('DisconnectFS', { filesys_handle: old }).catch(() => {});
      }
      state.root = root;
      state.items = [];
      render();
      setStatus('Opening ' + root + ' ...');
      try {
        const r = await call('ConnectFS', { folder_coords: { conn: { sUrlA: 'file://' + root } } });
        state.handle = r.filesys_handle || '';
      } catch (e) {
        setStatus('');
        throw new Error('Cannot open ' + root + ': ' + e.message);
      }
      const u = new URL(window.location.href);
      u.searchParams.set('folder', root);
      window.history.replaceState(null, '', u.toString());
      await list('/');
    });
  }

  function base64Of(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 32768)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
    return btoa(s);
  }
  function bytesOf(b64) {
    const s = atob(b64 || '');
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  function download(path, name) {
    showError('');
    return queue(async () => {
      setStatus('Downloading ' + name + ' ...');
      await call('OpenDownload', { filesys_handle: state.handle, path: path });
      const parts = [];
      let done = 0;
      try {
        for (;;) {
          const r = await call('DownloadBuf', { filesys_handle: state.handle, size: kBlock });
          if (!r.buf_size) break;
          const bytes = bytesOf(r.buf);
          if (bytes.length !== r.buf_size) throw new Error('Downloading ' + name + ': a block arrived damaged');
          parts.push(bytes);
          done += bytes.length;
          setStatus('Downloading ' + name + ': ' + done + ' bytes');
        }
      } finally {
        await call('CloseDownload', { filesys_handle: state.handle }).catch(() => {});
      }
      const url = URL.createObjectURL(new Blob(parts, { type: 'application/octet-stream' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      setStatus('Downloaded ' + name + ' (' + done + ' bytes)');
    });
  }

  function upload(files) {
    showError('');
    for (const file of files) {
      queue(async () => {
        const path = join(state.dir, file.name);
        setStatus('Uploading ' + file.name + ' ...');
        const r = await call('OpenUpload', {
          filesys_handle: state.handle, path: path,
          file_info: { sNameA: file.name, size: String(file.size), bIsFile: true },
        });
        const block = r.preferred_buf_size > 0 ? r.preferred_buf_size : kBlock;
        let commit = false;
        try {
          for (let at = 0; at < file.size; at += block) {
            const bytes = new Uint8Array(await file.slice(at, at + block).arrayBuffer());
            await call('UploadBuf', { filesys_handle: state.handle, buf_size: bytes.length, buf: base64Of(bytes) });
            setStatus('Uploading ' + file.name + ': ' + Math.min(file.size, at + block) + ' bytes');
          }
          commit = true;
        } finally {
          await call('CloseUpload', { filesys_handle: state.handle, commit: commit }).catch((e) => {
            if (commit) throw e;
          });
        }
        setStatus('Uploaded ' + file.name);
      });
    }
    return queue(() => list(state.dir, true));
  }

  // Polls a file operation until it ends; its questions are asked. True
  // when every question was answered with something else than "skip".
  async function waitOperation(handle, what) {
    let all = true;
    for (;;) {
      const st = await call('GetFileOpStatus', { fop_handle: handle });
      const s = st.status || st;
      if (s.question && s.question.kind) {
        const action = await ask(s.question, what);
        if (action === 'cancel') await call('CancelFileOp', { fop_handle: handle });
        else await call('PostFileOpAnswer', { fop_handle: handle, action: action });
        if (action === 'skip') all = false;
        continue;
      }
      if (s.state === 2) return all;
      if (s.state === 3) throw new Error(what + ': stopped');
      if (s.state === 4) {
        const errs = (s.errors || []).join('; ');
        throw new Error(what + ': ' + (errs || s.message || 'failed'));
      }
      await new Promise((resolve) => setTimeout(resolve, kPollMs));
    }
  }
  function ask(q, what) {
    return new Promise((resolve) => {
      const box = $('question');
      $('question-text').textContent = q.kind === 'overwrite'
        ? what + ': ' + (q.dst_path || q.src_path || '').split('/').pop() + ' exists already.'
        : what + ': ' + (q.error || 'an item failed') + '.';
      $('question-overwrite').hidden = q.kind !== 'overwrite';
      box.hidden = false;
      const done = (action) => { box.hidden = true; resolve(action); };
      $('question-overwrite').onclick = () => done('overwrite');
      $('question-skip').onclick = () => done('skip');
      $('question-cancel').onclick = () => done('cancel');
    });
  }

  function startRename(tr, tdName, path, name) {
    if (tr.querySelector('.rename-input')) return;
    const link = tdName.querySelector('.entry');
    link.hidden = true;
    const input = document.createElement('input');
    input.type = 'text';
    input.className = 'rename-input';
    input.value = name;
    const save = button('Save', 'rename-save', () => {
      const newName = input.value.trim();
      if (!newName || newName === name) { render(); return; }
      if (newName.indexOf('/') >= 0 || newName === '.' || newName === '..') {
        showError('A name cannot hold "/" or be "." or "..".');
        return;
      }
      showError('');
      queue(async () => {
        setStatus('Renaming ' + name + ' ...');
        const r = await call('RenameFile', { folder_coords: coords(), path: path, dst_path: join(state.dir, newName) });
        if (await waitOperation(r.fop_handle, 'Renaming ' + name))
          setStatus('Renamed ' + name + ' to ' + newName);
        else
          setStatus(name + ' left as it is');
      });
      queue(() => list(state.dir, true));
    });
    const cancel = button('Cancel', 'rename-cancel', () => render());
    input.addEventListener('keydown', (ev) => {
      if (ev.key === 'Enter') save.click();
      if (ev.key === 'Escape') render();
    });
    tdName.append(input, save, cancel);
    input.focus();
    input.select();
  }

  function askDelete(btn, path, name) {
    if (!btn.classList.contains('confirm')) {
      btn.classList.add('confirm');
      btn.textContent = 'Delete ' + name + '?';
      return;
    }
    showError('');
    queue(async () => {
      setStatus('Deleting ' + name + ' ...');
      const r = await call('DeleteFiles', { folder_coords: coords(), path_list: [path] });
      await waitOperation(r.fop_handle, 'Deleting ' + name);
      setStatus('Deleted ' + name);
    });
    queue(() => list(state.dir, true));
  }

  $('open-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const v = $('folder-input').value;
    if (v.trim()) connect(v);
  });
  $('up-button').addEventListener('click', () => openDir(parentOf(state.dir)));
  $('refresh-button').addEventListener('click', () => openDir(state.dir));
  $('upload-input').addEventListener('change', (ev) => {
    const files = Array.from(ev.target.files || []);
    ev.target.value = '';
    if (files.length) upload(files);
  });

  const start = new URL(window.location.href).searchParams.get('folder');
  if (start) {
    $('folder-input').value = start;
    connect(start);
  }
})();
