'use strict';
// The dashboard for readers who rely on contrast, on assistive technology or on a phone:
// axe-core in both themes at a desktop and a phone size, the bars against their tracks, the
// pressed state of the segment buttons, the size of the controls and the table's figures.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startServer, openBrowser, screenshot } = require('./harness');
const { doc, stubMetrics, untilText } = require('./stub');
const { barriers } = require('./axe');

const DESKTOP = { width: 1366, height: 768 };
const PHONE = { width: 390, height: 844 };

// Every colour the page draws with: core bars at ok, warn and danger, both gauges partly filled,
// and a process whose long name squeezes the table's other columns at a phone width.
const COLOURFUL = doc({
  host: 'a11y', cores: [10, 35, 70, 95].map((pct, core) => ({ core, pct })),
  swap: { total_kb: 2097152, used_kb: 524288, pct: 25 },
  processes: [
    { pid: 1, name: 'init', cpu: 0.5, rss_kb: 2048, state: 'S' },
    { pid: 31337, name: '/usr/lib/chromium/chromium --type=renderer --lang=en-US --enable-features=a,b', cpu: 12.25, rss_kb: 208000, state: 'R' },
  ],
  // A bar of each colour, a mount without figures and names longer than a phone's width.
  mounts: [[10, '/'], [70, '/var/lib/a-rather-long-mount-point-name/that/goes/on'], [95, '/srv']].map(([pct, mountpoint]) => (
    { mountpoint, fstype: 'ext4', size_bytes: 1e11, used_bytes: pct * 1e9, avail_bytes: (100 - pct) * 1e9 })).concat(
    [{ mountpoint: '/mnt/nfs', fstype: 'nfs4', error: true }]),
  disks: [{ name: 'nvme0n1', read_bytes: 1, written_bytes: 2 }],
  nets: [{ name: 'br-5f3c9d0e1a2b-with-a-long-name', rx_bytes: 1, tx_bytes: 2 }],
});

let server;
test.before(async () => { server = await startServer(); });
test.after(async () => { await server.close(); });

// The page in `theme`, drawn from COLOURFUL.
// The page drawn from COLOURFUL; with `withStub`, the stub too, for answers of the test's own.
async function openDrawn(theme, viewport, withStub = false) {
  const b = await openBrowser({ viewport, colorScheme: theme });
  const stub = await stubMetrics(b.page);
  stub.queue.push(COLOURFUL);
  await b.page.goto(server.origin + '/plugin_ravlen?theme=' + theme);
  await untilText(b.page, '#pHost', 'a11y');
  return withStub ? { b, stub } : b;
}

for (const theme of ['dark', 'light']) {
  for (const viewport of [DESKTOP, PHONE]) {
    const size = `${viewport.width}x${viewport.height}`;
    test(`axe: no barrier in the ${theme} theme at ${size}, live, then paused with nothing matching`, async () => {
      const { b, stub } = await openDrawn(theme, viewport, true);
      try {
        assert.deepEqual(await barriers(b.page), [], 'live');
        assert.equal(await b.page.evaluate(() => document.documentElement.scrollWidth), viewport.width, 'nothing wider than the screen');
        await screenshot(b.page, `a11y-${theme}-${size}`);

        // The paused pill, the other pressed button and the muted "No matching processes." line.
        await b.page.click('#segRate button[data-ms="0"]');
        await b.page.fill('#q', 'no such process');
        await untilText(b.page, '#pState', 'paused');
        assert.equal(await b.page.isVisible('#empty'), true);
        assert.deepEqual(await barriers(b.page), [], 'paused');

        // A failure's message beside the pill reads as well as the rest (after the answer to the
        // filter's request for every process).
        await untilText(b.page, '#pHost', 'r2');
        stub.queue.push({ ok: false, error: 'invalid node password' });
        await b.page.click('#segSort button.on');
        await untilText(b.page, '#pMsg', 'invalid node password');
        assert.deepEqual(await barriers(b.page), [], 'failed');
        assert.deepEqual(b.errors, []);
      } finally { await b.close(); }
    });
  }
}

// WCAG's contrast ratio of each bar's fill against the track it runs in, the track's colour
// composed over the tile or card behind it.
function barContrasts(page) {
  return page.evaluate(() => {
    const rgba = (c) => {
      const p = c.match(/rgba?\(([^)]*)\)/)[1].split(',').map(Number);
      return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
    };
    const shown = (el) => {
      const layers = [];
      for (let e = el; e; e = e.parentElement) {
        const c = rgba(getComputedStyle(e).backgroundColor);
        if (c.a > 0) layers.unshift(c);
        if (c.a === 1) break;
      }
      return layers.reduce((acc, c) => ({
        r: c.r * c.a + acc.r * (1 - c.a), g: c.g * c.a + acc.g * (1 - c.a), b: c.b * c.a + acc.b * (1 - c.a),
      }), { r: 255, g: 255, b: 255 });
    };
    const lum = (c) => ['r', 'g', 'b'].map((k) => {
      const v = c[k] / 255;
      return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    }).reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
    const ratio = (x, y) => { const a = lum(x), b = lum(y); return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05); };
    return [...document.querySelectorAll('.gauge .fill, .core .fill')].map((fill) => ({
      bar: fill.id || fill.parentElement.parentElement.querySelector('.lbl').textContent,
      ratio: Math.round(ratio(shown(fill), shown(fill.parentElement)) * 100) / 100,
    }));
  });
}

test('every bar stands out from its track at 3:1 or more in both themes', async () => {
  for (const theme of ['dark', 'light']) {
    const b = await openDrawn(theme, DESKTOP);
    try {
      const bars = await barContrasts(b.page);
      assert.deepEqual(bars.map((x) => x.bar), ['cpu 0', 'cpu 1', 'cpu 2', 'cpu 3', 'memFill', 'swapFill',
        '/', '/var/lib/a-rather-long-mount-point-name/that/goes/on', '/srv']);
      assert.deepEqual(bars.filter((x) => x.ratio < 3), [], `${theme}: ${JSON.stringify(bars)}`);
    } finally { await b.close(); }
  }
});

test('the whole dashboard lies in the main landmark, and the CPU history is an image with a name', async () => {
  const b = await openDrawn('dark', DESKTOP);
  try {
    const outside = await b.page.evaluate(() => [...document.body.children]
      .filter((e) => e.tagName !== 'MAIN').map((e) => e.outerHTML.slice(0, 60)));
    assert.deepEqual(outside, []);
    assert.equal(await b.page.locator('main').count(), 1);
    const history = b.page.getByRole('img', { name: /^CPU use/ });
    assert.equal(await history.count(), 1);
    assert.equal(await history.getAttribute('id'), 'spark');
  } finally { await b.close(); }
});

// Per segment: the buttons' labels, and which of them is on and which is pressed.
function segments(page) {
  return page.evaluate(() => ['segRate', 'segSort'].map((id) =>
    [...document.querySelectorAll('#' + id + ' button')].map((e) =>
      [e.textContent, e.classList.contains('on'), e.getAttribute('aria-pressed')])));
}

const pressed = (rate, sort) => [
  ['2s', '5s', 'Pause'].map((l) => [l, l === rate, String(l === rate)]),
  ['CPU', 'Memory'].map((l) => [l, l === sort, String(l === sort)]),
];

test('aria-pressed follows the segment buttons: the one that is on, and only it, is pressed', async () => {
  const b = await openDrawn('dark', DESKTOP);
  try {
    assert.deepEqual(await segments(b.page), pressed('2s', 'CPU'), 'as the markup starts');
    for (const [selector, rate, sort] of [
      ['#segRate button[data-ms="5000"]', '5s', 'CPU'],
      ['#segSort button[data-sort="mem"]', '5s', 'Memory'],
      ['#segRate button[data-ms="0"]', 'Pause', 'Memory'],
      ['#segRate button[data-ms="0"]', 'Pause', 'Memory'],
      ['#segSort button[data-sort="cpu"]', 'Pause', 'CPU'],
      ['#segRate button[data-ms="2000"]', '2s', 'CPU'],
    ]) {
      await b.page.click(selector);
      assert.deepEqual(await segments(b.page), pressed(rate, sort), `after ${selector}`);
    }
    assert.deepEqual(b.errors, []);
  } finally { await b.close(); }
});

// The back link is smaller, and passes on its spacing: no other target lies within 24 px of it
// (axe's target-size rule above checks that).
test('at a phone width every button and the filter are at least 24 px tall and wide, and table figures stay on one line', async () => {
  const b = await openDrawn('light', PHONE);
  try {
    const small = await b.page.evaluate(() => [...document.querySelectorAll('button, input')]
      .map((e) => { const r = e.getBoundingClientRect(); return [e.textContent || e.id, r.width, r.height]; })
      .filter(([, w, h]) => w < 24 || h < 24));
    assert.deepEqual(small, []);

    // One line box per figure; the name column is the one that wraps.
    const wrapped = await b.page.evaluate(() => [...document.querySelectorAll('td.num, th.num')]
      .map((e) => { const r = document.createRange(); r.selectNodeContents(e); return [e.textContent, r.getClientRects().length]; })
      .filter(([, lines]) => lines !== 1));
    assert.deepEqual(wrapped, []);
    const nameLines = await b.page.evaluate(() => {
      const r = document.createRange();
      r.selectNodeContents(document.querySelectorAll('td.nm')[1]);
      return r.getClientRects().length;
    });
    assert.ok(nameLines > 1, 'the long name wraps instead of the figures');
  } finally { await b.close(); }
});
