// Posts one agent run full of planted (made-up) secrets to a running
// gantrywell server with the real OpenTelemetry OTLP/protobuf exporter: in a
// nested resource list, in a nested header list, as a credential under an
// innocent key, inside arrays and in an event, beside token counts; and a
// tool span holding the texts of otlp_secret_texts.json, each under its key.
// Prints "success" and exits 0 when the export was taken.
//   node otlp_secrets.cjs URL TOKEN TRACE-ID
'use strict';

const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const peers = createRequire(path.resolve(__dirname, '../peers/package.json'));
const { BasicTracerProvider, SimpleSpanProcessor } = peers('@opentelemetry/sdk-trace-base');
const { OTLPTraceExporter } = peers('@opentelemetry/exporter-trace-otlp-proto');
const { resourceFromAttributes } = peers('@opentelemetry/resources');

const [url, token, traceId] = process.argv.slice(2);
if (!traceId) {
  console.error('usage: node otlp_secrets.cjs URL TOKEN TRACE-ID');
  process.exit(2);
}

let spanIds = 0;
const ids = {
  generateTraceId: () => traceId,
  generateSpanId: () => `c0ffee00000000${String(++spanIds).padStart(2, '0')}`,
};

async function main() {
  const results = [];
  const exporter = new OTLPTraceExporter({ url, headers: { Authorization: `Bearer ${token}` } });
  const watched = {
    export: (spans, done) => exporter.export(spans, (r) => { results.push(r); done(r); }),
    shutdown: () => exporter.shutdown(),
  };
  const provider = new BasicTracerProvider({
    // Resource attributes go to the exporter as they are given, lists included.
    resource: resourceFromAttributes({
      'service.name': 'planted-agent',
      'session.id': 'session-kept-7',
      deploy: {
        password: 'planted-pw-1',
        privateKey: 'planted-pk-2',
        'api.key': 'planted-ak-3',
        sessionid: 'planted-sid-4',
        access_token_id: 'planted-at-5',
        region: 'eu-west',
      },
    }),
    idGenerator: ids,
    spanProcessors: [new SimpleSpanProcessor(watched)],
  });
  const tracer = provider.getTracer('gantrywell-planted', '1.0.0');
  const chat = tracer.startSpan('chat planted-model', {
    attributes: {
      'gen_ai.usage.input_tokens': 1500,
      'gen_ai.usage.output_tokens': 420,
      note: 'Bearer planted-bt-7.0123456789abcdef',
      'http.request.header.authorization': 'Basic planted-basic-8',
    },
  });
  // The SDK keeps span attributes to plain values and arrays of them; other
  // SDKs and log bridges send lists and mixed arrays, which the exporter writes.
  Object.assign(chat.attributes, {
    headers: { Authorization: 'Bearer planted-bt-9', Accept: 'application/json' },
    calls: [{ token: 'planted-tk-10' }, 'Bearer planted-bt-11.0123456789abcdef', [{ 'X-Api-Key': 'planted-xk-12' }]],
  });
  chat.addEvent('login', { cookie: 'planted-ck-13', user: 'dev' });
  chat.end();
  const second = tracer.startSpan('chat planted-model', {
    attributes: { 'gen_ai.usage.input_tokens': 100, 'gen_ai.usage.output_tokens': 80, refreshToken: 'planted-rt-14' },
  });
  second.end();
  const texts = JSON.parse(fs.readFileSync(path.join(__dirname, 'otlp_secret_texts.json'), 'utf8'));
  const tool = tracer.startSpan('execute_tool bash', {
    attributes: Object.fromEntries([['gen_ai.tool.name', 'bash'], ...texts.map((t) => [t.key, t.text])]),
  });
  tool.end();
  await provider.forceFlush();
  await provider.shutdown();
  const failed = results.filter((r) => r.code !== 0);
  if (results.length === 0 || failed.length > 0) {
    console.log(`failed: ${failed.map((r) => (r.error && r.error.message) || String(r.code)).join('; ')}`);
    process.exit(1);
  }
  console.log('success');
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
