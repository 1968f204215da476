// The main screen script's pure helpers and its drawing, under node's test runner.
const test = require('node:test');
const assert = require('node:assert/strict');
const s = require('./screen.js');

// A dictionary that answers every key with the key and its slots, so that
// texts can be found in the markup; missing keys stay visible as ⟪key⟫.
const echo = new Proxy({}, {
  has: () => true,
  get: (_, key) => (typeof key === 'string' ? '[' + key.slice('screen.'.length) + ']' : undefined),
  getOwnPropertyDescriptor: (_, key) => ({ value: '[' + String(key).slice('screen.'.length) + ']', enumerable: true, configurable: true }),
});

test('esc turns any value into text with the five markup characters escaped', () => {
  assert.equal(s.esc(`<a href="x" title='y'>&</a>`), '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;');
  assert.equal(s.esc(null), '');
  assert.equal(s.esc(undefined), '');
  assert.equal(s.esc(0), '0');
  assert.equal(s.esc(false), 'false');
});

test('clip keeps n characters, else n - 1 and an ellipsis, counting characters not code units', () => {
  const cases = [['abc', 3, 'abc'], ['abcd', 3, 'ab…'], ['', 2, ''], ['日本語テキスト', 4, '日本語…'], ['𝒜𝒜𝒜', 3, '𝒜𝒜𝒜'], ['𝒜𝒜𝒜𝒜', 3, '𝒜𝒜…'], [null, 3, '']];
  for (const [text, n, want] of cases) assert.equal(s.clip(text, n), want, `${text} ${n}`);
});

test('fmtNum switches to k at 1,000 and to M at 1,000,000', () => {
  const cases = [[0, '0'], [999, '999'], [1000, '1k'], [1499, '1k'], [1500, '2k'], [999999, '1000k'], [1000000, '1.0M'], [1250000, '1.3M']];
  for (const [n, want] of cases) assert.equal(s.fmtNum(n), want, String(n));
});

test('agoText picks its unit at 90 s, 5,400 s and 172,800 s', () => {
  const T = s.makeT({
    'screen.ago-now': 'now', 'screen.ago-minutes': '{n}m', 'screen.ago-hours': '{n}h', 'screen.ago-days': '{n}d',
  });
  const cases = [[0, 'now'], [89, 'now'], [90, '2m'], [5399, '90m'], [5400, '2h'], [172799, '48h'], [172800, '2d'], [1000000, '12d']];
  for (const [sec, want] of cases) assert.equal(s.agoText(sec, T), want, String(sec));
});

test('texts come from the dictionary with every slot filled, a missing key stays visible', () => {
  const T = s.makeT({ 'screen.a': '{n} of {n} {x}', 'screen.doctor.head': 'Doctor' });
  assert.equal(T('a', { n: 2, x: '{n}' }), '2 of 2 {n}');
  assert.equal(T('doctor.head'), 'Doctor');
  assert.equal(T('nope'), '⟪nope⟫');
  assert.equal(s.makeT(undefined)('a'), '⟪a⟫');
});

test('plain and rich', () => {
  assert.equal(s.plain('**run** `gantrywell accept .`'), 'run gantrywell accept .');
  assert.equal(s.rich('**Do** `a<b>` <i>x</i>'), '<strong>Do</strong> <code>a&lt;b&gt;</code> &lt;i&gt;x&lt;/i&gt;');
});

test('day, pct and folderName', () => {
  assert.equal(s.day(0), '1970-01-01');
  assert.equal(s.day(1700000000), '2023-11-14');
  assert.equal(s.day(NaN), '');
  assert.equal(s.day(null), '');
  assert.equal(s.pct(0.1234), '12.3%');
  assert.equal(s.folderName('/home/me/shop/', 'x'), 'shop');
  assert.equal(s.folderName('C:\\Users\\me\\app\\\\', 'x'), 'app');
  assert.equal(s.folderName(null, 'project'), 'project');
  assert.equal(s.folderName('/', 'project'), 'project');
});

test('the rail numbers Copies, Stopped and Plan after the seven fixed links', () => {
  const cases = [
    [{ copies: [{}], stopped: [] }, ['08 Copies', '09 Plan']],
    [{ copies: [], stopped: [{}] }, ['08 Stopped', '09 Plan']],
    [{ copies: [{}], stopped: [{}] }, ['08 Copies', '09 Stopped', '10 Plan']],
    [{}, ['08 Plan']],
  ];
  for (const [data, tail] of cases) {
    const items = s.railItems(data).map((r) => `${r.no} ${r.label}`);
    assert.deepEqual(items.slice(0, 7), ['01 Field', '02 Structure', '03 Deviation', '04 Impact', '05 History', '06 Change', '07 Team']);
    assert.deepEqual(items.slice(7), tail);
  }
});

test('the starting theme: address, then the host global, then the system preference', () => {
  assert.equal(s.initialTheme('dark', 'light', false), 'dark');
  assert.equal(s.initialTheme('blue', 'light', true), 'light');
  assert.equal(s.initialTheme(null, 'x', true), 'dark');
  assert.equal(s.initialTheme(null, undefined, false), 'light');
});

test('the reload and request addresses keep the token and the folder, form-encoded', () => {
  const page = { token: 'a b&c', path: '/p/my shop&1' };
  assert.equal(s.reloadAddress(page, 'dark'), '/?token=a+b%26c&path=%2Fp%2Fmy+shop%261&theme=dark');
  assert.equal(s.reloadAddress({ token: '', path: null }, ''), '/?token=');
  assert.equal(s.apiAddress({ token: 't', path: null }, 'ja'), '/api?token=t&lang=ja');
  assert.equal(s.apiAddress({ token: '', path: 'x' }, undefined), '/api?token=&lang=&path=x');
});

test('the doctor offers repair for repairable checks and approval for the lock', () => {
  const T = s.makeT(echo);
  const only = (checks) => s.doctorSummary({ checks, bad: checks.filter((c) => c.verdict === 'bad').length, warn: checks.filter((c) => c.verdict === 'warn').length }, T);
  const lock = only([{ id: 'lock', name: 'Lock', verdict: 'warn' }, { id: 'spec', name: 'Spec', verdict: 'ok' }]);
  assert.deepEqual([lock.fix, lock.approve, lock.note, lock.state, lock.mark], [false, true, '[doctor.do-approve-note]', 'warn', '△']);
  const both = only([{ id: 'hooks', verdict: 'bad' }, { id: 'lock', verdict: 'warn' }, { id: 'judge', verdict: 'ok' }]);
  assert.deepEqual([both.fix, both.approve, both.note, both.state, both.mark], [true, true, '[doctor.do-fix-note]', 'bad', '×']);
  // A commit check in another tool's hooks folder is the person's to wire: no repair button.
  const husky = only([{ id: 'commit', verdict: 'warn', by_hand: true }, { id: 'lock', verdict: 'ok' }]);
  assert.deepEqual([husky.fix, husky.approve, husky.note], [false, false, '']);
  const clear = only([{ id: 'spec', verdict: 'ok' }, { id: 'exe', verdict: 'ok' }]);
  assert.deepEqual([clear.fix, clear.approve, clear.state, clear.mark, clear.line], [false, false, 'ok', '○', '[doctor.clear]']);
  // Bad first, then warn, then ok, each in its order.
  const mixed = only([{ id: 'a', verdict: 'ok' }, { id: 'b', verdict: 'warn' }, { id: 'c', verdict: 'bad' }, { id: 'd', verdict: 'warn' }]);
  assert.deepEqual(mixed.ordered.map((c) => c.id), ['c', 'b', 'd', 'a']);
});

test('begin tells the spec, the tools connected or failed, and the next step', () => {
  const T = s.makeT({
    'screen.begin-done-spec': 'spec {n}', 'screen.begin-done-ai': 'ai {agents}', 'screen.begin-done-wire-failed': 'failed {agents}',
    'screen.begin-done-no-ai': 'no ai', 'screen.begin-done-reopen': 'reopen {agents}', 'screen.begin-done-ready': 'ready {agents}',
    'screen.begin-done-next': 'next',
  });
  assert.deepEqual(s.beginLines({ modules: 3, wired: [
    { agent: 'Claude Code', outcome: 'added', restart: 'reopen' }, { agent: 'Cursor', outcome: 'same', restart: 'next-run' },
    { agent: 'VS Code', outcome: 'failed', restart: 'none' }] }, T), ['spec 3', 'ai Claude Code / Cursor', 'reopen Claude Code']);
  assert.deepEqual(s.beginLines({ wired: [{ agent: 'Cursor', outcome: 'updated', restart: 'next-run' }] }, T), ['spec 0', 'ai Cursor', 'ready Cursor']);
  assert.deepEqual(s.beginLines({ modules: 1, wired: [{ agent: 'X', outcome: 'unreadable' }] }, T), ['spec 1', 'failed X', 'next']);
  assert.deepEqual(s.beginLines({ modules: 1 }, T), ['spec 1', 'no ai', 'next']);
});

test('module boxes share their terrace and grow with the square root of their files', () => {
  const { boxes, height } = s.fieldLayout([
    { name: 'a', modules: [{ id: 'x', files: 100 }, { id: 'y', files: 25 }] },
    { name: 'b', modules: [{ id: 'z', files: 0 }] },
  ]);
  assert.equal(height, 26 + 2 * 92 + 14);
  assert.equal(boxes.x.cx, 104 + 205);
  assert.equal(boxes.x.w, Math.min(150 + 240, 410 - 14));
  assert.equal(boxes.y.w, 150 + 240 * 0.5);
  assert.equal(boxes.z.w, 150);
  assert.deepEqual([boxes.z.y, boxes.z.h], [26 + 92 + 7, 44]);
  assert.equal(s.fieldLayout([]).height, 0);
});

// A screen data with every section filled.
function sample() {
  return {
    project: { name: 'shop', description: '' }, signal: 'stop', headline: 'h', cause: '', next: 'n',
    observations: { count: 2, needed: 8, established: false },
    measurement: { files: 10, edges: 12, coverage: 0.92, trustworthy: true, resolved: 9, unresolved: 1, propagation: 0.2, reachable_pairs: 20, total_pairs: 100, largest_scc: 2, cyclic_ratio: 0.2, k_core: 1, k_core_size: 3 },
    terraces: [{ name: 'app', description: '', modules: [{ id: 'm1', name: 'm1', responsibility: '', files: 3, gates: ['m1/index.ts'], inflow: 0, outflow: 0, trouble: true }, { id: 'm2', name: 'm2', responsibility: '', files: 1, gates: [], inflow: 0, outflow: 0, trouble: false }] },
      { name: 'core', description: '', modules: [{ id: 'm3', name: 'm3', responsibility: '', files: 2, gates: [], inflow: 0, outflow: 0, trouble: false }] }],
    unplaced: [], orphans: ['a.ts'],
    flows: [{ from: 'm1', to: 'm3', weight: 2, kind: 'down' }, { from: 'm3', to: 'm2', weight: 1, kind: 'up' }, { from: 'm2', to: 'm1', weight: 1, kind: 'side' }, { from: 'm2', to: 'm3', weight: 1, kind: 'gate' }],
    contributors: [{ path: 'a.ts', module: 'm1', fan_in: 2, fan_out: 1, reach: 3, share: 1.0 }],
    problems: [{ severity: 'stop', shape: 'whirl', title: 't', detail: 'd', instruction: 'i', modules: ['m1', 'm1', 'm1', 'm2', 'm3', 'a', 'b', 'c', 'd'], files: [] }],
    history: [], changes: { base: 'HEAD', working: true, files: 0, has_tests: false, available: true, rows: [] },
    copies: [], ready: true, seen: null, stopped: [], doctor: { checks: [], sources: { docs: [] }, bad: 0, warn: 0, root: '/p' },
    gate: { calls: 3, stops: 0 }, gate_stops: [], stopped_tally: { total: 0, distinct: 0, fixed: 0, accepted: 0, vanished: 0, open: 0 },
    team: { available: false, regions: [], waves: [], max_parallel: 0, unassigned: 0, arranged: false },
    lang: 'en', langs: [{ id: 'en', name: 'English' }, { id: 'ja', name: '日本語' }], i18n: {}, elapsed_ms: 5,
  };
}

const count = (text, what) => text.split(what).length - 1;

test('the main screen draws its sections as the data says', () => {
  s.setTexts(echo);
  const data = sample();
  let html = s.mainScreen(data);
  assert.equal(count(html, '<g class="fmod'), 3);
  assert.equal(count(html, '<circle class="whirl"'), 1);
  assert.ok(html.includes('[new-deviations.one]'));
  // A module named three times shows once; more than six show the first six.
  const mods = html.match(/<p class="mods">(.*?)<\/p>/)[1];
  assert.equal(count(mods, '>m1<'), 1);
  assert.equal(count(mods, 'class="tag"'), 6);
  // An available change set without rows; a gate called that stopped nothing.
  assert.ok(html.includes('NO BEHAVIOUR CHANGE'));
  assert.ok(html.includes('[guard.clean]'));
  assert.ok(html.includes('<span class="section-no">08</span><h2>STOPPED</h2>'));
  assert.ok(html.includes('LEARNING 2 / 8'));

  data.problems.push({ ...data.problems[0], shape: 'wall' });
  data.changes.rows = [{ path: 'a.ts', name: 'f', mark: '◆', guarded: false, silent: false, impact: 1 }];
  data.history = Array.from({ length: 12 }, (_, i) => ({ ts: 1700000000 + i * 86400, files: 1, propagation: 0, blocking: 0, accepted: 0 }));
  html = s.mainScreen(data);
  assert.ok(html.includes('[new-deviations.other]'));
  assert.equal(count(html, 'class="history-col'), 9);
  assert.equal(count(html, 'class="history-bar" style="height:4.0%"'), 9);
  assert.ok(html.includes('<p class="metric-value">—</p>'));
  assert.ok(html.includes('2 FOUND / BASELINE APPLIED'));
});

test('without a spec the screen is only the first-run panel', () => {
  s.setTexts(echo);
  const data = { ...sample(), ready: false };
  const html = s.firstRun(data);
  assert.ok(html.includes('[begin-title]'));
  assert.ok(!html.includes('id="state"'));
});

test('no text from the data becomes markup', () => {
  s.setTexts(echo);
  const evil = '<img src=x onerror=alert(1)><script>alert(2)</script>"\'&';
  const data = sample();
  // Every text of the data replaced by the hostile one, keys kept.
  const poison = (v, key) => {
    if (typeof v === 'string' && !['signal', 'severity', 'shape', 'kind', 'mark', 'verdict', 'when', 'lang', 'id', 'from', 'to'].includes(key)) return evil;
    if (Array.isArray(v)) return v.map((x) => poison(x, key));
    if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, poison(x, k)]));
    return v;
  };
  const hostile = poison(data, '');
  hostile.doctor = { checks: [{ id: 'lock', name: evil, verdict: 'bad', says: evil, fix: evil }], sources: { docs: [{ path: evil, kind: 'intent', declares: evil }] }, bad: 1, warn: 0, root: evil };
  hostile.gate = { calls: 2, stops: 1 };
  hostile.gate_stops = [{ at: evil, when: 'before', answer: 'deny', tool: evil, path: evil, why: evil, lines: [evil] }];
  hostile.stopped = [{ id: 1, kind: evil, opened_ts: 0, opened_sha: null, closed_ts: null, outcome: null, what: evil, against: { rule: evil, name: evil, why: evil, decisions: [{ id: 1, what: evil, why: evil }] }, attempt: { path: evil, base: evil, added: [evil], clipped: false }, reach: { from: evil, files: 2, names: [evil], together: 1.5 }, certainty: 'exact', removed: [evil] }];
  hostile.copies = [{ more_path: evil, more_name: evil, more_line: 1, less_path: evil, less_name: evil, less_line: 2, same: 0.9, guards: [1, 2], branches: null }];
  hostile.changes.rows = [{ path: evil, name: evil, mark: '◆', guarded: false, silent: true, impact: 1 }];
  hostile.seen = { client: evil, version: evil, at: 0, ago: 5 };
  hostile.langs = [{ id: 'en', name: evil }, { id: 'ja', name: evil }];
  for (const html of [s.mainScreen(hostile), s.firstRun({ ...hostile, ready: false })]) {
    assert.equal(count(html, '<img'), 0);
    assert.equal(count(html, '<script'), 0);
    assert.ok(!html.includes('onerror=alert(1)>'));
  }
  assert.ok(s.mainScreen(hostile).includes('&lt;img src=x onerror=alert(1)&gt;'));
});
