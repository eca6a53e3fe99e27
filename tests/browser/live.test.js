'use strict';
// The dashboard against the real plugin: every request, the page and each metrics poll, runs
// the program as a CGI program. Where the program cannot sample this machine, the page must
// show the plugin's sample-failed message instead of figures.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const { execFileSync } = require('node:child_process');
const { startServer, openBrowser, screenshot } = require('./harness');
const { until, text } = require('./stub');

let server;
let metrics;   // the plugin's own answer to a metrics request, read once
test.before(async () => {
  server = await startServer();
  metrics = await (await fetch(server.origin + '/plugin_ravlen?action=metrics')).json();
});
test.after(async () => { await server.close(); });

const metricsRequests = () => server.requests.filter((r) => r.url.includes('action=metrics')).map((r) => r.url);

test('the live page shows this machine, or the sample-failed message', async () => {
  const b = await openBrowser();
  try {
    await b.page.goto(server.origin + '/plugin_ravlen');
    if (metrics.ok) {
      await until(async () => (await text(b.page, '#pHost')) === os.hostname(), 'the host name');
      const v = await b.page.evaluate(() => ({
        cpu: document.getElementById('kCpu').textContent, mem: document.getElementById('kMem').textContent,
        memLbl: document.getElementById('memLbl').textContent, platform: document.getElementById('pPlatform').textContent,
        rows: document.querySelectorAll('#rows tr').length, tiles: document.querySelectorAll('#cores .core').length,
      }));
      assert.match(v.cpu, /^\d+\.\d%$/);
      assert.match(v.mem, /^\d+%$/);
      assert.match(v.memLbl, / \/ /);
      assert.ok(v.rows > 0, 'process rows');
      if (process.platform === 'linux') assert.ok(v.tiles > 0, 'per-core tiles');
      assert.equal(v.platform, metrics.platform);
    } else {
      await until(async () => (await text(b.page, '#pState')) === 'error', 'the error pill');
      assert.equal(await text(b.page, '#pMsg'), metrics.message || 'sample failed');
      assert.equal(await text(b.page, '#pHost'), '\u2014');
    }
    assert.deepEqual(b.errors, []);
  } finally { await b.close(); }
});

test('live requests: Memory re-requests with sort=mem, Pause stops, 5s polls every 5 s', async () => {
  const b = await openBrowser();
  try {
    await b.page.clock.install({ time: new Date('2024-01-01T00:00:00Z') });
    await b.page.clock.pauseAt(new Date('2024-01-01T00:00:01Z'));
    server.requests.length = 0;
    await b.page.goto(server.origin + '/plugin_ravlen?node=here');
    // Every answer rewrites the message beside the pill (the failure's, or nothing), so a marker
    // put there first shows when the n-th request has been answered and drawn.
    const step = async (action, n) => {
      await b.page.evaluate(() => { document.getElementById('pMsg').textContent = 'marker'; });
      await action();
      await until(() => metricsRequests().length === n, `${n} requests`);
      await until(async () => (await text(b.page, '#pMsg')) !== 'marker', `answer ${n}`);
    };
    await until(() => metricsRequests().length === 1, 'the first request');
    await until(async () => (await text(b.page, '#pHost')) !== '\u2014' || (await text(b.page, '#pState')) === 'error',
      'the first answer');
    await step(() => b.page.click('#segSort button[data-sort="mem"]'), 2);
    assert.match(metricsRequests()[1], /^\/plugin_ravlen\?action=metrics&sort=mem&node=here$/);

    await b.page.click('#segRate button[data-ms="0"]');
    await b.page.clock.runFor(30000);
    await step(() => b.page.click('#segRate button[data-ms="5000"]'), 3);   // polls at once
    assert.equal(await text(b.page, '#pState'), metrics.ok ? 'live 5s' : 'error');
    await b.page.clock.runFor(4999);
    await step(() => b.page.click('#segSort button[data-sort="cpu"]'), 4);  // marks the order
    await step(() => b.page.clock.runFor(1), 5);
    await step(() => b.page.clock.runFor(5000), 6);
    assert.deepEqual(metricsRequests().map((u) => u.match(/sort=(\w+)/)[1]), ['cpu', 'mem', 'mem', 'cpu', 'cpu', 'cpu']);
  } finally { await b.close(); }
});

test('screenshots of the live dashboard in both themes and at 640 px', async () => {
  for (const [name, width, theme] of [['live-dark', 1100, 'dark'], ['live-light', 1100, 'light'],
    ['live-dark-640', 640, 'dark'], ['live-light-640', 640, 'light']]) {
    const b = await openBrowser({ viewport: { width, height: 900 } });
    try {
      await b.page.goto(server.origin + '/plugin_ravlen?theme=' + theme);
      if (metrics.ok) await until(async () => (await text(b.page, '#pHost')) !== '\u2014', 'figures');
      else await until(async () => (await text(b.page, '#pState')) === 'error', 'the error pill');
      await screenshot(b.page, name);
    } finally { await b.close(); }
  }
});

// The page loads with the node password; then the node's password changes under it.
test('a password the node no longer takes, against the real program: its reason beside the pill, and the retries slow down', async () => {
  const env = { KIV_PASSWORD: 'right' };
  const guarded = await startServer({ env });
  const b = await openBrowser();
  try {
    await b.context.addInitScript(() => {
      window.__fetches = 0;
      const real = window.fetch;
      window.fetch = function () { window.__fetches++; return real.apply(this, arguments); };
    });
    await b.page.clock.install({ time: new Date('2024-01-01T00:00:00Z') });
    await b.page.clock.pauseAt(new Date('2024-01-01T00:00:01Z'));
    await b.page.goto(guarded.origin + '/plugin_ravlen?pwd=right');
    await until(async () => (await text(b.page, '#pHost')) === os.hostname(), 'the figures');
    env.KIV_PASSWORD = 'rotated';
    const answered = async (t) => until(async () => (await text(b.page, '#pMsg')) === 'invalid node password', `the answer at ${t} s`);
    await b.page.click('#segSort button.on');
    await answered(0);
    const at = [0];
    for (let t = 2; t <= 30; t += 2) {
      const n = await b.page.evaluate(() => window.__fetches);
      await b.page.evaluate(() => { document.getElementById('pMsg').textContent = 'marker'; });
      await b.page.clock.runFor(2000);
      if ((await b.page.evaluate(() => window.__fetches)) === n) continue;
      at.push(t);
      await answered(t);
    }
    assert.deepEqual(at, [0, 2, 6, 14, 30]);
    assert.match(await text(b.page, '#pState'), /^error · 30s old$/, 'the figures of before the change, 30 s old');
    assert.equal(await b.page.evaluate(() => document.getElementById('pMsg').title), 'HTTP 401');
    assert.deepEqual(b.errors, []);
  } finally { await b.close(); await guarded.close(); }
});

// The machine's own counters around a request: /proc/net/dev, /proc/diskstats and the uptime.
function counters() {
  const net = {};
  for (const line of fs.readFileSync('/proc/net/dev', 'latin1').split('\n').slice(2)) {
    const [name, rest] = line.split(':');
    if (!rest) continue;
    const f = rest.trim().split(/\s+/).map(Number);
    net[name.trim()] = [f[0], f[8]];
  }
  const disk = {};
  for (const line of fs.readFileSync('/proc/diskstats', 'latin1').trim().split('\n')) {
    const f = line.trim().split(/\s+/);
    disk[f[2]] = [Number(f[5]) * 512, Number(f[9]) * 512];
  }
  return { net, disk, up: Number(fs.readFileSync('/proc/uptime', 'latin1').split(' ')[0]) * 1000 };
}

// A rate as the page writes it, back in bytes per second, with the rounding of its last digit.
function parseRate(s) {
  const m = s.match(/^([\d.]+) (B|KiB|MiB|GiB|TiB)\/s$/);
  assert.ok(m, s);
  const unit = 1024 ** ['B', 'KiB', 'MiB', 'GiB', 'TiB'].indexOf(m[2]);
  const step = m[2] === 'B' ? 0.5 : 0.05;
  return [(Number(m[1]) - step) * unit, (Number(m[1]) + step) * unit];
}

test('the disks and network card against df, /proc/diskstats and /proc/net/dev over the same interval', async () => {
  const b = await openBrowser();
  try {
    await b.page.clock.install({ time: new Date('2024-01-01T00:00:00Z') });
    await b.page.clock.pauseAt(new Date('2024-01-01T00:00:01Z'));
    // Around each request the machine's counters are read; the page's rate must lie between the
    // least and the most the counters can have moved between the two documents.
    const around = [];
    b.page.on('request', (r) => { if (r.url().includes('action=metrics')) around.push({ before: counters() }); });
    b.page.on('requestfinished', (r) => { if (r.url().includes('action=metrics')) around[around.length - 1].after = counters(); });
    await b.page.goto(server.origin + '/plugin_ravlen');
    await until(async () => (await text(b.page, '#pHost')) === os.hostname(), 'the first document');
    await until(() => around.length === 1 && around[0].after !== undefined, 'the counters after the first');
    await b.page.waitForTimeout(1000);   // let the counters move
    await b.page.click('#segSort button.on');
    await until(() => around.length === 2 && around[1].after !== undefined, 'the counters after the second');
    await until(async () => (await b.page.evaluate(() => document.querySelectorAll('#netList > div').length)) > 0 &&
      !(await b.page.evaluate(() => [...document.querySelectorAll('#netList .num, #diskList .num')].some((c) => c.textContent === '\u2014'))),
    'the rates');
    const shown = await b.page.evaluate(() => ({
      disks: [...document.querySelectorAll('#diskList > div')].map((c) => c.textContent).slice(3),
      nets: [...document.querySelectorAll('#netList > div')].map((c) => c.textContent).slice(3),
      mounts: [...document.querySelectorAll('#fsList .fs')].map((r) => [r.querySelector('.lbl').textContent,
        r.querySelector('.glabel span + span').textContent]),
    }));
    const [first, second] = around;
    const least = (key, name, i) => Math.max(0, second.before[key][name][i] - first.after[key][name][i]);
    const most = (key, name, i) => second.after[key][name][i] - first.before[key][name][i];
    // The documents' stamps lie within the uptimes read around them, to the 10 ms of /proc/uptime.
    const dtMax = second.after.up - first.before.up + 20, dtMin = Math.max(1, second.before.up - first.after.up - 20);
    for (const [rows, key] of [[shown.disks, 'disk'], [shown.nets, 'net']]) {
      assert.ok(rows.length >= 3, key);
      for (let i = 0; i < rows.length; i += 3) {
        const name = rows[i];
        for (const j of [0, 1]) {
          const [lo, hi] = parseRate(rows[i + 1 + j]);
          const low = least(key, name, j) * 1000 / dtMax, high = most(key, name, j) * 1000 / dtMin;
          assert.ok(hi >= low && lo <= high, `${key} ${name} ${j}: shown ${rows[i + 1 + j]}, between ${low} and ${high} B/s`);
        }
      }
    }
    assert.deepEqual(shown.nets.filter((_, i) => i % 3 === 0).sort(), Object.keys(second.after.net).filter((n) => n !== 'lo').sort());

    // Each file system as df shows it.
    assert.ok(shown.mounts.length >= 1);
    const df = execFileSync('df', ['-B1', '--output=target,size,used,avail', ...shown.mounts.map((m) => m[0])], { encoding: 'utf8' })
      .trim().split('\n').slice(1).map((l) => l.trim().split(/\s+/));
    for (const [i, [point, figures]] of shown.mounts.entries()) {
      const [target, size, used, avail] = df[i];
      assert.equal(target, point);
      const m = figures.match(/^(.*) \/ (.*)  (\d+)%$/);
      assert.ok(m, figures);
      const gib = (v) => (Number(v) / 1073741824).toFixed(1) + ' GiB';
      if (Number(size) >= 1073741824) assert.equal(m[2], gib(size), point);
      const pct = Number(used) * 100 / (Number(used) + Number(avail));
      assert.ok(Math.abs(Number(m[3]) - pct) <= 1, `${point}: ${m[3]}% against df's ${pct.toFixed(2)}%`);
    }
    await screenshot(b.page, 'live-disks-and-network');
    assert.deepEqual(b.errors, []);
  } finally { await b.close(); }
});
