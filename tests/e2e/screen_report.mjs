// The main screen opened from report files in headless Chromium.
//
//   node screen_report.mjs PEERS SHOTS name=file.html[:first-run|:hostile] ...
//
// For every page: nothing is fetched but the file itself, no console error,
// no missing text (⟪…⟫), one module box per module of the data, the rail
// numbered as the data asks; light and dark screenshots go to SHOTS. A page
// marked hostile must run nothing of what its texts and project sheet carry.
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { openBrowser, watch } from './browser.mjs';

const [peers, shots, trapPort, ...cases] = process.argv.slice(2);

// The hostile tree's remote addresses all point here: any request that
// reaches this listener got past the page's policy.
const trapped = [];
const trap = createServer((req, res) => {
  trapped.push(req.url);
  res.end();
});
await new Promise((resolve, reject) => {
  trap.once('error', reject);
  trap.listen(Number(trapPort), '127.0.0.1', resolve);
});
mkdirSync(shots, { recursive: true });
let failures = 0;
const check = (ok, what) => {
  if (!ok) {
    failures += 1;
    console.log('FAIL ' + what);
  }
};

// What the rail should read for this data: seven links, then Copies and
// Stopped when there are any, then Plan.
function wantedRail(data) {
  const tail = [];
  if ((data.copies || []).length) tail.push('Copies');
  if ((data.stopped || []).length) tail.push('Stopped');
  tail.push('Plan');
  return ['Field', 'Structure', 'Deviation', 'Impact', 'History', 'Change', 'Team', ...tail]
    .map((label, i) => String(i + 1).padStart(2, '0') + ' ' + label);
}

async function open(browser, url, hostData) {
  const page = await browser.newPage();
  const seen = watch(page);
  seen.dialogs = 0;
  // Requests the policy refused never leave the browser; the trap above proves it.
  seen.blocked = [];
  page.on('requestfailed', (r) => { if (/^(csp|net::ERR_BLOCKED_BY_CSP)$/.test(r.failure()?.errorText || '')) seen.blocked.push(r.url()); });
  page.on('dialog', (d) => { seen.dialogs += 1; d.dismiss().catch(() => {}); });
  if (hostData) await page.addInitScript((d) => { window.__GANTRYWELL__ = d; }, hostData);
  await page.goto(url);
  await page.waitForSelector('#app.screen');
  return { page, seen };
}

const drawn = (page) => page.evaluate(() => ({
  data: DATA,
  text: document.getElementById('app').innerText,
  allText: document.getElementById('app').textContent + [...document.querySelectorAll('#app [aria-label], #app [title], #app [placeholder]')]
    .map((e) => (e.getAttribute('aria-label') || '') + (e.getAttribute('title') || '') + (e.getAttribute('placeholder') || '')).join(' '),
  modules: document.querySelectorAll('svg.field g.fmod').length,
  rail: [...document.querySelectorAll('.rail a')].map((a) => a.textContent.trim()),
  theme: document.documentElement.getAttribute('data-theme'),
  lang: document.documentElement.lang,
  elements: document.querySelectorAll('img, iframe, object, embed, link, base, meta[http-equiv="refresh"]').length,
  scripts: document.querySelectorAll('script').length,
  styles: document.querySelectorAll('style').length,
  pwned: window.__pwned !== undefined,
}));

const browser = await openBrowser(peers);
try {
  for (const spec of cases) {
    const [name, rest] = spec.split('=');
    const [file, mode] = rest.split(':');
    const url = pathToFileURL(file).href;
    for (const theme of ['light', 'dark']) {
      const { page, seen } = await open(browser, url + '?theme=' + theme);
      const d = await drawn(page);
      const label = `${name} (${theme})`;
      const asked = seen.requests.filter((r) => r !== url + '?theme=' + theme && !seen.blocked.includes(r));
      check(asked.length === 0, `${label}: fetched ${asked.join(' ')}`);
      check(seen.dialogs === 0 && !d.pwned && d.elements === 0, `${label}: something from the data ran or was put in as markup`);
      check(d.scripts === 1 && d.styles === 1, `${label}: ${d.scripts} scripts and ${d.styles} style elements`);
      check(d.theme === theme, `${label}: theme ${d.theme}`);
      check(d.lang === d.data.lang, `${label}: document language ${d.lang}`);
      // A hostile project sheet asks for remote files: the policy refuses them, and says so on the console.
      const errors = mode === 'hostile' ? seen.errors.filter((e) => !/Content Security Policy/.test(e)) : seen.errors;
      check(errors.length === 0, `${label}: console errors ${errors.join(' | ')}`);
      if (mode !== 'hostile') check(!d.allText.includes('⟪'), `${label}: a text is missing: ${(d.allText.match(/⟪[^⟫]*⟫/g) || []).join(' ')}`);
      if (mode === 'first-run') {
        check(d.text.includes(d.data.i18n['screen.begin-title']), `${label}: no first-run title`);
        check(d.modules === 0 && d.rail.length === 0, `${label}: more than the first-run panel`);
      } else {
        const modules = d.data.terraces.reduce((n, t) => n + t.modules.length, 0);
        check(d.modules === modules && (modules > 0 || !d.data.terraces.length), `${label}: ${d.modules} module boxes for ${modules} modules`);
        check(JSON.stringify(d.rail) === JSON.stringify(wantedRail(d.data)), `${label}: rail ${d.rail.join(', ')}`);
      }
      await page.screenshot({ path: join(shots, `${name}-${theme}.png`), fullPage: true });
      await page.close();
    }
  }

  // The rail's four cases, drawn from host data on the first page's own data.
  const [firstName, firstRest] = cases[0].split('=');
  const firstUrl = pathToFileURL(firstRest.split(':')[0]).href;
  const { page: first } = await open(browser, firstUrl);
  const base = await first.evaluate(() => DATA);
  await first.close();
  const copy = { more_path: 'a.ts', more_name: 'f', more_line: 1, less_path: 'b.ts', less_name: 'f', less_line: 2, same: 0.93, guards: [2, 1], branches: null };
  const record = { id: 1, kind: 'layer-breach', opened_ts: 1700000000, opened_sha: null, closed_ts: null, outcome: null, what: 'w',
    against: { rule: 'layer', name: '', why: '', decisions: [] }, attempt: null, reach: { from: 'a.ts', files: 0, names: [], together: null }, certainty: 'exact', removed: [] };
  const railCases = [
    [[copy], [], ['08 Copies', '09 Plan']],
    [[], [record], ['08 Stopped', '09 Plan']],
    [[copy], [record], ['08 Copies', '09 Stopped', '10 Plan']],
    [[], [], ['08 Plan']],
  ];
  for (const [copies, stopped, tail] of railCases) {
    const host = { ...base, copies, stopped, project: { ...base.project, name: 'host data' } };
    const { page, seen } = await open(browser, firstUrl, host);
    const d = await drawn(page);
    check(d.text.includes('host data'), `${firstName} host data: not drawn from the host's object`);
    check(JSON.stringify(d.rail.slice(7)) === JSON.stringify(tail), `${firstName} host data: rail ends ${d.rail.slice(7).join(', ')}, want ${tail.join(', ')}`);
    check(seen.errors.length === 0, `${firstName} host data: console errors ${seen.errors.join(' | ')}`);
    await page.close();
  }

  // Opened from a file, the write actions fail with their texts: no server, no crash.
  const { page, seen } = await open(browser, firstUrl);
  const texts = await page.evaluate(() => DATA.i18n);
  const repair = await page.$('.doctor-do');
  if (repair) {
    await repair.click();
    await page.waitForFunction(() => !document.querySelector('.doctor-do').disabled);
    const note = await page.textContent('.doctor-note');
    check(note.startsWith(texts['screen.doctor.do-failed'].split('{error}')[0]), `${firstName}: repair from a file says "${note}"`);
  }
  const node = await page.$('svg.board .board-node');
  if (node) {
    await node.click();
    check(!(await page.$eval('.team-box', (b) => b.hidden)), `${firstName}: a click did not pick the node`);
    await page.fill('.team-task', `it's "done"`);
    await page.click('.team-go');
    const picked = await page.evaluate(() => TEAM.picked);
    const command = await page.textContent('.team-output');
    const quoted = "'" + picked.split("'").join("'\\''") + "'";
    check(command === `gantrywell assign ${quoted} --ticket --task 'it'\\''s "done"'\n`, `${firstName}: command to type ${JSON.stringify(command)}`);
    await page.fill('.seat-name', '  Checkout  ');
    await page.click('.team-seat-save');
    check((await page.textContent('.team-message')) === texts['screen.team-seat-failed'], `${firstName}: saving from a file did not say it failed`);
    check((await page.evaluate(() => SEATS[TEAM.picked].name)) === 'Checkout', `${firstName}: the seat's name was not trimmed and kept`);
  }
  // A press that moves 3 pixels picks; 4 pixels moves the node, in drawing
  // units; past the left edge it stops at 0. From a file nothing is sent.
  const drag = async (dx, dy) => {
    const target = await page.$('svg.board .board-node[data-i="0"]');
    await target.scrollIntoViewIfNeeded();
    const box = await target.boundingBox();
    const [x, y] = [box.x + 40, box.y + 40];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y + dy, { steps: 4 });
    await page.mouse.up();
    return page.evaluate(() => {
      const name = document.querySelector('svg.board .board-node[data-i="0"]').__region;
      return { name, picked: TEAM.picked, x: SEATS[name].x, y: SEATS[name].y };
    });
  };
  if (node) {
    await page.click('.team-close');
    const before = await page.evaluate(() => {
      const n = document.querySelector('svg.board .board-node[data-i="0"]');
      return { name: n.__region, at: n.getAttribute('transform') };
    });
    const small = await drag(3, 3);
    check(small.picked === before.name && small.x === undefined, `${firstName}: a 3-pixel press did not pick: ${JSON.stringify(small)}`);
    await page.click('.team-close');
    const [, x0, y0] = before.at.match(/translate\(([-\d.]+) ([-\d.]+)\)/).map(Number);
    const moved = await drag(4, 0);
    check(moved.x === x0 + 4 && moved.y === y0 && moved.picked === null, `${firstName}: a 4-pixel drag: ${JSON.stringify(moved)} from ${x0} ${y0}`);
    check(await page.$('.team-relayout') !== null, `${firstName}: a placed node did not make the board the person's own`);
    const far = await drag(-5000, -5000);
    check(far.x === 0 && far.y === 0, `${firstName}: a drag past the edges: ${JSON.stringify(far)}`);
  }
  check(seen.requests.length === 1 && seen.errors.length === 0, `${firstName} from a file: ${seen.requests.join(' ')} ${seen.errors.join(' | ')}`);
  await page.close();
} finally {
  await browser.close();
  trap.close();
}
check(trapped.length === 0, `the hostile tree's addresses were asked for: ${trapped.join(' ')}`);
process.exit(failures ? 1 : 0);
