// Agents and strangers that take more than their share, while an honest agent goes on working.
// The server runs with 256 descriptors, which it may raise to 1,024.
import assert from "node:assert/strict";
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { once } from "node:events";
import { closeSync, openSync, readFileSync, readSync, renameSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { test } from "node:test";
import { dirname } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { eventually } from "../mcp_client/client.mjs";
import { batch, batchSession, call, developer, newAgent, post, range, recordsOf, runningOnServers,
  server, serverPid, setPolicy, slow, whileHonest } from "./harness.mjs";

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

/** Kilobytes of the server's memory, its peak since `markMemory` or the current. */
function memory(field) {
  const status = readFileSync(`/proc/${serverPid}/status`, "utf8");
  return Number(status.match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"))[1]);
}

/** Whether the mapping from `start` to `end` lies where a checker keeps its records. */
const isCheckers = (start, end) => server.checkerShadow.some(([from, to]) => start >= from && end <= to);

/** Kilobytes resident where a checker keeps its records of the server's memory. */
function checkerRecords() {
  if (server.checkerShadow.length === 0) return 0;
  let resident = 0;
  let theirs = false;
  for (const line of readFileSync(`/proc/${serverPid}/smaps`, "utf8").split("\n")) {
    const mapping = line.match(/^([0-9a-f]+)-([0-9a-f]+) /);
    if (mapping) theirs = isCheckers(parseInt(mapping[1], 16), parseInt(mapping[2], 16));
    const rss = line.match(/^Rss:\s+(\d+) kB/);
    if (rss && theirs) resident += Number(rss[1]);
  }
  return resident;
}

/** Starts a peak of the server's memory, for `grownSince`. */
function markMemory() {
  writeFileSync(`/proc/${serverPid}/clear_refs`, "5");
  return { peak: memory("VmHWM"), records: checkerRecords() };
}

/**
 * Kilobytes by which the server's peak has grown since `mark`, less what a checker's records grew
 * by meanwhile: the thread checker's grow by several bytes for each the program touches.
 */
const grownSince = (mark) => memory("VmHWM") - mark.peak - (checkerRecords() - mark.records);

test("the soft limit on descriptors is raised to the hard one", () => {
  const limits = readFileSync(`/proc/${serverPid}/limits`, "utf8");
  assert.match(limits, /^Max open files\s+1024\s+1024\s/m);
});

test("the process leaves no core file", () => {
  const limits = readFileSync(`/proc/${serverPid}/limits`, "utf8");
  assert.match(limits, /^Max core file size\s+0\s+0\s/m);
});

/** How many times `text` is in the writable memory of the server. */
function copiesInMemory(text) {
  const needle = Buffer.from(text);
  const chunk = Buffer.alloc(16 * 2 ** 20);
  const memory = openSync(`/proc/${serverPid}/mem`, "r");
  let copies = 0;
  try {
    for (const line of readFileSync(`/proc/${serverPid}/maps`, "utf8").trim().split("\n")) {
      const [range, permissions, , , , name] = line.split(/\s+/);
      if (!permissions.startsWith("rw") || name === "[vvar]" || name === "[vsyscall]") continue;
      const [start, end] = range.split("-").map((hex) => parseInt(hex, 16));
      if (isCheckers(start, end)) continue;
      for (let at = start; at < end; at += chunk.length - needle.length) {
        let size = 0;
        try {
          size = readSync(memory, chunk, 0, Math.min(chunk.length, end - at), at);
        } catch {
          continue;
        }
        for (let found = chunk.indexOf(needle); found !== -1 && found + needle.length <= size;
          found = chunk.indexOf(needle, found + 1)) ++copies;
      }
    }
  } finally {
    closeSync(memory);
  }
  return copies;
}

test("no copy of a token's text stays in the server's memory", async () => {
  // A token that only ever reaches the server over its socket: its record is written here.
  await developer("token", "scanned");
  const path = `${dirname(server.auditPath)}/tokens.json`;
  const tokens = JSON.parse(readFileSync(path, "utf8"));
  const secret = `qlt_${randomBytes(24).toString("hex")}`;
  tokens.push({ ...tokens.at(-1), id: randomUUID(),
    secret_hash: createHash("sha256").update(secret).digest("hex") });
  writeFileSync(`${path}.new`, JSON.stringify(tokens), { mode: 0o600 });
  renameSync(`${path}.new`, path);

  const session = await batchSession(secret);
  assert.ok(session);
  assert.equal((await batch(secret, session, call(1))).answers.length, 1);
  const wrong = `qlt_${randomBytes(24).toString("hex")}`;
  assert.equal((await batch(wrong, session, call(2))).status, 401);
  await eventually(() => copiesInMemory(secret) === 0 && copiesInMemory(wrong) === 0, 10_000);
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

    const before = markMemory();
    const body = Buffer.alloc(size, " ");
    const senders = range(60).map(() => connect(head(`${stranger}Content-Length: ${size}\r\n`)));
    await Promise.all(senders.map((socket) => once(socket.end(body), "close")));
    const grown = grownSince(before);
    assert.ok(grown < 64 * 1024, `the server grew by ${grown} kB for 60 strangers' bodies`);
  });
});

test("one token's slow reads leave the others their share, and its calls have a bound", async () => {
  await setPolicy("sqlite", { statement_timeout_ms: 3000 });
  const greedy = await newAgent("greedy");
  const endless = "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s) SELECT count(*) FROM s";
  const session = await batchSession(greedy.token.secret);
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

  // What waits has a bound in bytes too: 16 MiB of SQL, and the rest is refused at once, with a
  // record of what it asked. The slow reads keep the connections until they are stopped, with no
  // timeout of their own: each mebibyte may take a checked build seconds to read and check, and a
  // read that timed out meanwhile would give its place to one of them.
  await setPolicy("sqlite", { statement_timeout_ms: 0 });
  const stopping = new AbortController();
  const slow = Promise.all(range(8).map(() =>
    greedy.query("sqlite", endless, { signal: stopping.signal }).catch((thrown) => thrown)));
  await sleep(200);
  const sql = `DELETE FROM numbers WHERE note = '${"x".repeat(2 ** 20 - 64 - 35)}'`;
  const answered = [];
  const big = Promise.all(range(18).map(async (n) => {
    const { answers } = await batch(greedy.token.secret, session,
      call(`big${n}`, "query", { connection: "sqlite", sql }));
    answered.push(answers[0].result.content[0].text);
  }));
  await eventually(() => answered.length === 2, 10_000);
  assert.equal(over(answered), 2);
  // The latest records, while the others wait for the slow reads.
  for (const { outcome, connection_name: named, sql: recorded } of recordsOf("greedy").slice(-2))
    assert.deepEqual([outcome.detail, named, recorded], ["too many calls at once", "sqlite", sql]);
  stopping.abort();
  await Promise.all([big, slow]);
  const refused = answered.filter((text) => !text.startsWith('{"results":'));
  assert.equal(refused.length, 2, refused.join("\n"));
  await setPolicy("sqlite");
});

// A token's own statements may hold its share of a pool for as long as they run. A call of its own
// that names what the snapshot lacks reads the schema again on a connection of that share, and
// waits for one; the other agents' calls on the connection are answered meanwhile.
test("a read of the schema that waits for its token's share of the pool keeps nobody else waiting", async () => {
  const greedy = await newAgent("hogger");
  const honest = await newAgent("bystander");
  const count = "SELECT count(*) AS n FROM numbers";
  const checked = async () => (await developer("checks")).ended;
  for (const [engine, running] of [["postgres", "3,0"], ["my_sql", "0,3"]]) {
    await setPolicy(engine, { statement_timeout_ms: 0 });
    assert.deepEqual(await honest.rows(engine, count), [[600]]);
    const stopping = new AbortController();
    const calls = [slow, slow, slow].map((sql) =>
      greedy.query(engine, sql, { signal: stopping.signal }).catch((thrown) => thrown));
    await eventually(async () => (await runningOnServers()) === running);
    const before = await checked();
    // A table that no snapshot has, whose check the server counts. Its read of the schema waits
    // for the token's share of the pool, which its statements hold, for as long as the pool lets
    // a connection be waited for.
    let reread = false;
    calls.push(greedy.query(engine, "SELECT n FROM held_check", { signal: stopping.signal })
      .catch((thrown) => thrown).finally(() => (reread = true)));
    await eventually(async () => (await checked()) > before);

    for (let n = 0; n < 3; ++n) assert.deepEqual(await honest.rows(engine, count), [[600]], engine);
    assert.deepEqual([reread, await runningOnServers()], [false, running], engine);
    stopping.abort();
    await Promise.all(calls);
    await eventually(async () => (await runningOnServers()) === "0,0");
    await setPolicy(engine);
  }
});

// Calls that name what the snapshot lacks while a read of the schema is under way share the next
// read through their share of the pool, rather than each read the whole schema again: here the
// token's statements hold its share, its first read waits for a connection, and the calls that
// come meanwhile wait for it, then share one read, which began after every one of them.
test("calls that name what the snapshot lacks at once read the schema again twice at most", async () => {
  const greedy = await newAgent("misnamer");
  const honest = await newAgent("onlooker");
  const checked = async () => (await developer("checks")).ended;
  for (const [engine, running] of [["postgres", "3,0"], ["my_sql", "0,3"]]) {
    await setPolicy(engine, { statement_timeout_ms: 0 });
    const stopping = new AbortController();
    const slowCalls = [slow, slow, slow].map((sql) =>
      greedy.query(engine, sql, { signal: stopping.signal }).catch((thrown) => thrown));
    await eventually(async () => (await runningOnServers()) === running);
    const [checkedBefore, rereadBefore] = [await checked(), await developer("rereads")];
    // Each names a table of its own that no snapshot has; the check of each is counted. With the
    // slow ones, as many as a token may run at once.
    const missing = range(5).map((n) => greedy.query(engine, `SELECT n FROM held_check_${n}`));
    await eventually(async () => (await checked()) >= checkedBefore + missing.length);
    assert.deepEqual(await honest.rows(engine, "SELECT count(*) AS n FROM numbers"), [[600]]);
    stopping.abort();
    await Promise.all(slowCalls);
    for (const answer of await Promise.all(missing))
      assert.match(answer.error, /^denied by the developer's rules: unknown table "held_check_\d"/);
    const rereads = (await developer("rereads")) - rereadBefore;
    assert.ok(rereads <= 2, `${engine}: ${rereads} reads of the schema`);
    await eventually(async () => (await runningOnServers()) === "0,0");
    await setPolicy(engine);
  }
});

/** A whole POST of one message, as it goes on the wire. */
function request(secret, session, message) {
  const body = JSON.stringify(message);
  return head(`Authorization: Bearer ${secret}\r\nMcp-Session-Id: ${session}\r\n` +
    "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n" +
    `Content-Length: ${Buffer.byteLength(body)}\r\n`) + body;
}

const pending = async () => (await developer("pending")).length;
const ping = { jsonrpc: "2.0", id: "ping", method: "ping" };
const answers = (socket) => socket.received.split("HTTP/1.1 ").slice(1).map((text) => Number(text.slice(0, 3)));

test("a token's waiting writes have a bound, and its connections never push out another's", async () => {
  await setPolicy("postgres", { access: "ask_for_writes" });
  const greedy = await newAgent("hoarder");
  const secret = greedy.token.secret;
  const session = await batchSession(secret);

  await whileHonest(async (honest) => {
    // The honest agent keeps a connection of its own open between its requests.
    const kept = connect(request(honest.token.secret, honest.transport.sessionId, ping));
    await eventually(() => answers(kept).length === 1);

    // 600 writes that wait, in six batches: 512 may wait, and the others are refused at once.
    const writes = range(6).map((batch) => post(secret, session, range(100).map((n) =>
      call(`w${batch * 100 + n}`, "query", { connection: "postgres", sql: `DELETE FROM numbers WHERE n = ${batch * 100 + n + 1}` }))));
    let ended = 0;
    writes.forEach(({ done }) => done.finally(() => ++ended).catch(() => {}));
    await eventually(async () => (await pending()) === 512);
    const refusals = () => recordsOf("hoarder").filter(({ outcome }) =>
      outcome.detail === "too many writes waiting for approval");
    await eventually(() => refusals().length === 88);

    // More connections than there is room for, each kept open after its answer.
    const flood = range(900).map(() => connect(request(secret, session, ping)));
    await eventually(() => flood.every((socket) => socket.ended || answers(socket).length === 1), 20_000);
    const admitted = flood.filter((socket) => !socket.ended && answers(socket)[0] === 200).length;
    assert.ok(admitted <= 384, `${admitted} connections of one token`);

    // The honest agent's connection is still there, and a new honest agent gets in.
    kept.write(request(honest.token.secret, honest.transport.sessionId, ping));
    await eventually(() => answers(kept).length === 2);
    assert.deepEqual([answers(kept), kept.ended], [[200, 200], false]);
    const newcomer = await newAgent("newcomer");
    assert.deepEqual(await newcomer.rows("sqlite", "SELECT count(*) AS n FROM numbers"), [[600]]);
    await newcomer.close();
    flood.forEach((socket) => socket.destroy());
    kept.destroy();

    // The flood pushed out none of its waiting writes.
    assert.equal(ended, 0);
    await developer("revoke", greedy.token.id);
    await eventually(async () => (await pending()) === 0);
    // Each ends, answered or, where it still had something unread when the token went, cut off.
    await Promise.allSettled(writes.map(({ done }) => done));

    // And so have the bytes of their SQL: 16 MiB.
    const verbose = await newAgent("verbose");
    const long = `DELETE FROM numbers WHERE note = '${"x".repeat(2 ** 20 - 100)}'`;
    const answered = range(18).map(() => verbose.query("postgres", long));
    await eventually(async () => (await pending()) === 16 &&
      recordsOf("verbose").filter(({ outcome }) => outcome.detail === "too many writes waiting for approval").length === 2);
    await developer("revoke", verbose.token.id);
    await Promise.allSettled(answered);
    assert.equal(await pending(), 0);
  });
  await setPolicy("postgres");
});

test("a connection holds little of what is sent behind a request it answers", async () => {
  await setPolicy("postgres", { access: "ask_for_writes" });
  const greedy = await newAgent("pipeliner");
  const session = await batchSession(greedy.token.secret);
  await whileHonest(async () => {
    const before = markMemory();
    const behind = Buffer.alloc(4 * 2 ** 20, "x");
    const sockets = range(50).map((n) => {
      const socket = connect(request(greedy.token.secret, session,
        call(`p${n}`, "query", { connection: "postgres", sql: `DELETE FROM numbers WHERE n = ${n + 1}` })));
      socket.write(behind);
      return socket;
    });
    await eventually(async () => (await pending()) === 50);
    // Each has had the time to send what follows its write; a server that reads on has read it.
    await eventually(() => sockets.every((socket) => socket.writableLength === 0), 3000).catch(() => {});
    const grown = grownSince(before);
    assert.ok(grown < 32 * 1024, `the server grew by ${grown} kB for 50 connections' 4 MiB each`);

    // A client that hangs up is noticed even so, and its write is withdrawn.
    sockets.forEach((socket) => socket.destroy());
    await eventually(async () => (await pending()) === 0);
  });
  await setPolicy("postgres");
});

test("a body's JSON costs about what its text does, however many values it holds", async () => {
  const agent = await newAgent("packer");
  const session = await batchSession(agent.token.secret);
  await whileHonest(async () => {
    // 1.4 million empty arrays in 4 MiB: the batch is refused, and what matters is the reading.
    const empties = `[${"[],".repeat((4 * 2 ** 20) / 3 - 1)}[]]`;
    const before = markMemory();
    const socket = connect(head(`Authorization: Bearer ${agent.token.secret}\r\nMcp-Session-Id: ${session}\r\n` +
      "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n" +
      `Connection: close\r\nContent-Length: ${empties.length}\r\n`) + empties);
    await once(socket, "close");
    // The body's copies, as it comes in and is read, take up to 12 MB, and more under a checker,
    // whose allocator is slow to use memory again; its 1.4 million values took 84 MB more.
    const grown = grownSince(before);
    assert.ok(grown < 48 * 1024, `the server grew by ${grown} kB to read a body of 4 MiB`);
    assert.match(socket.received, /^HTTP\/1.1 400 [^]*JSON holds more than 65536 values/);
  });
});

test("the bodies that one token's connections receive at once have a bound", async () => {
  const greedy = await newAgent("sender");
  const secret = greedy.token.secret;
  const session = await batchSession(secret);
  const size = 4 * 2 ** 20;
  const headers = `Authorization: Bearer ${secret}\r\nMcp-Session-Id: ${session}\r\n` +
    "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n" +
    `Content-Length: ${size}\r\n`;
  await whileHonest(async () => {
    const before = markMemory();
    // Bodies that never end, each a byte short: 600 MiB, of which 64 MiB may come in.
    const unfinished = range(150).map(() => connect(head(headers)));
    const almost = Buffer.alloc(size - 1, " ");
    for (const socket of unfinished) socket.write(almost);
    await eventually(() => unfinished.every((socket) => socket.writableLength === 0), 3000).catch(() => {});
    const grown = grownSince(before);
    assert.ok(grown < 128 * 1024, `the server grew by ${grown} kB for 150 unfinished bodies of 4 MiB`);
    unfinished.forEach((socket) => socket.destroy());

    // Whole ones are all taken in, in turn.
    const body = JSON.stringify(ping).padEnd(size);
    const whole = range(24).map(() => connect(head(headers) + body));
    await eventually(() => whole.every((socket) => answers(socket).length === 1), 20_000);
    assert.deepEqual(new Set(whole.flatMap(answers)), new Set([200]));
    whole.forEach((socket) => socket.destroy());
  });
});

test("what one token's connections leave unread of their answers has a bound", async () => {
  await developer("sql", "sqlite", `CREATE TABLE wide (n INTEGER PRIMARY KEY, pad TEXT);
    INSERT INTO wide SELECT n, replace(hex(zeroblob(4000)), '0', 'x') FROM numbers WHERE n <= 25`);
  const reader = await newAgent("nonreader");
  const session = await batchSession(reader.token.secret);
  const wide = call("wide", "query", { connection: "sqlite", sql: "SELECT n, pad FROM wide" });
  await whileHonest(async () => {
    const before = markMemory();
    // Forty connections that each ask for twenty answers of 200 KB, and read none of them.
    const sockets = range(40).map((n) => {
      const socket = connect(request(reader.token.secret, session,
        range(20).map((i) => ({ ...wide, id: `${n}.${i}` }))));
      socket.pause();
      return socket;
    });
    await eventually(() => recordsOf("nonreader").length === 800, 60_000);
    const grown = grownSince(before);
    assert.ok(grown < 128 * 1024, `the server grew by ${grown} kB for answers that nobody reads`);
    sockets.forEach((socket) => socket.destroy());
  }, 5000);
});
