'use strict';
// What the page benchmarks share: a loopback server that runs the real plugin as a CGI program
// for every plugin request (and can serve a page of its own in place of the plugin's), and
// Debian's chromium.
const http = require('node:http');
const { spawn } = require('node:child_process');
const { chromium } = require('playwright-core');

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'];

function runPlugin(binary, query) {
  return new Promise((resolve, reject) => {
    const env = { PATH: '/usr/bin:/bin', QUERY_STRING: query, REQUEST_METHOD: 'GET', GATEWAY_INTERFACE: 'CGI/1.1' };
    const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    const out = [];
    child.stdout.on('data', (d) => out.push(d));
    child.on('error', reject);
    child.on('close', () => {
      const all = Buffer.concat(out);
      const cut = all.indexOf('\r\n\r\n');
      resolve({ type: /text\/html/.test(all.subarray(0, cut).toString()) ? 'text/html; charset=utf-8' : 'application/json', body: all.subarray(cut + 4) });
    });
  });
}

// `pages` maps a path to the HTML served there; every other request with a query goes to the plugin.
async function startServer(binary, pages = {}) {
  const server = http.createServer(async (req, res) => {
    const q = req.url.indexOf('?');
    const pathname = q < 0 ? req.url : req.url.slice(0, q);
    if (pages[pathname] !== undefined && !req.url.includes('action=')) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(pages[pathname]);
      return;
    }
    const r = await runPlugin(binary, q < 0 ? '' : req.url.slice(q + 1));
    res.writeHead(200, { 'Content-Type': r.type, 'Cache-Control': 'no-store' });
    res.end(r.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

function launch() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

// CPU seconds of the browser's renderer processes, as the browser's own process list counts them.
async function rendererCpu(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const info = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  return info.processInfo.filter((p) => p.type === 'renderer').reduce((s, p) => s + p.cpuTime, 0);
}

module.exports = { startServer, launch, rendererCpu };
