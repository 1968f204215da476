// Prints GitHub Actions annotation lines through the toolkit's own public
// functions, as a workflow step written in JavaScript would: the reference the
// annotation lines of `gantrywell ci --github` are held against.
//   node github_annotations.mjs <calls.json>
// calls.json: an array of [level, message, file or null], level one of
// "error", "warning", "notice"; one call per element, in order.
import { readFileSync } from 'node:fs';
import * as core from '@actions/core';

const calls = JSON.parse(readFileSync(process.argv[2], 'utf8'));
for (const [level, message, file] of calls) {
  if (!['error', 'warning', 'notice'].includes(level)) throw new Error(`unknown level ${level}`);
  core[level](message, file === null ? {} : { file });
}
