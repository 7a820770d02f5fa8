// Revoking a token ends everything it holds: its calls, whether waiting their turn, running or
// waiting for the developer, its sessions and its event streams.
import assert from "node:assert/strict";
import { once } from "node:events";
import http from "node:http";
import { test } from "node:test";

import { eventually } from "../mcp_client/client.mjs";
import { batchSession, call, developer, newAgent, post, range, recordsOf, runningOnServers, server,
  setPolicy, slow, whileHonest } from "./harness.mjs";

const revoked = /the developer revoked this agent's token/;

/** The session's event stream, with whether the server has ended it. */
async function listen(secret, session) {
  const headers = { Authorization: `Bearer ${secret}`, Accept: "text/event-stream", "Mcp-Session-Id": session };
  const request = http.request(server.url, { method: "GET", headers, agent: false });
  request.end();
  const [response] = await once(request, "response");
  const stream = { status: response.statusCode, ended: false };
  response.on("data", () => {}).on("end", () => (stream.ended = true));
  return stream;
}

const answered = ({ answers }, prefix) => answers.filter(({ id }) => String(id).startsWith(prefix))
  .map(({ result }) => result.content[0].text);
const patient = { statement_timeout_ms: 600_000 };

test("a revoked token's queued calls never run, and its running ones are stopped", async () => {
  await setPolicy("postgres", patient);
  await setPolicy("my_sql", patient);
  const greedy = await newAgent("greedy");
  const secret = greedy.token.secret;
  const session = await batchSession(secret);
  const stream = await listen(secret, session);
  assert.equal(stream.status, 200);

  await whileHonest(async () => {
    // Its eight places, with as many statements as the pools lend it; the others wait for a
    // connection.
    const reads = post(secret, session, range(8).map((n) => call(`read${n}`, "query",
      { connection: n % 2 ? "postgres" : "my_sql", sql: slow })));
    await eventually(async () => (await runningOnServers()) === "3,3");
    // These wait for a place. The answer to the ping comes once the batch has been taken in.
    const inserts = post(secret, session, [...range(20).map((n) => call(`insert${n}`, "query",
      { connection: "sqlite", sql: `INSERT INTO numbers (n) VALUES (${1000 + n})` })),
    { jsonrpc: "2.0", id: "ping", method: "ping" }]);
    await eventually(async () => {
      await developer("skip", 2);  // Turns the answer into a stream, which sends the ping's answer.
      return inserts.answers.some((answer) => answer.id === "ping");
    });

    await developer("revoke", greedy.token.id);
    const told = [...answered(await reads.done, "read"), ...answered(await inserts.done, "insert")];
    assert.equal(told.length, 28);
    for (const text of told) assert.match(text, revoked);
    // The servers were asked to stop the statements before the answers went out.
    await eventually(async () => (await runningOnServers()) === "0,0");
    await eventually(() => stream.ended);
    assert.deepEqual(await developer("sql", "sqlite", "SELECT count(*) FROM numbers WHERE n > 1000"), ["0"]);

    // Each is recorded as rejected, with the reason, and with what it asked of which connection.
    const kept = await eventually(() => recordsOf("greedy").length === 28 && recordsOf("greedy"));
    for (const { outcome, sql, connection_name: named } of kept) {
      assert.equal(outcome.kind, "rejected");
      assert.match(outcome.detail, revoked);
      if (sql === slow) assert.ok(named === "postgres" || named === "my_sql", named);
      else assert.deepEqual([named, sql.replace(/\d+/, "N")], ["sqlite", "INSERT INTO numbers (n) VALUES (N)"]);
    }
    assert.equal((await post(secret, session, call("after")).done).status, 401);
  });
  await setPolicy("postgres");
  await setPolicy("my_sql");
});

test("revoking withdraws the token's waiting writes, and an approval after it runs nothing", async () => {
  const write = "UPDATE users SET name = 'changed' WHERE id = 2";
  const pending = (count) => eventually(async () => {
    const requests = await developer("pending");
    return requests.length === count && requests;
  });
  await setPolicy("postgres", { access: "ask_for_writes" });

  await whileHonest(async () => {
    // Withdrawn, with a record: here the server finds the revocation by itself, within a second.
    const waiting = await newAgent("waiting");
    const answer = waiting.query("postgres", write);
    const [request] = await pending(1);
    await developer("revoke", waiting.token.id, false);
    await pending(0);
    assert.deepEqual(await developer("approve", request.id),
      { not_run: "the agent stopped waiting for this write" });
    assert.equal((await answer).error, "not run: the developer revoked this agent's token");
    const [record] = await eventually(() => recordsOf("waiting").length === 1 && recordsOf("waiting"));
    assert.deepEqual(record.outcome, { kind: "rejected", detail: "the developer revoked this agent's token" });

    // Approved before the server has noticed: the token is checked again before the write runs.
    const approved = await newAgent("approved");
    const second = approved.query("postgres", write);
    const [asked] = await pending(1);
    await developer("revoke", approved.token.id, false);
    const told = await developer("approve", asked.id);
    assert.match(told.not_run, /the developer revoked this agent's token|stopped waiting/);
    assert.match((await second).error, revoked);
    assert.deepEqual(await developer("sql", "postgres", "SELECT name FROM users WHERE id = 2"), ["bob"]);
  });
  await setPolicy("postgres");
});

test("deleting a connection, or lending it no more, stops the statements that run on it", async () => {
  const stranded = await newAgent("stranded");
  const stopped = "stopped before it ended: this connection stopped being available to agents";
  await whileHonest(async () => {
    for (const [engine, running, withdraw, restore] of [
      // Told by the window, and found by the server itself within a second.
      ["postgres", "1,0", async () => { await developer("delete", "postgres"); await developer("rules_changed"); },
        () => developer("undelete", "postgres")],
      ["my_sql", "0,1", () => setPolicy("my_sql", { access: "off" }), () => setPolicy("my_sql")],
    ]) {
      // Long enough to be withdrawn first, and short enough to end where it isn't stopped.
      await setPolicy(engine, { statement_timeout_ms: 60_000 });
      const answer = stranded.query(engine, slow, { timeout: 600_000 });
      await eventually(async () => (await runningOnServers()) === running);
      await withdraw();
      assert.equal((await answer).error, stopped);
      await eventually(async () => (await runningOnServers()) === "0,0");
      await restore();
      await setPolicy(engine);
    }
  });
  const kept = await eventually(() => recordsOf("stranded").length === 2 && recordsOf("stranded"));
  for (const { outcome } of kept) {
    assert.deepEqual(outcome, { kind: "rejected",
      detail: "this connection stopped being available to agents while this ran; it was stopped" });
  }
});

test("what a call found goes nowhere once its token is revoked, also after its commit", async () => {
  await developer("sql", "postgres", `CREATE TABLE parent (id INTEGER PRIMARY KEY);
    CREATE TABLE child (id INTEGER PRIMARY KEY,
                        parent INTEGER REFERENCES parent DEFERRABLE INITIALLY DEFERRED);
    INSERT INTO parent VALUES (1)`);
  await setPolicy("postgres");
  // The commit checks the reference, and waits for the developer's lock on the row it refers to.
  await developer("hold", "postgres", "SELECT id FROM parent WHERE id = 1 FOR UPDATE");
  const late = await newAgent("late");
  const stream = await listen(late.token.secret, late.transport.sessionId);
  const answer = late.query("postgres", "INSERT INTO child VALUES (7, 1) RETURNING id");
  await eventually(async () => (await developer("sql", "postgres", "SELECT count(*) FROM pg_stat_activity " +
    "WHERE datname = current_database() AND query = 'COMMIT' AND wait_event_type = 'Lock'"))[0] === "1");
  await developer("revoke", late.token.id);
  await eventually(() => stream.ended);
  await developer("release");

  assert.equal((await answer).error,
    "not answered: the developer revoked this agent's token as this call ended");
  assert.deepEqual(await developer("sql", "postgres", "SELECT id FROM child"), ["7"]);
  const [record] = await eventually(() => recordsOf("late").length === 1 && recordsOf("late"));
  assert.deepEqual([record.outcome, record.rows], [{ kind: "allowed" }, 1]);
});
