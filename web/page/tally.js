// The display's pages: the list of displays (/), one display as a full-page tally (/umd/<n>)
// and the router overview (/router?level=1&group=1). Each takes the display's state over a
// WebSocket and follows each change; when the display goes away they say so at once and
// connect again by themselves, waiting a little longer after each failed try.
(function () {
  'use strict';

  var page = document.body.getAttribute('data-page');
  var number = page === 'umd' ? parseInt(location.pathname.split('/').pop(), 10) : 0;
  var url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host +
            (page === 'router' ? '/ws/router' + location.search : number ? '/ws/' + number : '/ws');

  var BACKOFF_FIRST = 250, BACKOFF_MAX = 5000; // ms between connection tries
  var SILENCE_LIMIT = 5000; // ms without a message (heartbeats come every 2 s): display lost

  var socket = null;
  var backoff = BACKOFF_FIRST;
  var connected = false;  // the display's state has arrived on the current connection
  var lostAt = Date.now();
  var lastMessage = 0;
  // The display decides how every tally is shown (its StaleTally and the link's liveness) and
  // sends each as it is to be shown: "tally" lit as given, "dim" hatched. Only while this page
  // has lost the display itself, which then cannot tell it, does the page follow the display's
  // StaleTally word (keep, dim or off) on its own.
  var stale = 'keep';
  var live = false;
  var downAt = Date.now();
  var displays = {};      // number -> {n, label, src, name, tally}
  var order = [];

  // For tests and measurements: every display state received, with its arrival time.
  var log = [];
  var LOG_MAX = 20000;
  function now() { return performance.timeOrigin + performance.now(); }

  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  // "no link m:ss", h:mm:ss past an hour: as the window writes it.
  function sinceText(prefix, since) {
    var s = Math.max(0, Math.floor((Date.now() - since) / 1000));
    if (s >= 3600) {
      return prefix + ' ' + Math.floor(s / 3600) + ':' + pad2(Math.floor(s / 60) % 60) + ':' +
             pad2(s % 60);
    }
    return prefix + ' ' + Math.floor(s / 60) + ':' + pad2(s % 60);
  }

  function statusText() {
    if (!connected) { return sinceText('display lost, reconnecting', lostAt); }
    if (!live) { return sinceText('no link', downAt); }
    return '';
  }

  // The lamps as shown: as the display sent them, or, with the display lost, as its StaleTally
  // would show a tally it cannot vouch for.
  function shownTally(tally) { return !connected && stale === 'off' ? 0 : tally; }
  function dimmed(sent) { return !!sent.dim || (!connected && stale === 'dim'); }

  function take(d) {
    if (!displays[d.n]) { order.push(d.n); order.sort(function (a, b) { return a - b; }); }
    displays[d.n] = d;
    if (log.length >= LOG_MAX) { log.splice(0, LOG_MAX / 2); }
    log.push({ t: now(), n: d.n, src: d.src, name: d.name, tally: d.tally, live: live });
  }

  // --- one display, full page --------------------------------------------------------------
  var nameEl = document.getElementById('name');
  var labelEl = document.getElementById('label');
  var stageEl = document.getElementById('stage');
  var statusEl = document.getElementById('status');
  var shownName = null;

  // The largest font size at which the name fits the stage: measured once at a known size,
  // scaled, and stepped down while it does not fit (the name's width is close to linear).
  function fit() {
    if (!stageEl || !nameEl.textContent) { return; }
    var css = getComputedStyle(stageEl);
    var w = stageEl.clientWidth - parseFloat(css.paddingLeft) - parseFloat(css.paddingRight);
    var h = stageEl.clientHeight - parseFloat(css.paddingTop) - parseFloat(css.paddingBottom);
    nameEl.style.fontSize = '100px';
    var sw = Math.max(1, nameEl.scrollWidth), sh = Math.max(1, nameEl.scrollHeight);
    var size = Math.max(4, Math.floor(100 * Math.min(w / sw, h / sh)));
    nameEl.style.fontSize = size + 'px';
    while (size > 4 && (nameEl.scrollWidth > w || nameEl.scrollHeight > h)) {
      size = Math.floor(size * 0.95);
      nameEl.style.fontSize = size + 'px';
    }
  }

  function renderUmd() {
    var d = displays[number];
    var tally = d ? shownTally(d.tally) : 0;
    var cls = 'umd tally-' + tally;
    if (d && dimmed(d)) { cls += ' dim'; }
    if (!connected) { cls += ' lost'; } else if (!live) { cls += ' stale'; }
    if (document.body.className !== cls) { document.body.className = cls; }
    var label = d ? d.label : '';
    if (labelEl.textContent !== label) { labelEl.textContent = label; }
    var name = d ? d.name : '';
    if (name !== shownName) {
      shownName = name;
      nameEl.textContent = name;
      document.title = (name || 'Tally') + (d && d.label ? ' - ' + d.label : '');
      fit();
    }
    setStatus();
  }

  // Only a changed text is written: an unchanged page costs the browser nothing.
  function setStatus() {
    var text = statusText();
    if (statusEl.textContent !== text) { statusEl.textContent = text; }
  }

  // --- the list of displays ----------------------------------------------------------------
  var rowsEl = document.getElementById('rows');

  // A lamp's classes: the hatching of a stale tally marks the lit lamp, never the dark one.
  function lampClass(color, on, dim) {
    return 'lamp ' + color + (on ? ' on' + (dim ? ' dim' : '') : '');
  }
  function lamp(color, on, dim) {
    var el = document.createElement('span');
    el.className = lampClass(color, on, dim);
    return el;
  }

  function renderList() {
    document.body.className = 'list' + (!connected ? ' lost' : !live ? ' stale' : '');
    setStatus();
    while (rowsEl.firstChild) { rowsEl.removeChild(rowsEl.firstChild); }
    order.forEach(function (n) {
      var d = displays[n];
      var tally = shownTally(d.tally);
      var tr = document.createElement('tr');
      var a = document.createElement('a');
      a.href = '/umd/' + n;
      a.textContent = String(n);
      var cells = [a, document.createTextNode(d.label)];
      var name = document.createElement('span');
      name.className = 'name';
      name.textContent = d.name;
      cells.push(name);
      var lamps = document.createElement('span');
      lamps.appendChild(lamp('red', (tally & 2) !== 0, dimmed(d)));
      lamps.appendChild(lamp('green', (tally & 1) !== 0, dimmed(d)));
      cells.push(lamps);
      // The code of the display's page, made by the server from the address this page used.
      var qr = document.createElement('img');
      qr.className = 'qr';
      qr.src = '/qr/' + n + '.svg';
      qr.alt = 'QR code of display ' + n;
      cells.push(qr);
      cells.forEach(function (c) {
        var td = document.createElement('td');
        td.appendChild(c);
        tr.appendChild(td);
      });
      rowsEl.appendChild(tr);
    });
  }

  // --- the router overview ----------------------------------------------------------------
  // Rows are made once and then only changed in place: a thousand destinations whose tallies
  // all change cost the browser the changed cells only.
  var rows = {};          // destination -> {d, s, n, x, t}
  var rowEls = {};        // destination -> {tr, name, desc, red, green}
  var filterEl = document.getElementById('filter');
  var filterText = '';
  var level = 1, group = 1;

  function matches(r) {
    if (!filterText) { return true; }
    return String(r.d) === filterText ||
           (r.n + '\n' + r.x + '\n' + r.d).toLowerCase().indexOf(filterText) >= 0;
  }

  function routerRow(d) {
    var tr = document.createElement('tr');
    var dst = document.createElement('td');
    dst.className = 'dst';
    dst.textContent = String(d);
    var src = document.createElement('td');
    var name = document.createElement('span');
    name.className = 'name';
    var desc = document.createElement('span');
    desc.className = 'desc';
    src.appendChild(name);
    src.appendChild(desc);
    var tally = document.createElement('td');
    tally.className = 'lamps';
    var red = lamp('red', false), green = lamp('green', false);
    tally.appendChild(red);
    tally.appendChild(green);
    tr.appendChild(dst);
    tr.appendChild(src);
    tr.appendChild(tally);
    return { tr: tr, name: name, desc: desc, red: red, green: green };
  }

  function paintRow(r) {
    var el = rowEls[r.d];
    if (!el) { return; }
    // A row the display has not heard of yet is unknown: a question mark, dark lamps.
    var nameText = r.u && !r.s ? '?' : r.s ? r.n : '';
    if (el.name.textContent !== nameText) { el.name.textContent = nameText; }
    var descText = r.s ? r.x : '';
    if (el.desc.textContent !== descText) { el.desc.textContent = descText; }
    var tally = r.u ? 0 : shownTally(r.t), dim = dimmed(r) || !!r.u;
    var red = lampClass('red', (tally & 2) !== 0, dim);
    var green = lampClass('green', (tally & 1) !== 0, dim);
    if (el.red.className !== red) { el.red.className = red; }
    if (el.green.className !== green) { el.green.className = green; }
    var hide = !matches(r);
    if (el.tr.hidden !== hide) { el.tr.hidden = hide; }
  }

  function takeRow(r) {
    rows[r.d] = r;
    if (log.length >= LOG_MAX) { log.splice(0, LOG_MAX / 2); }
    log.push({ t: now(), d: r.d, src: r.s, name: r.n, tally: r.t, live: live });
  }

  // Every row anew (a new state, the link or the filter changed); rows are made as they come.
  function renderRouter() {
    document.body.className = 'router' + (!connected ? ' lost' : !live ? ' stale' : '');
    setStatus();
    var keys = Object.keys(rows).map(Number).sort(function (a, b) { return a - b; });
    keys.forEach(function (d) {
      if (!rowEls[d]) {
        rowEls[d] = routerRow(d);
        rowsEl.appendChild(rowEls[d].tr);
      }
      paintRow(rows[d]);
    });
  }

  function chooser(id, value) {
    var el = document.getElementById(id);
    if (!el) { return; }
    for (var i = 1; i <= 8; i++) {
      var o = document.createElement('option');
      o.value = o.textContent = String(i);
      el.appendChild(o);
    }
    el.value = String(value);
    el.addEventListener('change', function () { el.form.submit(); });
  }

  if (page === 'router') {
    var query = new URLSearchParams(location.search);
    level = parseInt(query.get('level') || '1', 10) || 1;
    group = parseInt(query.get('group') || '1', 10) || 1;
    chooser('level', level);
    chooser('group', group);
    document.title = 'Router level ' + level + ', group ' + group;
    filterEl.addEventListener('input', function () {
      filterText = filterEl.value.trim().toLowerCase();
      Object.keys(rows).forEach(function (d) { paintRow(rows[d]); });
    });
  }

  function render() {
    if (page === 'umd') { renderUmd(); } else if (page === 'router') { renderRouter(); } else { renderList(); }
  }

  // --- the connection ----------------------------------------------------------------------
  function onMessage(event) {
    lastMessage = Date.now();
    var m;
    try { m = JSON.parse(event.data); } catch (e) { return; }
    if (m.t === 'all') {
      stale = m.stale || 'keep';
      displays = {};
      order = [];
      (m.d || []).forEach(take);
      (m.r || []).forEach(takeRow);
      link(m.link);
      connected = true;
      backoff = BACKOFF_FIRST;
      render();
    } else if (m.t === 'upd') {
      // The liveness comes with the states it vouches for: both are taken before drawing.
      link(m.link);
      (m.d || []).forEach(take);
      render();
    } else if (m.t === 'rupd') {
      link(m.link);
      (m.r || []).forEach(function (r) { takeRow(r); });
      if (page === 'router') {
        var fresh = (m.r || []).some(function (r) { return !rowEls[r.d]; });
        if (fresh || m.link) { renderRouter(); } else { (m.r || []).forEach(paintRow); }
      }
    }
  }

  function link(l) {
    if (!l) { return; }
    live = !!l.live;
    downAt = Date.now() - (l.down || 0) * 1000;
  }

  function lost() {
    if (connected) { lostAt = Date.now(); }
    connected = false;
    render();
  }

  function drop() {
    if (socket) {
      socket.onclose = socket.onmessage = socket.onerror = null;
      try { socket.close(); } catch (e) { /* already closed */ }
      socket = null;
    }
    lost();
    setTimeout(connect, backoff);
    backoff = Math.min(backoff * 2, BACKOFF_MAX);
  }

  function connect() {
    lastMessage = Date.now();
    try {
      socket = new WebSocket(url);
    } catch (e) {
      socket = null;
      drop();
      return;
    }
    socket.onmessage = onMessage;
    socket.onclose = drop;
  }

  // A display that stops talking without closing (its machine gone) is lost too.
  setInterval(function () {
    if (socket && Date.now() - lastMessage > SILENCE_LIMIT) { drop(); }
    if (!connected || !live) { setStatus(); }
  }, 500);

  // Keep the screen on where the browser allows it (a secure page, in front).
  function keepAwake() {
    try {
      if (page === 'umd' && navigator.wakeLock && document.visibilityState === 'visible') {
        navigator.wakeLock.request('screen').catch(function () {});
      }
    } catch (e) { /* not offered here */ }
  }
  document.addEventListener('visibilitychange', keepAwake);
  keepAwake();

  if (page === 'umd') {
    window.addEventListener('resize', fit);
    window.addEventListener('orientationchange', fit);
  }

  window.tavrin = {
    log: log,
    state: function () {
      var d = displays[number] || null;
      return {
        connected: connected, live: live, stale: stale,
        name: d ? d.name : null, label: d ? d.label : null, tally: d ? d.tally : null,
        shown: d ? shownTally(d.tally) : 0, dim: d ? dimmed(d) : false,
        status: statusText(), body: document.body.className,
        count: order.length,
        rows: Object.keys(rows).length,
        visible: Object.keys(rowEls).filter(function (d) { return !rowEls[d].tr.hidden; }).length
      };
    }
  };

  render();
  connect();
})();
