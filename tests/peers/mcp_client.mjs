// An MCP client built on the official TypeScript SDK, as an AI tool would run
// it: starts the server through the SDK's stdio transport, lists the tools
// and calls them, the SDK validating every answer on its way in. Each input
// schema is compiled with ajv and must accept the arguments sent.
//   node mcp_client.mjs <plan.json>
// plan.json: {command, args, or mcpJson: the path of an MCP client
// configuration whose "gantrywell" server is started as written there; env?,
// cwd?: the server's working folder, tools?: number, calls: [{name,
// arguments, isError?: boolean, text?: "envelope" | "markdown", op?: string,
// says?: a text the answer must hold, timeoutMs?: how long the client waits
// for the answer}], notYet?: [names of tools allowed to answer that their
// operation is not in this build]}. The SDK takes an answer only when it
// carries the id of its request: any other (an id of null) is reported as an
// error, which fails the run, and the request waits until its timeout.
// Writes one line per failure starting with "FAIL", then, as the last line,
// a JSON report {tools, unavailable: [names of tools whose operation is not in
// this build], results: {name: isError}}; exits 1 when anything failed.
import { readFileSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import Ajv from 'ajv';

const plan = JSON.parse(readFileSync(process.argv[2], 'utf8'));
let failed = false;
const fail = (what) => {
  failed = true;
  console.log(`FAIL ${what.replaceAll('\n', ' ')}`);
};

let { command, args } = plan;
if (plan.mcpJson) ({ command, args } = JSON.parse(readFileSync(plan.mcpJson, 'utf8')).mcpServers.gantrywell);
const transport = new StdioClientTransport({
  command,
  args,
  env: plan.env,
  cwd: plan.cwd,
  stderr: 'pipe',
});
let serverErrors = '';
transport.stderr?.on('data', (chunk) => { serverErrors += chunk; });
const client = new Client({ name: 'gantrywell-e2e', version: '1.2.3' });
client.onerror = (e) => fail(`the client reported: ${e.message}`);
await client.connect(transport);

const { tools } = await client.listTools();
if (plan.tools !== undefined && tools.length !== plan.tools) fail(`listed ${tools.length} tools, want ${plan.tools}`);
const ajv = new Ajv({ strict: true, allErrors: true });
ajv.addFormat('toml', true);
const validators = new Map();
for (const tool of tools) {
  if (typeof tool.annotations?.readOnlyHint !== 'boolean' || tool.annotations?.destructiveHint !== false) {
    fail(`${tool.name}: annotations ${JSON.stringify(tool.annotations)}`);
  }
  if (!tool.title || !tool.description) fail(`${tool.name}: no title or description`);
  try {
    validators.set(tool.name, ajv.compile(tool.inputSchema));
  } catch (e) {
    fail(`${tool.name}: schema does not compile: ${e.message}`);
  }
}

const unavailable = [];
const results = {};
for (const call of plan.calls ?? []) {
  const validate = validators.get(call.name);
  if (!validate) {
    fail(`${call.name}: not listed`);
    continue;
  }
  if (!validate(call.arguments)) {
    fail(`${call.name}: schema refuses ${JSON.stringify(call.arguments)}: ${ajv.errorsText(validate.errors)}`);
  }
  let result;
  try {
    // The SDK checks the result against the protocol's own schema.
    const options = call.timeoutMs === undefined ? undefined : { timeout: call.timeoutMs };
    result = await client.callTool({ name: call.name, arguments: call.arguments }, undefined, options);
  } catch (e) {
    fail(`${call.name}: ${e.message}`);
    continue;
  }
  const text = result.content?.[0]?.text;
  if (result.content?.length !== 1 || result.content[0].type !== 'text' || typeof text !== 'string') {
    fail(`${call.name}: content ${JSON.stringify(result.content)}`);
    continue;
  }
  results[call.name] = result.isError;
  if (text.includes('is not available in this build')) {
    unavailable.push(call.name);
    if (!(plan.notYet ?? []).includes(call.name)) fail(`${call.name}: ${text.slice(0, 400)}`);
    continue;
  }
  if (call.isError !== undefined && result.isError !== call.isError) {
    fail(`${call.name}: isError ${result.isError}, want ${call.isError}: ${text.slice(0, 400)}`);
  }
  if (call.says !== undefined && !text.includes(call.says)) {
    fail(`${call.name}: the answer does not say ${JSON.stringify(call.says)}: ${text.slice(0, 400)}`);
  }
  if (call.text === 'envelope' || call.op) {
    let envelope;
    try {
      envelope = JSON.parse(text);
    } catch {
      fail(`${call.name}: text is no envelope: ${text.slice(0, 200)}`);
      continue;
    }
    if (!text.startsWith('{\n  "schema_version": 1,\n  "tool": "gantrywell",')) fail(`${call.name}: not the pretty envelope`);
    if (call.op && envelope.op !== call.op) fail(`${call.name}: envelope op ${envelope.op}, want ${call.op}`);
    if (envelope.ok === result.isError) fail(`${call.name}: ok ${envelope.ok} with isError ${result.isError}`);
  }
  if (call.text === 'markdown' && (text.startsWith('{') || !text.includes('#'))) {
    fail(`${call.name}: not the Markdown contract: ${text.slice(0, 200)}`);
  }
}

await client.close();
if (serverErrors !== '') fail(`the server wrote to standard error: ${serverErrors}`);
console.log(JSON.stringify({ tools: tools.length, unavailable, results }));
process.exit(failed ? 1 : 0);
