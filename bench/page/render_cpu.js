'use strict';
// The renderer's CPU time per poll of the live dashboard against the real program, in rounds
// that take turns between this build's page and, with --baseline REV, the page of an older
// revision (rebuilt from that revision's golden page and script sources, its polls answered by
// this build's program, whose extra members it ignores). Prints one markdown table.
// usage: node bench/page/render_cpu.js --binary build/bench/plugin_ravlen [--baseline REV] [--rounds 6] [--polls 10]
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { startServer, launch, rendererCpu } = require('./serve');

const REPO = path.resolve(__dirname, '..', '..');
const arg = (name, dflt) => { const i = process.argv.indexOf('--' + name); return i < 0 ? dflt : process.argv[i + 1]; };

// The standalone page of revision `rev`, as its golden test rebuilds it from the sources.
function pageOf(rev) {
  const show = (p) => execFileSync('git', ['-C', REPO, 'show', `${rev}:${p}`], { encoding: 'utf8' });
  const lines = (p) => show(p).replace(/\n[ \t]*/g, '');
  let text = show('tests/page/golden/standalone.html');
  text = text.slice(text.indexOf('<!DOCTYPE'));
  return text.replace('@THEME_BOOT@', () => lines('page/theme_boot.js'))
    .replace('@THEME_BRIDGE@', () => lines('page/theme_bridge.js'))
    .replace('@CLIENT_SCRIPT@', () => show('page/client.js').replace(/\n$/, ''));
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };

async function round(browser, url, polls) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 900 } });
  const page = await context.newPage();
  let answers = 0;
  page.on('requestfinished', (r) => { if (r.url().includes('action=metrics')) answers++; });
  await page.goto(url);
  while (answers < 2) await page.waitForTimeout(50);   // the first answers draw the page whole
  await page.waitForTimeout(500);
  const start = await rendererCpu(browser), first = answers;
  while (answers < first + polls) await page.waitForTimeout(50);
  await page.waitForTimeout(300);                       // the last answer drawn
  const cpu = (await rendererCpu(browser)) - start;
  await context.close();
  return cpu * 1000 / polls;
}

(async () => {
  const binary = path.resolve(arg('binary', path.join(REPO, 'build', 'bench', 'plugin_ravlen')));
  const baseline = arg('baseline');
  const rounds = Number(arg('rounds', 6)), polls = Number(arg('polls', 10));
  const server = await startServer(binary, baseline ? { '/baseline': pageOf(baseline) } : {});
  const browser = await launch();
  const kinds = [['this build', server.origin + '/plugin_ravlen']];
  if (baseline) kinds.push([`page of ${baseline}`, server.origin + '/baseline']);
  const per = Object.fromEntries(kinds.map(([k]) => [k, []]));
  try {
    for (let r = 0; r < rounds; r++) {
      for (const [k, url] of kinds) per[k].push(await round(browser, url, polls));
      process.stderr.write(`round ${r + 1}/${rounds}\n`);
    }
  } finally { await browser.close(); await server.close(); }
  console.log('| Page | Rounds × polls | Renderer CPU per poll, median | Fastest round | Slowest round |');
  console.log('|---|---|---|---|---|');
  for (const [k] of kinds) {
    const v = per[k];
    console.log(`| ${k} | ${rounds} × ${polls} | ${median(v).toFixed(1)} ms | ${Math.min(...v).toFixed(1)} ms | ${Math.max(...v).toFixed(1)} ms |`);
  }
})().catch((e) => { console.error(e); process.exit(1); });
