'use strict';
// Opens the dashboard in Debian's chromium and waits for live figures: the CPU tile holds a
// number after the page's own metrics polls have come back, and the pill still says live.
// usage: node dashboard.js URL SCREENSHOT_PATH
// Prints one line of JSON (what the page showed) and exits 0 when the figures are live.
const { chromium } = require('playwright-core');

const [url, shot] = process.argv.slice(2);
const POLLS = 3;            // metrics answers to wait for: the first and two of the 2 s loop
const LIMIT_MS = 20000;     // a bound for a broken page, not a speed goal

(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  const seen = { polls: [], errors: [] };
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => seen.errors.push(String(e)));
    page.on('response', (r) => {
      if (r.url().includes('action=metrics')) seen.polls.push({ url: r.url(), status: r.status() });
    });
    const main = await page.goto(url);
    seen.pageStatus = main.status();
    const deadline = Date.now() + LIMIT_MS;
    const state = () => page.evaluate(() => ({
      cpu: document.getElementById('kCpu').textContent,
      pill: document.getElementById('pState').textContent,
      pillClass: document.getElementById('pState').className,
    }));
    let s = await state();
    while (Date.now() < deadline && (seen.polls.length < POLLS || !/^\d+\.\d%$/.test(s.cpu) || s.pill === 'error')) {
      await page.waitForTimeout(200);
      s = await state();
    }
    Object.assign(seen, s);
    await page.screenshot({ path: shot, fullPage: true });
  } finally {
    await browser.close();
  }
  const live = seen.pageStatus === 200 && seen.polls.length >= POLLS && seen.polls.every((p) => p.status === 200) &&
    /^\d+\.\d%$/.test(seen.cpu) && seen.pill === 'live 2s' && seen.pillClass === 'pill live' && !seen.errors.length;
  console.log(JSON.stringify(seen));
  process.exit(live ? 0 : 1);
})().catch((e) => { console.log(JSON.stringify({ error: String(e) })); process.exit(1); });
