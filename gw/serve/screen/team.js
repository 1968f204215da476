// The agent team board: the plan's regions as nodes in columns by wave, with
// arrows for what each uses. A person drags nodes, names seats, changes how
// many may run at once and hands out assignments; the arrangement is saved
// through the board operation. Shares esc, T, clip, fmtNum, api and PAGE with
// the main screen's script (one script in the page).

const BOARD = { nodeW: 216, nodeH: 84, gapX: 116, gapY: 22, margin: 18, head: 34 };
const DRAG_THRESHOLD = 4;
const SAVE_DELAY = 450;
const MESSAGE_MS = 2200;
const COPIED_MS = 1500;

const isNum = (v) => typeof v === 'number' && isFinite(v);

// Where every region stands: by wave in columns (the last wave leftmost),
// ordered by label within a column, unless its seat holds both coordinates.
function teamLayout(regions, compare = (a, b) => a.localeCompare(b)) {
  if (!regions.length) return { nodes: [], width: 320, height: 160, maxWave: 0, columns: [], own: false };
  const maxWave = Math.max(0, ...regions.map((r) => r.wave || 0));
  const columns = Array.from({ length: maxWave + 1 }, () => []);
  for (const r of regions) columns[maxWave - (r.wave || 0)].push(r);
  const shown = (r) => r.label || r.name;
  const nodes = [];
  let own = false;
  columns.forEach((col, c) => {
    col.sort((a, b) => compare(shown(a), shown(b)));
    col.forEach((r, i) => {
      let x = BOARD.margin + c * (BOARD.nodeW + BOARD.gapX);
      let y = BOARD.head + BOARD.margin + i * (BOARD.nodeH + BOARD.gapY);
      const seat = r.seat || {};
      if (isNum(seat.x) && isNum(seat.y)) {
        x = seat.x;
        y = seat.y;
        own = true;
      }
      nodes.push({ region: r, name: r.name, column: c, x, y });
    });
  });
  const width = Math.max(320, Math.max(...nodes.map((n) => n.x)) + BOARD.nodeW + BOARD.margin + 16);
  const height = Math.max(160, Math.max(...nodes.map((n) => n.y)) + BOARD.nodeH + BOARD.margin + BOARD.head);
  return { nodes, width, height, maxWave, columns: columns.map((col) => col.map((r) => r.name)), own };
}

// The arrows: one per name a region uses that is another region on the
// board, each leaving its own port on the right edge and entering its own on
// the left, the ports of a side ordered by the other end's y, then x.
function teamPorts(nodes) {
  const byName = new Map(nodes.map((n) => [n.name, n]));
  const edges = [];
  for (const n of nodes) {
    for (const u of n.region.uses || []) {
      if (u === n.name || !byName.has(u)) continue;
      if (edges.some((e) => e.from === n.name && e.to === u)) continue;
      edges.push({ from: n.name, to: u });
    }
  }
  const place = (list, other) => {
    list.sort((a, b) => other(a).y - other(b).y || other(a).x - other(b).x);
    const k = list.length;
    return new Map(list.map((e, i) => [e, 13 + (i + 1) * ((BOARD.nodeH - 26) / (k + 1))]));
  };
  const outAt = new Map();
  const inAt = new Map();
  for (const n of nodes) {
    for (const [e, dy] of place(edges.filter((e) => e.from === n.name), (e) => byName.get(e.to))) outAt.set(e, dy);
    for (const [e, dy] of place(edges.filter((e) => e.to === n.name), (e) => byName.get(e.from))) inAt.set(e, dy);
  }
  return edges.map((e) => {
    const s = byName.get(e.from);
    const t = byName.get(e.to);
    return { from: e.from, to: e.to, sx: s.x + BOARD.nodeW, sy: s.y + outAt.get(e), tx: t.x, ty: t.y + inAt.get(e) };
  });
}

// One arrow's path: a curve when the target stands right of the source, else a
// loop above (or below) both ports that comes back to the target from the left.
function teamPath(a) {
  const dx = a.tx - a.sx;
  if (dx > 24) {
    const c = Math.max(34, 0.45 * dx);
    return `M${a.sx} ${a.sy} C${a.sx + c} ${a.sy} ${a.tx - c} ${a.ty} ${a.tx} ${a.ty}`;
  }
  const mid = (a.sy + a.ty) / 2;
  const off = BOARD.nodeH / 2 + 26;
  const ly = a.sy <= a.ty ? mid - off : mid + off;
  return `M${a.sx} ${a.sy} C${a.sx + 34} ${a.sy} ${a.sx + 34} ${ly} ${a.sx} ${ly} L${a.tx} ${ly} C${a.tx - 34} ${ly} ${a.tx - 34} ${a.ty} ${a.tx} ${a.ty}`;
}

function nodeState(r) {
  const live = r.live;
  if (!live || (live.ticket === undefined && !live.runs)) return 'idle';
  return live.failed ? 'failed' : 'busy';
}

// The three lines of a node: its shown name, its figures, its work.
function nodeLines(r) {
  const seat = r.seat || {};
  const live = r.live || null;
  const name = clip(seat.name || r.label || r.name, 18);
  const figures = [T('team-files', { n: r.files || 0 }), T('team-wave-of', { i: (r.wave || 0) + 1 })];
  if (r.decisions) figures.push(T('team-decisions', { n: r.decisions }));
  if (live && live.tokens) figures.push(T('team-tokens', { n: fmtNum(live.tokens) }));
  const ticket = live && live.ticket !== undefined ? T('team-ticket-no', { id: live.ticket }) : '';
  let work;
  if (seat.agent) work = clip(seat.agent + (ticket ? '   ' + ticket : ''), 30);
  else if (ticket) work = clip(ticket + '  ' + (seat.task || (live && live.task) || ''), 30);
  else work = clip(seat.task || T('team-idle'), 30);
  return [name, clip(figures.join('   '), 34), work];
}

// A text as one shell word: between single quotes, each quote inside closed,
// escaped and opened again, so nothing in it is read by the shell.
function shellWord(s) {
  return "'" + String(s).split("'").join("'\\''") + "'";
}

// The command a person types where the page cannot hand the work out itself.
function assignCommand(region, task, ticket) {
  return 'gantrywell assign ' + shellWord(region) + (ticket ? ' --ticket' : '') + (task ? ' --task ' + shellWord(task) : '') + '\n';
}

// The seats as the board operation takes them.
function seatPayload(seats) {
  return Object.values(seats).map((s) => {
    const o = { region: s.region, name: s.name, agent: s.agent, task: s.task, group: s.group };
    if (isNum(s.x) && isNum(s.y)) {
      o.x = s.x;
      o.y = s.y;
    }
    return o;
  });
}

// ---- The page's board state --------------------------------------------------

let SEATS = null;
const TEAM = { picked: null, open: false, output: '', taskField: '', ticket: true, message: '', saveTimer: null, messageTimer: null };

function fillSeats(team) {
  SEATS = {};
  for (const r of team.regions || []) {
    const s = r.seat || {};
    SEATS[r.name] = {
      region: r.name, name: s.name || '', agent: s.agent || '', task: s.task || '', group: s.group || '',
      x: isNum(s.x) ? s.x : undefined, y: isNum(s.y) ? s.y : undefined,
    };
  }
}

// The seats written back into the data, so that a redraw draws them.
function seatsIntoData(team) {
  let arranged = false;
  for (const r of team.regions || []) {
    const s = SEATS[r.name];
    if (!s) continue;
    const seat = { name: s.name, agent: s.agent, task: s.task, group: s.group };
    if (isNum(s.x) && isNum(s.y)) {
      seat.x = s.x;
      seat.y = s.y;
      arranged = true;
    }
    r.seat = seat;
  }
  team.arranged = arranged;
}

function boardSvg(team) {
  const regions = team.regions || [];
  const lay = teamLayout(regions, (a, b) => a.localeCompare(b));
  let out = `<svg class="board" viewBox="0 0 ${lay.width} ${lay.height}" width="${lay.width}" height="${lay.height}" role="group" aria-label="${esc(T('team'))}"><defs><marker id="team-head" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse"><path d="M0 0 L10 5 L0 10 Z" class="board-head"></path></marker></defs>`;
  if (!regions.length) {
    return out + `<text class="board-empty" x="160" y="84" text-anchor="middle">${esc(T('team-nothing-here'))}</text></svg>`;
  }
  if (!lay.own) {
    const used = lay.columns.map((c, i) => [c, i]).filter(([c]) => c.length);
    used.forEach(([names, c], k) => {
      const x = BOARD.margin + c * (BOARD.nodeW + BOARD.gapX) - 10;
      let label = T('team-lane', { i: lay.maxWave - c + 1 });
      if (used.length > 1 && k === 0) label += ' · ' + T('team-lane-last');
      else if (used.length > 1 && k === used.length - 1) label += ' · ' + T('team-lane-first');
      out += `<g class="lane"><rect x="${x}" y="6" width="${BOARD.nodeW + 20}" height="${lay.height - 12}" rx="6"></rect><text x="${x + 8}" y="26">${esc(label)}</text><text x="${x + BOARD.nodeW + 12}" y="26" text-anchor="end">${esc(T('team-lane-n', { n: names.length }))}</text></g>`;
    });
  }
  const groups = new Map();
  for (const n of lay.nodes) {
    const g = n.region.seat && n.region.seat.group;
    if (g) (groups.get(g) || groups.set(g, []).get(g)).push(n);
  }
  for (const g of [...groups.keys()].sort()) {
    const ns = groups.get(g);
    const x0 = Math.min(...ns.map((n) => n.x)) - 15;
    const y0 = Math.min(...ns.map((n) => n.y)) - 15;
    const x1 = Math.max(...ns.map((n) => n.x + BOARD.nodeW)) + 15;
    const y1 = Math.max(...ns.map((n) => n.y + BOARD.nodeH)) + 15;
    out += `<g class="group-frame"><rect x="${x0}" y="${y0}" width="${x1 - x0}" height="${y1 - y0}" rx="10"></rect><text x="${x0 + 6}" y="${y1 + 13}">${esc(clip(g, 22))}</text></g>`;
  }
  for (const a of teamPorts(lay.nodes)) {
    out += `<path class="board-edge" data-from="${esc(a.from)}" data-to="${esc(a.to)}" d="${teamPath(a)}" marker-end="url(#team-head)"></path>`;
  }
  lay.nodes.forEach((n, i) => {
    const r = n.region;
    const [name, figures, work] = nodeLines(r);
    out += `<g class="board-node is-${nodeState(r)}" data-i="${i}" transform="translate(${n.x} ${n.y})" tabindex="0" role="button" aria-label="${esc(name)}"><rect width="${BOARD.nodeW}" height="${BOARD.nodeH}" rx="6"></rect><circle class="state-dot" cx="16" cy="20" r="5"></circle><text class="node-name" x="28" y="25">${esc(name)}</text><text class="node-figures" x="14" y="49">${esc(figures)}</text><text class="node-work" x="14" y="69">${esc(work)}</text></g>`;
  });
  return out + '</svg>';
}

function teamSection(data) {
  const team = data.team || {};
  if (!team.available) {
    return `<section id="team" class="panel team"><div class="section-head"><span class="section-no">07</span><h2>${esc(T('team'))}</h2></div><p class="panel-note">${esc(team.why || T('team-none'))}</p></section>`;
  }
  const field = (cls, key) => `<label>${esc(T(key))}<input type="text" class="${cls}"></label>`;
  return `<section id="team" class="panel team"><div class="section-head"><span class="section-no">07</span><h2>${esc(T('team'))}</h2><span class="tag">${esc(T('team-parallel', { n: team.max_parallel }))}</span></div>
<p class="panel-note">${esc(T('team-note'))}</p>
<div class="team-controls"><label>${esc(T('team-cap'))} <input type="number" class="team-cap" min="1" max="99" value="${esc(team.max_parallel)}"></label><label><input type="checkbox" class="team-ticket"${TEAM.ticket ? ' checked' : ''}> ${esc(T('team-open-ticket'))}</label><span class="team-legend"><span class="legend-dot is-idle"></span>${esc(T('team-idle'))} <span class="legend-dot is-busy"></span>${esc(T('team-busy'))} <span class="legend-dot is-failed"></span>${esc(T('team-failed-dot'))} <span class="legend-edge"></span>${esc(T('team-edges'))}</span>${team.arranged ? `<span class="tag">${esc(T('team-custom'))}</span><button type="button" class="team-relayout">${esc(T('team-relayout'))}</button>` : ''}</div>
<div class="board-wrap">${boardSvg(team)}</div>
<p class="panel-note">${esc(T('team-arrow-note'))} ${esc(T('team-arrange-hint'))}</p>${team.unassigned ? `<p class="panel-note">${esc(T('team-unassigned', { n: team.unassigned }))}</p>` : ''}
<div class="team-box" hidden><div class="team-box-head"><strong class="team-picked"></strong><button type="button" class="team-copy">${esc(T('team-copy'))}</button><button type="button" class="team-close">${esc(T('team-close'))}</button></div>
<form class="seat-form"><p class="eyebrow">${esc(T('team-seat'))}</p>${field('seat-name', 'team-seat-name')}${field('seat-agent', 'team-seat-agent')}${field('seat-task', 'team-seat-task')}${field('seat-group', 'team-seat-group')}<button type="button" class="team-seat-save">${esc(T('team-seat-save'))}</button><span class="team-message" role="status">${esc(TEAM.message)}</span></form>
<div class="assign-line"><input type="text" class="team-task" placeholder="${esc(T('team-task-placeholder'))}"><button type="button" class="team-go">${esc(T('team-go'))}</button></div>
<pre class="team-output"></pre></div></section>`;
}

// The seat form's message, kept over a redraw until it times out or another replaces it.
function teamMessage(text) {
  TEAM.message = text;
  const line = document.querySelector('#team .team-message');
  if (line) line.textContent = text;
  clearTimeout(TEAM.messageTimer);
  TEAM.messageTimer = setTimeout(() => {
    TEAM.message = '';
    const now = document.querySelector('#team .team-message');
    if (now) now.textContent = '';
  }, MESSAGE_MS);
}

async function sendBoard(quiet) {
  try {
    const answer = await api({ op: 'board', seats: seatPayload(SEATS) });
    if (!quiet) teamMessage(T(answer && answer.ok ? 'team-seat-saved' : 'team-seat-failed'));
  } catch (e) {
    if (!quiet) teamMessage(T('team-seat-failed'));
  }
}

// A quiet save (after a drag) waits, and a newer one replaces it, so that one
// drag ends in one request; an explicit save goes at once.
function saveBoard(quiet) {
  if (!PAGE.token) {
    if (!quiet) teamMessage(T('team-seat-failed'));
    return;
  }
  clearTimeout(TEAM.saveTimer);
  TEAM.saveTimer = null;
  if (quiet) TEAM.saveTimer = setTimeout(() => { TEAM.saveTimer = null; sendBoard(true); }, SAVE_DELAY);
  else sendBoard(false);
}

function redrawTeam(data) {
  seatsIntoData(data.team);
  const old = document.getElementById('team');
  const wrap = old && old.querySelector('.board-wrap');
  const scroll = wrap ? wrap.scrollLeft : 0;
  const taskField = old && old.querySelector('.team-task');
  if (taskField) TEAM.taskField = taskField.value;
  const holder = document.createElement('div');
  holder.innerHTML = teamSection(data);
  old.replaceWith(holder.firstElementChild);
  const fresh = document.querySelector('#team .board-wrap');
  if (fresh) fresh.scrollLeft = scroll;
  wireTeamSection(data, true);
}

function light(name) {
  const section = document.getElementById('team');
  if (!section) return;
  const nodes = section.querySelectorAll('.board-node');
  const edges = section.querySelectorAll('.board-edge');
  const names = [...nodes].map((n) => n.__region);
  if (name === null) {
    section.classList.remove('is-lit');
    nodes.forEach((n) => n.classList.remove('is-lit'));
    edges.forEach((e) => e.classList.remove('is-lit'));
    return;
  }
  const lit = new Set([name]);
  edges.forEach((e) => {
    const on = e.dataset.from === name || e.dataset.to === name;
    e.classList.toggle('is-lit', on);
    if (on) {
      lit.add(e.dataset.from);
      lit.add(e.dataset.to);
    }
  });
  nodes.forEach((n, i) => n.classList.toggle('is-lit', lit.has(names[i])));
  section.classList.add('is-lit');
}

function pick(name, redrawing) {
  const section = document.getElementById('team');
  const region = ((DATA.team && DATA.team.regions) || []).find((r) => r.name === name);
  if (!section || !region) return;
  TEAM.picked = name;
  TEAM.open = true;
  const seat = SEATS[name];
  const box = section.querySelector('.team-box');
  box.hidden = false;
  section.querySelector('.team-picked').textContent = nodeLines(region)[0];
  section.querySelector('.seat-name').value = seat.name;
  section.querySelector('.seat-agent').value = seat.agent;
  section.querySelector('.seat-task').value = seat.task;
  section.querySelector('.seat-group').value = seat.group;
  if (!redrawing) {
    TEAM.taskField = seat.task;
    TEAM.output = '';
  }
  section.querySelector('.team-task').value = TEAM.taskField;
  section.querySelector('.team-output').textContent = TEAM.output;
  light(name);
}

// The pointer in drawing units (the board may be drawn scaled).
function boardPoint(svg, e) {
  const m = svg.getScreenCTM();
  if (!m) return { x: e.clientX, y: e.clientY };
  const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(m.inverse());
  return { x: p.x, y: p.y };
}

function wireTeamSection(data, redrawing) {
  const section = document.getElementById('team');
  const team = data.team || {};
  if (!section || !team.available) return;
  const svg = section.querySelector('svg.board');
  const lay = teamLayout(team.regions || [], (a, b) => a.localeCompare(b));
  section.querySelectorAll('.board-node').forEach((el) => {
    const node = lay.nodes[Number(el.dataset.i)];
    el.__region = node.name;
    el.addEventListener('mouseenter', () => light(node.name));
    el.addEventListener('mouseleave', () => light(TEAM.picked));
    el.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        pick(node.name, false);
      }
    });
    el.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      const press = { x: e.clientX, y: e.clientY };
      const grab = boardPoint(svg, e);
      const offset = { x: grab.x - node.x, y: grab.y - node.y };
      let moving = false;
      let at = { x: node.x, y: node.y };
      if (el.setPointerCapture) {
        try { el.setPointerCapture(e.pointerId); } catch (err) { /* a pointer that is gone already */ }
      }
      const move = (ev) => {
        if (!moving && Math.abs(ev.clientX - press.x) < DRAG_THRESHOLD && Math.abs(ev.clientY - press.y) < DRAG_THRESHOLD) return;
        moving = true;
        const p = boardPoint(svg, ev);
        at = { x: Math.max(0, Math.round(p.x - offset.x)), y: Math.max(0, Math.round(p.y - offset.y)) };
        el.setAttribute('transform', `translate(${at.x} ${at.y})`);
        el.classList.add('is-dragging');
      };
      const end = (ev) => {
        el.removeEventListener('pointermove', move);
        el.removeEventListener('pointerup', end);
        el.removeEventListener('pointercancel', end);
        if (!moving && ev.type === 'pointerup') {
          pick(node.name, false);
          return;
        }
        if (!moving) return;
        SEATS[node.name].x = at.x;
        SEATS[node.name].y = at.y;
        redrawTeam(data);
        saveBoard(true);
      };
      el.addEventListener('pointermove', move);
      el.addEventListener('pointerup', end);
      el.addEventListener('pointercancel', end);
    });
  });
  const ticket = section.querySelector('.team-ticket');
  ticket.addEventListener('change', () => { TEAM.ticket = ticket.checked; });
  section.querySelector('.team-seat-save').addEventListener('click', () => {
    if (!TEAM.picked) return;
    const seat = SEATS[TEAM.picked];
    seat.name = section.querySelector('.seat-name').value.trim();
    seat.agent = section.querySelector('.seat-agent').value.trim();
    seat.task = section.querySelector('.seat-task').value.trim();
    seat.group = section.querySelector('.seat-group').value.trim();
    saveBoard(false);
    redrawTeam(data);
  });
  const relayout = section.querySelector('.team-relayout');
  if (relayout) {
    relayout.addEventListener('click', () => {
      for (const s of Object.values(SEATS)) {
        s.x = undefined;
        s.y = undefined;
      }
      saveBoard(false);
      redrawTeam(data);
    });
  }
  section.querySelector('.team-close').addEventListener('click', () => {
    TEAM.open = false;
    TEAM.picked = null;
    section.querySelector('.team-box').hidden = true;
    light(null);
  });
  const copy = section.querySelector('.team-copy');
  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(section.querySelector('.team-output').textContent);
    } catch (e) {
      // A refused clipboard is no fault of the page.
    }
    copy.textContent = T('team-copied');
    setTimeout(() => { copy.textContent = T('team-copy'); }, COPIED_MS);
  });
  const go = section.querySelector('.team-go');
  const taskField = section.querySelector('.team-task');
  const issue = async () => {
    if (!TEAM.picked) return;
    const task = taskField.value.trim();
    const withTicket = section.querySelector('.team-ticket').checked;
    const output = section.querySelector('.team-output');
    if (!PAGE.token) {
      TEAM.output = assignCommand(TEAM.picked, task, withTicket);
      output.textContent = TEAM.output;
      return;
    }
    go.disabled = true;
    try {
      const answer = await api({ op: 'assign', region: TEAM.picked, task, ticket: withTicket });
      TEAM.output = (answer && answer.data && answer.data.assignment) || (answer && answer.error) || T('team-failed');
    } catch (e) {
      TEAM.output = T('team-failed');
    }
    output.textContent = TEAM.output;
    go.disabled = false;
  };
  go.addEventListener('click', issue);
  taskField.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); issue(); } });
  if (PAGE.token) {
    const cap = section.querySelector('.team-cap');
    cap.addEventListener('change', async () => {
      const n = Math.max(1, parseInt(cap.value, 10) || 1);
      try {
        const answer = await api({ op: 'plan', agents: n });
        const d = answer && answer.data;
        if (!d) return;
        if (Array.isArray(d.waves)) team.waves = d.waves;
        if (d.max_parallel !== undefined) team.max_parallel = d.max_parallel;
        for (const r of d.regions || []) {
          const mine = (team.regions || []).find((x) => x.name === r.name);
          if (mine && isNum(r.wave)) mine.wave = r.wave;
        }
        redrawTeam(data);
      } catch (e) {
        // A failed plan changes nothing.
      }
    });
  }
  if (redrawing && TEAM.open && TEAM.picked) pick(TEAM.picked, true);
}

function wireTeam(data) {
  if (SEATS === null) fillSeats(data.team || {});
  wireTeamSection(data, false);
}

if (typeof module === 'object' && module.exports) {
  module.exports = { BOARD, teamLayout, teamPorts, teamPath, nodeState, nodeLines, shellWord, assignCommand, seatPayload, boardSvg };
}
