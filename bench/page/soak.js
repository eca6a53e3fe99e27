'use strict';
// One dashboard left open against the real program at the default 2 s rate, as an operator
// leaves it: every minute, the page's element count, its JavaScript heap after a garbage
// collection and the renderer's CPU time in that minute. A soak, not a test: run it for 30
// minutes (the default) to see that nothing grows. Prints one markdown table.
// usage: node bench/page/soak.js --binary build/bench/plugin_ravlen [--minutes 30]
const path = require('node:path');
const { startServer, launch, rendererCpu } = require('./serve');

const REPO = path.resolve(__dirname, '..', '..');
const arg = (name, dflt) => { const i = process.argv.indexOf('--' + name); return i < 0 ? dflt : process.argv[i + 1]; };

(async () => {
  const binary = path.resolve(arg('binary', path.join(REPO, 'build', 'bench', 'plugin_ravlen')));
  const minutes = Number(arg('minutes', 30));
  const server = await startServer(binary);
  const browser = await launch();
  const rows = ['| Minute | Polls answered | DOM elements | JS heap used after GC | Renderer CPU in the minute |', '|---|---|---|---|---|'];
  try {
    const page = await (await browser.newContext({ viewport: { width: 1366, height: 900 } })).newPage();
    let answers = 0;
    page.on('requestfinished', (r) => { if (r.url().includes('action=metrics')) answers++; });
    const cdp = await page.context().newCDPSession(page);
    await page.goto(server.origin + '/plugin_ravlen');
    let cpu = await rendererCpu(browser);
    for (let m = 1; m <= minutes; m++) {
      await page.waitForTimeout(60000);
      await cdp.send('HeapProfiler.collectGarbage');
      const heap = await cdp.send('Runtime.getHeapUsage');
      const nodes = await page.evaluate(() => document.getElementsByTagName('*').length);
      const now = await rendererCpu(browser);
      rows.push(`| ${m} | ${answers} | ${nodes} | ${(heap.usedSize / 1024).toFixed(0)} KiB | ${((now - cpu) * 1000).toFixed(0)} ms |`);
      process.stderr.write(rows[rows.length - 1] + '\n');
      cpu = now;
    }
  } finally { await browser.close(); await server.close(); }
  console.log(rows.join('\n'));
})().catch((e) => { console.error(e); process.exit(1); });
