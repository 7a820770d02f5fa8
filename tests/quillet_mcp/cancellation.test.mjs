// A call that its agent cancels, or abandons by hanging up, stops on the database server at once,
// and gives back its place among the token's calls and its pool connection.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually } from "../mcp_client/client.mjs";
import { batch, batchSession, call, developer, newAgent, post, range, recordsOf, runningOnServers, setPolicy, slow,
  whileHonest } from "./harness.mjs";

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
    await eventually(async () => (await runningOnServers()) === "2,2");
    controller.abort();
    await Promise.all(reads);
    await eventually(async () => (await runningOnServers()) === "0,0");
    const kept = await eventually(() => recordsOf("canceller").length === 8 && recordsOf("canceller"));
    for (const { outcome } of kept) assert.deepEqual(outcome, { kind: "rejected", detail: stopped });
    // Its places and connections are its own again.
    assert.deepEqual(await canceller.rows("postgres", "SELECT 1 AS one"), [[1]]);
    assert.deepEqual(await canceller.rows("my_sql", "SELECT 1 AS one"), [[1]]);

    // A call that waits for a connection: of the pool's five, agents have four, two each.
    for (const [engine, two, four] of [["postgres", "2,0", "4,0"], ["my_sql", "0,2", "0,4"]]) {
      const holding = new AbortController();
      const held = range(2).map(() => canceller.query(engine, slow,
        { signal: holding.signal, timeout: 600_000 }).catch((thrown) => ({ thrown })));
      await eventually(async () => (await runningOnServers()) === two);
      const other = await newAgent(`other on ${engine}`);
      const others = new AbortController();
      const running = range(2).map(() => other.query(engine, slow,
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
