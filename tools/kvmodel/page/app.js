// The page of kvmodel serve. Every text from the model is put in the page
// as text (never as markup), with control and direction-changing
// characters shown as visible escapes. Children are loaded a page at a
// time when a domain is opened.
'use strict';

const token = document.querySelector('meta[name="kvmodel-token"]').content;
const PAGE = 200;
const state = { info: null, selected: null, expanded: new Set() };

// ---- talking to the server ----

async function call(method, path, params, body) {
  const url = new URL(path, location.href);
  for (const [k, v] of Object.entries(params || {})) url.searchParams.set(k, v);
  const init = { method, headers: { 'X-Kvmodel-Token': token }, credentials: 'omit', cache: 'no-store' };
  if (method === 'POST') {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body || {});
  }
  const res = await fetch(url, init);
  const json = await res.json();
  if (!res.ok) throw new Error(json.error || ('status ' + res.status));
  return json;
}
const get = (path, params) => call('GET', path, params);
const post = (path, body) => call('POST', path, null, body);

function say(text, isError) {
  const s = document.getElementById('status');
  s.textContent = '';
  s.append(visible(text));
  s.classList.toggle('error', !!isError);
}

// Runs an async step, reporting its failure in the status line. While any
// runs, the body is marked busy (for tests and styles).
let running = 0;
function guarded(f) {
  return async (...args) => {
    document.body.dataset.busy = String(++running > 0);
    try { await f(...args); } catch (e) { say(String(e.message || e), true); }
    document.body.dataset.busy = String(--running > 0);
  };
}

// ---- showing texts ----

// Characters that would steer the terminal or reorder the text around them.
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]/u;
const NAMED = { '\n': '\\n', '\r': '\\r', '\t': '\\t' };

function escapeOf(ch) {
  if (NAMED[ch]) return NAMED[ch];
  const code = ch.codePointAt(0);
  const hex = code.toString(16).padStart(code < 0x100 ? 2 : 4, '0');
  return (code < 0x100 ? '\\x' : '\\u') + hex;
}

// A text as nodes: plain runs as text, each hidden character as a marked escape.
function visible(text) {
  const frag = document.createDocumentFragment();
  let run = '';
  for (const ch of String(text)) {
    if (HIDDEN.test(ch)) {
      if (run) { frag.append(document.createTextNode(run)); run = ''; }
      const span = document.createElement('span');
      span.className = 'esc';
      span.textContent = escapeOf(ch);
      span.title = 'U+' + ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
      frag.append(span);
    } else {
      run += ch;
    }
  }
  if (run) frag.append(document.createTextNode(run));
  return frag;
}

// An element with a class and children (texts become visible texts).
function el(tag, cls, ...children) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  for (const c of children) {
    if (c === null || c === undefined) continue;
    e.append(typeof c === 'string' || typeof c === 'number' ? visible(String(c)) : c);
  }
  return e;
}

function table(headings, rows) {
  const t = el('table');
  const head = el('tr');
  for (const h of headings) head.append(el('th', null, h));
  t.append(head);
  for (const r of rows) {
    const tr = el('tr');
    for (const c of r) tr.append(el('td', null, c));
    t.append(tr);
  }
  return t;
}

function nodeLabel(n) {
  const parts = [el('span', 'key', n.key), el('span', 'kind', n.kind), el('span', 'behaviour', n.behaviour)];
  if (n.name !== undefined) parts.push(el('span', 'name', n.name === '' ? '(no name)' : n.name));
  if (n.description) parts.push(el('span', 'desc', n.description));
  return parts;
}

// ---- the tree ----

function treeItem(n) {
  const li = el('li');
  li.setAttribute('role', 'treeitem');
  li.dataset.key = n.key;
  const row = el('div', 'row');
  const toggle = el('button', 'toggle', n.children > 0 ? '\u25b8' : '');
  toggle.type = 'button';
  toggle.disabled = !(n.children > 0);
  toggle.setAttribute('aria-label', 'open ' + n.key);
  if (n.children > 0) li.setAttribute('aria-expanded', 'false');
  row.append(toggle, ...nodeLabel(n));
  li.append(row);
  toggle.addEventListener('click', guarded(async (ev) => {
    ev.stopPropagation();
    if (li.getAttribute('aria-expanded') === 'true') collapse(li);
    else await expand(li);
  }));
  row.addEventListener('click', guarded(() => showNode(n.key)));
  if (state.selected === n.key) row.classList.add('selected');
  return li;
}

// Appends the page of `key`'s children from `offset` to the list `ul`.
async function loadChildren(ul, key, offset) {
  const page = await get('api/children', { key, offset, limit: PAGE });
  for (const c of page.children) ul.append(treeItem(c));
  const shown = offset + page.children.length;
  if (shown < page.total) {
    const more = el('button', 'more', 'Show ' + Math.min(PAGE, page.total - shown) + ' more (' + (page.total - shown) + ' left)');
    more.type = 'button';
    more.addEventListener('click', guarded(async () => { more.remove(); await loadChildren(ul, key, shown); }));
    ul.append(more);
  }
  return page;
}

async function expand(li) {
  const key = li.dataset.key;
  const ul = el('ul');
  ul.setAttribute('role', 'group');
  li.setAttribute('aria-expanded', 'true');
  li.querySelector('.toggle').textContent = '\u25be';
  li.append(ul);
  state.expanded.add(key);
  await loadChildren(ul, key, 0);
  for (const child of ul.querySelectorAll(':scope > li[aria-expanded="false"]'))
    if (state.expanded.has(child.dataset.key)) await expand(child);
}

function collapse(li) {
  li.setAttribute('aria-expanded', 'false');
  li.querySelector('.toggle').textContent = '\u25b8';
  const ul = li.querySelector(':scope > ul');
  if (ul) ul.remove();
  state.expanded.delete(li.dataset.key);
}

async function loadTree() {
  const root = document.getElementById('tree');
  const ul = el('ul');
  ul.id = 'tree';
  ul.setAttribute('role', 'tree');
  await loadChildren(ul, '', 0);
  for (const child of ul.querySelectorAll(':scope > li[aria-expanded="false"]'))
    if (state.expanded.has(child.dataset.key)) await expand(child);
  root.replaceWith(ul);
}

// ---- views ----

function showView(name) {
  for (const tab of document.querySelectorAll('#tabs [role="tab"]'))
    tab.setAttribute('aria-selected', String(tab.dataset.view === name));
  for (const view of document.querySelectorAll('.view')) view.hidden = view.id !== 'view-' + name;
}

function fill(viewName, ...children) {
  const view = document.getElementById('view-' + viewName);
  view.replaceChildren(...children);
  showView(viewName);
}

function nodeLink(key) {
  const a = el('a', 'key', key);
  a.href = '#';
  a.addEventListener('click', guarded(async (ev) => { ev.preventDefault(); await showNode(key); }));
  return a;
}

function editForm(label, value, run) {
  const form = el('form', 'edit');
  const input = el('input');
  input.value = value;
  input.setAttribute('aria-label', label);
  const button = el('button', null, label);
  button.type = 'submit';
  form.append(input, button);
  form.addEventListener('submit', guarded(async (ev) => { ev.preventDefault(); await run(input.value); }));
  return form;
}

// `ifExists`: a node that is gone (after a change) is said so, not an error.
async function showNode(key, ifExists) {
  const n = await get('api/node', ifExists ? { key, ifExists: '1' } : { key });
  if (n.gone) {
    state.selected = null;
    fill('node', el('p', 'hint', 'Node ' + key + ' is gone.'));
    return;
  }
  state.selected = key;
  for (const row of document.querySelectorAll('.row.selected')) row.classList.remove('selected');
  const li = document.querySelector('li[data-key="' + CSS.escape(key) + '"] > .row');
  if (li) li.classList.add('selected');

  const path = el('p', null, 'In: ');
  if (n.path.length === 0) path.append(visible('(top level)'));
  n.path.forEach((k, i) => { if (i) path.append(' \u203a '); path.append(nodeLink(k)); });
  const fields = [['key', n.key], ['kind', n.kind + ' (node type ' + n.typeCode + ')'], ['behaviour', n.behaviour]];
  if (n.name !== undefined) fields.push(['display name', n.name], ['description', n.description]);
  if (n.objectType !== undefined) fields.push(['object type', String(n.objectType)]);
  fields.push(['global unique id', n.globalUniqueId || '(none)']);
  if (n.children !== undefined) fields.push(['children', String(n.children)]);
  const parts = [el('h2', null, 'Node ', n.key), path, table(['field', 'value'], fields)];
  parts.push(el('h3', null, 'Attributes'));
  parts.push(n.attributes.length
    ? table(['level', 'at', 'name', 'type', 'value'], n.attributes.map(a => [String(a.level), a.at || '(root)', a.name, String(a.type), a.value]))
    : el('p', 'hint', 'none'));
  parts.push(el('h3', null, 'Application objects'));
  parts.push(n.appObjects.length
    ? table(['name', 'bytes', 'data'], n.appObjects.map(a => [a.name, String(a.bytes), a.text !== undefined ? a.text : 'hex ' + a.hex]))
    : el('p', 'hint', 'none'));
  if (state.info.editable) parts.push(...editControls(n));
  fill('node', ...parts);
}

function editControls(n) {
  const out = [el('h3', null, 'Change')];
  if (n.kind === 'model object') {
    out.push(editForm('Rename', n.name, (name) => change('rename', { key: n.key, name }, n.key)));
    out.push(editForm('Describe', n.description, (description) => change('describe', { key: n.key, description }, n.key)));
  }
  if (n.kind === 'domain') {
    out.push(editForm('Add object', '', (name) => change('add', { in: n.key, name }, n.key)));
    const dom = el('button', null, 'Add domain');
    dom.type = 'button';
    dom.addEventListener('click', guarded(() => change('add', { in: n.key, domain: true }, n.key)));
    out.push(dom);
  }
  const rm = el('button', null, 'Remove');
  rm.type = 'button';
  rm.addEventListener('click', guarded(() => change('remove', { key: n.key }, null)));
  out.push(rm);
  return out;
}

// Makes a change, then shows the model as it is now.
async function change(what, body, showKey) {
  const done = await post('api/' + what, body);
  say(what + (done.key ? ' ' + done.key : '') + ': done');
  await refresh(done.key || showKey);
}

async function refresh(showKey) {
  await loadInfo();
  await loadTree();
  await showHistory(false);
  if (showKey) await showNode(showKey, true);
}

async function search(ev) {
  ev.preventDefault();
  const text = document.getElementById('search-text').value;
  const prefix = document.getElementById('search-mode').value === 'prefix';
  const found = await get('api/search', { q: text, prefix: prefix ? '1' : '0', limit: 100 });
  const list = el('ul');
  for (const n of found.results) {
    const li = el('li', 'result', ...nodeLabel(n).flatMap(p => [p, ' ']));
    li.addEventListener('click', guarded(() => showNode(n.key)));
    list.append(li);
  }
  const what = found.total + (found.total === 1 ? ' node' : ' nodes') + (prefix ? ' whose name begins with ' : ' named ');
  fill('search', el('h2', null, 'Search'), el('p', null, what, el('q', null, text),
    found.total > found.results.length ? ' (first ' + found.results.length + ' shown)' : ''), list);
}

async function showHistory(switchTo) {
  const h = await get('api/history');
  const steps = (list) => list.length
    ? table(['#', 'step', 'actions', 'bytes kept'], list.map((s, i) => [String(i + 1), s.label, String(s.actions), String(s.bytes)]))
    : el('p', 'hint', 'none');
  const view = [el('h2', null, 'Undo history'), el('h3', null, 'To undo (next first)'), steps(h.undo),
    el('h3', null, 'To redo (next first)'), steps(h.redo)];
  if (switchTo) fill('history', ...view);
  else document.getElementById('view-history').replaceChildren(...view);
}

// A bar chart of the domains in the selected domain (or the top level), by
// the number of nodes below each.
async function showSizes() {
  const at = state.selected && document.querySelector('li[data-key="' + CSS.escape(state.selected) + '"][aria-expanded]')
    ? state.selected : '';
  const s = await get('api/sizes', { key: at });
  const NS = 'http://www.w3.org/2000/svg';
  const bars = s.domains.slice(0, 40);
  const most = Math.max(1, ...bars.map(b => b.nodes));
  const rowH = 22, labelW = 120, barW = 420;
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('width', labelW + barW + 80);
  svg.setAttribute('height', Math.max(1, bars.length) * rowH + 10);
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', 'nodes in each domain');
  bars.forEach((b, i) => {
    const y = i * rowH + 4;
    const label = document.createElementNS(NS, 'text');
    label.setAttribute('x', labelW - 6); label.setAttribute('y', y + 14); label.setAttribute('text-anchor', 'end');
    label.textContent = b.key;
    const rect = document.createElementNS(NS, 'rect');
    rect.setAttribute('class', 'bar');
    rect.setAttribute('x', labelW); rect.setAttribute('y', y);
    rect.setAttribute('width', Math.max(1, Math.round(barW * b.nodes / most))); rect.setAttribute('height', rowH - 6);
    const title = document.createElementNS(NS, 'title');
    title.textContent = b.key + ': ' + b.nodes + ' nodes';
    rect.append(title);
    rect.addEventListener('click', guarded(() => showNode(b.key)));
    const count = document.createElementNS(NS, 'text');
    count.setAttribute('x', labelW + Math.max(1, Math.round(barW * b.nodes / most)) + 6); count.setAttribute('y', y + 14);
    count.textContent = String(b.nodes);
    svg.append(label, rect, count);
  });
  const where = at ? 'domain ' + at : 'the top level';
  const note = s.domains.length > bars.length ? ' (the ' + bars.length + ' largest of ' + s.domains.length + ')' : '';
  fill('sizes', el('h2', null, 'Domain sizes in ', where),
    el('p', 'hint', s.domains.length + ' domains' + note + ', ' + s.otherChildren + ' other children; open a domain in the tree to look inside it'),
    s.domains.length ? svg : el('p', 'hint', 'No domains here.'));
}

async function showDiff() {
  if (!state.info.diffWith) {
    fill('diff', el('h2', null, 'Diff'), el('p', 'hint', 'Start the server with --diff OTHER to compare this model with another file.'));
    return;
  }
  const d = await get('api/diff');
  const list = (cls, items) => {
    const ul = el('ul');
    for (const n of items) ul.append(el('li', cls, ...nodeLabel(n).flatMap(p => [p, ' '])));
    return ul;
  };
  const changed = el('ul');
  for (const c of d.changed) {
    const li = el('li', 'changed', el('span', 'key', c.key), ' ');
    li.append(table(['field', 'this model', 'other'], c.fields.map(f => [f.field, JSON.stringify(f.before), JSON.stringify(f.after)])));
    changed.append(li);
  }
  fill('diff', el('h2', null, 'Diff'), el('p', null, 'From ', d.file, ' to ', d.other, d.equal ? ': equal' : ''),
    el('h3', null, 'Added (' + d.counts.added + ')'), list('added', d.added),
    el('h3', null, 'Removed (' + d.counts.removed + ')'), list('removed', d.removed),
    el('h3', null, 'Changed (' + d.counts.changed + ')'), changed);
}

async function loadInfo() {
  const info = await get('api/info');
  state.info = info;
  document.getElementById('file').replaceChildren(visible(info.file));
  document.getElementById('count').textContent = info.nodes + (info.nodes === 1 ? ' node' : ' nodes');
  document.getElementById('modified').hidden = !info.modified;
  document.getElementById('mode').textContent = info.editable ? 'editing' : 'read-only';
  document.getElementById('edit-actions').hidden = !info.editable;
  document.getElementById('undo').disabled = !info.canUndo;
  document.getElementById('redo').disabled = !info.canRedo;
}

async function start() {
  await loadInfo();
  await loadTree();
  document.getElementById('search-form').addEventListener('submit', guarded(search));
  const views = { node: null, search: null, history: () => showHistory(true), sizes: showSizes, diff: showDiff };
  for (const tab of document.querySelectorAll('#tabs [role="tab"]'))
    tab.addEventListener('click', guarded(async () => {
      const show = views[tab.dataset.view];
      if (show) await show(); else showView(tab.dataset.view);
    }));
  document.getElementById('undo').addEventListener('click', guarded(async () => { await post('api/undo'); say('undone'); await refresh(state.selected); }));
  document.getElementById('redo').addEventListener('click', guarded(async () => { await post('api/redo'); say('redone'); await refresh(state.selected); }));
  document.getElementById('save').addEventListener('click', guarded(async () => { await post('api/save'); say('saved'); await loadInfo(); }));
  document.body.dataset.ready = 'true';
  say('ready');
}

document.addEventListener('DOMContentLoaded', guarded(start));
