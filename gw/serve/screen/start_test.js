'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
// In the page both scripts share one scope; here the main screen's helpers
// are put where the start page's functions look for them.
Object.assign(globalThis, require('./screen.js'));
const { startChoices, startScreenUrl, startBadKey, startDebounce, startMarkup } = require('./start.js');

test('startChoices lists each recent folder once, then the found ones not listed yet', () => {
  const data = {
    recent: ['/p/a', '', '/p/b', '/p/a', 'C:\\work\\x\\', '/'],
    found: [
      { path: '/p/b', name: 'b', place: 'p', mark: 'go.mod', known: false },
      { path: '/q/c', name: 'c', place: '', mark: 'Cargo.toml', known: true },
      { path: '/q/d', name: 'd', place: 'q', mark: '.git', known: false },
    ],
  };
  assert.deepEqual(startChoices(data), {
    recent: [
      { path: '/p/a', title: 'a', note: '/p/a', known: false },
      { path: '/p/b', title: 'b', note: '/p/b', known: false },
      { path: 'C:\\work\\x\\', title: 'x', note: 'C:\\work\\x\\', known: false },
      { path: '/', title: '/', note: '/', known: false },
    ],
    found: [
      { path: '/q/c', title: 'c', note: 'Cargo.toml', known: true },
      { path: '/q/d', title: 'd', note: 'q', known: false },
    ],
  });
  assert.deepEqual(startChoices({}), { recent: [], found: [] });
});

test('startScreenUrl carries the token, the folder and the theme, encoded, and nothing else', () => {
  assert.equal(startScreenUrl('t0k', '/home/me/my app&x=1', 'dark'), '/?token=t0k&path=%2Fhome%2Fme%2Fmy%20app%26x%3D1&theme=dark');
});

test('startBadKey names the refusal, missing when the answer gives no why', () => {
  assert.equal(startBadKey('not-a-folder'), 'start.bad-not-a-folder');
  assert.equal(startBadKey(undefined), 'start.bad-missing');
  assert.equal(startBadKey(null), 'start.bad-missing');
});

test('startDebounce runs once, the pause after the last call', () => {
  let now = 0;
  const pending = new Map();
  let next = 1;
  const timers = {
    set: (f, ms) => { pending.set(next, { f, at: now + ms }); return next++; },
    clear: (id) => pending.delete(id),
  };
  const advance = (ms) => {
    now += ms;
    for (const [id, p] of [...pending]) if (p.at <= now) { pending.delete(id); p.f(); }
  };
  let runs = 0;
  const call = startDebounce(() => runs++, 250, timers);
  call();
  advance(200);
  call();          // within the pause: postponed
  advance(200);
  assert.equal(runs, 0);
  advance(50);
  assert.equal(runs, 1);
  call();
  call.cancel();
  advance(1000);
  assert.equal(runs, 1);
});

test('startMarkup escapes every value from the data', () => {
  const hostile = '</script><img src=x onerror=alert(1)>';
  const page = startMarkup({
    i18n: { 'screen.start.headline': 'Head<br>line' },
    recent: [hostile],
    found: [{ path: '/x/"y', name: hostile, place: hostile, mark: '', known: true }],
    templates: [{ id: 'a', name: hostile, origin: '"quoted"' }],
    version: '<1>',
  }, 'light');
  assert.ok(!page.includes('<img'), page);
  assert.ok(!page.includes('</script>'), page);
  assert.ok(page.includes('Head<br>line'));
  assert.ok(page.includes('data-path="/x/&quot;y"'));
  assert.ok(page.includes('ENGINE v&lt;1&gt; · LOCAL GATE'));
  assert.ok(page.includes('⟪start.found-none⟫') === false);
});

test('startMarkup shows the empty box only when nothing is listed', () => {
  const empty = startMarkup({ i18n: {}, recent: [], found: [] }, 'dark');
  assert.ok(empty.includes('⟪start.found-none⟫') && empty.includes('⟪start.found-none-note⟫'));
  assert.ok(!empty.includes('⟪start.local-note⟫'));
  assert.ok(!empty.includes('⟪start.recent-head⟫'));
  const some = startMarkup({ i18n: {}, recent: ['/a'], found: [] }, 'dark');
  assert.ok(some.includes('⟪start.local-note⟫') && some.includes('⟪start.recent-head⟫'));
  assert.ok(!some.includes('⟪start.found-none⟫'));
  assert.ok(empty.includes('>DARK</button>'));
});
