// The agent team board's geometry, texts and command, under node's test runner.
const test = require('node:test');
const assert = require('node:assert/strict');
const screen = require('./screen.js');

// The board's drawing uses the main script's helpers as globals, as in the page.
Object.assign(globalThis, screen);
globalThis.T = screen.makeT({
  'screen.team-files': '{n} files', 'screen.team-wave-of': 'wave {i}', 'screen.team-idle': 'idle',
  'screen.team-ticket-no': 'ticket #{id}', 'screen.team-decisions': '{n} decided', 'screen.team-tokens': '{n} tokens',
  'screen.team-lane': 'lane {i}', 'screen.team-lane-first': 'first', 'screen.team-lane-last': 'last', 'screen.team-lane-n': '{n} at once',
  'screen.team': 'Team', 'screen.team-nothing-here': 'nothing',
});
const team = require('./team.js');
const { BOARD } = team;

const region = (name, wave, extra = {}) => ({ name, label: '', files: 1, uses: [], wave, decisions: 0, seat: { name: '', agent: '', task: '', group: '' }, ...extra });

test('regions stand in columns by wave, the last wave leftmost, ordered by label', () => {
  const lay = team.teamLayout([region('b', 0), region('a', 0), region('c', 1), region('d', 2, { label: 'A-first' }), region('e', 2)]);
  const at = Object.fromEntries(lay.nodes.map((n) => [n.name, [n.x, n.y]]));
  const col = (c) => 18 + c * (216 + 116);
  const row = (i) => 34 + 18 + i * (84 + 22);
  assert.deepEqual(at, { d: [col(0), row(0)], e: [col(0), row(1)], c: [col(1), row(0)], a: [col(2), row(0)], b: [col(2), row(1)] });
  assert.equal(lay.own, false);
  assert.equal(lay.maxWave, 2);
  assert.equal(lay.width, Math.max(320, col(2) + 216 + 18 + 16));
  assert.equal(lay.height, Math.max(160, row(1) + 84 + 18 + 34));
});

test('a seat with both coordinates makes the board the person\'s own; one coordinate does nothing', () => {
  const placed = team.teamLayout([region('a', 0, { seat: { x: 500, y: 7 } }), region('b', 1)]);
  assert.deepEqual(placed.nodes.find((n) => n.name === 'a'), { ...placed.nodes.find((n) => n.name === 'a'), x: 500, y: 7 });
  assert.equal(placed.own, true);
  const half = team.teamLayout([region('a', 0, { seat: { x: 500 } })]);
  assert.equal(half.own, false);
  assert.deepEqual([half.nodes[0].x, half.nodes[0].y], [18, 52]);
  assert.deepEqual(team.teamLayout([]), { nodes: [], width: 320, height: 160, maxWave: 0, columns: [], own: false });
});

test('arrows leave from the right edge and enter at the left, one port each, in order of the other end', () => {
  const lay = team.teamLayout([
    region('top', 0, { label: 'a' }), region('user', 1, { uses: ['top', 'low', 'user', 'ghost'] }), region('low', 0, { label: 'b' }),
  ]);
  const arrows = team.teamPorts(lay.nodes);
  assert.deepEqual(arrows.map((a) => `${a.from}>${a.to}`), ['user>top', 'user>low']);
  const user = lay.nodes.find((n) => n.name === 'user');
  const [toLow, toTop] = [arrows.find((a) => a.to === 'low'), arrows.find((a) => a.to === 'top')];
  // Two outgoing arrows: ports at 13 + i * 58 / 3, the higher target first.
  assert.equal(lay.nodes.find((n) => n.name === 'low').y > lay.nodes.find((n) => n.name === 'top').y, true);
  assert.equal(toTop.sy, user.y + 13 + 1 * (58 / 3));
  assert.equal(toLow.sy, user.y + 13 + 2 * (58 / 3));
  assert.equal(toTop.sx, user.x + 216);
  assert.equal(toTop.tx, lay.nodes.find((n) => n.name === 'top').x);
  assert.equal(toTop.ty, lay.nodes.find((n) => n.name === 'top').y + 13 + 58 / 2);
});

test('an arrow is a curve when the target stands right, a loop when it stands left', () => {
  assert.equal(team.teamPath({ sx: 0, sy: 10, tx: 100, ty: 50 }), 'M0 10 C45 10 55 50 100 50');
  assert.equal(team.teamPath({ sx: 0, sy: 10, tx: 50, ty: 50 }), 'M0 10 C34 10 16 50 50 50');
  // Target left of the source (after a drag): the loop rises above the middle when the start is not below the end.
  assert.equal(team.teamPath({ sx: 300, sy: 100, tx: 10, ty: 200 }), 'M300 100 C334 100 334 82 300 82 L10 82 C-24 82 -24 200 10 200');
  assert.equal(team.teamPath({ sx: 300, sy: 300, tx: 10, ty: 200 }), 'M300 300 C334 300 334 318 300 318 L10 318 C-24 318 -24 200 10 200');
});

test('the lanes name each wave column, the last wave on the left built last', () => {
  const svg = team.boardSvg({ regions: [region('a', 0), region('b', 1), region('c', 2), region('d', 2)] });
  const lanes = [...svg.matchAll(/<g class="lane">.*?<text[^>]*>([^<]*)<\/text><text[^>]*>([^<]*)<\/text><\/g>/g)].map((m) => `${m[1]} | ${m[2]}`);
  assert.deepEqual(lanes, ['lane 3 · last | 2 at once', 'lane 2 | 1 at once', 'lane 1 · first | 1 at once']);
  // The person's own arrangement has no lanes; an empty board says so.
  assert.equal(team.boardSvg({ regions: [region('a', 0, { seat: { x: 1, y: 1 } })] }).includes('class="lane"'), false);
  assert.ok(team.boardSvg({ regions: [] }).includes('>nothing</text>'));
});

test('groups are framed 15 units beyond their members, in name order, each once', () => {
  const g = (name, group, x, y) => region(name, 0, { seat: { name: '', agent: '', task: '', group, x, y } });
  const svg = team.boardSvg({ regions: [g('a', 'zeta', 100, 100), g('b', 'alpha', 500, 300), g('c', 'zeta', 400, 50)] });
  const frames = [...svg.matchAll(/<g class="group-frame"><rect x="([-\d.]+)" y="([-\d.]+)" width="([\d.]+)" height="([\d.]+)"[^>]*><\/rect><text[^>]*>([^<]*)</g)].map((m) => m.slice(1).join(' '));
  assert.deepEqual(frames, ['485 285 246 114 alpha', `85 35 ${400 + 216 + 15 - 85} ${100 + 84 + 15 - 35} zeta`]);
});

test('a node tells its name, its figures and its work', () => {
  const lines = (r) => team.nodeLines(r);
  assert.deepEqual(lines(region('src/features/cart-and-more', 1, { label: '' })), ['src/features/cart…', '1 files   wave 2', 'idle']);
  const busy = region('cart', 0, { label: 'Cart', decisions: 2, live: { ticket: 7, task: 'fix totals', failed: false, attempts: 1, runs: 1, tokens: 12500, cost_micro: 0 } });
  const [name, figures, work] = lines(busy);
  assert.equal(name, 'Cart');
  assert.equal(figures, '1 files   wave 1   2 decided   13…');
  assert.equal(work, 'ticket #7  fix totals');
  busy.seat.agent = 'claude';
  assert.equal(lines(busy)[2], 'claude   ticket #7');
  busy.seat.name = 'Checkout';
  assert.equal(lines(busy)[0], 'Checkout');
  assert.equal(team.nodeState(busy), 'busy');
  assert.equal(team.nodeState({ ...busy, live: { ...busy.live, failed: true } }), 'failed');
  assert.equal(team.nodeState({ ...busy, live: { task: '', failed: true, runs: 0 } }), 'idle');
  assert.equal(team.nodeState(region('x', 0)), 'idle');
});

test('the command to type quotes every argument for the shell', () => {
  assert.equal(team.assignCommand('cart', '', false), "gantrywell assign 'cart'\n");
  assert.equal(team.assignCommand('cart', 'say "hi"', true), "gantrywell assign 'cart' --ticket --task 'say \"hi\"'\n");
  assert.equal(team.assignCommand("it's; rm -rf ~", "$(touch x) `y` it's", false),
    "gantrywell assign 'it'\\''s; rm -rf ~' --task '$(touch x) `y` it'\\''s'\n");
  assert.equal(team.shellWord("''"), "''\\'''\\'''");
});

test('the seat payload carries x and y only when both are numbers', () => {
  const seats = {
    a: { region: 'a', name: 'A', agent: '', task: '', group: 'g', x: 1, y: 2 },
    b: { region: 'b', name: '', agent: '', task: '', group: '', x: 3, y: undefined },
  };
  assert.deepEqual(team.seatPayload(seats), [
    { region: 'a', name: 'A', agent: '', task: '', group: 'g', x: 1, y: 2 },
    { region: 'b', name: '', agent: '', task: '', group: '' },
  ]);
});
