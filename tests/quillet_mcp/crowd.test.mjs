// Agents and strangers that take more than their share, while an honest agent goes on working.
// The server runs with 256 descriptors, which it may raise to 1,024.
import assert from "node:assert/strict";
import { once } from "node:events";
import { readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { eventually } from "../mcp_client/client.mjs";
import { newAgent, server, serverPid, setPolicy } from "./harness.mjs";

const range = (count) => [...Array(count).keys()];
const head = (headers) => `POST /mcp HTTP/1.1\r\nHost: localhost\r\n${headers}\r\n`;
const stranger = "Authorization: Bearer qlt_wrong\r\nContent-Type: application/json\r\n";

/** A socket that keeps what it receives in `received`, and whether the server ended it in `ended`. */
function connect(bytes = "") {
  const socket = net.connect(new URL(server.url).port, "127.0.0.1");
  Object.assign(socket, { received: "", ended: false });
  socket.on("data", (data) => (socket.received += data)).on("error", () => {});
  socket.on("end", () => (socket.ended = true)).on("close", () => (socket.ended = true));
  socket.connected = once(socket, "connect");
  if (bytes) socket.write(bytes);
  return socket;
}

/** Kilobytes of the server's memory, its peak since `resetPeak` or the current. */
function memory(field) {
  const status = readFileSync(`/proc/${serverPid}/status`, "utf8");
  return Number(status.match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"))[1]);
}

/**
 * Runs `abuse` while an honest agent of its own asks one question over and over on the same
 * connection; each answer must be right and come within `slowest` milliseconds.
 */
async function whileHonest(abuse, slowest = 2000) {
  const honest = await newAgent("honest");
  const answers = [];
  let abusing = true;
  const asking = (async () => {
    while (abusing || answers.length < 3) {
      const started = Date.now();
      const { json, error } = await honest.call("query",
        { connection: "sqlite", sql: "SELECT count(*) AS n FROM numbers" }, { timeout: 20_000 });
      answers.push({ rows: error ?? json.results[0].rows, took: Date.now() - started });
      await sleep(10);
    }
  })();
  try {
    return await abuse(honest);
  } finally {
    abusing = false;
    await asking;
    for (const { rows, took } of answers) {
      assert.deepEqual(rows, [[600]]);
      assert.ok(took < slowest, `an honest call took ${took} ms`);
    }
  }
}

test("the soft limit on descriptors is raised to the hard one", () => {
  const limits = readFileSync(`/proc/${serverPid}/limits`, "utf8");
  assert.match(limits, /^Max open files\s+1024\s+1024\s/m);
});

test("a stranger is answered and let go, and the crowd leaves room for agents", async () => {
  await whileHonest(async () => {
    // Each would keep its connection after the 401, and together they outnumber the descriptors.
    const refused = [];
    for (let wave = 0; wave < 11; ++wave) {
      const arriving = range(100).map(() => connect(head(`${stranger}Content-Length: 2\r\n`) + "{}"));
      refused.push(...arriving);
      await eventually(() => arriving.every((socket) => socket.ended), 10_000);
    }
    for (const socket of refused) assert.match(socket.received, /^HTTP\/1.1 401 [^]*Connection: close/);

    // These say nothing at all, and the server can't tell them from a slow agent.
    const silent = range(1100).map(() => connect());
    await Promise.all(silent.map((socket) => socket.connected));
    const newcomer = await newAgent("newcomer");
    assert.deepEqual(await newcomer.rows("sqlite", "SELECT count(*) AS n FROM numbers"), [[600]]);
    await newcomer.close();
    silent.forEach((socket) => socket.destroy());
  });
});

test("a stranger's body is never read", async () => {
  const size = Math.floor(3.8 * 2 ** 20);
  await whileHonest(async () => {
    // The head alone gets the answer, before any of the body is sent.
    const waiting = connect(head(`${stranger}Content-Length: ${size}\r\n`));
    await eventually(() => waiting.ended, 5_000);
    assert.match(waiting.received, /^HTTP\/1.1 401 /);

    writeFileSync(`/proc/${serverPid}/clear_refs`, "5");
    const before = memory("VmHWM");
    const body = Buffer.alloc(size, " ");
    const senders = range(60).map(() => connect(head(`${stranger}Content-Length: ${size}\r\n`)));
    await Promise.all(senders.map((socket) => once(socket.end(body), "close")));
    const grown = memory("VmHWM") - before;
    assert.ok(grown < 64 * 1024, `the server grew by ${grown} kB for 60 strangers' bodies`);
  });
});

/** The answers to a batch of calls, whether they come as one JSON array or as events. */
async function batch(secret, session, calls) {
  const headers = { Authorization: `Bearer ${secret}`, Accept: "application/json, text/event-stream",
    "Content-Type": "application/json", ...(session && { "Mcp-Session-Id": session }) };
  const request = http.request(server.url, { method: "POST", headers, agent: false });
  request.end(JSON.stringify(calls));
  const [response] = await once(request, "response");
  const text = (await response.toArray()).join("");
  const messages = response.headers["content-type"] === "application/json" ? [text]
    : text.split("\n").filter((line) => line.startsWith("data: ")).map((line) => line.slice(6));
  return { session: response.headers["mcp-session-id"], answers: messages.flatMap((m) => JSON.parse(m)) };
}

test("one token's slow reads leave the others their share, and its calls have a bound", async () => {
  await setPolicy("sqlite", { statement_timeout_ms: 3000 });
  const greedy = await newAgent("greedy");
  const endless = "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s) SELECT count(*) FROM s";
  const { session } = await batch(greedy.token.secret, null,
    { jsonrpc: "2.0", id: 0, method: "initialize", params: { protocolVersion: "2025-03-26" } });
  const call = (id, name = "list_connections", args = {}) =>
    ({ jsonrpc: "2.0", id, method: "tools/call", params: { name, arguments: args } });
  const texts = (posts) => posts.flatMap(({ answers }) => answers.map(({ result }) => result.content[0].text));
  const over = (all) => all.filter((text) => text ===
    "not run: this agent has as many calls in progress as it may have at once (1024, or 16 MiB " +
    "of SQL waiting); send this again once some of them have ended").length;

  await whileHonest(async () => {
    // More than run at once, and more than the pool has connections: they take their turns.
    const slow = Promise.all(range(12).map(() => greedy.query("sqlite", endless)));
    await sleep(200);
    // And more calls than a token may have in flight.
    const flood = texts(await Promise.all(range(11).map((post) =>
      batch(greedy.token.secret, session, range(100).map((n) => call(post * 100 + n))))));
    assert.equal(over(flood), 12 + 1100 - 1024);
    assert.equal(flood.filter((text) => text.startsWith('{"connections":')).length, 1100 - over(flood));
    for (const { error } of await slow) assert.match(error, /cancelled after 3000 ms/);
  }, 1500);

  // What waits has a bound in bytes too: 16 MiB of SQL, and the rest is refused at once.
  const slow = Promise.all(range(8).map(() => greedy.query("sqlite", endless)));
  await sleep(200);
  const sql = `SELECT '${"x".repeat(2 ** 20 - 64 - 9)}'`;
  const answered = [];
  const big = Promise.all(range(18).map(async (n) => {
    const { answers } = await batch(greedy.token.secret, session,
      call(`big${n}`, "query", { connection: "nowhere", sql }));
    answered.push(answers[0].result.content[0].text);
  }));
  await eventually(() => answered.length === 2, 10_000);
  assert.equal(over(answered), 2);
  await Promise.all([big, slow]);
  assert.equal(answered.filter((text) => text.startsWith("unknown connection")).length, 16);
  await setPolicy("sqlite");
});
