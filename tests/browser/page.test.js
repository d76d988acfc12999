'use strict';
// The settings page in a real browser (Debian's chromium, headless, driven
// by playwright-core) against real settings servers: tests/helpers/
// ombri_uiserver (the program's runtime and settings server on a port of
// the test's own, with the test CUPS printers, a real jobs.log and
// config.json, the stand-in netsh and zerotier-cli, the ZeroTier service
// as the stand-in systemctl shows it, and a local update server), and once
// the program itself, ombrihost -console, on 9641.
//
// tests/e2e/page.sh runs this file, inside a network namespace of its own
// when it can make one (then port 9641 is always free, and a ZeroTier
// adapter can be given an address). The browser is started once for the
// whole file.
//
// Environment (set by page.sh):
//   OMBRI_PAGE_WORK   a fresh folder for the servers' data
//   OMBRI_PAGE_SHOTS  where the screenshots go
//   OMBRI_ODD_QUEUE   a CUPS queue whose name holds "<" and "&"
//   OMBRI_PAGE_ZT_IFACE  a ZeroTier adapter of the namespace, without an
//                     address; unset outside a namespace
//   CUPS_SERVER …     the test CUPS (tests/env/up.sh)

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const net = require('node:net');
const { spawn, execFileSync } = require('node:child_process');
const acorn = require('acorn');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '../..');
const bin = path.join(root, 'build/linux');
const work = process.env.OMBRI_PAGE_WORK || fs.mkdtempSync(path.join(os.tmpdir(), 'ombri-page-'));
const shots = process.env.OMBRI_PAGE_SHOTS || path.join(work, 'screenshots');
const oddQueue = process.env.OMBRI_ODD_QUEUE || '';
const ztIface = process.env.OMBRI_PAGE_ZT_IFACE || '';
const pageFile = path.join(root, 'src/ombrihost/page/index.html');

// Long enough for a few 5-second polls on a loaded machine.
const WAIT = 30000;

const GREEN = 'rgb(26, 127, 90)';
const RED = 'rgb(192, 57, 43)';
const GREY = 'rgb(107, 119, 133)';

// ---------------------------------------------------------------------------
// Small helpers

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
  });
}

function portFree(port) {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
  });
}

function get(port, target) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: target, timeout: 5000 }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve({ status: 0, body: '' }));
  });
}

async function waitFor(what, cond, limit = WAIT) {
  const end = Date.now() + limit;
  for (;;) {
    if (await cond()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function readJSON(file) { return JSON.parse(fs.readFileSync(file, 'utf8')); }

// ---------------------------------------------------------------------------
// A settings server with a data folder of its own.

class Harness {
  constructor(name) {
    this.dir = path.join(work, name);
    this.programData = path.join(this.dir, 'pd');
    this.data = path.join(this.programData, 'OmbriRemotePrint');
    this.netsh = path.join(this.dir, 'netsh');
    this.zt = path.join(this.dir, 'zt');
    this.ztBin = path.join(this.zt, 'bin');
    this.app = path.join(this.dir, 'app');
    this.systemd = path.join(this.dir, 'systemd');
    for (const d of [this.data, this.netsh, this.ztBin, this.app, this.systemd]) fs.mkdirSync(d, { recursive: true });
    this.ztTool(true);
    this.ztState({ installed: false });
    this.ztService(null);
    this.proc = null;
    this.port = 0;
  }

  get config() { return path.join(this.data, 'config.json'); }
  get url() { return 'http://127.0.0.1:' + this.port + '/'; }

  writeConfig(c) { fs.writeFileSync(this.config, JSON.stringify(c)); }
  readConfig() { return readJSON(this.config); }
  // jobs.log as the job log writes it: one record a line, oldest first.
  writeJobs(records) {
    fs.writeFileSync(path.join(this.data, 'jobs.log'), records.map((r) => JSON.stringify(r) + '\n').join(''));
  }
  addJob(record) { fs.appendFileSync(path.join(this.data, 'jobs.log'), JSON.stringify(record) + '\n'); }
  ztState(state) { fs.writeFileSync(path.join(this.zt, 'state.json'), JSON.stringify(state)); }
  // The stand-in zerotier-cli on the server's PATH, or no tool at all.
  ztTool(yes) {
    const f = path.join(this.ztBin, 'zerotier-cli');
    if (!yes) { fs.rmSync(f, { force: true }); return; }
    fs.copyFileSync(path.join(root, 'tests/helpers/zerotier-cli.sh'), f);
    fs.chmodSync(f, 0o755);
  }
  ztCalls() {
    const f = path.join(this.zt, 'calls');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
  }
  // The ZeroTier service as the stand-in systemctl shows it: 'active',
  // 'inactive', or null for no such unit.
  ztService(active) {
    const units = active ? { 'zerotier-one.service': { LoadState: 'loaded', ActiveState: active } } : {};
    fs.writeFileSync(path.join(this.systemd, 'units'), JSON.stringify(units));
  }
  netshCalls() {
    const f = path.join(this.netsh, 'calls');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
  }
  // The update code takes app/ombrihost.exe for the running program; the
  // installer's uninstaller beside it marks an installed copy.
  installed(yes) {
    const f = path.join(this.app, 'unins000.exe');
    if (yes) fs.writeFileSync(f, 'MZ');
    else fs.rmSync(f, { force: true });
  }

  async start(port) {
    this.port = port || this.port || await freePort();
    const log = fs.openSync(path.join(this.dir, 'server.log'), 'a');
    this.proc = spawn(path.join(bin, 'ombri_uiserver'),
      ['-port', String(this.port), '-exe', path.join(this.app, 'ombrihost.exe'), '-systemd', '1'], {
        env: Object.assign({}, process.env, {
          ProgramData: this.programData,
          PATH: this.ztBin + ':' + bin + ':' + process.env.PATH,
          OMBRI_NETSH_DIR: this.netsh,
          OMBRI_ZT_DIR: this.zt,
          OMBRI_ZT_EXE: path.join(bin, 'ombri_ztcli'),
          OMBRI_SYSTEMCTL_DIR: this.systemd,
        }),
        stdio: ['ignore', log, log],
      });
    fs.closeSync(log);
    const proc = this.proc;
    proc.exited = new Promise((resolve) => proc.on('exit', resolve));
    await waitFor('the settings server on port ' + this.port, async () => {
      if (proc.exitCode !== null) throw new Error('ombri_uiserver ended: see ' + this.dir + '/server.log');
      return (await get(this.port, '/api/state')).status === 200;
    });
  }

  async stop() {
    if (!this.proc) return;
    const proc = this.proc;
    this.proc = null;
    if (proc.exitCode !== null) return;
    proc.kill('SIGTERM');
    const killer = setTimeout(() => proc.kill('SIGKILL'), 30000);
    await proc.exited;
    clearTimeout(killer);
  }
}

// The local update server (tests/env/update_server.py) over plain HTTP,
// serving a folder of this suite.
class UpdateSite {
  async start() {
    this.root = path.join(work, 'www');
    this.folder = 'site';
    this.dir = path.join(this.root, this.folder);
    fs.mkdirSync(path.join(this.dir, 'api/projects'), { recursive: true });
    const portFile = path.join(work, 'update.port');
    this.proc = spawn('python3', [path.join(root, 'tests/env/update_server.py'), '--root', this.root,
      '--port-file', portFile], { stdio: 'ignore' });
    await waitFor('the update server', () => fs.existsSync(portFile), 10000);
    this.port = Number(fs.readFileSync(portFile, 'utf8'));
    this.base = 'http://127.0.0.1:' + this.port + '/' + this.folder;
  }
  put(rel, body) { fs.writeFileSync(path.join(this.dir, rel), body); }
  rule(rel, rule) { this.put(rel + '.rule', JSON.stringify(rule)); }
  release(rel) { this.put(rel + '.go', ''); }
  requests() {
    const f = path.join(this.dir, 'requests.log');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean) : [];
  }
  // The manifest offering an installer of the given version under pkg/.
  offer(version, body) {
    fs.mkdirSync(path.join(this.dir, 'pkg'), { recursive: true });
    const name = 'print-setup-' + version + '.exe';
    this.put('pkg/' + name, body);
    const sha256 = require('node:crypto').createHash('sha256').update(body).digest('hex');
    const info = { version, url: this.base + '/pkg/' + name, sha256, size: body.length };
    this.put('api/projects/latest', JSON.stringify({ success: true, printer: { setup: info, portable: info } }));
    return 'pkg/' + name;
  }
  stop() { if (this.proc) this.proc.kill('SIGTERM'); }
}

// ---------------------------------------------------------------------------
// The browser, once for the whole file.

let context = null;
const harnesses = [];
const site = new UpdateSite();

function harness(name) {
  const h = new Harness(name);
  harnesses.push(h);
  return h;
}

// A new tab on the page, once the first state has been shown. It counts
// the state answers it got and keeps every API request's headers.
async function openPage(h, width = 1280, height = 800) {
  const page = await context.newPage();
  await page.setViewportSize({ width, height });
  page.stateAnswers = 0;
  page.apiRequests = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/')) page.apiRequests.push({ url: r.url(), method: r.method(), headers: r.headers() });
  });
  page.on('response', (r) => { if (r.url().includes('/api/state')) page.stateAnswers++; });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(h.url);
  await page.waitForFunction(() => document.getElementById('machine').textContent !== '—', null, { timeout: WAIT });
  return page;
}

async function text(page, sel) { return (await page.locator(sel).textContent()).trim(); }
async function colour(page, sel) { return page.locator(sel).evaluate((el) => getComputedStyle(el).color); }
function waitText(page, sel, want, limit = WAIT) {
  return page.waitForFunction(([s, w]) => {
    const el = document.querySelector(s);
    return el && el.textContent.trim() === w;
  }, [sel, want], { timeout: limit });
}
function waitTextStarts(page, sel, want, limit = WAIT) {
  return page.waitForFunction(([s, w]) => {
    const el = document.querySelector(s);
    return el && el.textContent.trim().indexOf(w) === 0;
  }, [sel, want], { timeout: limit });
}
// Until n more state answers than now have come in (polls every 5 s).
function waitPolls(page, n) {
  const want = page.stateAnswers + n;
  return waitFor(n + ' more state polls', () => page.stateAnswers >= want, 5000 * n + WAIT);
}

function job(over) {
  return Object.assign({ time: '2026-05-01 09:00:00', dir: 'in', printer: 'OmbriA', doc: '报表.pdf',
    peer: 'PC-财务', bytes: 2048, wire: 900, ms: 640, ok: true }, over);
}

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  await site.start();
  const profile = fs.mkdtempSync(path.join(work, 'chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  for (const h of harnesses) await h.stop();
  site.stop();
  if (context) await context.close();
});

// ---------------------------------------------------------------------------

describe('the page script', () => {
  const html = fs.readFileSync(pageFile, 'utf8');
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

  test('is one inline script in ECMAScript 5, with the note on why', () => {
    assert.equal(scripts.length, 1);
    assert.equal(/<script[^>]*\ssrc=/.test(html) || /<link[^>]*stylesheet/.test(html), false,
      'style and script are inline');
    assert.match(scripts[0], /\/\/ 只用 ES5：Win7 上可能只有 IE11。/);
    acorn.parse(scripts[0], { ecmaVersion: 5 });
    // Newer built-ins parse as plain names: look for them by name.
    for (const name of ['fetch', 'Promise', 'addEventListener', 'classList', 'dataset']) {
      assert.equal(new RegExp('\\b' + name + '\\b').test(scripts[0]), false, name + ' is not ES5/IE-safe');
    }
  });

  test('the check refuses ES2015 syntax', () => {
    const bad = {
      'an arrow function': 'var f = () => 1;',
      'let': 'let x = 1;',
      'const': 'const x = 1;',
      'a template string': 'var s = `a${1}`;',
      'a class': 'class A {}',
      'destructuring': 'var { a } = {};',
      'a default parameter': 'function f(a = 1) {}',
      'for of': 'for (var x of []) {}',
    };
    for (const [what, src] of Object.entries(bad)) {
      assert.throws(() => acorn.parse(src, { ecmaVersion: 5 }), SyntaxError, what);
    }
  });
});

describe('share settings', () => {
  const h = harness('share');
  let sharePort;
  let page;

  before(async () => {
    sharePort = await freePort();
    h.writeConfig({ share: { enabled: true, port: sharePort, key: '口令1', printers: ['ombria'] } });
    await h.start();
    page = await openPage(h);
    await page.locator('#printers input[data-name="OmbriA"]').waitFor({ timeout: WAIT });
  });

  test('the document, its elements and its look', async () => {
    assert.equal(await page.title(), 'Ombri远程打印 · 共享设置（Win7 版）');
    assert.equal(await page.locator('html').getAttribute('lang'), 'zh-CN');
    assert.equal(await page.locator('link[rel=icon]').getAttribute('href'), '/icon.png');
    assert.equal(await page.locator('meta[http-equiv="X-UA-Compatible"]').getAttribute('content'), 'IE=edge');
    assert.equal(await text(page, 'h1'), 'Ombri远程打印 · 共享本机打印机');
    const icon = page.locator('.head img');
    assert.equal(await icon.getAttribute('src'), '/icon.png');
    assert.deepEqual(await icon.evaluate((el) => [el.naturalWidth, el.width, el.height]), [72, 32, 32]);
    assert.equal(await page.locator('.card').count(), 4, 'four cards below the heading');

    const kinds = {
      machine: 'B', ztAddr: 'B', lanAddr: 'B', ver: 'B', btnCheck: 'BUTTON', updMsg: 'SPAN', btnUpd: 'BUTTON',
      err: 'DIV', ztHint: 'P', ztForm: 'DIV', ztNwid: 'INPUT', btnZt: 'BUTTON', ztMsg: 'DIV',
      shareOn: 'INPUT', printers: 'TBODY', shareKey: 'INPUT', btnSave: 'BUTTON', shareMsg: 'DIV',
      jobs: 'TBODY', dataDir: 'SPAN',
    };
    for (const [id, tag] of Object.entries(kinds)) {
      assert.equal(await page.locator('#' + id).evaluate((el) => el.tagName), tag, id);
    }
    assert.equal(await text(page, '#btnCheck'), '检查更新');
    assert.equal(await text(page, '#btnUpd'), '立即更新');
    assert.equal(await page.locator('#btnUpd').isVisible(), false, '立即更新 is hidden until a newer version is found');
    assert.equal(await text(page, '#btnSave'), '保存');
    assert.equal(await page.locator('#ztNwid').getAttribute('maxlength'), '16');
    assert.equal(await page.locator('#ztNwid').getAttribute('placeholder'), 'ZeroTier 网络 ID（16 位）');
    assert.equal(await page.locator('#shareKey').getAttribute('placeholder'), '访问口令（可不填；填了对方添加时要输入）');
    assert.equal(await page.locator('#shareOn').getAttribute('type'), 'checkbox');
    assert.equal((await page.locator('label:has(#shareOn)').textContent()).trim(), '开启共享');
    assert.deepEqual(await page.locator('#printers').evaluate((el) =>
      [].map.call(el.parentNode.tHead.rows[0].cells, (c) => c.textContent)), ['共享', '打印机', '驱动', '状态']);
    assert.deepEqual(await page.locator('#jobs').evaluate((el) =>
      [].map.call(el.parentNode.tHead.rows[0].cells, (c) => c.textContent)),
    ['时间', '打印机', '文档', '来自', '大小', '耗时', '结果']);

    // Visual tokens, as the browser computed them.
    const style = (sel, props) => page.locator(sel).first().evaluate((el, ps) => {
      const cs = getComputedStyle(el);
      return ps.map((p) => cs.getPropertyValue(p));
    }, props);
    assert.deepEqual(await style('body', ['background-color', 'color', 'font-size', 'line-height']),
      ['rgb(245, 247, 250)', 'rgb(31, 39, 51)', '14px', '22.4px']);
    assert.match((await style('body', ['font-family']))[0], /^"Microsoft YaHei"/);
    assert.deepEqual(await style('.wrap', ['max-width']), ['920px']);
    assert.deepEqual(await style('.card', ['background-color', 'border-top-width', 'border-top-color', 'border-top-left-radius']),
      ['rgb(255, 255, 255)', '1px', 'rgb(227, 232, 239)', '8px']);
    assert.deepEqual(await style('.card.zt', ['background-color', 'border-top-color']),
      ['rgb(255, 253, 247)', 'rgb(240, 217, 168)']);
    assert.deepEqual(await style('h1', ['color']), ['rgb(26, 111, 181)']);
    assert.deepEqual(await style('#btnSave', ['background-color', 'height']), ['rgb(26, 111, 181)', '34px']);
    assert.deepEqual(await style('#btnCheck', ['color']), ['rgb(26, 111, 181)']);
    assert.deepEqual(await style('#shareKey', ['height', 'width']), ['32px', '320px']);
    assert.deepEqual(await style('#ztNwid', ['height', 'width']), ['32px', '320px']);
    assert.equal(await colour(page, '#err'), RED);
    assert.equal(await colour(page, '#updMsg'), GREY);
    assert.equal(await colour(page, '.label >> nth=0'), GREY);
  });

  test('the information card shows the state', async () => {
    const st = JSON.parse((await get(h.port, '/api/state')).body);
    assert.equal(await text(page, '#machine'), st.machine);
    assert.equal(await text(page, '#ver'), 'CS1.0.5');
    assert.equal(await text(page, '#dataDir'), h.data);
    assert.equal(await text(page, '#lanAddr'), st.lanAddrs.length ? st.lanAddrs.join('、') : '—');
    if (st.ztAddrs.length === 0) {
      assert.equal(await text(page, '#ztAddr'), '未连接 ZeroTier（外面的电脑连不进来）');
      assert.equal(await colour(page, '#ztAddr span'), RED);
    }
    assert.equal(await text(page, '#err'), '');
  });

  test('a printer saved in another letter case is ticked; the list follows the spooler', async () => {
    assert.equal(await page.locator('#shareOn').isChecked(), true);
    assert.equal(await page.locator('#shareKey').inputValue(), '口令1');
    assert.equal(await page.locator('#printers input[data-name="OmbriA"]').isChecked(), true);
    assert.equal(await page.locator('#printers input[data-name="OmbriB"]').isChecked(), false);
    const names = await page.locator('#printers input[type=checkbox]').evaluateAll((els) =>
      els.map((e) => e.getAttribute('data-name')));
    for (const q of ['OmbriA', 'OmbriB', 'OmbriPPD']) assert.ok(names.includes(q), q + ' listed: ' + names);
    // OmbriA is CUPS's default printer; OmbriPPD is stopped.
    const rowOf = (name) => page.locator('#printers tr').filter({ has: page.locator('input[data-name="' + name + '"]') });
    assert.equal((await rowOf('OmbriA').locator('td').nth(1).textContent()).trim(), 'OmbriA (默认)');
    assert.equal(await rowOf('OmbriA').locator('td').nth(1).locator('span.grey').textContent(), '(默认)');
    assert.equal(await rowOf('OmbriA').locator('td').nth(3).locator('span').evaluate((el) => getComputedStyle(el).color), GREEN);
    assert.equal(await rowOf('OmbriPPD').locator('td').nth(3).locator('span').evaluate((el) => getComputedStyle(el).color), RED);
  });

  test('edits survive the polls until saved; a save stores them and clears the edit state', async () => {
    const before = fs.readFileSync(h.config, 'utf8');
    await page.locator('#printers input[data-name="OmbriB"]').click();
    const key = page.locator('#shareKey');
    await key.click();
    await key.press('Control+A');
    await key.pressSequentially('  k2  ');
    // Several polls later, with a new job shown meanwhile (so the polls
    // were rendered), the edits are still on screen and nothing was saved.
    h.addJob(job({ doc: '轮询标记.pdf' }));
    await waitPolls(page, 2);
    await page.waitForFunction(() => document.getElementById('jobs').textContent.indexOf('轮询标记.pdf') >= 0, null, { timeout: WAIT });
    assert.equal(await page.locator('#printers input[data-name="OmbriB"]').isChecked(), true);
    assert.equal(await page.locator('#printers input[data-name="OmbriA"]').isChecked(), true);
    assert.equal(await key.inputValue(), '  k2  ');
    assert.equal(fs.readFileSync(h.config, 'utf8'), before);

    await page.locator('#btnSave').click();
    await waitText(page, '#shareMsg', '已开启共享（2台打印机）。');
    assert.equal(await colour(page, '#shareMsg'), GREEN);
    assert.equal(await page.locator('#btnSave').isDisabled(), false);
    const c = h.readConfig();
    assert.deepEqual(c.share, { enabled: true, port: sharePort, key: 'k2', printers: ['OmbriA', 'OmbriB'] });
    assert.ok(h.netshCalls().some((a) => a[2] === 'add' && a.includes('localport=' + sharePort)),
      'the firewall rule for the share port was added');

    // No longer dirty: a change made to the file elsewhere shows at the next poll.
    c.share.printers = ['OMBRIPPD'];
    c.share.key = '外面改的';
    h.writeConfig(c);
    await page.waitForFunction(() => document.getElementById('shareKey').value === '外面改的', null, { timeout: WAIT });
    assert.equal(await page.locator('#printers input[data-name="OmbriPPD"]').isChecked(), true);
    assert.equal(await page.locator('#printers input[data-name="OmbriA"]').isChecked(), false);
    assert.equal(await page.locator('#printers input[data-name="OmbriB"]').isChecked(), false);
  });

  test('a failed save keeps the edits and shows the reason in red', async () => {
    const before = fs.readFileSync(h.config, 'utf8');
    fs.writeFileSync(path.join(h.netsh, 'fail'), '请求的操作需要提升。');
    try {
      await page.locator('#printers input[data-name="OmbriA"]').click();
      await page.locator('#btnSave').click();
      await waitText(page, '#shareMsg', '添加防火墙规则失败: 退出码 1 (请求的操作需要提升。)');
      assert.equal(await colour(page, '#shareMsg'), RED);
      await waitPolls(page, 1);
      assert.equal(await page.locator('#printers input[data-name="OmbriA"]').isChecked(), true);
      assert.equal(await page.locator('#printers input[data-name="OmbriPPD"]').isChecked(), true);
      assert.equal(fs.readFileSync(h.config, 'utf8'), before);
    } finally {
      fs.rmSync(path.join(h.netsh, 'fail'));
    }

    // Sharing on with nothing ticked is refused too.
    for (const name of ['OmbriA', 'OmbriPPD']) await page.locator('#printers input[data-name="' + name + '"]').click();
    await page.locator('#btnSave').click();
    await waitText(page, '#shareMsg', '请至少勾选一台要共享的打印机');
    assert.equal(await colour(page, '#shareMsg'), RED);
    assert.equal(fs.readFileSync(h.config, 'utf8'), before);
  });

  test('switching sharing off', async () => {
    await page.locator('#shareOn').click();
    await page.locator('#btnSave').click();
    await waitText(page, '#shareMsg', '已关闭共享。');
    assert.equal(await colour(page, '#shareMsg'), GREEN);
    assert.equal(h.readConfig().share.enabled, false);
    const last = h.netshCalls().pop();
    assert.deepEqual(last.slice(0, 4), ['advfirewall', 'firewall', 'delete', 'rule']);
  });

  test('every request carries the page header', () => {
    assert.ok(page.apiRequests.some((r) => r.method === 'GET'));
    assert.ok(page.apiRequests.some((r) => r.method === 'POST'));
    for (const r of page.apiRequests) {
      assert.equal(r.headers['x-ombriprint-ui'], '1', r.method + ' ' + r.url);
      assert.equal(r.headers['content-type'], 'application/json', r.method + ' ' + r.url);
    }
    assert.deepEqual(page.errors, []);
  });
});

describe('job table and names from outside', () => {
  const h = harness('jobs');
  let page;

  before(async () => {
    if (oddQueue) execFileSync('lpadmin', ['-p', oddQueue, '-E', '-v', 'socket://127.0.0.1:9/?contimeout=1']);
    h.writeConfig({ share: { enabled: false, port: await freePort(), key: '', printers: null } });
    h.writeJobs([
      job({ time: '2026-05-01 09:00:01', ms: 999, bytes: 1536, doc: '季度报表.xlsx' }),
      job({ time: '2026-05-01 09:00:02', dir: 'out', printer: '到 PC-B 的打印机', doc: '发出去的.docx' }),
      job({ time: '2026-05-01 09:00:03', ms: 1500, bytes: 100, doc: '' }),
      job({ time: '2026-05-01 09:00:04', ok: false, error: '打印机脱机 <离线>', ms: 12, bytes: 3 * 1048576 }),
      job({ time: '2026-05-01 09:00:05', ok: false, error: '', ms: 0, bytes: 0 }),
      job({ time: '2026-05-01 09:00:06', printer: '<b>&amp;', peer: 'PC<i>&', doc: '<img src=x onerror="window.__injected=1">合同 & 附件.pdf' }),
    ]);
    await h.start();
    page = await openPage(h);
    await page.waitForFunction(() => document.getElementById('jobs').rows.length > 1, null, { timeout: WAIT });
  });

  test('only received jobs, newest first, with sizes, durations and results', async () => {
    const rows = await page.locator('#jobs tr').evaluateAll((trs) => trs.map((tr) =>
      [].map.call(tr.cells, (td) => td.textContent)));
    assert.deepEqual(rows, [
      ['2026-05-01 09:00:06', '<b>&amp;', '<img src=x onerror="window.__injected=1">合同 & 附件.pdf', 'PC<i>&', '2.0 KB', '640 毫秒', '成功'],
      ['2026-05-01 09:00:05', 'OmbriA', '报表.pdf', 'PC-财务', '0 B', '0 毫秒', '失败'],
      ['2026-05-01 09:00:04', 'OmbriA', '报表.pdf', 'PC-财务', '3.0 MB', '12 毫秒', '打印机脱机 <离线>'],
      ['2026-05-01 09:00:03', 'OmbriA', '—', 'PC-财务', '100 B', '1.5 秒', '成功'],
      ['2026-05-01 09:00:01', 'OmbriA', '季度报表.xlsx', 'PC-财务', '1.5 KB', '999 毫秒', '成功'],
    ]);
    assert.equal(await page.locator('#jobs').textContent().then((t) => t.includes('发出去的')), false);
    const result = (i) => page.locator('#jobs tr').nth(i).locator('td').nth(6);
    assert.equal(await result(0).locator('span').evaluate((el) => getComputedStyle(el).color), GREEN);
    assert.equal(await result(1).locator('span').evaluate((el) => getComputedStyle(el).color), RED);
    assert.equal(await result(2).locator('span').evaluate((el) => getComputedStyle(el).color), RED);
    assert.equal(await result(2).getAttribute('title'), '打印机脱机 <离线>');
  });

  test('"<" and "&" in printer and document names are shown as they are', async () => {
    // Nothing from the job log became markup, and nothing ran.
    assert.equal(await page.locator('#jobs img, #jobs b, #jobs i').count(), 0);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    if (!oddQueue) return;
    // A CUPS queue with such a name: listed literally, and saved by the
    // name it has.
    const names = await page.locator('#printers input[type=checkbox]').evaluateAll((els) => els.map((e) => e.getAttribute('data-name')));
    assert.ok(names.includes(oddQueue), 'the queue ' + oddQueue + ' is listed: ' + names);
    const row = page.locator('#printers tr').nth(names.indexOf(oddQueue));
    assert.equal((await row.locator('td').nth(1).textContent()).trim(), oddQueue);
    assert.equal(await page.locator('#printers b').count(), 0);
    await page.locator('#shareOn').click();
    await row.locator('input').click();
    await page.locator('#btnSave').click();
    await waitText(page, '#shareMsg', '已开启共享（1台打印机）。');
    assert.deepEqual(h.readConfig().share.printers, [oddQueue]);
  });

  test('no jobs: one grey row says so', async () => {
    h.writeJobs([job({ dir: 'out' })]);
    await waitText(page, '#jobs', '还没有打印记录');
    assert.equal(await page.locator('#jobs td').count(), 1);
    assert.equal(await page.locator('#jobs td').getAttribute('colspan'), '7');
    assert.equal(await colour(page, '#jobs td'), GREY);
  });

  after(() => {
    if (oddQueue) execFileSync('lpadmin', ['-x', oddQueue]);
  });

  test('an answer that is no JSON is reported with its status', async () => {
    await page.route('**/api/state', (route) =>
      route.fulfill({ status: 502, contentType: 'text/html', body: '<h1>Bad Gateway</h1>' }));
    await waitText(page, '#err', '后台服务没有响应（HTTP 502）');
    await page.unroute('**/api/state');
    await waitText(page, '#err', '');
  });

  test('the service stops: the page says so and comes back by itself', async () => {
    const port = h.port;
    await h.stop();
    await waitText(page, '#err', '后台服务没有响应（HTTP 0）');
    assert.equal(await colour(page, '#err'), RED);
    // What was on screen stays.
    assert.notEqual(await text(page, '#machine'), '—');
    h.writeJobs([job({ time: '2026-05-02 10:00:00', doc: '重启以后.pdf' })]);
    await h.start(port);
    await waitText(page, '#err', '');
    await page.waitForFunction(() => document.getElementById('jobs').textContent.indexOf('重启以后.pdf') >= 0, null, { timeout: WAIT });
    assert.deepEqual(page.errors, []);
  });
});

describe('update check and start', () => {
  const h = harness('update');
  let page;

  before(async () => {
    h.writeConfig({ share: { enabled: false, port: await freePort(), key: '', printers: null }, updateServer: site.base });
    await h.start();
    page = await openPage(h);
  });

  test('a copy not installed by the setup package is told to install one', async () => {
    h.installed(false);
    site.offer('CS1.0.6', 'installer');
    await page.locator('#btnCheck').click();
    await waitTextStarts(page, '#updMsg', '检查失败：');
    assert.equal(await text(page, '#updMsg'), '检查失败：这份程序不是用安装包装的，请到下载中心下载安装包覆盖安装');
    assert.equal(await page.locator('#btnUpd').isVisible(), false);
  });

  test('an installed copy with the newest version', async () => {
    h.installed(true);
    site.offer('CS1.0.5', 'installer');
    await page.locator('#btnCheck').click();
    await waitText(page, '#updMsg', '已是最新');
    assert.equal(await page.locator('#btnUpd').isVisible(), false);
  });

  test('a newer version: 立即更新 disables itself and the polls show how the update goes', async () => {
    h.installed(true);
    const pkg = site.offer('CS1.0.6', 'installer');
    site.rule(pkg, { hold: true });
    await page.locator('#btnCheck').click();
    await waitText(page, '#updMsg', '新版本 CS1.0.6');
    assert.equal(await page.locator('#btnUpd').isVisible(), true);

    await page.locator('#btnUpd').click();
    assert.equal(await page.locator('#btnUpd').isDisabled(), true);
    await waitText(page, '#updMsg', '正在下载新版本…');
    // The download is held by the update server; the state says so too.
    await waitFor('the package request', () => site.requests().some((r) => r.includes('/pkg/')));
    assert.equal(JSON.parse((await get(h.port, '/api/state')).body).update, '正在下载新版本…');
    site.release(pkg);
    // This system cannot run the Windows update script: the attempt's end
    // comes through the state polls.
    await waitTextStarts(page, '#updMsg', '更新失败：启动安装包失败: ');
    assert.equal(await page.locator('#btnUpd').isDisabled(), true, 'stays disabled until the page is loaded again');
    await waitPolls(page, 1);
    assert.equal(await page.locator('#btnUpd').isDisabled(), true);
    assert.deepEqual(page.errors, []);
  });
});

describe('ZeroTier', () => {
  const h = harness('zt');
  const ID = '8056c2e21c000001';
  const BAD_ID = '网络 ID 不对，应该是 16 位（0-9、a-f），在 ZeroTier 管理页面能看到';
  const ADVICE = '本机还没装 ZeroTier。请先用系统的软件包管理器安装 zerotier-one 软件包，装好后回到这里填上网络 ID，点「加入网络」。';
  let page;

  before(async () => {
    h.writeConfig({ share: { enabled: false, port: await freePort(), key: '', printers: null }, updateServer: site.base });
    h.ztTool(false);
    await h.start();
    page = await openPage(h);
  });

  test('not installed: the hint says how, a bad ID is refused in red, a setup ends with the advice', async () => {
    const asked = site.requests().length;
    await waitText(page, '#ztHint', ADVICE);
    assert.equal(await text(page, '#btnZt'), '安装并加入');
    assert.equal(await page.locator('#ztForm').isVisible(), true);

    await page.locator('#ztNwid').fill('8056c2e21c00000');
    await page.locator('#btnZt').click();
    await waitText(page, '#ztMsg', BAD_ID);
    assert.equal(await colour(page, '#ztMsg'), RED);
    assert.equal(h.readConfig().ztNetwork, undefined);

    await page.locator('#ztNwid').fill('8056C2E21C000001');
    await page.locator('#btnZt').click();
    await waitText(page, '#ztMsg', ADVICE);
    assert.equal(await colour(page, '#ztMsg'), RED);
    assert.equal(await page.locator('#btnZt').isDisabled(), false);
    assert.equal(h.readConfig().ztNetwork, ID);
    // Nothing was asked of the update server for it.
    assert.equal(site.requests().length, asked);
  });

  test('installed: the join shows its progress in grey and its result in green', async () => {
    // The first two attempts get no answer: the setup runs for some seconds.
    h.ztTool(true);
    h.ztState({ networks: [], joinFailures: 2 });
    h.ztService('active');
    await page.reload();
    await waitText(page, '#ztHint', '已装 ZeroTier，但还没加入网络。填上网络 ID 点「加入网络」。');
    assert.equal(await text(page, '#btnZt'), '加入网络');
    // The saved ID is filled in.
    assert.equal(await page.locator('#ztNwid').inputValue(), ID);

    await page.locator('#btnZt').click();
    await waitText(page, '#ztMsg', '正在加入网络 ' + ID + '…');
    assert.equal(await colour(page, '#ztMsg'), GREY);
    assert.equal(await page.locator('#btnZt').isDisabled(), true);

    await waitText(page, '#ztMsg', '已加入网络 ' + ID + '，等待管理员授权后会自动分配 IP。');
    assert.equal(await colour(page, '#ztMsg'), GREEN);
    assert.equal(await page.locator('#btnZt').isDisabled(), false);
    await waitText(page, '#ztHint', '已加入网络，正在等管理员在 ZeroTier 网络里授权本机（节点地址 89e92ceeff）。授权后会自动分到 IP。');
    assert.deepEqual(h.ztCalls().filter((c) => c.argv[0] === 'join').map((c) => c.argv), [['join', ID], ['join', ID], ['join', ID]]);
    assert.deepEqual(page.errors, []);
  });

  test('ready: the form disappears and only the hint remains', async (t) => {
    if (!ztIface) {
      t.skip('needs the ZeroTier adapter of the suite\'s network namespace');
      return;
    }
    execFileSync('ip', ['addr', 'add', '10.147.17.5/24', 'dev', ztIface]);
    try {
      await page.reload();
      await waitText(page, '#ztHint', '已连上 ZeroTier，本机地址 10.147.17.5。');
      assert.equal(await page.locator('#ztForm').isVisible(), false);
      assert.equal(await page.locator('#ztHint').isVisible(), true);
      assert.equal(await text(page, '#ztAddr'), '10.147.17.5');
    } finally {
      execFileSync('ip', ['addr', 'del', '10.147.17.5/24', 'dev', ztIface]);
    }
  });
});

describe('screenshots', () => {
  const h = harness('shots');

  before(async () => {
    h.writeConfig({ share: { enabled: true, port: await freePort(), key: 'office-2026', printers: ['OmbriA', 'OmbriB'] },
      updateServer: site.base });
    const docs = [
      ['2026-05-06 08:41:12', 'OmbriA', '2026年4月 销售报表.xlsx', 'PC-财务-02', 48213, 812, true, ''],
      ['2026-05-06 09:02:55', 'OmbriB', '采购合同（盖章版）.pdf', 'PC-采购', 1843200, 2310, true, ''],
      ['2026-05-06 09:15:07', 'OmbriA', '', '10.147.17.23', 512, 143, true, ''],
      ['2026-05-06 10:20:31', 'OmbriPPD', '员工通讯录.docx', 'PC-行政', 96256, 30012, false, '打印机已暂停，作业没有打出'],
      ['2026-05-06 11:03:44', 'OmbriA', '会议纪要 5月6日.docx', 'LAPTOP-王经理', 23552, 655, true, ''],
    ];
    h.writeJobs(docs.map(([time, printer, doc, peer, bytes, ms, ok, error]) =>
      job({ time, printer, doc, peer, bytes, wire: Math.round(bytes / 3), ms, ok, error })));
    h.installed(true);
    site.offer('CS1.0.6', 'installer');
    await h.start();
  });

  for (const [width, height] of [[1280, 800], [800, 800]]) {
    test('at ' + width + ' px wide', async () => {
      const page = await openPage(h, width, height);
      await page.waitForFunction(() => document.getElementById('jobs').rows.length >= 4, null, { timeout: WAIT });
      await page.locator('#btnCheck').click();
      await waitText(page, '#updMsg', '新版本 CS1.0.6');
      // Nothing sticks out sideways.
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
        'no horizontal scrolling at ' + width + ' px');
      const file = path.join(shots, 'page-' + width + '.png');
      await page.screenshot({ path: file, fullPage: true });
      console.log('screenshot: ' + file);
      await page.close();
    });
  }
});

describe('ombrihost -console on 9641', () => {
  test('serves the page with this machine\'s printers', async (t) => {
    if (!await portFree(9641)) {
      t.skip('port 9641 is taken here (run inside the suite\'s own network namespace to have it free)');
      return;
    }
    const dir = path.join(work, 'console');
    const pd = path.join(dir, 'pd');
    fs.mkdirSync(path.join(pd, 'OmbriRemotePrint'), { recursive: true });
    fs.writeFileSync(path.join(pd, 'OmbriRemotePrint', 'config.json'),
      JSON.stringify({ share: { enabled: true, port: await freePort(), key: '', printers: ['OmbriB'] } }));
    const log = fs.openSync(path.join(dir, 'console.log'), 'a');
    const proc = spawn(path.join(bin, 'ombrihost'), ['-console'], {
      env: Object.assign({}, process.env, { ProgramData: pd }), stdio: ['ignore', log, log],
    });
    fs.closeSync(log);
    const exited = new Promise((resolve) => proc.on('exit', resolve));
    try {
      await waitFor('ombrihost -console on 9641', async () => (await get(9641, '/api/state')).status === 200);
      const page = await context.newPage();
      await page.goto('http://127.0.0.1:9641/');
      await page.waitForFunction(() => document.getElementById('ver').textContent === 'CS1.0.5', null, { timeout: WAIT });
      await page.locator('#printers input[data-name="OmbriB"]').waitFor({ timeout: WAIT });
      assert.equal(await page.locator('#printers input[data-name="OmbriB"]').isChecked(), true);
      assert.equal(await page.locator('#printers input[data-name="OmbriA"]').isChecked(), false);
      assert.equal(await text(page, '#dataDir'), path.join(pd, 'OmbriRemotePrint'));
      assert.equal(await text(page, '#err'), '');
      await page.close();
    } finally {
      proc.kill('SIGTERM');
      await exited;
    }
  });
});
