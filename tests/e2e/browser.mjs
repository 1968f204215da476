// Headless Chromium for the screen tests: Debian's chromium, driven by the
// playwright-core pinned in tests/peers, in a fresh profile that is removed
// again on close. A page opened through `watch` records what the screen must
// never do: log a console error, throw, or ask for anything from outside.
//
//   import { openBrowser, watch } from './browser.mjs';
//   const browser = await openBrowser(peersFolder);
//   const page = await browser.newPage();
//   const seen = watch(page);
//   ...
//   await browser.close();
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const chromiumPath = '/usr/bin/chromium';
export const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// The browser and its one context; close() ends the browser and removes the profile.
export async function openBrowser(peers, { colorScheme = 'light', viewport = { width: 1280, height: 900 } } = {}) {
  if (!peers) throw new Error('openBrowser: the folder of the test peers is required');
  const require = createRequire(join(resolve(peers), 'package.json'));
  const { chromium } = require('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'gw-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumFlags,
      colorScheme,
      viewport,
    });
  } catch (e) {
    rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  return {
    context,
    newPage: () => context.newPage(),
    async close() {
      try {
        await context.close();
      } finally {
        rmSync(profile, { recursive: true, force: true });
      }
    },
  };
}

// Collects the console errors, the uncaught exceptions and every request of
// the page (the address of each), from now on.
export function watch(page) {
  const seen = { errors: [], requests: [] };
  page.on('console', (m) => { if (m.type() === 'error') seen.errors.push(m.text()); });
  page.on('pageerror', (e) => seen.errors.push(String(e && e.stack || e)));
  page.on('request', (r) => seen.requests.push(r.url()));
  return seen;
}
