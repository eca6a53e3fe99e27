(function () {
  'use strict';

  // ---- context, read once ------------------------------------------------------------------
  var params = new URLSearchParams(location.search);
  var HUB = params.get('plugin') || '';
  var node = params.get('node') || '';
  var sid = params.get('id') || '';
  var pwd = params.get('pwd') || '';

  // A storage item, or null when it is missing or the browser refuses the page its storage.
  function stored(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }
  if (!pwd && node) pwd = stored('kiv_pwd_' + node) || '';
  if (!pwd) pwd = stored('kiv_active_pwd') || '';

  // Unreadable storage leaves the theme the bootstrap chose from the query or the preference.
  try {
    document.documentElement.setAttribute('data-theme', localStorage.getItem('kiv_theme') || 'dark');
  } catch (e) { /* keep the current theme */ }

  // ---- loop and rendering state ------------------------------------------------------------
  var RATE = 2000;
  var TIMER = null;
  var BUSY = false;
  var HISTORY = [];
  var HIST_MAX = 60;
  var SORT = 'cpu';
  var DATA = null;
  var DASH = '\u2014';
  var PREV = null;         // the document before DATA, for the disk and network rates
  var LAST_OK = 0;         // when DATA arrived (Date.now()), 0 before the first
  var FAILED = false;      // the last request failed
  var REFUSED = 0;         // refusals of the password in a row
  var NEXT_TRY = 0;        // after repeated refusals, no request before this time
  var ALL_PROCS = 4096;    // the document's largest top: every row the node keeps
  var SHOWN_MAX = 200;     // matching rows drawn at most

  // ---- small helpers -----------------------------------------------------------------------
  function $(id) { return document.getElementById(id); }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function txt(id, v) {
    var e = $(id);
    if (!e) return;
    e.textContent = (v === undefined || v === null || v === '') ? DASH : String(v);
  }

  function clamp(v) { return Math.max(0, Math.min(100, v)); }

  // ---- formatters --------------------------------------------------------------------------
  function kb(v) {
    if (!v && v !== 0) return DASH;
    if (v >= 1048576) return (v / 1048576).toFixed(1) + ' GiB';
    if (v >= 1024) return (v / 1024).toFixed(0) + ' MiB';
    return v + ' KiB';
  }

  function dur(sec) {
    if (!sec && sec !== 0) return DASH;
    var days = Math.floor(sec / 86400);
    var hours = Math.floor((sec % 86400) / 3600);
    var minutes = Math.floor((sec % 3600) / 60);
    if (days > 0) return days + 'd ' + hours + 'h';
    if (hours > 0) return hours + 'h ' + minutes + 'm';
    return minutes + 'm';
  }

  // A byte count in binary units, one decimal from KiB on.
  function bytes(v) {
    var units = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'];
    var i = 0;
    while (v >= 1024 && i < units.length - 1) { v /= 1024; i++; }
    return (i ? v.toFixed(1) : String(Math.round(v))) + ' ' + units[i];
  }

  // An age in whole seconds, or minutes from a minute on.
  function age(ms) {
    var sec = Math.floor(ms / 1000);
    return sec < 60 ? sec + 's' : Math.floor(sec / 60) + 'm';
  }

  function pctColor(p) {
    if (p >= 85) return 'var(--danger)';
    if (p >= 60) return 'var(--warn)';
    return 'var(--ok)';
  }

  // ---- rendering ---------------------------------------------------------------------------
  function renderSpark(v) {
    HISTORY.push(clamp(v));
    if (HISTORY.length > HIST_MAX) HISTORY.shift();
    var n = HISTORY.length;
    if (n < 2) return;
    var points = [];
    for (var i = 0; i < n; i++) {
      points.push((i / (n - 1) * 600).toFixed(1) + ',' + (62 - HISTORY[i] / 100 * 58).toFixed(1));
    }
    $('sparkLine').setAttribute('points', points.join(' '));
  }

  function renderCores(d) {
    var box = $('cores');
    box.innerHTML = '';
    if (!d.cores || !d.cores.length) {
      txt('coreNote', 'This node reports no per-core figures; the CPU figure above is the whole machine.');
      return;
    }
    $('coreNote').textContent = '';
    d.cores.forEach(function (c) {
      var tile = el('div', 'core');
      tile.appendChild(el('div', 'lbl', 'cpu ' + c.core));
      var bar = el('div', 'bar');
      var fill = el('div', 'fill');
      fill.style.width = clamp(c.pct) + '%';
      fill.style.background = pctColor(c.pct);
      bar.appendChild(fill);
      tile.appendChild(bar);
      tile.appendChild(el('div', 'pc', c.pct.toFixed(0) + '%'));
      box.appendChild(tile);
    });
  }

  function renderProcs() {
    if (!DATA) return;
    var filter = $('q').value.toLowerCase();
    var body = $('rows');
    body.innerHTML = '';
    var shown = 0, matching = 0;
    DATA.processes.forEach(function (p) {
      var haystack = (p.name + ' ' + p.pid).toLowerCase();
      if (filter && haystack.indexOf(filter) < 0) return;
      if (++matching > SHOWN_MAX) return;
      var tr = document.createElement('tr');
      tr.appendChild(el('td', 'num', p.pid));
      tr.appendChild(el('td', 'nm', p.name || DASH));
      tr.appendChild(el('td', 'num', p.cpu.toFixed(1)));
      tr.appendChild(el('td', 'num', kb(p.rss_kb)));
      tr.appendChild(el('td', 'hide-sm', p.state || DASH));
      body.appendChild(tr);
      shown++;
    });
    if (shown > 0) $('empty').classList.add('hide');
    else $('empty').classList.remove('hide');
    var more = $('more');
    more.textContent = matching > shown ? 'The first ' + shown + ' of ' + matching + ' matching processes.' : '';
    more.classList.toggle('hide', matching <= shown);
  }

  // The rate of a counter between the previous document and this one, in bytes per second; null
  // without a previous reading, without time between them, or when the counter went back (a
  // reboot, a device re-added).
  function rate(before, now, key, dtMs) {
    if (!before || !(dtMs > 0) || !(now[key] >= before[key])) return null;
    return (now[key] - before[key]) * 1000 / dtMs;
  }

  function byName(list) {
    var m = {};
    (list || []).forEach(function (x) { m[x.name] = x; });
    return m;
  }

  // One grid of name, then two rates; a missing rate shows a dash.
  function renderRates(id, list, before, inKey, outKey, heads, dtMs) {
    var box = $(id);
    box.innerHTML = '';
    if (!list || !list.length) return;
    var old = byName(before);
    [heads[0], heads[1], heads[2]].forEach(function (h, i) { box.appendChild(el('div', i ? 'hd num' : 'hd', h)); });
    list.forEach(function (x) {
      box.appendChild(el('div', 'nm', x.name));
      [inKey, outKey].forEach(function (k) {
        var r = rate(old[x.name], x, k, dtMs);
        box.appendChild(el('div', 'num', r === null ? DASH : bytes(r) + '/s'));
      });
    });
  }

  // Each file system's fullness as df counts it: used against what users may still write.
  function renderMounts(d) {
    var box = $('fsList');
    box.innerHTML = '';
    (d.mounts || []).forEach(function (m) {
      var row = el('div', 'fs');
      var label = el('div', 'glabel');
      label.appendChild(el('span', 'lbl', m.mountpoint));
      var gauge = el('div', 'gauge');
      if (m.error) {
        label.appendChild(el('span', '', 'no answer'));
      } else {
        var room = m.used_bytes + m.avail_bytes;
        var pct = room > 0 ? m.used_bytes * 100 / room : 0;
        label.appendChild(el('span', '', bytes(m.used_bytes) + ' / ' + bytes(m.size_bytes) + '  ' + pct.toFixed(0) + '%'));
        var fill = el('div', 'fill');
        fill.style.width = clamp(pct) + '%';
        fill.style.background = pctColor(pct);
        gauge.appendChild(fill);
      }
      row.appendChild(label);
      row.appendChild(gauge);
      box.appendChild(row);
    });
  }

  function renderStorage(d) {
    renderMounts(d);
    // Rates only between two documents that both carry the stamp.
    var dtMs = PREV && PREV.uptime_ms !== undefined && d.uptime_ms !== undefined ? d.uptime_ms - PREV.uptime_ms : NaN;
    renderRates('diskList', d.disks, PREV && PREV.disks, 'read_bytes', 'written_bytes', ['disk', 'read', 'write'], dtMs);
    renderRates('netList', d.nets, PREV && PREV.nets, 'rx_bytes', 'tx_bytes', ['interface', 'receive', 'send'], dtMs);
    var missing = [];
    if (!d.mounts) missing.push('file systems');
    if (!d.disks) missing.push('disk counters');
    if (!d.nets) missing.push('network counters');
    $('ioNote').textContent = missing.length ? 'Not reported by this node: ' + missing.join(', ') + '.' : '';
  }

  function render(d) {
    PREV = DATA;
    DATA = d;
    txt('pHost', d.host);
    txt('pPlatform', d.platform);
    txt('cpuModel', d.cpu_model);
    txt('kCpu', d.cpu_pct.toFixed(1) + '%');
    txt('kCores', d.ncores || DASH);
    txt('kMem', d.mem.pct.toFixed(0) + '%');
    var hasSwap = d.swap.total_kb > 0;
    txt('kSwap', hasSwap ? d.swap.pct.toFixed(0) + '%' : 'none');
    txt('kLoad', d.load.available ? d.load.load1.toFixed(2) : 'n/a');
    txt('kUp', dur(d.uptime_sec));
    txt('kProc', d.proc_count);
    $('memFill').style.width = clamp(d.mem.pct) + '%';
    txt('memLbl', kb(d.mem.used_kb) + ' / ' + kb(d.mem.total_kb));
    var detail = 'free ' + kb(d.mem.free_kb);
    if (d.mem.cached_kb > 0) detail += '  \u00b7  cached ' + kb(d.mem.cached_kb);
    txt('memDetail', detail);
    $('swapFill').style.width = hasSwap ? clamp(d.swap.pct) + '%' : '0%';
    txt('swapLbl', hasSwap ? kb(d.swap.used_kb) + ' / ' + kb(d.swap.total_kb) : 'no swap');
    renderSpark(d.cpu_pct);
    renderCores(d);
    renderStorage(d);
    renderProcs();
  }

  // ---- data loop ---------------------------------------------------------------------------
  // The hub id goes in as the page got it; the hub route keeps the second "?" on purpose.
  function base() { return HUB ? '/plugins?plugin=' + HUB : '/plugin_ravlen'; }

  function filtering() { return $('q').value !== ''; }

  // While the filter holds text every process is asked for, so that a match outside the top rows
  // is found.
  function withCtx(url) {
    url += '?action=metrics&sort=' + encodeURIComponent(SORT);
    if (filtering()) url += '&top=' + ALL_PROCS;
    if (node) url += '&node=' + encodeURIComponent(node);
    if (sid) url += '&id=' + encodeURIComponent(sid);
    if (pwd) url += '&pwd=' + encodeURIComponent(pwd);
    return url;
  }

  function hdr() { return pwd ? { 'X-Kiv-Password': pwd } : {}; }

  // A request that has not settled by then is abandoned and counts as failed.
  function bound() { return Math.max(10000, 3 * RATE); }

  // The message beside the pill, worded for a person; the technical text goes in its title.
  function say(msg, detail) {
    var m = $('pMsg');
    m.textContent = msg;
    m.title = detail || '';
  }

  function fail(msg, detail) {
    FAILED = true;
    say(msg, detail);
    showState();
  }

  // After repeated refusals, whether the next try is still to wait.
  function holdingBack() { return REFUSED > 1 && Date.now() < NEXT_TRY; }

  // The answer to a wrong or missing password; repeated, the next tries come ever later (up to a
  // minute apart) until a document arrives or a button is clicked.
  function refused(d, status) {
    if (status !== 401 && d.error !== 'invalid node password') return;
    REFUSED++;
    if (REFUSED > 1) NEXT_TRY = Date.now() + Math.min(60000, Math.max(RATE, 2000) * Math.pow(2, REFUSED - 1));
  }

  function poll() {
    if (BUSY) return;
    BUSY = true;
    var ctl = typeof AbortController === 'function' ? new AbortController() : null;
    var limit = bound();
    var timer = setTimeout(function () { if (ctl) ctl.abort(); }, limit);
    var status = 0;
    var askedAll = filtering();
    // A filter typed or emptied while this request was out was dropped with its trigger: ask
    // again once, so that the table can answer for every process (or go back to the top rows),
    // also when paused.
    function done() {
      clearTimeout(timer);
      BUSY = false;
      if (filtering() !== askedAll && !holdingBack()) poll();
    }
    fetch(withCtx(base()), { headers: hdr(), cache: 'no-store', signal: ctl ? ctl.signal : undefined })
      .then(function (r) { status = r.status; return r.json(); })
      .then(function (d) {
        if (!d || d.ok === false) {
          if (d) refused(d, status);
          fail(d && d.message ? d.message : d && d.error ? d.error : 'sample failed', status ? 'HTTP ' + status : '');
          return;
        }
        render(d);
        FAILED = false;
        REFUSED = 0;
        LAST_OK = Date.now();
        say('', '');
        showState();
      })
      .catch(function (e) {
        if (status === 401) refused({}, status);
        if (e && e.name === 'AbortError') fail('no answer within ' + limit / 1000 + ' s', 'request abandoned after ' + limit + ' ms');
        else if (e && e.name === 'SyntaxError') fail('unreadable answer' + (status ? ' (HTTP ' + status + ')' : ''), String(e));
        else if (status) fail('incomplete answer', String(e));
        else fail('node not reachable', String(e));
      })
      .then(done, done);
  }

  // The pill: live at the current rate while the figures are fresh; their age once they are older
  // than two periods (a request outstanding or failing); error after a failure; or paused.
  function showState() {
    var pill = $('pState');
    var old = LAST_OK ? Date.now() - LAST_OK : 0;
    var stale = LAST_OK && RATE > 0 && old > 2 * RATE + 1000;
    if (FAILED) {
      pill.textContent = stale ? 'error \u00b7 ' + age(old) + ' old' : 'error';
      pill.className = 'pill paused';
    } else if (stale) {
      pill.textContent = 'waiting \u00b7 ' + age(old) + ' old';
      pill.className = 'pill paused';
    } else if (RATE > 0) {
      pill.textContent = 'live ' + (RATE / 1000) + 's';
      pill.className = 'pill live';
    } else {
      pill.textContent = 'paused';
      pill.className = 'pill paused';
    }
  }

  // Each tick shows how old the figures are, then asks again unless refusals hold it back.
  function tick() {
    showState();
    if (holdingBack()) return;
    poll();
  }

  // A click asks at once and at the chosen rate again, refusals or not.
  function again() { REFUSED = 0; NEXT_TRY = 0; }

  function schedule() {
    if (TIMER !== null) {
      clearInterval(TIMER);
      TIMER = null;
    }
    if (RATE > 0) TIMER = setInterval(tick, RATE);
    showState();
  }

  // A segmented control: a click marks its button as the one that is on, then runs `pick`.
  // The buttons to turn off are looked up at the click, so one added later is turned off too.
  // aria-pressed tells assistive technology what the class "on" shows by colour alone.
  function segment(segId, pick) {
    function buttons() { return $(segId).querySelectorAll('button'); }
    Array.prototype.forEach.call(buttons(), function (b) {
      b.addEventListener('click', function () {
        Array.prototype.forEach.call(buttons(), function (other) {
          other.classList.remove('on');
          other.setAttribute('aria-pressed', 'false');
        });
        b.classList.add('on');
        b.setAttribute('aria-pressed', 'true');
        pick(b);
      });
    });
  }

  // ---- start-up ----------------------------------------------------------------------------
  segment('segRate', function (b) {
    RATE = parseInt(b.getAttribute('data-ms'), 10) || 0;
    again();
    schedule();
    if (RATE > 0) poll();
  });
  segment('segSort', function (b) {
    SORT = b.getAttribute('data-sort') || 'cpu';
    again();
    poll();
  });
  // The first letter of a filter asks for every process at once rather than at the next tick, and
  // emptying it for the top rows alone.
  var wasFiltering = false;
  $('q').addEventListener('input', function () {
    renderProcs();
    if (filtering() !== wasFiltering && !holdingBack()) poll();
    wasFiltering = filtering();
  });

  if (document.visibilityState === 'visible') poll();
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible') poll();
  });
  schedule();
})();
