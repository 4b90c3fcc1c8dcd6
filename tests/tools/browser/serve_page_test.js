// Opens the page of `kvmodel serve --edit` in a headless chromium and uses
// it as a person would: the tree opened a page of children at a time,
// names that hold markup and steering characters shown as text, a search,
// a rename and its undo, the history and the sizes chart; then takes a
// screenshot. Fails on any console error or error in the page.
//
//   node serve_page_test.js KVMODEL SCREENSHOT.png
//
// puppeteer-core comes from the folder scripts/browser-test-deps.sh filled
// (NODE_PATH); chromium from PATH.
'use strict';

const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const puppeteer = require('puppeteer-core');

const [kvmodelArg, screenshot] = process.argv.slice(2);
const kvmodel = kvmodelArg && path.resolve(kvmodelArg);
if (!kvmodelArg || !screenshot) {
  console.log('usage: node serve_page_test.js KVMODEL SCREENSHOT.png');
  process.exit(2);
}

function kv(args, cwd) {
  return execFileSync(kvmodel, args, { cwd, encoding: 'utf8' });
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir, name);
    try { fs.accessSync(file, fs.constants.X_OK); return file; } catch (e) { /* next */ }
  }
  throw new Error(name + ' is not on PATH (scripts/deps.sh installs it)');
}

function check(cond, what) {
  if (!cond) throw new Error(what);
}

// Names as the page must show them: the text itself, every control and
// direction-changing character as a visible escape.
const NAMES = [
  ['<script>window.__pwned = 1</script>', '<script>window.__pwned = 1</script>'],
  ['<img src=x onerror="window.__pwned=2">', '<img src=x onerror="window.__pwned=2">'],
  ['say "hi" & \'bye\'', 'say "hi" & \'bye\''],
  ['red\x1b[31m\ttab', 'red\\x1b[31m\\ttab'],
  ['\u202eevil\u202c.txt', '\\u202eevil\\u202c.txt'],
  ['\u2066iso\u2069 \u200f', '\\u2066iso\\u2069 \\u200f'],
];
const BOLTS = 450;  // more than one page of children

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kvmodel-browser-'));
  const file = 'parts.kvdb';
  kv(['new', file], work);
  for (const [name] of NAMES) kv(['add', file, name, '--description', name], work);
  kv(['add', file, 'Fasteners', '--domain'], work);  // domain 7, with 7.1 "Fasteners"
  const lines = [];
  for (let i = 1; i < BOLTS; ++i) lines.push('add "Bolt M' + i + '" --in 7');
  lines.push('save', 'quit');
  execFileSync(kvmodel, ['shell', file], { cwd: work, input: lines.join('\n') + '\n', encoding: 'utf8' });

  const server = spawn(kvmodel, ['serve', file, '--edit'], { cwd: work, stdio: ['ignore', 'pipe', 'pipe'] });
  let serverErr = '';
  server.stderr.on('data', (d) => { serverErr += d; });
  const url = await new Promise((resolve, reject) => {
    readline.createInterface({ input: server.stdout }).once('line', resolve);
    server.once('exit', (code) => reject(new Error('serve ended with ' + code + ': ' + serverErr)));
  });
  check(/^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}$/.test(url), 'serve printed ' + url);

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kvmodel-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // chromium's sandbox refuses to run as root
  const browser = await puppeteer.launch({ executablePath: onPath('chromium'), args, headless: true });
  const problems = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('requestfailed', (r) => problems.push('request failed: ' + r.url()));

    // Clicks, then waits until the page's work for it is done.
    const act = async (selector) => {
      await page.click(selector);
      await page.waitForFunction(() => document.body.dataset.busy !== 'true');
    };

    await page.goto(url, { waitUntil: 'load' });
    await page.waitForSelector('body[data-ready="true"]');

    // The top level, names shown as text with their escapes.
    const top = await page.$$eval('#tree > li', (lis) => lis.map((li) => ({
      key: li.dataset.key,
      name: li.querySelector(':scope > .row .name')?.textContent,
      desc: li.querySelector(':scope > .row .desc')?.textContent,
    })));
    check(top.length === NAMES.length + 1, 'top level: ' + JSON.stringify(top));
    NAMES.forEach(([, shown], i) => {
      check(top[i].name === shown && top[i].desc === shown,
        'node ' + top[i].key + ' shows ' + JSON.stringify(top[i]) + ', expected ' + JSON.stringify(shown));
    });
    const injected = await page.evaluate(() => ({
      pwned: window.__pwned,
      scripts: document.querySelectorAll('script').length,
      images: document.querySelectorAll('img').length,
    }));
    check(injected.pwned === undefined && injected.scripts === 1 && injected.images === 0,
      'a name became markup: ' + JSON.stringify(injected));

    // Open domain 7: one page of children, then the rest.
    await act('li[data-key="7"] > .row .toggle');
    await page.waitForSelector('li[data-key="7"] > ul > li');
    let kids = await page.$$eval('li[data-key="7"] > ul > li', (l) => l.length);
    check(kids === 200, 'first page: ' + kids + ' children');
    await act('li[data-key="7"] > ul > .more');
    await page.waitForFunction(() => document.querySelectorAll('li[data-key="7"] > ul > li').length === 400);
    await act('li[data-key="7"] > ul > .more');
    await page.waitForFunction((n) => document.querySelectorAll('li[data-key="7"] > ul > li').length === n, {}, BOLTS);
    check(await page.$('li[data-key="7"] > ul > .more') === null, 'a "more" button after the last page');

    // Search by prefix, then open the node found.
    await page.type('#search-text', 'Bolt M44');
    await page.select('#search-mode', 'prefix');
    await act('#search-form button[type="submit"]');
    await page.waitForSelector('#view-search .result');
    const found = await page.$$eval('#view-search .result .key', (ks) => ks.map((k) => k.textContent));
    // "Bolt M44" is 7.45 (7.1 is "Fasteners"), "Bolt M440" to "Bolt M449" are 7.441 to 7.450.
    const expected = ['7.45'];
    for (let k = 441; k <= 450; ++k) expected.push('7.' + k);
    check(JSON.stringify(found) === JSON.stringify(expected), 'search found ' + JSON.stringify(found));
    await act('#view-search .result');
    await page.waitForFunction(() => document.querySelector('#view-node h2')?.textContent === 'Node 7.45');
    const guid = await page.$$eval('#view-node td', (tds) => tds.map((t) => t.textContent));
    check(/^[0-9a-f]{32}$/.test(guid[guid.indexOf('global unique id') + 1]), 'no global unique id: ' + guid);

    // Rename through the node page, see it in the tree and the history, undo.
    const rename = '#view-node form.edit input[aria-label="Rename"]';
    await page.$eval(rename, (i) => { i.value = ''; });
    await page.type(rename, 'Bolt <M44> \u202eX');
    await act('#view-node form.edit button');
    const row = 'li[data-key="7.45"] > .row .name';
    await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === 'Bolt <M44> \\u202eX', {}, row);
    await act('#tabs [data-view="history"]');
    await page.waitForSelector('#view-history td');
    const steps = await page.$$eval('#view-history table', (ts) => ts[0].querySelectorAll('tr').length - 1);
    check(steps === 1, 'history holds ' + steps + ' steps');
    // The step's row: number, label, actions and bytes kept, both counted.
    const cells = await page.$$eval('#view-history table tr:nth-child(2) td', (tds) => tds.map((t) => t.textContent));
    check(cells.length === 4 && cells[1].startsWith('rename') && /^[1-9][0-9]*$/.test(cells[2]) &&
      /^[1-9][0-9]*$/.test(cells[3]), 'history row ' + JSON.stringify(cells));
    check(await page.$eval('#modified', (m) => !m.hidden), 'no "not saved" mark after a change');
    await act('#undo');
    await page.waitForFunction((sel) => document.querySelector(sel)?.textContent === 'Bolt M44', {}, row);
    check(await page.$eval('#modified', (m) => m.hidden), 'the "not saved" mark stays after the undo');

    // Add an object to domain 7 through its node page, then undo: the page
    // says the node shown is gone, without an error.
    await act('li[data-key="7"] > .row');
    await page.waitForFunction(() => document.querySelector('#view-node h2')?.textContent === 'Node 7');
    await page.type('#view-node form.edit input[aria-label="Add object"]', 'Washer');
    await act('#view-node form.edit button');
    const added = '7.' + (BOLTS + 1);
    await page.waitForFunction((h) => document.querySelector('#view-node h2')?.textContent === h, {}, 'Node ' + added);
    await act('#undo');
    await page.waitForFunction((t) => document.querySelector('#view-node p.hint')?.textContent === t, {},
      'Node ' + added + ' is gone.');

    // The sizes chart of the top level.
    await act('#tabs [data-view="sizes"]');
    await page.waitForSelector('#view-sizes svg rect.bar');
    const bars = await page.$$eval('#view-sizes svg rect.bar', (r) => r.length);
    check(bars === 1, bars + ' bars for one domain');

    await act('#tabs [data-view="node"]');
    await act('li[data-key="1"] > .row');
    await page.waitForFunction(() => document.querySelector('#view-node h2')?.textContent === 'Node 1');
    await page.screenshot({ path: screenshot });
  } finally {
    await browser.close();
    server.kill('SIGTERM');
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
  check(problems.length === 0, 'the page reported:\n' + problems.join('\n'));
}

main().then(() => process.exit(0), (e) => {
  console.log('FAILED: ' + (e.stack || e));
  process.exit(1);
});
