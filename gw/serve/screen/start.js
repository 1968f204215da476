// The start page: choices of a project folder drawn from the start data, a
// pasted path checked while it is typed, and the machine's folder dialog.
// Every choice ends on the main screen of one folder.
//
// It shares one script with the main screen's (screen.js), whose helpers it
// uses: esc for every value that enters markup, makeT for the texts,
// folderName and initialTheme. Its own names all begin with "start" so that
// neither script can shadow the other. The pure functions are exported for
// node's test runner; startPage(DATA) writes the page.

const START_CHECK_PAUSE_MS = 250;

// The choices in the order they are listed: each recent folder once (named
// by its last segment, the whole path when that is empty), then the found
// folders not listed already.
function startChoices(data) {
  const listed = new Set();
  const recent = [];
  for (const path of Array.isArray(data.recent) ? data.recent : []) {
    if (typeof path !== 'string' || path === '' || listed.has(path)) continue;
    listed.add(path);
    recent.push({ path, title: folderName(path, path), note: path, known: false });
  }
  const found = [];
  for (const c of Array.isArray(data.found) ? data.found : []) {
    if (!c || typeof c.path !== 'string' || listed.has(c.path)) continue;
    listed.add(c.path);
    found.push({ path: c.path, title: c.name || '', note: c.place || c.mark || '', known: c.known === true });
  }
  return { recent, found };
}

// The address of the main screen of a folder.
function startScreenUrl(token, path, theme) {
  return '/?token=' + encodeURIComponent(token) + '&path=' + encodeURIComponent(path) +
    '&theme=' + encodeURIComponent(theme);
}

// The key of the message for a refused folder check.
function startBadKey(why) {
  return 'start.bad-' + (typeof why === 'string' && why !== '' ? why : 'missing');
}

// Calls `run` once `ms` after the last call of the returned function; a new
// call within that time postpones it. cancel() drops a waiting run.
function startDebounce(run, ms, timers) {
  // The browser's timer functions must be called as themselves, not as methods.
  const t = timers || { set: (f, ms) => setTimeout(f, ms), clear: (id) => clearTimeout(id) };
  let waiting = null;
  const call = () => {
    if (waiting !== null) t.clear(waiting);
    waiting = t.set(() => { waiting = null; run(); }, ms);
  };
  call.cancel = () => {
    if (waiting !== null) t.clear(waiting);
    waiting = null;
  };
  return call;
}

function startChoiceMarkup(t, choice) {
  const badge = choice.known
    ? '<span class="sp-badge sp-badge-known">' + esc(t('start.known')) + '</span>'
    : '<span class="sp-badge">' + esc(t('start.open')) + '</span>';
  return '<button type="button" class="sp-choice" data-path="' + esc(choice.path) + '">' +
    '<span class="sp-choice-title">' + esc(choice.title) + '</span>' +
    '<span class="sp-choice-note">' + esc(choice.note) + '</span>' + badge + '</button>';
}

function startMarkup(data, theme) {
  const T = makeT(data.i18n);
  const t = (key, slots) => esc(T(key, slots));
  const { recent, found } = startChoices(data);
  let choices = '';
  if (recent.length > 0) {
    choices += '<div class="sp-head">' + t('start.recent-head') + '</div>';
    choices += recent.map((c) => startChoiceMarkup(T, c)).join('');
    if (found.length > 0) choices += '<div class="sp-head">' + t('start.choose') + '</div>';
  }
  choices += found.map((c) => startChoiceMarkup(T, c)).join('');
  const nothing = recent.length === 0 && found.length === 0;
  const templates = (Array.isArray(data.templates) ? data.templates : [])
    .map((tp) => '<li title="' + esc(tp.origin) + '">' + esc(tp.name) + '</li>').join('');
  return '<div class="sp-shell">' +
    '<header class="sp-top"><span class="sp-brand">GANTRYWELL</span><span class="sp-label">LOCAL ANALYSIS</span>' +
    '<button type="button" class="sp-theme" id="sp-theme">' + esc(theme.toUpperCase()) + '</button></header>' +
    '<main class="sp-main"><section class="sp-intro">' +
    '<div class="sp-kicker"><span>SPECIFICATION CONFORMANCE</span><span class="sp-ready">READY</span></div>' +
    // The headline is catalogue markup: it holds a line break element.
    '<h1 class="sp-headline">' + T('start.headline') + '</h1>' +
    '<p class="sp-lead">' + t('start.lead') + '</p>' +
    '<div class="sp-label">ARCHITECTURE TEMPLATES</div><ul class="sp-templates">' + templates + '</ul>' +
    '<p class="sp-note">' + t('start.templates-note') + '</p></section>' +
    '<section class="sp-pick"><h2>' + t('start.choose') + '</h2>' +
    '<div class="sp-choices" id="sp-choices">' + choices + '</div>' +
    (nothing
      ? '<div class="sp-none"><strong>' + t('start.found-none') + '</strong><p class="sp-note">' +
        t('start.found-none-note') + '</p></div>'
      : '<p class="sp-note">' + t('start.local-note') + '</p>') +
    '<label class="sp-head" for="sp-path">' + t('start.paste') + '</label>' +
    '<div class="sp-paste"><input id="sp-path" type="text" autocomplete="off" spellcheck="false" placeholder="' +
    t('start.paste-hint') + '"><button type="button" class="sp-button" id="sp-go" disabled>' +
    t('start.paste-go') + '</button></div>' +
    '<button type="button" class="sp-button sp-browse" id="sp-browse">' + t('start.browse') + '</button>' +
    '<div class="sp-message" id="sp-message" role="status"></div></section></main>' +
    '<footer class="sp-foot"><span>GANTRYWELL / ARCHITECTURE FIELD INSTRUMENT</span>' +
    '<span>ENGINE v' + esc(data.version || '0') + ' · LOCAL GATE</span><span>NO SOURCE UPLOAD</span></footer></div>';
}

// POST to a route of the server that sent the page, with the token.
function startPost(route, token, body) {
  const headers = { Authorization: 'Bearer ' + token };
  const init = { method: 'POST', headers };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  return fetch(route + '?token=' + encodeURIComponent(token), init);
}

async function startAnswerOf(response) {
  try {
    return await response.json();
  } catch (e) {
    return null;
  }
}

function startPage(data) {
  const T = makeT(data.i18n);
  const token = typeof data.token === 'string' ? data.token : '';
  const root = document.documentElement;
  root.lang = data.lang || 'en';
  document.title = 'Gantrywell';
  const prefersDark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
  let theme = initialTheme(new URLSearchParams(location.search).get('theme'), null, prefersDark);
  root.dataset.theme = theme;
  document.getElementById('app').outerHTML = startMarkup(data, theme);

  const go = (path) => { location.href = startScreenUrl(token, path, theme); };
  const themeButton = document.getElementById('sp-theme');
  themeButton.addEventListener('click', () => {
    theme = theme === 'dark' ? 'light' : 'dark';
    root.dataset.theme = theme;
    themeButton.textContent = theme.toUpperCase();
  });
  for (const choice of document.querySelectorAll('.sp-choice')) {
    choice.addEventListener('click', () => go(choice.dataset.path));
  }

  const input = document.getElementById('sp-path');
  const open = document.getElementById('sp-go');
  const browse = document.getElementById('sp-browse');
  const line = document.getElementById('sp-message');
  const say = (message) => { line.textContent = message; };
  const mark = (good) => {
    input.classList.toggle('sp-good', good === true);
    input.classList.toggle('sp-bad', good === false);
  };

  // Only the answer to the newest text counts.
  let asked = 0;
  async function check() {
    const typed = input.value;
    const mine = ++asked;
    if (typed.trim() === '') {
      open.disabled = true;
      mark(null);
      say('');
      return null;
    }
    try {
      const answer = await startAnswerOf(await startPost('/folder', token, { path: typed }));
      if (mine !== asked) return null;
      if (answer && answer.ok === true) {
        mark(true);
        open.disabled = false;
        say('');
        return answer;
      }
      mark(false);
      open.disabled = true;
      say(T(startBadKey(answer && answer.why)));
    } catch (e) {
      if (mine === asked) open.disabled = true;
    }
    return null;
  }
  const checkLater = startDebounce(check, START_CHECK_PAUSE_MS);
  async function openTyped() {
    checkLater.cancel();
    const answer = await check();
    if (answer && typeof answer.path === 'string') go(answer.path);
  }
  input.addEventListener('input', () => {
    open.disabled = true;
    checkLater();
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      openTyped();
    }
  });
  open.addEventListener('click', openTyped);

  browse.addEventListener('click', async () => {
    say('');
    browse.disabled = true;
    browse.textContent = T('start.picking');
    try {
      const response = await startPost('/pick', token);
      const answer = await startAnswerOf(response);
      if (response.ok && answer && typeof answer.path === 'string' && answer.path !== '') {
        go(answer.path);
      } else if (!response.ok || (answer && answer.unavailable === true)) {
        say(T('start.pick-unavailable'));
        input.focus();
      } else if (answer && typeof answer.error === 'string') {
        say(answer.error);
      }
    } catch (e) {
      say(T('start.pick-failed', { error: String((e && e.message) || e) }));
    }
    browse.disabled = false;
    browse.textContent = T('start.browse');
  });
}

if (typeof module === 'object' && module.exports) {
  module.exports = { startChoices, startScreenUrl, startBadKey, startDebounce, startMarkup };
}
