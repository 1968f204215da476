// The local screen of `app` in headless Chromium, under a home folder of its
// own with projects in it and stub programs on PATH for the folder dialog
// (zenity) and the browser opener (xdg-open).
//
//   node app_screen.mjs BIN PEERS FIXTURES SHOTS start|board
//
// start: the printed address, the start page's lists, the folder check after
//   a pause in typing, the dialog, the main screen with the recent list, the
//   dialog missing, the folders a server in start mode refuses, and the
//   browser opened when there is a display.
// board: the agent team board of a served project: a drag saves once, a
//   press that hardly moves picks, the command to type without a token, the
//   doctor's repair and approve.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { openBrowser, watch } from './browser.mjs';

const [binArg, peers, fixtures, shots, part] = process.argv.slice(2);
const bin = resolve(binArg);
const work = realpathSync(mkdtempSync(join(tmpdir(), 'gw-app-')));
const home = join(work, 'home');
let failures = 0;
const check = (ok, what) => {
  if (!ok) {
    failures += 1;
    console.log('FAIL ' + what);
  }
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function put(path, text = '') {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}
function program(folder, name, script) {
  put(join(folder, name), '#!/bin/sh\n' + script);
  chmodSync(join(folder, name), 0o755);
}
const spec = '[project]\nname = "app"\n\n[[layer]]\nname = "all"\npaths = ["src/**"]\n';

// The English texts the command prints and the page shows.
const EN = {
  noScreen: '**This machine has no screen** (neither DISPLAY nor WAYLAND_DISPLAY is set). Opening a browser here would do nothing, so it was not attempted.',
  url: 'If there is a browser on this same machine, it is here:',
  file: '**The way that needs no browser.** Write one HTML file and open it anywhere:',
  remote: 'To view it from another machine, serve it outward:',
  remoteNote: '  (anyone on the same network can then reach it; the token stays in the URL)',
  opened: 'Gantrywell is open',
  openFailed: '  (Could not open it for you. Paste the address above into a browser.)',
  stop: '  Ctrl+C to stop',
  pickUnavailable: 'This machine could not open a folder window. Paste the folder path in the box above instead.',
  badMissing: 'That place was not found',
  badOffLimits: 'That folder cannot be opened here: the top of the disk, the home folder, the folders above it and the hidden folders in it are never opened. Choose the project\'s own folder.',
};

// Starts the program and waits for its stop hint; the address is the one
// http line it printed.
const started = [];
async function startApp(args, env, cwd) {
  const child = spawn(bin, args, { cwd, env: { GANTRYWELL_LANG: 'en', HOME: home, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  started.push(child);
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  for (let i = 0; i < 200 && !out.includes(EN.stop); i++) await sleep(25);
  const url = (out.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/) || [''])[0];
  return { child, out, err: () => err, url };
}
// Ends a started program; it must have said nothing on standard error.
async function stop(app, label) {
  if (app.child.exitCode === null) {
    const ended = new Promise((r) => app.child.once('exit', r));
    app.child.kill('SIGTERM');
    await ended;
  }
  // Chromium opens spare connections that may never carry a request; they
  // wait aside and leave quietly, so standard error stays empty.
  const lines = app.err().split('\n').filter((l) => l !== '');
  check(lines.length === 0, `${label}: standard error: ${app.err()}`);
}

// What a fresh page records; /folder, /pick and /api requests with their bodies.
function record(page) {
  const seen = watch(page);
  seen.posts = [];
  page.on('request', (r) => {
    if (r.method() === 'POST') seen.posts.push({ at: Date.now(), path: new URL(r.url()).pathname, body: r.postData() });
  });
  return seen;
}
const posts = (seen, path) => seen.posts.filter((p) => p.path === path);
const recentFile = () => {
  try {
    return JSON.parse(readFileSync(join(home, '.gantrywell', 'recent'), 'utf8'));
  } catch (e) {
    return [];
  }
};

async function startPart(browser) {
  // Projects under the home folder, one folder that is none, and the
  // server's own folder outside it.
  put(join(home, 'code/app/package.json'), '{}');
  put(join(home, 'code/app/.gantrywell/spec.toml'), spec);
  put(join(home, 'code/app/src/a.ts'), 'export const a = 1;\n');
  put(join(home, 'work/lib/Cargo.toml'), '[package]\nname = "lib"\n');
  put(join(home, 'work/lib/src/lib.rs'), 'pub fn f() {}\n');
  mkdirSync(join(home, 'Documents/site/.git'), { recursive: true });
  put(join(home, 'notes/plain/readme.txt'), 'not a project\n');
  put(join(work, 'own/src/a.ts'), 'export const own = 1;\n');
  mkdirSync(join(work, 'elsewhere'), { recursive: true });
  const stubs = join(work, 'stubs');
  const empty = join(work, 'empty');
  mkdirSync(empty, { recursive: true });
  program(stubs, 'zenity', `printf '%s\\n' "$*" >> "${work}/zenity.log"\nprintf '%s\\n' "${home}/work/lib"\n`);
  // The log appears whole (renamed into place), so a reader never sees it half-written.
  program(stubs, 'xdg-open', `{ /bin/cat "${work}/xdg-open.log" 2>/dev/null; printf '%s\\n' "$@"; } > "${work}/xdg-open.log.$$" && /bin/mv "${work}/xdg-open.log.$$" "${work}/xdg-open.log"\n`);

  // No display: the address and the two other ways, in this order.
  const app = await startApp(['app', '--start'], { PATH: stubs }, join(work, 'own'));
  const want = [EN.noScreen, '', EN.url, '  ' + app.url, '', EN.file, '  gantrywell report . --out gantrywell.html', '',
    EN.remote, '  gantrywell serve . --host 0.0.0.0', EN.remoteNote, '', EN.stop, ''].join('\n');
  check(app.out === want, `app --start printed:\n${app.out}\nwant:\n${want}`);
  check(/^http:\/\/127\.0\.0\.1:[1-9]\d*\/start\?token=[0-9a-f]{24}$/.test(app.url), `app --start address ${app.url}`);
  const token = new URL(app.url).searchParams.get('token');
  const origin = new URL(app.url).origin;
  const served = (path) => fetch(`${origin}/?token=${token}&path=${encodeURIComponent(path)}`).then((r) => r.status);

  // Folders nobody chose are not served; the server's own folder is.
  check(await served(join(work, 'elsewhere')) === 403, 'an unchosen folder was served');
  check(await served(join(home, 'code/app')) === 403, 'a project not listed yet was served');
  check(await served(join(work, 'own')) === 200, "the server's own folder was not served");

  // The start page lists the projects found.
  const page = await browser.newPage();
  const seen = record(page);
  await page.goto(app.url);
  await page.waitForSelector('.sp-choice');
  const titles = await page.$$eval('.sp-choice-title', (els) => els.map((e) => e.textContent));
  // The server's own folder was just opened, so it heads the list as a recent one.
  check(JSON.stringify(titles.slice(1).sort()) === JSON.stringify(['app', 'lib', 'site']) && titles[0] === 'own',
    `start page lists ${titles.join(', ')}`);
  const text = await page.evaluate(() => document.body.innerText);
  check(!text.includes('⟪'), `a text is missing on the start page: ${(text.match(/⟪[^⟫]*⟫/g) || []).join(' ')}`);
  check(await page.evaluate(() => document.documentElement.lang) === 'en', 'start page language');
  for (const theme of ['dark', 'light']) {
    await page.goto(`${app.url}&theme=${theme}`);
    await page.waitForSelector('.sp-choice');
    check(await page.textContent('#sp-theme') === theme.toUpperCase(), `theme button in ${theme}`);
    await page.screenshot({ path: join(shots, `start-${theme}.png`), fullPage: true });
  }
  check(await served(join(home, 'code/app')) === 200, 'a listed project was not served');

  // A typed path: one check, 250 ms after the last key, postponed by more typing.
  // Every key postpones it: one check for the whole path, timed from the last
  // key in the page itself (on a busy machine the driver learns of keys late).
  await page.evaluate(() => document.getElementById('sp-path').addEventListener('input', () => {
    window.lastInputAt = Date.now();
  }));
  await page.click('#sp-path');
  await page.keyboard.type(join(work, 'nowhere') + '/x', { delay: 15 });
  await page.waitForFunction(() => document.getElementById('sp-message').textContent !== '');
  await sleep(300);
  const checks = posts(seen, '/folder');
  check(checks.length === 1, `${checks.length} folder checks for one pause`);
  const lastInput = await page.evaluate(() => window.lastInputAt);
  if (checks[0]) check(checks[0].at - lastInput >= 240, `the folder check went out ${checks[0].at - lastInput} ms after the last key`);
  check(await page.textContent('#sp-message') === EN.badMissing, `bad path message ${await page.textContent('#sp-message')}`);
  check(await page.$eval('#sp-go', (b) => b.disabled), 'Open enabled for a missing folder');
  const typed = join(work, 'elsewhere');
  await page.fill('#sp-path', '');
  await page.keyboard.type(`  "${typed}"`, { delay: 10 });
  await page.waitForFunction(() => !document.getElementById('sp-go').disabled);
  check(posts(seen, '/folder').length === 2, `${posts(seen, '/folder').length} folder checks after the second pause`);
  check(JSON.parse(posts(seen, '/folder')[1].body).path === `  "${typed}"`, 'the check was not sent the text as typed');

  // Open: the main screen of the checked folder, remembered first.
  await Promise.all([page.waitForURL(/\/\?token=/), page.click('#sp-go')]);
  const opened = new URL(page.url());
  check(opened.searchParams.get('path') === typed && opened.searchParams.get('token') === token &&
    ['light', 'dark'].includes(opened.searchParams.get('theme')) && [...opened.searchParams.keys()].length === 3,
    `Open went to ${page.url()}`);
  await page.waitForSelector('#app.screen');
  check(recentFile()[0] === typed, `recent after Open: ${JSON.stringify(recentFile())}`);
  check(await served(typed) === 200, 'the checked folder was not served');

  // Browse: the stub dialog picks the library.
  await page.goto(app.url);
  await page.waitForSelector('.sp-choice');
  const recentTitles = await page.$$eval('.sp-choice-title', (els) => els.map((e) => e.textContent));
  check(recentTitles[0] === 'elsewhere', `the recent folder is not listed first: ${recentTitles.join(', ')}`);
  await Promise.all([page.waitForURL(/path=/), page.click('#sp-browse')]);
  const lib = join(home, 'work/lib');
  check(new URL(page.url()).searchParams.get('path') === lib, `Browse went to ${page.url()}`);
  await page.waitForSelector('#app.screen');
  check(recentFile()[0] === lib && recentFile()[1] === typed, `recent after Browse: ${JSON.stringify(recentFile())}`);
  check(readFileSync(join(work, 'zenity.log'), 'utf8') === '--file-selection --directory\n', 'zenity arguments');
  check(seen.errors.length === 0, `console errors: ${seen.errors.join(' | ')}`);
  check(seen.requests.every((u) => u.startsWith(origin)), `asked outside the server: ${seen.requests.filter((u) => !u.startsWith(origin)).join(' ')}`);
  await page.close();
  await stop(app, 'app --start');

  // Without zenity the dialog is unavailable and the paste box takes the focus.
  const bare = await startApp(['app', '--start'], { PATH: empty }, join(work, 'own'));
  const page2 = await browser.newPage();
  const seen2 = record(page2);
  await page2.goto(bare.url);
  await page2.waitForSelector('#sp-browse');
  await page2.click('#sp-browse');
  await page2.waitForFunction(() => document.getElementById('sp-message').textContent !== '');
  check(await page2.textContent('#sp-message') === EN.pickUnavailable, `without zenity: ${await page2.textContent('#sp-message')}`);
  check(await page2.evaluate(() => document.activeElement && document.activeElement.id) === 'sp-path', 'the paste box has no focus');
  check(!(await page2.$eval('#sp-browse', (b) => b.disabled)), 'Browse stays disabled');
  check(seen2.errors.length === 0, `console errors without zenity: ${seen2.errors.join(' | ')}`);
  await page2.close();
  await stop(bare, 'app --start without zenity');

  // With a display the stub opener receives the address.
  for (const [label, env, opener] of [
    ['DISPLAY', { DISPLAY: ':99' }, true],
    ['WAYLAND_DISPLAY', { WAYLAND_DISPLAY: 'wayland-0' }, true],
    ['blank DISPLAY', { DISPLAY: '  \t' }, false],
  ]) {
    rmSync(join(work, 'xdg-open.log'), { force: true });
    const shown = await startApp(['app'], { PATH: stubs, ...env }, join(work, 'own'));
    if (opener) {
      check(shown.out === [EN.opened, '  ' + shown.url, EN.stop, ''].join('\n'), `${label}: printed\n${shown.out}`);
      check(/\/\?token=[0-9a-f]{24}$/.test(shown.url), `${label}: address ${shown.url}`);
      for (let i = 0; i < 500 && !existsSync(join(work, 'xdg-open.log')); i++) await sleep(20);
      const log = existsSync(join(work, 'xdg-open.log')) ? readFileSync(join(work, 'xdg-open.log'), 'utf8') : '';
      check(log === shown.url + '\n', `${label}: xdg-open was given ${JSON.stringify(log)}`);
      const status = await fetch(shown.url).then((r) => r.status);
      check(status === 200, `${label}: the screen answers ${status}`);
    } else {
      check(shown.out.startsWith(EN.noScreen + '\n'), `${label}: printed\n${shown.out}`);
      await sleep(200);
      check(!existsSync(join(work, 'xdg-open.log')), `${label}: xdg-open was started`);
    }
    await stop(shown, label);
  }
  const lost = await startApp(['app'], { PATH: empty, DISPLAY: ':99' }, join(work, 'own'));
  check(lost.out === [EN.opened, '  ' + lost.url, EN.openFailed, EN.stop, ''].join('\n'), `no xdg-open: printed\n${lost.out}`);
  check(await fetch(lost.url).then((r) => r.status) === 200, 'no xdg-open: the screen does not answer');
  await stop(lost, 'app without xdg-open');
  await guardedFolders();
}

// The folders a screen may be turned on: a project, or an empty folder to
// start one in; never the disk's top, the home folder, a folder above it or a
// hidden one in it, whoever asks (a check, the dialog, a recent list written
// earlier). A check leaves the recent list alone; a chosen folder deleted
// afterwards is not laid out again.
async function guardedFolders() {
  put(join(home, '.ssh/config'), 'Host x\n');
  put(join(home, '.config/tool/package.json'), '{}');
  mkdirSync(join(home, 'new-one'), { recursive: true });
  const polluted = ['/', home, join(home, '.ssh'), join(home, 'notes/plain'), join(home, 'code/app')];
  put(join(home, '.gantrywell', 'recent'), JSON.stringify(polluted));
  const homePicker = join(work, 'home-picker');
  program(homePicker, 'zenity', `printf '%s\\n' "${home}"\n`);
  const guard = await startApp(['app', '--start'], { PATH: homePicker }, join(work, 'own'));
  const token = new URL(guard.url).searchParams.get('token');
  const origin = new URL(guard.url).origin;
  const served = (path) => fetch(`${origin}/?token=${token}&path=${encodeURIComponent(path)}`).then((r) => r.status);
  const post = (route, body) => fetch(`${origin}${route}?token=${token}`, { method: 'POST', body }).then((r) => r.json());

  // The start page offers, of the recent list, only the project.
  const startHtml = await fetch(guard.url).then((r) => r.text());
  const recent = JSON.parse((startHtml.match(/"recent":(\[[^\]]*\])/) || [null, 'null'])[1]);
  check(JSON.stringify(recent) === JSON.stringify([join(home, 'code/app')]), `recent folders offered: ${JSON.stringify(recent)}`);
  for (const [path, why] of [
    ['/', 'off-limits'], [home, 'off-limits'], [work, 'off-limits'], [home + '/', 'off-limits'],
    [join(home, '.ssh'), 'off-limits'], [join(home, '.config/tool'), 'off-limits'],
    [home + '/code/../.ssh', 'off-limits'], [join(home, 'notes/plain'), 'not-a-project'],
  ]) {
    const answer = await post('/folder', JSON.stringify({ path }));
    check(answer.ok === false && answer.why === why, `folder check of ${path}: ${JSON.stringify(answer)}`);
    check(await served(path) === 403, `${path} was served after its check`);
  }
  // A project, and an empty folder to start one in, are chosen; they enter
  // the recent list only once their screen is opened.
  for (const path of [join(home, 'work/lib'), join(home, 'Documents/site'), join(home, 'new-one')]) {
    const answer = await post('/folder', JSON.stringify({ path }));
    check(answer.ok === true && answer.path === path, `folder check of ${path}: ${JSON.stringify(answer)}`);
    check(!recentFile().includes(path), `the check of ${path} put it in the recent list`);
    check(await served(path) === 200, `${path} was not served after its check`);
    check(recentFile()[0] === path, `opening ${path} did not put it first: ${JSON.stringify(recentFile())}`);
  }

  // The dialog's answer is held to the same places.
  const picked = await post('/pick', '');
  check(picked.path === null && picked.error === EN.badOffLimits, `the dialog's home folder: ${JSON.stringify(picked)}`);
  check(await served(home) === 403, 'the home folder was served after the dialog');

  // A chosen folder deleted afterwards: refused, and nothing laid out there.
  const gone = join(home, 'Documents/site');
  rmSync(gone, { recursive: true, force: true });
  const check_ = await fetch(`${origin}/api?token=${token}&path=${encodeURIComponent(gone)}`,
    { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"op":"check"}' });
  const body = await check_.json();
  check(check_.status === 400 && body.error === `Folder not found: ${gone}`, `check of a deleted folder: ${check_.status} ${JSON.stringify(body)}`);
  check(!existsSync(gone), 'the deleted folder was laid out again');
  await stop(guard, 'app --start with guarded folders');
}

async function boardPart(browser) {
  const shop = join(work, 'shop');
  cpSync(join(fixtures, 'check-shop'), shop, { recursive: true });
  mkdirSync(home, { recursive: true });
  const app = await startApp(['app', shop], { PATH: join(work, 'nothing') }, work);
  check(/\/\?token=[0-9a-f]{24}$/.test(app.url), `app address ${app.url}`);
  const page = await browser.newPage();
  const seen = record(page);
  await page.goto(app.url);
  await page.waitForSelector('svg.board .board-node');
  await page.locator('#team').scrollIntoViewIfNeeded();
  const boardPosts = () => posts(seen, '/api').filter((p) => JSON.parse(p.body).op === 'board');
  const nodeBox = async (i) => page.locator('svg.board .board-node').nth(i).locator('rect').boundingBox();

  // Three pixels: a pick, nothing sent.
  let box = await nodeBox(0);
  let x = box.x + box.width / 2;
  let y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 3, y + 3, { steps: 3 });
  await page.mouse.up();
  await sleep(700);
  const picked = await page.evaluate(() => TEAM.picked);
  check(picked !== null && !(await page.$eval('.team-box', (b) => b.hidden)), '3 pixels did not pick the node');
  check(boardPosts().length === 0, `3 pixels sent ${boardPosts().length} board operations`);

  // Four pixels: a move, saved once, 450 ms after the release.
  box = await nodeBox(1);
  x = box.x + box.width / 2;
  y = box.y + box.height / 2;
  const region = await page.evaluate(() => [...document.querySelectorAll('svg.board .board-node')][1].__region);
  const from = await page.evaluate(() => [...document.querySelectorAll('svg.board .board-node')][1].getAttribute('transform'));
  // The release is timed in the page: on a busy machine the driver learns of
  // it late, which would make the save look early.
  await page.evaluate(() => window.addEventListener('pointerup', () => { window.releasedAt = Date.now(); },
                                                    { capture: true, once: true }));
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 4, y, { steps: 4 });
  await page.mouse.up();
  const released = await page.evaluate(() => window.releasedAt);
  await sleep(1000);
  check(boardPosts().length === 1, `one drag sent ${boardPosts().length} board operations`);
  const sent = boardPosts()[0];
  if (sent) check(sent.at - released >= 440, `the board was saved ${sent.at - released} ms after the release`);
  const seat = await page.evaluate((r) => SEATS[r], region);
  const [fromX, fromY] = from.match(/-?[\d.]+/g).map(Number);
  check(seat.x > fromX && seat.y === fromY, `the node moved from ${fromX},${fromY} to ${seat.x},${seat.y}`);
  const body = sent ? JSON.parse(sent.body) : { seats: [] };
  const mine = body.seats.find((s) => s.region === region);
  check(mine && mine.x === seat.x && mine.y === seat.y, `the board operation carries ${JSON.stringify(mine)} for ${JSON.stringify(seat)}`);
  const board = JSON.parse(execFileSync('python3', ['-c',
    'import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', join(shop, '.gantrywell/board.toml')]));
  const stored = Object.values(board).flat().find((s) => s && s.region === region) ||
    (board.seat || []).find((s) => s.region === region);
  check(stored && stored.x === seat.x && stored.y === seat.y, `board.toml holds ${JSON.stringify(stored)} for ${region}, want x ${seat.x} y ${seat.y}`);

  // Without a token: the command to type, every argument quoted.
  await page.evaluate(() => { PAGE.token = ''; });
  await page.locator('svg.board .board-node').nth(0).click();
  await page.fill('.team-task', `say "hi" it's`);
  await page.click('.team-go');
  const name = await page.evaluate(() => TEAM.picked);
  const quote = (s) => "'" + s.split("'").join("'\\''") + "'";
  const command = await page.textContent('.team-output');
  check(command === `gantrywell assign ${quote(name)} --ticket --task ${quote(`say "hi" it's`)}\n`, `command to type ${JSON.stringify(command)}`);
  check(!posts(seen, '/api').some((p) => JSON.parse(p.body).op === 'assign'), 'an assignment was sent without a token');
  await page.locator('svg.board').scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(shots, 'board-served.png'), fullPage: false });

  // The doctor's buttons send exactly their operations, then reload.
  for (const op of ['approve', 'repair']) {
    await page.goto(app.url);
    await page.waitForSelector('#app.screen');
    const button = page.locator(`.doctor-do[data-op="${op}"]`);
    if (await button.count() !== 1) {
      check(false, `no ${op} button on the doctor panel`);
      continue;
    }
    const before = posts(seen, '/api').length;
    await Promise.all([page.waitForEvent('load'), button.click()]);
    const mine = posts(seen, '/api').slice(before);
    check(mine.length === 1 && mine[0].body === JSON.stringify({ op }), `${op} sent ${mine.map((p) => p.body).join(' ')}`);
  }
  check(seen.errors.length === 0, `board console errors: ${seen.errors.join(' | ')}`);
  await page.close();
  await stop(app, 'app on the shop');
}

mkdirSync(shots, { recursive: true });
const browser = await openBrowser(peers);
try {
  if (part === 'start') await startPart(browser);
  else if (part === 'board') await boardPart(browser);
  else check(false, `no part ${part}`);
} catch (e) {
  check(false, String(e && e.stack || e));
} finally {
  await browser.close();
  for (const child of started) if (child.exitCode === null) child.kill('SIGTERM');
  rmSync(work, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
