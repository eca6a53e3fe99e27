'use strict';
// The dashboard of the Windows build, as an operator opens it through the stand-in: waits until
// the process table's first row is the spinning helper with a CPU figure above zero and the
// per-core tiles are drawn, then takes a screenshot.
// usage: node dashboard.js URL SCREENSHOT_PATH HELPER_NAME
// Prints one line of JSON (what the page showed) and exits 0 when the page showed all of it.
const { chromium } = require('playwright-core');

const [url, shot, helper] = process.argv.slice(2);
const LIMIT_MS = 60000;  // a bound for a broken page under a slow Wine, not a speed goal

(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  const seen = { errors: [] };
  try {
    const page = await browser.newPage({ viewport: { width: 1366, height: 900 } });
    page.on('pageerror', (e) => seen.errors.push(String(e)));
    await page.goto(url);
    const state = () => page.evaluate(() => {
      const first = document.querySelector('#rows tr');
      const cells = first ? Array.from(first.querySelectorAll('td')).map((td) => td.textContent) : [];
      return {
        first: cells,
        tiles: document.querySelectorAll('#cores .core').length,
        coreNote: document.getElementById('coreNote').textContent,
        model: document.getElementById('cpuModel').textContent,
        swap: document.getElementById('kSwap').textContent,
        cpu: document.getElementById('kCpu').textContent,
        pill: document.getElementById('pState').textContent,
      };
    });
    const deadline = Date.now() + LIMIT_MS;
    let s = await state();
    const shown = (v) => v.first[1] === helper && parseFloat(v.first[2]) > 0 && v.tiles > 0;
    while (Date.now() < deadline && !shown(s)) {
      await page.waitForTimeout(250);
      s = await state();
    }
    Object.assign(seen, s);
    await page.screenshot({ path: shot, fullPage: true });
  } finally {
    await browser.close();
  }
  console.log(JSON.stringify(seen));
  process.exit(seen.first && seen.first[1] === helper && parseFloat(seen.first[2]) > 0 && seen.tiles > 0 &&
    !seen.errors.length ? 0 : 1);
})().catch((e) => { console.log(JSON.stringify({ error: String(e) })); process.exit(1); });
