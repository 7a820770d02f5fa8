// A call that its agent cancels, or abandons by hanging up, stops on the database server at once,
// and gives back its place among the token's calls and its pool connection.
import assert from "node:assert/strict";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { test } from "node:test";

import { eventually } from "../mcp_client/client.mjs";
import { batch, batchSession, call, developer, newAgent, post, range, recordsOf, runningOnServers, server,
  setPolicy, slow, whileHonest } from "./harness.mjs";

const patient = { statement_timeout_ms: 600_000 };
const stopped = "the agent cancelled this while it ran; it was stopped";

test("cancelled and abandoned statements stop on the server, and free what they held", async () => {
  for (const engine of ["postgres", "my_sql", "sqlite"]) await setPolicy(engine, patient);

  await whileHonest(async () => {
    // All eight places, and as many connections as the pools lend a token; the others wait for one.
    const canceller = await newAgent("canceller");
    const controller = new AbortController();
    const reads = range(8).map((n) => canceller.query(n % 2 ? "postgres" : "my_sql", slow,
      { signal: controller.signal, timeout: 600_000 }).catch((thrown) => ({ thrown })));
    await eventually(async () => (await runningOnServers()) === "3,3");
    controller.abort();
    await Promise.all(reads);
    await eventually(async () => (await runningOnServers()) === "0,0");
    const kept = await eventually(() => recordsOf("canceller").length === 8 && recordsOf("canceller"));
    for (const { outcome } of kept) assert.deepEqual(outcome, { kind: "rejected", detail: stopped });
    // Its places and connections are its own again.
    assert.deepEqual(await canceller.rows("postgres", "SELECT 1 AS one"), [[1]]);
    assert.deepEqual(await canceller.rows("my_sql", "SELECT 1 AS one"), [[1]]);

    // A call that waits for a connection: of the pool's five, agents have four, and one alone
    // takes three of them, leaving the fourth for the next.
    for (const [engine, three, four] of [["postgres", "3,0", "4,0"], ["my_sql", "0,3", "0,4"]]) {
      const holding = new AbortController();
      const held = range(4).map(() => canceller.query(engine, slow,
        { signal: holding.signal, timeout: 600_000 }).catch((thrown) => ({ thrown })));
      await eventually(async () => (await runningOnServers()) === three);
      const other = await newAgent(`other on ${engine}`);
      const others = new AbortController();
      const running = range(1).map(() => other.query(engine, slow,
        { signal: others.signal, timeout: 600_000 }).catch((thrown) => ({ thrown })));
      await eventually(async () => (await runningOnServers()) === four);
      const waiting = new AbortController();
      const waiter = other.query(engine, "SELECT 2 AS two", { signal: waiting.signal, timeout: 600_000 })
        .catch((thrown) => ({ thrown }));
      // It can't be seen waiting; a ping on the same session shows that its request has been sent.
      await other.client.ping();
      waiting.abort();
      await waiter;
      const [gaveUp] = await eventually(() =>
        recordsOf(`other on ${engine}`).length === 1 && recordsOf(`other on ${engine}`));
      assert.match(gaveUp.outcome.detail, new RegExp(`^(${stopped}|the request was withdrawn)$`));
      holding.abort();
      others.abort();
      await Promise.all([...held, ...running]);
      await eventually(async () => (await runningOnServers()) === "0,0");
    }

    // An agent that hangs up while its statement runs.
    const leaver = await newAgent("leaver");
    const session = await batchSession(leaver.token.secret);
    for (const [engine, running] of [["postgres", "1,0"], ["my_sql", "0,1"], ["sqlite", null]]) {
      const before = recordsOf("leaver").length;
      const { request, head, done } = post(leaver.token.secret, session,
        call(engine, "query", { connection: engine, sql: slow }));
      done.catch(() => {});
      // The answer turns into a stream once it has waited, which shows that the call has come.
      let arrived = false;
      head.then(() => (arrived = true));
      await eventually(async () => arrived || (await developer("skip", 2), false));
      if (running) await eventually(async () => (await runningOnServers()) === running);
      request.destroy();
      const [record] = await eventually(() =>
        recordsOf("leaver").length > before && recordsOf("leaver").slice(before));
      // SQLite's statement can't be seen running, so the agent may have left before it began.
      assert.match(record.outcome.detail, running ? new RegExp(stopped) : /stopped|withdrawn/);
      await eventually(async () => (await runningOnServers()) === "0,0");
    }
  });
  for (const engine of ["postgres", "my_sql", "sqlite"]) await setPolicy(engine);
});

// The server keeps each check of a text with this name at work until its call is stopped.
const heldCheck = `SELECT 1 AS held_check WHERE 1 IN (${range(50_000).map(() => "1").join(", ")})`;

test("checks that their agent abandons stop at once, and give back their places", async () => {
  const leaving = [
    ["hangs up", async (agent) => {
      const session = await batchSession(agent.token.secret);
      const posts = range(8).map((n) => post(agent.token.secret, session,
        call(`h${n}`, "query", { connection: "sqlite", sql: heldCheck })));
      for (const { done } of posts) done.catch(() => {});
      return () => { for (const { request } of posts) request.destroy(); };
    }],
    ["cancels", async (agent) => {
      const controller = new AbortController();
      const queries = range(8).map(() => agent.query("sqlite", heldCheck, { signal: controller.signal })
        .catch((thrown) => ({ thrown })));
      return () => {
        controller.abort();
        return Promise.all(queries);
      };
    }],
    ["is revoked", async (agent) => {
      const queries = range(8).map(() => agent.query("sqlite", heldCheck).catch((thrown) => ({ thrown })));
      return () => developer("revoke", agent.token.id).then(() => Promise.all(queries));
    }],
    ["ends its session", async (agent) => {
      const session = await batchSession(agent.token.secret);
      const posts = range(8).map((n) => post(agent.token.secret, session,
        call(`e${n}`, "query", { connection: "sqlite", sql: heldCheck })));
      return async () => {
        assert.equal(await endSession(agent.token.secret, session), 200);
        // Each request is told, as it ends, rather than left for its client to give up on.
        for (const [n, { done }] of posts.entries()) {
          const { answers } = await done;
          assert.equal(answers.length, 1, `e${n} was not answered`);
          assert.equal(answers[0].id, `e${n}`);
          assert.match(answers[0].result.content[0].text, /^(not run|stopped before it ended): its session ended$/);
        }
      };
    }],
  ];
  await developer("hold_checks", true);
  try {
    await whileHonest(async () => {
      for (const [how, start] of leaving) {
        const before = await developer("checks");
        const agent = await newAgent(`one that ${how}`);
        const leave = await start(agent);
        // All eight of the token's places hold a check at work.
        await eventually(async () => (await developer("checks")).held === 8);
        await leave();
        const after = await eventually(async () => {
          const counts = await developer("checks");
          return counts.ended === before.ended + 8 && counts;
        });
        assert.deepEqual(after, { begun: before.begun + 8, ended: before.ended + 8, held: 0,
          stopped: before.stopped + 8 }, how);
        const kept = await eventually(() => recordsOf(`one that ${how}`).length === 8 &&
          recordsOf(`one that ${how}`));
        for (const { outcome } of kept) assert.equal(outcome.kind, "rejected", how);
        if (how === "ends its session")
          for (const { outcome } of kept) assert.match(outcome.detail, /^its session ended (before|while)/);
        // Its places are free: the next call of a token that is still there runs.
        if (how === "hangs up" || how === "cancels")
          assert.deepEqual(await agent.rows("sqlite", "SELECT 1 AS one"), [[1]], how);
      }
    });
  } finally {
    await developer("hold_checks", false);
  }
});

test("a check that outlasts the statement timeout is refused, saying so", async (t) => {
  await setPolicy("sqlite", { statement_timeout_ms: 1000 });
  await developer("hold_clock", true);
  await developer("hold_checks", true);
  t.after(async () => {
    await developer("hold_checks", false);
    await developer("hold_clock", false);
    await setPolicy("sqlite");
  });
  const agent = await newAgent("out of time");
  const answer = agent.query("sqlite", heldCheck);
  // The check is at work while the timeout passes on the server's clock.
  await eventually(async () => (await developer("checks")).held === 1);
  await developer("skip", 2);
  await developer("hold_checks", false);
  assert.deepEqual(await answer, { error: "denied by the developer's rules: the SQL could not be " +
    "checked within the connection's statement timeout\nhint: Split it into smaller statements " +
    "and send them one call at a time, or ask the developer for a longer timeout." });
  // The next call has a timeout of its own.
  assert.deepEqual(await agent.rows("sqlite", "SELECT 1 AS one"), [[1]]);
});

test("a request that its agent cancels gets no answer, and the rest of its batch do", async () => {
  await setPolicy("postgres", patient);
  const agent = await newAgent("withdrawer");
  const secret = agent.token.secret;
  const session = await batchSession(secret);
  const cancel = (requestId) => post(secret, session,
    { jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId } }).done;

  // Alone in its request: the exchange ends, as an empty stream, with no message in it.
  const alone = post(secret, session, call("alone", "query", { connection: "postgres", sql: slow }));
  await eventually(async () => (await runningOnServers()) === "1,0");
  assert.equal((await cancel("alone")).status, 202);
  assert.deepEqual((await alone.done).answers, []);
  await eventually(async () => (await runningOnServers()) === "0,0");

  // In a batch, beside one that is answered.
  const both = post(secret, session, [call("dropped", "query", { connection: "postgres", sql: slow }),
    call("kept", "query", { connection: "sqlite", sql: "SELECT 1 AS one" })]);
  await eventually(async () => (await runningOnServers()) === "1,0");
  await cancel("dropped");
  const { answers } = await both.done;
  assert.deepEqual(answers.map(({ id }) => id), ["kept"]);
  await eventually(async () => (await runningOnServers()) === "0,0");

  // Each still has its one record, and the session goes on.
  const kept = await eventually(() => recordsOf("withdrawer").length === 3 && recordsOf("withdrawer"));
  assert.deepEqual(kept.map(({ outcome }) => outcome.kind).sort(), ["allowed", "rejected", "rejected"]);
  assert.deepEqual((await batch(secret, session, call("after"))).answers.map(({ id }) => id), ["after"]);
  await setPolicy("postgres");
});

/** Ends a session as its client would, and gives the answer's status. */
async function endSession(secret, session) {
  const request = http.request(server.url, { method: "DELETE", agent: false,
    headers: { Authorization: `Bearer ${secret}`, "Mcp-Session-Id": session } });
  request.end();
  const [response] = await once(request, "response");
  response.resume();
  return response.statusCode;
}

/**
 * Posts one message on a socket of its own, then shuts the socket's sending side and reads on.
 * `done` gives the final answer's status and its one message; `socket` can still be destroyed.
 */
function postThenShut(secret, session, message) {
  const { hostname, port } = new URL(server.url);
  const socket = net.connect({ host: hostname, port, allowHalfOpen: true });
  const body = JSON.stringify(message);
  socket.end(`POST /mcp HTTP/1.1\r\nHost: ${hostname}:${port}\r\nAuthorization: Bearer ${secret}\r\n` +
    "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n" +
    `Mcp-Session-Id: ${session}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  const chunks = [];
  socket.on("data", (chunk) => chunks.push(chunk));
  socket.on("error", () => {});
  const done = new Promise((resolve) => socket.on("close", () => {
    let text = Buffer.concat(chunks).toString();
    // Interim answers come first.
    while (/^HTTP\/1\.1 1\d\d /.test(text)) text = text.slice(text.indexOf("\r\n\r\n") + 4);
    const headEnd = text.indexOf("\r\n\r\n");
    const head = text.slice(0, headEnd);
    let rest = text.slice(headEnd + 4);
    if (/transfer-encoding: chunked/i.test(head)) {
      let joined = "";
      for (let size; (size = parseInt(rest, 16)) > 0;) {
        const start = rest.indexOf("\r\n") + 2;
        joined += rest.slice(start, start + size);
        rest = rest.slice(start + size + 2);
      }
      rest = joined;
    }
    const data = rest.split("\n").filter((line) => line.startsWith("data: ")).map((line) => line.slice(6));
    resolve({ status: Number(head.split(" ")[1]), answer: data.length ? JSON.parse(data.at(-1)) : rest && JSON.parse(rest) });
  }));
  return { socket, done };
}

test("a client that shuts its side after a whole request gets its answer; one that hangs up is stopped", async () => {
  for (const engine of ["postgres", "my_sql", "sqlite"]) await setPolicy(engine, patient);
  await whileHonest(async () => {
    const writer = await newAgent("half-closer");
    const secret = writer.token.secret;
    const session = await batchSession(secret);
    for (const [n, engine] of ["postgres", "my_sql", "sqlite"].entries()) {
      const sql = `INSERT INTO users (id, name) VALUES (${100 + n}, 'half')`;
      const { status, answer } = await postThenShut(secret, session, call(n, "query", { connection: engine, sql })).done;
      assert.equal(status, 200, engine);
      assert.equal(JSON.parse(answer.result.content[0].text).results[0].rows_affected, 1, engine);
      const [count] = await developer("sql", engine, `SELECT count(*) FROM users WHERE id = ${100 + n}`);
      assert.equal(Number(count), 1, engine);
      await developer("sql", engine, `DELETE FROM users WHERE id = ${100 + n}`);
    }
    const kept = recordsOf("half-closer");
    assert.deepEqual(kept.map(({ outcome }) => outcome.kind), ["allowed", "allowed", "allowed"]);

    // Shut, then gone for good before any answer: the statement stops.
    for (const [engine, running] of [["postgres", "1,0"], ["my_sql", "0,1"]]) {
      const { socket, done } = postThenShut(secret, session, call(engine, "query", { connection: engine, sql: slow }));
      await eventually(async () => (await runningOnServers()) === running);
      socket.destroy();
      await done;
      const [record] = await eventually(() => recordsOf("half-closer").length > kept.length &&
        recordsOf("half-closer").slice(kept.length));
      assert.match(record.outcome.detail, new RegExp(stopped), engine);
      await eventually(async () => (await runningOnServers()) === "0,0");
      kept.push(record);
    }
  });
  for (const engine of ["postgres", "my_sql", "sqlite"]) await setPolicy(engine);
});

/** The kernel's view of the socket from `local` to `remote` on this machine: its state and queues. */
function tcpSocket(local, remote) {
  const hex = (port) => `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const line of readFileSync(table, "utf8").split("\n").slice(1)) {
      const [, from, to, state, queues] = line.trim().split(/\s+/);
      if (from?.endsWith(hex(local)) && to?.endsWith(hex(remote))) {
        const [unsent, unread] = queues.split(":").map((queue) => parseInt(queue, 16));
        return { state: parseInt(state, 16), unsent, unread };
      }
    }
  }
  return null;
}
const finWait2 = 5;

test("a client that shuts its side with more sent than the server reads ahead is answered", async (t) => {
  await developer("hold_clock", true);
  await developer("hold_checks", true);
  t.after(async () => {
    await developer("hold_checks", false);
    await developer("hold_clock", false);
  });
  const agent = await newAgent("shut behind");
  const session = await batchSession(agent.token.secret);
  const { hostname, port } = new URL(server.url);
  const framed = (message) => {
    const body = JSON.stringify(message);
    return `POST /mcp HTTP/1.1\r\nHost: ${hostname}:${port}\r\nAuthorization: Bearer ${agent.token.secret}\r\n` +
      "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n" +
      `Mcp-Session-Id: ${session}\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  };
  // A second request, far larger than what is read while the first is answered, then the end.
  const second = { jsonrpc: "2.0", id: "second", method: "ping", params: { pad: "x".repeat(100 * 1024) } };
  const socket = net.connect({ host: hostname, port, allowHalfOpen: true });
  let received = "";
  socket.on("data", (chunk) => (received += chunk)).on("error", () => {});
  const closed = once(socket, "close");
  const whole = framed(call("first", "query", { connection: "sqlite", sql: heldCheck })) + framed(second);
  socket.end(whole);
  await once(socket, "connect");
  await eventually(async () => (await developer("checks")).held === 1);
  // All of it has reached the server, which has read the first request and some of the second,
  // and has stopped reading with the end of input unread behind the rest.
  await eventually(() => tcpSocket(socket.localPort, Number(port))?.state === finWait2);
  const behind = Buffer.byteLength(framed(second));
  await eventually(() => tcpSocket(Number(port), socket.localPort).unread <= behind - 64 * 1024);
  // Past the second in which it looks for a hangup, on its own clock.
  await developer("skip", 2);
  await developer("skip", 2);
  await developer("hold_checks", false);
  await closed;
  assert.match(received, /"id":"first","jsonrpc":"2.0","result":\{"content":\[\{"text":"\{/);
  assert.match(received, /"id":"second"/);
});
