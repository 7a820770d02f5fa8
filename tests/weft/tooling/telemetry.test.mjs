// Runs the event probe with interaction telemetry on, against collectors of our own on the
// loopback interface, and reads the spans they were sent.
import assert from "node:assert/strict";
import { execFile, spawnSync } from "node:child_process";
import * as fs from "node:fs";
import * as http from "node:http";
import * as net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { promisify } from "node:util";

const [probe] = process.argv.slice(2);
const folder = fs.mkdtempSync(join(tmpdir(), "telemetry-"));
process.chdir(folder);
after(() => fs.rmSync(folder, { recursive: true }));

const tap = (key) => {
  fs.writeFileSync(`${key}.json`, JSON.stringify([{ key, t: 0.1 }]));
  return ["--script", `${key}.json`, "--at", "0.5", "--tree", "tree.json"];
};

/** Listens on 127.0.0.1 and keeps each posted body, parsed; `rude` hangs up on every caller. */
async function collector(rude = false) {
  const posts = [];
  const server = rude
    ? net.createServer((socket) => socket.destroy())
    : http.createServer((request, response) => {
        let body = "";
        request.on("data", (chunk) => (body += chunk));
        request.on("end", () => {
          posts.push({ method: request.method, url: request.url, body: JSON.parse(body) });
          response.end();
        });
      });
  await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
  return { posts, port: server.address().port, close: () => server.close() };
}

const telemetry = (port) => ({
  ...process.env,
  WEFT_PERF: "1",
  WEFT_PERF_SLOW_MS: "0.001",
  OTEL_EXPORTER_OTLP_ENDPOINT: `http://localhost:${port}/x`,
});

async function run(words, env) {
  const { stdout } = await promisify(execFile)(probe, words, { env, encoding: "utf8" });
  return stdout;
}

/** The spans of every post, each with its attributes as one object of plain values. */
const spans = (posts) =>
  posts.flatMap((post) =>
    post.body.resourceSpans[0].scopeSpans[0].spans.map((span) => ({
      ...span,
      values: Object.fromEntries(
        span.attributes.map(({ key, value }) => [key, Object.values(value)[0]])),
    })));

test("a slow handler is posted as an interaction with its cause, and rolled up", async () => {
  const server = await collector();
  try {
    await run(tap("spin"), telemetry(server.port));
    await run(tap("nap"), telemetry(server.port));
  } finally {
    server.close();
  }
  for (const post of server.posts) assert.deepEqual([post.method, post.url], ["POST", "/v1/traces"]);
  const sent = spans(server.posts);
  const interaction = (control) =>
    sent.find((span) => span.name === "ui.interaction" && span.values["weft.control"] === control);
  const spin = interaction("spin");
  assert.equal(spin.values["weft.action"], "on_press");
  // A spinning handler computes, unless a machine with more work than processors kept it waiting
  // for one more than half the time.
  const share = spin.values["weft.cpu_ms"] / spin.values["weft.work_ms"];
  assert.equal(spin.values["weft.cause"], share >= 0.5 ? "cpu" : "scheduler_wait", `${share}`);
  assert.match(spin.values["weft.hot.0"], /spin_for_80_ms/);
  assert.ok(spin.values["weft.work_ms"] >= 80);
  assert.equal(interaction("nap").values["weft.cause"], "blocked");
  const children = sent.filter((span) => span.parentSpanId === spin.spanId).map((s) => s.name);
  assert.ok(children.includes("update"), children);
  const rollup = sent.find(
    (span) => span.name === "ui.rollup" && span.values["weft.control"] === "spin");
  assert.equal(rollup.values["weft.count"], "1");
  const service = server.posts[0].body.resourceSpans[0].resource.attributes[0];
  assert.deepEqual(service, { key: "service.name", value: { stringValue: "event_probe" } });
});

test("a run on the virtual desktop posts its windows' interactions too", async () => {
  // The probe's own snapshot makes a backdrop.
  await run(["--snap", "backdrop.png"], process.env);
  const server = await collector();
  try {
    await run([...tap("spin"), "--desktop", "backdrop.png"], telemetry(server.port));
  } finally {
    server.close();
  }
  const sent = spans(server.posts);
  const spin = sent.find(
    (span) => span.name === "ui.interaction" && span.values["weft.control"] === "spin");
  assert.equal(spin?.values["weft.action"], "on_press");
  const rollup = sent.find(
    (span) => span.name === "ui.rollup" && span.values["weft.control"] === "spin");
  assert.equal(rollup?.values["weft.count"], "1", "the last roll-ups are sent as the run ends");
});

test("a collector that hangs up, or none, changes nothing the run writes", async () => {
  const plain = await run(tap("spin"), process.env);
  const tree = fs.readFileSync("tree.json", "utf8");
  const rude = await collector(true);
  try {
    assert.equal(await run(tap("spin"), telemetry(rude.port)), plain);
    assert.equal(fs.readFileSync("tree.json", "utf8"), tree);
  } finally {
    rude.close();
  }
  const nobody = await collector();
  nobody.close();
  assert.equal(await run(tap("spin"), telemetry(nobody.port)), plain);
  assert.equal(fs.readFileSync("tree.json", "utf8"), tree);
});

/** The IP connects and thread names of a run, as the kernel saw them. */
function traced(env) {
  // Under the address checker, its leak check cannot run beneath a tracer; the untraced runs of
  // this file still make it.
  const untraceable = [env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":");
  const result = spawnSync(
    "strace", ["-f", "-qq", "-e", "trace=connect,prctl", "-o", "calls.txt", probe, ...tap("spin")],
    { env: { ...env, ASAN_OPTIONS: untraceable }, encoding: "utf8" });
  assert.equal(result.status, 0, result.stderr);
  const calls = fs.readFileSync("calls.txt", "utf8");
  return {
    connects: [...calls.matchAll(/connect\(\d+, \{sa_family=AF_INET6?, ([^}]*)\}/g)].map((m) => m[1]),
    threads: [...calls.matchAll(/PR_SET_NAME, "([^"]*)"/g)].map((m) => m[1]),
  };
}

test("telemetry reaches only loopback, and without WEFT_PERF starts nothing", () => {
  const on = traced({ ...telemetry(4318), OTEL_EXPORTER_OTLP_ENDPOINT: "http://192.0.2.1:4318" });
  assert.ok(on.connects.length > 0);
  for (const address of on.connects) {
    assert.match(address, /sin_port=htons\(27686\), sin_addr=inet_addr\("127\.0\.0\.1"\)/);
  }
  // Linux cuts a thread's name at 15 bytes.
  assert.ok(on.threads.includes("weft-interactio"), on.threads);
  assert.ok(on.threads.includes("weft-watchdog"), on.threads);

  const off = traced({ ...process.env, OTEL_EXPORTER_OTLP_ENDPOINT: "http://localhost:4318" });
  assert.deepEqual(off.connects, []);
  assert.deepEqual(off.threads.filter((name) => name.startsWith("weft-")), []);
});
