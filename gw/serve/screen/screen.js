// The main screen: draws the whole page from DATA, the screen data the server
// put into the page. Every sentence comes from DATA.i18n; every value from
// DATA reaches markup through esc (or rich, which escapes first). The only
// writes are the operations sent to /api when a person presses a button.
//
// The pure helpers are exported for node's test runner; in the page this file
// and the board's share one script, and the page calls start() at its end.

// ---- Small helpers -------------------------------------------------------

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

function pct(x) {
  return (Number(x) * 100).toFixed(1) + '%';
}

function clip(s, n) {
  const chars = Array.from(s === null || s === undefined ? '' : String(s));
  return chars.length <= n ? chars.join('') : chars.slice(0, Math.max(0, n - 1)).join('') + '…';
}

function fmtNum(n) {
  if (n >= 1000000) return (n / 1000000).toFixed(1) + 'M';
  if (n >= 1000) return Math.round(n / 1000) + 'k';
  return String(n);
}

function plain(s) {
  return String(s === null || s === undefined ? '' : s).split('**').join('').split('`').join('');
}

// Escaped first: the code and bold markup added after can only wrap escaped text.
function rich(s) {
  return esc(s)
    .replace(/`([^`]+)`/g, '<code>$1</code>')
    .replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>');
}

// A text lookup over one dictionary: "screen." + key, or the key between ⟪⟫
// when missing; every {name} of a slot replaced, with no escape.
function makeT(dict) {
  const texts = dict || {};
  return function T(key, slots) {
    const full = 'screen.' + key;
    let text = Object.prototype.hasOwnProperty.call(texts, full) ? String(texts[full]) : '⟪' + key + '⟫';
    if (slots) {
      for (const name of Object.keys(slots)) text = text.split('{' + name + '}').join(String(slots[name]));
    }
    return text;
  };
}
let T = makeT({});

function agoText(seconds, t = T) {
  if (seconds < 90) return t('ago-now');
  if (seconds < 5400) return t('ago-minutes', { n: Math.round(seconds / 60) });
  if (seconds < 172800) return t('ago-hours', { n: Math.round(seconds / 3600) });
  return t('ago-days', { n: Math.round(seconds / 86400) });
}

function day(ts) {
  const d = new Date(Number(ts) * 1000);
  if (ts === null || ts === undefined || !isFinite(d.getTime())) return '';
  return d.toISOString().slice(0, 10);
}

const pad2 = (n) => String(n).padStart(2, '0');

// The side rail: seven fixed links, then Copies and Stopped only when there
// are any, then Plan, each numbered in turn.
function railItems(data) {
  const items = [
    ['Field', 'state'], ['Structure', 'structure'], ['Deviation', 'deviation'], ['Impact', 'impact'],
    ['History', 'history'], ['Change', 'changes'], ['Team', 'team'],
  ];
  if ((data.copies || []).length) items.push(['Copies', 'copies']);
  if ((data.stopped || []).length) items.push(['Stopped', 'stopped']);
  items.push(['Plan', 'action']);
  return items.map(([label, id], i) => ({ no: pad2(i + 1), label, id }));
}

// The last segment of a folder path, trailing separators removed.
function folderName(path, fallback) {
  if (path === null || path === undefined) return fallback;
  const parts = String(path).replace(/[\\/]+$/, '').split(/[\\/]/);
  const last = parts[parts.length - 1];
  return last || fallback;
}

function initialTheme(param, globalTheme, prefersDark) {
  if (param === 'dark' || param === 'light') return param;
  if (globalTheme === 'dark' || globalTheme === 'light') return globalTheme;
  return prefersDark ? 'dark' : 'light';
}

// The address the page reloads itself at: the same token and folder, the theme kept.
function reloadAddress(page, theme) {
  const q = new URLSearchParams();
  q.set('token', page.token || '');
  if (page.path !== null && page.path !== undefined) q.set('path', page.path);
  if (theme) q.set('theme', theme);
  return '/?' + q.toString();
}

function apiAddress(page, lang) {
  const q = new URLSearchParams();
  q.set('token', page.token || '');
  q.set('lang', lang || '');
  if (page.path !== null && page.path !== undefined) q.set('path', page.path);
  return '/api?' + q.toString();
}

const SIGNALS = {
  ok: { caption: 'CONFORMING', label: 'signal-ok', phase: '' },
  caution: { caption: 'DRIFTING', label: 'signal-caution', phase: '' },
  stop: { caption: 'DEVIATED', label: 'signal-stop', phase: 'critical' },
  learning: { caption: 'LEARNING', label: 'signal-learning', phase: 'unknown' },
};
const signalOf = (s) => SIGNALS[s] || SIGNALS.learning;

function qualityClass(coverage) {
  if (coverage >= 0.95) return 'q-high';
  if (coverage >= 0.9) return 'q-medium';
  return 'q-low';
}

const REPAIRABLE = ['hooks', 'exe', 'commit', 'mcp', 'baseline'];

// Whether the repair button sets a check right: not when its fix is the
// person's to make (a hooks folder of another tool, say).
function repairable(c) {
  return REPAIRABLE.includes(c.id) && c.verdict !== 'ok' && !c.by_hand;
}

// What the doctor panel offers: its state, its mark, its buttons and note.
function doctorSummary(doctor, t = T) {
  const checks = doctor.checks || [];
  const bad = doctor.bad || 0;
  const warn = doctor.warn || 0;
  const state = bad > 0 ? 'bad' : warn > 0 ? 'warn' : 'ok';
  const mark = { bad: '×', warn: '△', ok: '○' }[state];
  let line;
  if (bad > 0) line = t('doctor.sick', { n: bad });
  else if (warn > 0) line = t('doctor.some-warn', { names: checks.filter((c) => c.verdict === 'warn').map((c) => c.name).join('・') });
  else line = t('doctor.clear');
  const fix = checks.some(repairable);
  const approve = checks.some((c) => c.id === 'lock' && c.verdict !== 'ok');
  const note = fix || approve ? (approve && !fix ? t('doctor.do-approve-note') : t('doctor.do-fix-note')) : '';
  const rank = { bad: 0, warn: 1, ok: 2 };
  const ordered = checks.map((c, i) => [c, i]).sort((a, b) => (rank[a[0].verdict] ?? 2) - (rank[b[0].verdict] ?? 2) || a[1] - b[1]).map((p) => p[0]);
  return { state, mark, line, fix, approve, note, ordered, ok: checks.length - bad - warn, n: checks.length };
}

// The three lines after a begin: the spec, the tools connected, the next step.
function beginLines(data, t = T) {
  const wired = (data && data.wired) || [];
  const good = wired.filter((w) => ['added', 'updated', 'same'].includes(w.outcome));
  const failed = wired.filter((w) => !['added', 'updated', 'same'].includes(w.outcome));
  const names = (list) => list.map((w) => w.agent).join(' / ');
  const lines = [t('begin-done-spec', { n: (data && data.modules) || 0 })];
  if (good.length) lines.push(t('begin-done-ai', { agents: names(good) }));
  else if (failed.length) lines.push(t('begin-done-wire-failed', { agents: names(failed) }));
  else lines.push(t('begin-done-no-ai'));
  const reopen = good.filter((w) => w.restart === 'reopen');
  const next = good.filter((w) => w.restart === 'next-run');
  if (reopen.length) lines.push(t('begin-done-reopen', { agents: names(reopen) }));
  else if (next.length) lines.push(t('begin-done-ready', { agents: names(next) }));
  else lines.push(t('begin-done-next'));
  return lines;
}

// ---- Structure field geometry -------------------------------------------

const FIELD = { width: 1020, left: 104, right: 96, top: 26, row: 58, gap: 34 };

// Where every module of the terraces stands: its row, centre and box.
function fieldLayout(terraces) {
  const all = terraces.flatMap((t) => t.modules || []);
  const largest = Math.max(1, ...all.map((m) => m.files || 0));
  const inner = FIELD.width - FIELD.left - FIELD.right;
  const boxes = {};
  terraces.forEach((t, row) => {
    const mods = t.modules || [];
    const slot = inner / Math.max(1, mods.length);
    const y = FIELD.top + row * (FIELD.row + FIELD.gap);
    mods.forEach((m, j) => {
      const cx = FIELD.left + slot * (j + 0.5);
      const w = Math.min(150 + 240 * Math.sqrt((m.files || 0) / largest), slot - 14);
      boxes[m.id] = { m, row, cx, x: cx - w / 2, w, y: y + 7, h: FIELD.row - 14 };
    });
  });
  const height = terraces.length ? FIELD.top + terraces.length * (FIELD.row + FIELD.gap) + 14 : 0;
  return { boxes, height };
}

// Ports of one side of each box: [start, width] per flow, spread over a span
// centred on the box, each as wide as its share of the side's weight.
function sidePorts(box, flows, otherOf, span, least) {
  const sorted = flows.slice().sort((a, b) => otherOf(a).row - otherOf(b).row || otherOf(a).cx - otherOf(b).cx);
  const total = sorted.reduce((s, f) => s + (f.weight || 0), 0) || 1;
  let x = box.cx - span / 2;
  const ports = new Map();
  for (const f of sorted) {
    const w = Math.max(least, (span * (f.weight || 0)) / total);
    ports.set(f, [x, w]);
    x += (span * (f.weight || 0)) / total;
  }
  return ports;
}

// ---- Drawing -------------------------------------------------------------

const PAGE = { token: '', path: null, file: false };
let THEME = 'light';
let THEME_LOCKED = false;

function topBar(data, withAi) {
  const name = (data.project && data.project.name) || (withAi ? 'repository' : folderName(PAGE.path, 'repository'));
  let ai = '';
  if (withAi) {
    ai = data.seen
      ? `<span class="pill ai-pill is-on" title="${esc(data.seen.client + (data.seen.version ? ' ' + data.seen.version : ''))}">${esc(T('ai-seen', { client: data.seen.client, ago: agoText(data.seen.ago) }))}</span>`
      : `<span class="pill ai-pill">${esc(T('ai-unseen'))}</span>`;
  }
  const langs = data.langs || [];
  const picker = langs.length >= 2 && !PAGE.file
    ? `<select class="lang-picker" aria-label="Language">${langs.map((l) => `<option value="${esc(l.id)}"${l.id === data.lang ? ' selected' : ''}>${esc(l.name)}</option>`).join('')}</select>`
    : '';
  const buttons = withAi ? '<span class="bar-button">SPEC OF RECORD</span><span class="bar-button">OPEN REPOSITORY</span>' : '';
  return `<header class="topbar"><a class="brand" href="#top">GANTRYWELL</a><span class="pill folder-pill">${esc(name)}</span>${ai}${buttons}<span class="bar-fill"></span><span class="bar-local">LOCAL ANALYSIS</span>${picker}<button type="button" class="theme-button" title="${esc(T('toggle-theme'))}">${THEME === 'dark' ? 'DARK' : 'LIGHT'}</button></header>`;
}

function sideRail(data) {
  return `<nav class="rail" aria-label="${esc(T('nav'))}"><ol>${railItems(data).map((r) => `<li><a href="#${r.id}" data-rail="${r.id}"><span class="rail-no">${r.no}</span> ${r.label}</a></li>`).join('')}</ol><div class="rail-foot"><span>ENGINE</span><span>v0.1 / LOCAL GATE</span></div></nav>`;
}

function firstRun(data) {
  const name = folderName(PAGE.path, (data.project && data.project.name) || 'repository');
  return `${topBar(data, false)}<main class="first-run"><section class="panel start-panel"><p class="folder-name">${esc(name)}</p><h1>${esc(T('begin-title'))}</h1><p class="hero-copy">${esc(T('begin-lead'))}</p><button type="button" class="primary begin-go">${esc(T('begin-go'))}</button><ul class="begin-lines"></ul><p class="begin-failed panel-note"></p></section></main>`;
}

function heroSection(data, blocking) {
  const sig = signalOf(data.signal || 'learning');
  const obs = data.observations || { count: 0, needed: 8 };
  const needed = obs.needed || 8;
  const fill = Math.min(100, ((obs.count || 0) / needed) * 100);
  const label = blocking === 1 ? T('new-deviations.one', { n: blocking }) : T('new-deviations.other', { n: blocking });
  return `<section id="state" class="hero${sig.phase ? ' is-' + sig.phase : ''}">
<div class="hero-main"><p class="eyebrow">SPECIFICATION CONFORMANCE <b>${sig.caption}</b></p>
<p class="eyebrow">NEW DEVIATIONS / DETERMINISTIC</p>
<p class="hero-count" aria-label="${esc(label)}"><span class="metric-value">${blocking}</span> BLOCKING</p>
<h1>${esc(data.headline)}</h1><p class="hero-copy">${esc(data.cause || data.next)}</p></div>
<div class="ring${sig.phase ? ' is-' + sig.phase : ''}"><span>DEV</span><strong class="mr-value">${blocking}</strong><small>${obs.established ? 'BASELINE SET' : `LEARNING ${obs.count || 0} / ${needed}`}</small></div>
<div class="track"><div class="track-fill" style="width:${fill.toFixed(1)}%"></div><div class="track-labels"><span>OBSERVATION 0</span><span>DETERMINISTIC RULES ONLY — NOT A RISK SCALE</span><span>BASELINE ${needed}</span></div></div>
</section>`;
}

function doctorSection(data) {
  const doctor = data.doctor || {};
  if (!(doctor.checks || []).length) return '';
  const d = doctorSummary(doctor);
  const docs = (doctor.sources && doctor.sources.docs) || [];
  const rows = d.ordered.map((c) => {
    const fix = c.fix ? `<p class="check-fix">${repairable(c) ? esc(T('doctor.fix-by-button')) : rich(c.fix)}</p>` : '';
    return `<li class="check is-${esc(c.verdict)}"><span class="check-mark">${{ bad: '×', warn: '△' }[c.verdict] || '○'}</span><strong>${esc(c.name)}</strong><p>${rich(c.says)}</p>${fix}</li>`;
  }).join('');
  const sources = docs.length
    ? `<p>${esc(T('doctor.sources-found'))}</p><ul class="doc-list">${docs.map((doc) => `<li><code>${esc(doc.path)}</code> <span class="tag">${esc(T('doctor.kind-' + doc.kind))}</span> ${esc(doc.declares)}</li>`).join('')}</ul><p>${rich(T('doctor.sources-deliver'))}</p>`
    : '';
  const buttons = (d.fix ? `<button type="button" class="doctor-do" data-op="repair">${esc(T('doctor.do-fix'))}</button>` : '') +
    (d.approve ? `<button type="button" class="doctor-do" data-op="approve">${esc(T('doctor.do-approve'))}</button>` : '');
  return `<section id="doctor" class="panel doctor is-${d.state}"><div class="doctor-head"><span class="doctor-mark">${d.mark}</span><div><h2>${esc(T('doctor.head'))}</h2><p class="doctor-line">${esc(d.line)}</p>${doctor.root ? `<p class="doctor-root"><code>${esc(doctor.root)}</code></p>` : ''}<p class="doctor-checked">${esc(T('doctor.checked', { ok: d.ok, n: d.n }))}</p></div></div>${buttons ? `<div class="doctor-actions">${buttons}<p class="doctor-note panel-note">${esc(d.note)}</p></div>` : ''}<details${d.state === 'bad' ? ' open' : ''}><summary>${esc(T('doctor.note'))}</summary><ul class="checks">${rows}</ul>${sources}</details></section>`;
}

function plainReport(data) {
  const m = data.measurement || {};
  const sig = signalOf(data.signal || 'learning');
  return `<p class="notice">${esc(T('analysed', { files: m.files, edges: m.edges, ms: data.elapsed_ms }))}</p>
<section class="panel plain-report"><p class="eyebrow">PLAIN REPORT</p><p class="tag">${esc(T('quality-label', { level: T(m.trustworthy ? 'quality-high' : 'quality-low') }))}</p><p class="signal-label is-${esc(data.signal || 'learning')}">${esc(T(sig.label))}</p><h2>${esc(data.headline)}</h2><p class="panel-note">${esc(data.cause || data.next)}</p>
<ol class="plain-steps"><li><strong>${esc(T('step-now'))}</strong> ${esc(data.headline)}</li><li><strong>${esc(T('step-cause'))}</strong> ${esc(data.cause || T('no-deviation'))}</li><li><strong>${esc(T('step-next'))}</strong> ${esc(data.next)}</li></ol><a href="#structure">${esc(T('see-numbers'))}</a></section>
<section class="quality-strip ${qualityClass(m.coverage || 0)}"><span class="eyebrow">MEASUREMENT COVERAGE</span><strong>${Math.round((m.coverage || 0) * 100)}%</strong><span>${esc(T(m.trustworthy ? 'quality-good' : 'quality-bad'))}</span><span>${esc(T('resolved', { n: m.resolved }))}</span><span>${esc(T('unresolved', { n: m.unresolved }))}</span></section>`;
}

function metricCards(data, blocking) {
  const m = data.measurement || {};
  return `<section class="metrics"><div class="metric-card${blocking === 0 ? ' is-accent' : ''}"><p class="eyebrow">PROPAGATION COST</p><p class="metric-value">${pct(m.propagation || 0)}</p><p>${esc(T('pairs', { reachable: m.reachable_pairs, total: m.total_pairs }))}</p></div><div class="metric-card"><p class="eyebrow">ARCHITECTURE CORE</p><p class="metric-value">${esc(m.largest_scc)} <small>files</small></p><p>${esc(T('largest-scc', { ratio: pct(m.cyclic_ratio || 0), files: m.files }))}</p></div><div class="metric-card"><p class="eyebrow">K-CORE DEPTH</p><p class="metric-value">${esc(m.k_core)}</p><p>${esc(T('deepest-core', { n: m.k_core_size }))}</p></div></section>`;
}

function fieldSvg(data) {
  const terraces = data.terraces || [];
  if (!terraces.length) return '';
  const { boxes, height } = fieldLayout(terraces);
  const W = FIELD.width;
  let out = `<svg class="field" viewBox="0 0 ${W} ${height}" role="img" aria-label="STRUCTURE FIELD">`;
  terraces.forEach((t, i) => {
    const y = FIELD.top + i * (FIELD.row + FIELD.gap);
    out += `<g class="terrace"><rect class="band" x="8" y="${y}" width="${W - 16}" height="${FIELD.row}" rx="4"></rect><text class="terrace-name" x="${FIELD.left - 12}" y="${y + FIELD.row / 2 + 4}" text-anchor="end">${esc(clip(t.name, 12))}</text></g>`;
  });
  // Flows between drawn modules, in the order down, side, gate, up.
  const order = { down: 0, side: 1, gate: 2, up: 3 };
  const flows = (data.flows || []).filter((f) => boxes[f.from] && boxes[f.to] && f.from !== f.to)
    .map((f, i) => [f, i]).sort((a, b) => (order[a[0].kind] ?? 1) - (order[b[0].kind] ?? 1) || a[1] - b[1]).map((p) => p[0]);
  const outPorts = new Map();
  const inPorts = new Map();
  for (const id of Object.keys(boxes)) {
    const box = boxes[id];
    const outs = flows.filter((f) => f.from === id);
    const ins = flows.filter((f) => f.to === id && f.kind !== 'gate');
    const span = Math.min(0.8 * box.w, 120);
    for (const [f, p] of sidePorts(box, outs, (f) => boxes[f.to], span, 2)) outPorts.set(f, p);
    const inSpan = (box.m.gates || []).length ? 28 : span;
    for (const [f, p] of sidePorts(box, ins, (f) => boxes[f.from], inSpan, 1.8)) inPorts.set(f, p);
  }
  const leftmost = Math.min(...Object.values(boxes).map((b) => b.x));
  for (const f of flows) {
    const s = boxes[f.from];
    const t = boxes[f.to];
    const [sx, sw] = outPorts.get(f);
    const attrs = `class="flow is-${esc(f.kind)}" data-from="${esc(f.from)}" data-to="${esc(f.to)}"`;
    if (f.kind === 'down') {
      const [tx, tw] = inPorts.get(f);
      const sy = s.y + s.h;
      const ty = t.y;
      const k = 0.42 * (ty - sy);
      const push = Math.min(140, (Math.abs(t.row - s.row) - 1) * 48);
      out += `<path ${attrs} d="M${sx} ${sy} C${sx + push} ${sy + k} ${tx + push} ${ty - k} ${tx} ${ty} L${tx + tw} ${ty} C${tx + tw + push} ${ty - k} ${sx + sw + push} ${sy + k} ${sx + sw} ${sy} Z"></path>`;
    } else if (f.kind === 'up') {
      const lane = leftmost - 34;
      const sy = s.y + s.h / 2;
      const ty = t.y + t.h + 12;
      out += `<path ${attrs} fill="none" stroke-width="${Math.min(14, Math.max(2, sw)).toFixed(1)}" d="M${s.x} ${sy} H${lane} V${ty} H${t.cx}"></path><path class="flow-head is-up" d="M${t.cx - 5} ${ty} L${t.cx} ${t.y + t.h + 2} L${t.cx + 5} ${ty} Z"></path>`;
    } else if (f.kind === 'gate') {
      const sy = s.y + s.h;
      const wall = s.cx <= t.cx ? t.x : t.x + t.w;
      const ty = t.y + t.h / 2;
      const x0 = sx + sw / 2;
      out += `<path ${attrs} fill="none" d="M${x0} ${sy} C${x0} ${sy + 30} ${wall + (s.cx <= t.cx ? -40 : 40)} ${ty} ${wall} ${ty}"></path><rect class="flow-break" x="${wall - 3}" y="${ty - 6}" width="6" height="12"></rect>`;
    } else {
      const a = s.cx <= t.cx ? s.x + s.w : s.x;
      const b = s.cx <= t.cx ? t.x : t.x + t.w;
      const ay = s.y + s.h / 2;
      const by = t.y + t.h / 2;
      out += `<path ${attrs} fill="none" d="M${a} ${ay} Q${(a + b) / 2} ${Math.min(ay, by) - 32} ${b} ${by}"></path>`;
    }
  }
  for (const id of Object.keys(boxes)) {
    const b = boxes[id];
    const m = b.m;
    out += `<g class="fmod${m.trouble ? ' is-trouble' : ''}" data-module="${esc(m.id)}"><title>${esc(m.responsibility || m.name)}</title><rect x="${b.x.toFixed(1)}" y="${b.y}" width="${b.w.toFixed(1)}" height="${b.h}" rx="3"></rect>${(m.gates || []).length ? `<rect class="gate-mark" x="${(b.cx - 11).toFixed(1)}" y="${b.y - 2.5}" width="22" height="5"></rect>` : ''}<text x="${b.cx.toFixed(1)}" y="${b.y + 19}" text-anchor="middle">${esc(clip(m.name, Math.max(4, Math.floor(b.w / 8))))}</text><text class="fmod-files" x="${b.cx.toFixed(1)}" y="${b.y + 35}" text-anchor="middle">${esc(m.files)} files</text></g>`;
  }
  for (const p of data.problems || []) {
    if (p.shape !== 'whirl') continue;
    const bs = (p.modules || []).map((id) => boxes[id]).filter(Boolean);
    if (!bs.length) continue;
    const cx = bs.reduce((s, b) => s + b.cx, 0) / bs.length;
    const cy = bs.reduce((s, b) => s + b.y + b.h / 2, 0) / bs.length;
    out += `<circle class="whirl" cx="${cx.toFixed(1)}" cy="${cy.toFixed(1)}" r="21"></circle>`;
  }
  const orphans = data.orphans || [];
  if (orphans.length) {
    const ox = W - FIELD.right + 26;
    out += `<text class="outside-label" x="${ox}" y="${FIELD.top + 10}">OUTSIDE ${orphans.length}</text>`;
    orphans.slice(0, 28).forEach((path, i) => {
      out += `<rect class="orphan" x="${ox + (i % 3) * 12}" y="${FIELD.top + 18 + Math.floor(i / 3) * 12}" width="8" height="8"><title>${esc(path)}</title></rect>`;
    });
  }
  return out + '</svg>';
}

function structureSection(data) {
  const legend = ['down', 'up', 'bypass', 'ring', 'gate', 'outside'];
  return `<section id="structure" class="panel"><div class="section-head"><span class="section-no">02</span><h2>STRUCTURE FIELD</h2><span class="tag">${(data.terraces || []).length} LAYERS / ${(data.flows || []).length} FLOWS</span></div><div class="field-wrap">${fieldSvg(data)}</div><ul class="legend">${legend.map((k) => `<li class="legend-${k}">${esc(T('legend.' + k))}</li>`).join('')}</ul><p class="panel-note">${esc(T('field-note'))}</p></section>`;
}

function deviationSection(data) {
  const problems = data.problems || [];
  const obs = data.observations || { count: 0 };
  let body;
  if (problems.length) {
    body = problems.map((p, i) => {
      const mods = [...new Set(p.modules || [])].slice(0, 6);
      return `<article class="deviation-row is-${esc(p.severity)}"><span class="dev-no${p.severity === 'stop' ? ' is-stop' : ''}">${pad2(i + 1)}</span><div class="decision-body"><h3>${esc(p.title)}</h3><p>${esc(p.detail)}</p><p class="mods">${mods.map((m) => `<span class="tag">${esc(m)}</span>`).join(' ')}</p></div><button type="button" class="copy-instruction" data-index="${i}">COPY INSTRUCTION</button></article>`;
    }).join('');
  } else {
    body = `<div class="empty"><p class="eyebrow">NO DEVIATION</p><h3>${esc(T('no-deviation'))}</h3><p class="panel-note">${esc(T('no-deviation-note'))}</p></div>`;
  }
  return `<section id="deviation" class="panel"><div class="section-head"><span class="section-no">03</span><h2>DEVIATIONS</h2><span class="tag">${problems.length} FOUND${obs.count ? ' / BASELINE APPLIED' : ''}</span></div>${body}</section>`;
}

function contributorSection(data) {
  const m = data.measurement || {};
  const rows = (data.contributors || []).map((c, i) => `<div class="hotspot-row"><span class="dev-no">${pad2(i + 1)}</span><div class="file-detail"><code>${esc(c.path)}</code><div class="bar"><span style="width:${(Math.max(0, Math.min(1, c.share || 0)) * 100).toFixed(1)}%"></span></div></div><span>IN ${esc(c.fan_in)}</span><span>OUT ${esc(c.fan_out)}</span><span>${esc(c.reach)}</span></div>`).join('');
  return `<section id="impact" class="panel impact-summary"><div class="section-head"><span class="section-no">04</span><h2>STRUCTURAL CONTRIBUTORS</h2><span class="tag">${esc(m.edges)} DIRECTED EDGES</span></div>${rows}<p class="panel-note">${esc(T('contributors-note'))}</p></section>`;
}

function historySection(data, blocking) {
  const all = data.history || [];
  const shown = all.slice(-9);
  const obs = data.observations || { count: 0, needed: 8 };
  const needed = obs.needed || 8;
  const count = obs.count || 0;
  let chart;
  if (shown.length) {
    const highest = Math.max(0.001, ...shown.map((h) => h.propagation || 0));
    chart = `<div class="history-chart">${shown.map((h) => {
      const d = day(h.ts);
      return `<div class="history-col${h.blocking > 0 ? ' is-blocking' : ''}"><span>${((h.propagation || 0) * 100).toFixed(1)}</span><div class="history-bar" style="height:${Math.max(4, ((h.propagation || 0) / highest) * 100).toFixed(1)}%"></div><small>${d ? d.slice(5, 7) + '.' + d.slice(8, 10) : ''}</small></div>`;
    }).join('')}</div>`;
  } else {
    chart = `<div class="empty"><p class="eyebrow">NO OBSERVATION YET</p><p>${esc(T('never-measured'))}</p><p class="panel-note">${esc(T('baseline-explain', { needed }))}</p></div>`;
  }
  const dots = Array.from({ length: needed }, (_, i) => `<i class="dot${i < count ? ' is-on' : ''}"></i>`).join('');
  return `<section id="history" class="panel"><div class="section-head"><span class="section-no">05</span><h2>OBSERVATION HISTORY</h2><span class="tag">${count} OBSERVATIONS</span></div>${chart}
<div class="history-foot"><div><p class="eyebrow">REPOSITORY BASELINE</p><strong>${obs.established ? 'SET' : 'LEARNING'}</strong><p>${esc(obs.established ? T('baseline-set', { count }) : T('baseline-learning', { left: Math.max(0, needed - count) }))}</p><p class="eyebrow">OBSERVATIONS ${count} / ${needed}</p><p class="dots">${dots}</p></div><div><p class="eyebrow">C1 / CHANGE SCREEN</p><strong>${blocking > 0 ? 'BLOCKED' : 'CLEAR'}</strong><p>${esc(T('deterministic'))}</p><p class="eyebrow">FALSE POSITIVES</p><strong>0</strong></div></div></section>`;
}

const CHANGE_LABEL = { '＋': 'change.added', '－': 'change.removed', '≠': 'change.signature', '◆': 'change.body' };

function changeSection(data) {
  const c = data.changes || {};
  if (!c.available) return '';
  const rows = c.rows || [];
  const silent = rows.filter((r) => r.silent).length;
  const bodies = rows.filter((r) => r.mark === '◆').length;
  const subject = c.working ? T('change.working') : T('change.last-commit', { base: c.base });
  let body;
  if (rows.length) {
    const extra = c.has_tests ? (silent > 0 ? T('change.note-silent', { silent }) : T('change.note-all-guarded')) : T('change.note-no-tests');
    body = `<div class="metrics change-figures"><div class="metric-card"><p class="eyebrow">FILES TOUCHED</p><p class="metric-value">${esc(c.files)}</p><p>${esc(subject)}</p></div><div class="metric-card"><p class="eyebrow">NAMES MOVED</p><p class="metric-value">${rows.length}</p><p>${esc(T('change.names-moved-note'))}</p></div><div class="metric-card"><p class="eyebrow">BODY ONLY</p><p class="metric-value">${bodies}</p><p>${esc(T('change.body-only-note'))}</p></div><div class="metric-card"><p class="eyebrow">UNWATCHED</p><p class="metric-value">${c.has_tests ? silent : '—'}</p><p>${esc(c.has_tests ? T('change.unwatched-note') : T('change.unwatched-none'))}</p></div></div>
<p class="legend">＋ ${esc(T('change.added'))} － ${esc(T('change.removed'))} ≠ ${esc(T('change.signature-long'))} ◆ ${esc(T('change.body-long'))}</p>
${rows.map((r) => `<div class="change-row${r.silent ? ' is-silent' : ''}"><span class="change-mark">${esc(r.mark)}</span><strong>${esc(r.name)}</strong><code>${esc(r.path)}</code><span>${esc(T(CHANGE_LABEL[r.mark] || 'change.body'))}</span><span>${esc(r.impact)} ${esc(c.has_tests ? T(r.guarded ? 'change.guarded' : 'change.unguarded') : T('change.reach'))}</span></div>`).join('')}
<p class="panel-note">${esc(T('change.note', { extra }))}</p>`;
  } else {
    body = `<div class="empty"><p class="eyebrow">NO BEHAVIOUR CHANGE</p><p>${esc(T('change.empty'))}</p><p class="panel-note">${esc(T('change.empty-note'))}</p></div>`;
  }
  return `<section id="changes" class="panel"><div class="section-head"><span class="section-no">06</span><h2>CHANGE SET</h2><span class="tag">${esc(subject)}${silent > 0 ? ` / ${silent} UNWATCHED` : ''}</span></div>${body}</section>`;
}

function copiesSection(data) {
  const copies = data.copies || [];
  if (!copies.length) return '';
  return `<section id="copies" class="panel"><div class="section-head"><span class="section-no">08</span><h2>COPIES</h2><span class="tag">${esc(T('copies'))} ${copies.length}</span></div><p class="panel-note">${esc(T('copies-note'))}</p>${copies.map((p) => `<div class="copy-pair"><p>${esc(T('copies-same', { n: Number(p.same || 0).toFixed(2) }))}${p.guards ? ' · ' + esc(T('copies-guards', { a: p.guards[0], b: p.guards[1] })) : ''}${p.branches ? ' · ' + esc(T('copies-branches', { a: p.branches[0], b: p.branches[1] })) : ''}</p><p>${esc(T('copies-more'))} <strong>${esc(p.more_name)}</strong> <code>${esc(p.more_path)}:${esc(p.more_line)}</code></p><p>${esc(T('copies-less'))} <strong>${esc(p.less_name)}</strong> <code>${esc(p.less_path)}:${esc(p.less_line)}</code></p></div>`).join('')}<p class="panel-note">${esc(T('copies-quiet'))}</p></section>`;
}

const NOTE_CLASS = { before: 'is-gone', aside: 'is-held', after: 'is-open' };

function stoppedSection(data) {
  const records = data.stopped || [];
  const stops = data.gate_stops || [];
  const gate = data.gate || { calls: 0, stops: 0 };
  if (!records.length && !stops.length && !(gate.calls > 0)) return '';
  const tally = data.stopped_tally || {};
  const no = (data.copies || []).length ? '09' : '08';
  let gatePart;
  if (!gate.calls) gatePart = `<p>${esc(T('guard.never'))}</p>`;
  else if (!stops.length) gatePart = `<p>${esc(T('guard.clean', { n: gate.calls }))}</p>`;
  else {
    gatePart = `<p>${esc(T('guard.calls', { n: gate.calls, stops: gate.stops }))}</p><p class="tally"><span>${esc(T('guard.stopped'))} ${esc(gate.stops)}</span> <span>${esc(T('guard.passed'))} ${esc(gate.calls - gate.stops)}</span></p>` +
      stops.map((n) => `<div class="gate-line ${NOTE_CLASS[n.when] || ''}"><span class="tag">${esc(T('guard.' + n.when))}</span> <span>${esc(String(n.at || '').slice(0, 10))}</span> <span>${esc(n.tool)}</span>${n.path ? ` <code>${esc(n.path)}</code>` : ''}<p>${esc(plain(n.why))}</p>${(n.lines || []).length ? `<div class="gone-lines"><small>${esc(T('guard.gone'))}</small><pre>${(n.lines || []).map((l) => esc('− ' + l)).join('\n')}</pre></div>` : ''}</div>`).join('') +
      (stops.some((n) => n.when === 'before') ? `<p class="panel-note">${esc(T('guard.note-before'))}</p>` : '') +
      (stops.some((n) => n.when === 'after') ? `<p class="panel-note">${esc(T('guard.note-after'))}</p>` : '');
  }
  let recordPart = '';
  if (records.length) {
    const state = (r) => (r.closed_ts === null || r.closed_ts === undefined ? 'stopped-open' : r.outcome === 'accepted' ? 'stopped-held' : r.outcome === 'fixed' ? 'stopped-fixed' : 'stopped-gone');
    recordPart = `<p class="panel-note">${esc(T('stopped-note'))}</p><p class="tally"><span>${esc(T('stopped-kinds'))} ${esc(tally.distinct)}</span> <span>${esc(T('stopped-fixed'))} ${esc(tally.fixed)}</span> <span>${esc(T('stopped-gone'))} ${esc(tally.vanished)}</span> <span>${esc(T('stopped-held'))} ${esc(tally.accepted)}</span> <span>${esc(T('stopped-open'))} ${esc(tally.open)}</span></p>` +
      records.map((r) => {
        const a = r.against || {};
        const against = a.name || a.why
          ? `<p><strong>${esc(T('stopped-against'))}</strong> ${esc(a.rule)}${a.name ? ' · ' + esc(a.name) : ''} ${esc(a.why)}${(a.decisions || []).map((d) => ` #${esc(d.id)} ${esc(d.what)}`).join('')}</p>` : '';
        const attempt = r.attempt ? `<p>${esc(T('stopped-attempt', { base: r.attempt.base }))}</p><pre>${(r.attempt.added || []).map((l) => esc('+ ' + l)).join('\n')}</pre>` : '';
        const removed = (r.removed || []).length ? `<p>${esc(T('stopped-removed'))}</p><pre>${r.removed.map((l) => esc('- ' + l)).join('\n')}</pre>` : '';
        const reach = r.reach && r.reach.files ? `<p><strong>${esc(T('stopped-reach'))}</strong> ${esc(T('stopped-reach-files', { n: r.reach.files, path: r.reach.from }))} ${esc((r.reach.names || []).join(', '))}${r.reach.together !== null && r.reach.together !== undefined ? ' ' + esc(T('stopped-together', { n: Number(r.reach.together).toFixed(1) })) : ''}</p>` : '';
        return `<article class="stopped-row"><p><span class="tag">${esc(T(state(r)))}</span> ${esc(day(r.opened_ts))} <code>${esc(r.kind)}</code> ${esc(r.what)}</p>${against}${attempt}${removed}${reach}<p><strong>${esc(T('stopped-certainty'))}</strong> ${esc(T('stopped-' + (r.certainty || 'floor')))}</p></article>`;
      }).join('') +
      (tally.vanished ? `<p class="panel-note">${esc(T('stopped-gone-note'))}</p>` : '') + `<p class="panel-note">${esc(T('stopped-append-only'))}</p>`;
  }
  return `<section id="stopped" class="panel"><div class="section-head"><span class="section-no">${no}</span><h2>STOPPED</h2><span class="tag">${esc(T('stopped'))} ${(gate.stops || 0) + (tally.total || 0)}</span></div>${gatePart}${recordPart}</section>`;
}

function actionSection(data, blocking) {
  const first = (data.problems || [])[0];
  const body = first
    ? `<p class="eyebrow">FIX BEFORE COMMIT</p><h3>${esc(first.title)}</h3><pre class="instruction">${esc(first.instruction)}</pre>`
    : `<p class="eyebrow">CONTINUE</p><h3>${esc(T('carry-on'))}</h3><p>${esc(T('no-deviation') + ' ' + T('no-deviation-note'))}</p>`;
  return `<section id="action" class="panel next-action"><div class="section-head"><h2>NEXT <b>ACTION</b></h2><span class="tag">BLOCKING ${blocking}</span></div>${body}</section>`;
}

function mainScreen(data) {
  const blocking = (data.problems || []).filter((p) => p.severity === 'stop').length;
  const team = typeof teamSection === 'function' ? teamSection(data) : '';
  return `${topBar(data, true)}<div class="shell" id="top">${sideRail(data)}<main class="content">${heroSection(data, blocking)}${doctorSection(data)}${plainReport(data)}${metricCards(data, blocking)}${structureSection(data)}${deviationSection(data)}${contributorSection(data)}${historySection(data, blocking)}${changeSection(data)}${team}${copiesSection(data)}${stoppedSection(data)}${actionSection(data, blocking)}</main></div><footer class="footer"><span>GANTRYWELL / ARCHITECTURE FIELD INSTRUMENT</span><span>ENGINE v0.1 · LOCAL GATE</span><span>NO SOURCE UPLOAD</span></footer>`;
}

// ---- Page wiring -----------------------------------------------------------

// The page's requests: only to the server that sent it; a page opened from a
// file has none and fails at once, as a refused request would.
async function api(body) {
  if (PAGE.file) throw new TypeError('Failed to fetch');
  const r = await fetch(apiAddress(PAGE, DATA.lang), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  return r.json();
}

function applyTheme(theme) {
  THEME = theme;
  document.documentElement.setAttribute('data-theme', theme);
  const b = document.querySelector('.theme-button');
  if (b) b.textContent = theme === 'dark' ? 'DARK' : 'LIGHT';
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    // A refused clipboard is no fault of the page.
  }
}

function wireCommon(data) {
  const themeButton = document.querySelector('.theme-button');
  if (themeButton) {
    themeButton.addEventListener('click', () => {
      THEME_LOCKED = true;
      applyTheme(THEME === 'dark' ? 'light' : 'dark');
    });
  }
  const picker = document.querySelector('.lang-picker');
  if (picker) {
    picker.addEventListener('change', () => {
      const u = new URL(location.href);
      u.searchParams.set('lang', picker.value);
      u.searchParams.set('theme', THEME || 'light');
      location.href = u.toString();
    });
  }
}

function wireFirstRun(data) {
  const button = document.querySelector('.begin-go');
  const lines = document.querySelector('.begin-lines');
  const failed = document.querySelector('.begin-failed');
  let done = false;
  button.addEventListener('click', async () => {
    if (done) {
      location.href = reloadAddress(PAGE, THEME);
      return;
    }
    button.disabled = true;
    button.textContent = T('begin-working');
    failed.textContent = '';
    try {
      const answer = await api({ op: 'begin' });
      if (!answer || !answer.ok) throw new Error((answer && answer.error) || '');
      lines.innerHTML = beginLines(answer.data).map((l) => `<li>${esc(l)}</li>`).join('');
      done = true;
      button.textContent = T('begin-open');
    } catch (e) {
      failed.textContent = T('begin-failed', { error: e && e.message !== undefined ? e.message : String(e) });
      button.textContent = T('begin-go');
    }
    button.disabled = false;
  });
}

function wireMain(data) {
  document.querySelectorAll('.copy-instruction').forEach((b) => {
    b.addEventListener('click', async () => {
      const p = (data.problems || [])[Number(b.dataset.index)];
      await copyText(p ? p.instruction : '');
      b.textContent = 'COPIED';
      setTimeout(() => { b.textContent = 'COPY INSTRUCTION'; }, 1600);
    });
  });
  document.querySelectorAll('.doctor-do').forEach((b) => {
    const label = b.textContent;
    b.addEventListener('click', async () => {
      const note = document.querySelector('.doctor-note');
      b.disabled = true;
      b.textContent = T('doctor.do-working');
      try {
        const answer = await api({ op: b.dataset.op });
        if (!answer || !answer.ok) throw new Error((answer && answer.error) || '');
        if (note) note.textContent = T('doctor.do-done');
        location.href = reloadAddress(PAGE, THEME);
      } catch (e) {
        if (note) note.textContent = T('doctor.do-failed', { error: e && e.message !== undefined ? e.message : String(e) });
        b.disabled = false;
        b.textContent = label;
      }
    });
  });
  // The rail marks the topmost section in view.
  if (typeof IntersectionObserver === 'function') {
    const links = new Map([...document.querySelectorAll('[data-rail]')].map((a) => [a.dataset.rail, a]));
    const visible = new Set();
    const observer = new IntersectionObserver((entries) => {
      for (const e of entries) (e.isIntersecting ? visible.add(e.target) : visible.delete(e.target));
      let top = null;
      for (const el of visible) if (!top || el.getBoundingClientRect().top < top.getBoundingClientRect().top) top = el;
      links.forEach((a) => a.classList.remove('is-active'));
      if (top && links.has(top.id)) links.get(top.id).classList.add('is-active');
    }, { rootMargin: '-80px 0px -55% 0px' });
    for (const id of links.keys()) {
      const el = document.getElementById(id);
      if (el) observer.observe(el);
    }
  }
  if (typeof wireTeam === 'function') wireTeam(data);
}

function render() {
  const app = document.getElementById('app');
  const root = document.createElement('div');
  root.id = 'app';
  root.className = DATA.ready ? 'screen' : 'screen is-first-run';
  root.innerHTML = DATA.ready ? mainScreen(DATA) : firstRun(DATA);
  app.replaceWith(root);
  wireCommon(DATA);
  if (DATA.ready) wireMain(DATA);
  else wireFirstRun(DATA);
}

function start() {
  const params = new URLSearchParams(location.search);
  PAGE.token = params.get('token') || '';
  PAGE.path = params.has('path') ? params.get('path') : null;
  PAGE.file = location.protocol === 'file:';
  T = makeT(DATA.i18n);
  const media = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
  THEME = initialTheme(params.get('theme'), typeof window.__GANTRYWELL_THEME__ === 'string' ? window.__GANTRYWELL_THEME__ : null, !!(media && media.matches));
  document.documentElement.lang = DATA.lang || 'en';
  render();
  applyTheme(THEME);
  if (media && media.addEventListener) {
    media.addEventListener('change', (e) => { if (!THEME_LOCKED) applyTheme(e.matches ? 'dark' : 'light'); });
  }
}

if (typeof module === 'object' && module.exports) {
  module.exports = {
    esc, pct, clip, fmtNum, plain, rich, makeT, agoText, day, railItems, folderName, initialTheme,
    reloadAddress, apiAddress, doctorSummary, beginLines, fieldLayout, qualityClass, signalOf,
    setTexts(dict) { T = makeT(dict); },
    mainScreen, firstRun,
  };
}
