// Posts the fixture's agent run (tests/fixtures/otlp/export.cjs) to a running
// gantrywell server with the real OpenTelemetry OTLP/protobuf exporter, as an
// agent runner would: the bearer token in its headers, with or without gzip.
// Prints the export result ("success" or "failed: ...") and exits 0 on success.
//   node otlp_post.cjs URL TOKEN none|gzip TRACE-ID
'use strict';

const path = require('path');
const { exportRun, OTLPTraceExporter } = require(path.resolve(__dirname, '../fixtures/otlp/export.cjs'));

const [url, token, compression, traceId] = process.argv.slice(2);
if (!traceId) {
  console.error('usage: node otlp_post.cjs URL TOKEN none|gzip TRACE-ID');
  process.exit(2);
}

// Passes each export on and keeps what became of it.
class Watched {
  constructor(inner) {
    this.inner = inner;
    this.results = [];
  }
  export(spans, done) {
    this.inner.export(spans, (result) => {
      this.results.push(result);
      done(result);
    });
  }
  shutdown() { return this.inner.shutdown(); }
  forceFlush() { return this.inner.forceFlush ? this.inner.forceFlush() : Promise.resolve(); }
}

async function main() {
  const exporter = new Watched(new OTLPTraceExporter({
    url,
    compression,
    headers: { Authorization: `Bearer ${token}` },
  }));
  await exportRun(exporter, traceId);
  const failed = exporter.results.filter((r) => r.code !== 0);
  if (exporter.results.length === 0 || failed.length > 0) {
    const why = failed.map((r) => (r.error && r.error.message) || String(r.code)).join('; ');
    console.log(`failed: ${exporter.results.length} exports, ${why}`);
    process.exit(1);
  }
  console.log('success');
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
