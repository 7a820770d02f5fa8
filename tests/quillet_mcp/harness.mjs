// Starts the program of harness.cpp, fills its databases, and plays the developer.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import http from "node:http";
import { createInterface } from "node:readline";
import { after } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { Agent, eventually } from "../mcp_client/client.mjs";

/** Each is also the name of a connection. */
export const engines = ["postgres", "my_sql", "sqlite"];

/** The rest of the command line goes to the server. */
const child = spawn(process.argv[2], process.argv.slice(3), { stdio: ["pipe", "pipe", "inherit"] });
export const serverPid = child.pid;
const exited = once(child, "exit");
const lines = createInterface(child.stdout)[Symbol.asyncIterator]();
const nextLine = async () => JSON.parse((await lines.next()).value);

export const server = await nextLine();

export function developer(...words) {
  child.stdin.write(JSON.stringify(words) + "\n");
  return nextLine();
}

/** The usual rules with `changes` on top; `changes.rules` maps table names to their rules. */
export function setPolicy(engine, { rules, ...changes } = {}) {
  const tables = Object.entries({
    api_keys: { access: "hidden" },
    users: { columns: { email: { masked: "last4" }, password_hash: "hidden", plan: "read_only" } },
    ...rules,
  }).map(([name, rule]) => ({ table: { schema: server.connections[engine].schema, name }, ...rule }));
  return developer("policy", engine, { access: "read_write", tables, ...changes });
}

export function records() {
  const text = readFileSync(server.auditPath, "utf8");
  return text.split("\n").slice(0, -1).map((line) => JSON.parse(line));
}

/** Runs `action`, checks that it leaves exactly one audit record, and adds that to its result. */
export async function audited(action) {
  const before = records().length;
  const result = await action();
  const added = await eventually(() => records().length > before && records().slice(before));
  assert.equal(added.length, 1);
  return { ...result, record: added[0] };
}

const agents = [];

export async function newAgent(name = "tester") {
  const token = await developer("token", name);
  const agent = await Agent.connect(server.url, token.secret);
  agents.push(agent);
  return Object.assign(agent, { token });
}

export const range = (count) => [...Array(count).keys()];

/** Runs until its timeout on every engine, and can be told apart on the servers. */
export const slow = "SELECT sum(a.n + b.n + c.n + d.n) FROM numbers a, numbers b, numbers c, numbers d";

/** How many of the agents' slow statements run in the PostgreSQL and the MariaDB database. */
export async function runningOnServers() {
  const [postgres] = await developer("sql", "postgres", "SELECT count(*) FROM pg_stat_activity " +
    "WHERE datname = current_database() AND state = 'active' AND query LIKE '%SUM(%' " +
    "AND pid <> pg_backend_pid()");
  const [mysql] = await developer("sql", "my_sql", "SELECT count(*) FROM information_schema.PROCESSLIST " +
    "WHERE DB = DATABASE() AND INFO LIKE '%SUM(%' AND ID <> CONNECTION_ID()");
  return `${postgres},${mysql}`;
}

export const recordsOf = (agent) => records().filter((record) => record.agent === agent);

/** A `tools/call` message. */
export const call = (id, name = "list_connections", args = {}) =>
  ({ jsonrpc: "2.0", id, method: "tools/call", params: { name, arguments: args } });

/**
 * Posts messages, or a batch of them, on a connection of its own. `answers` fills as they come,
 * whether as one JSON text or as events; `head` comes with the response's head, and `done` gives
 * the status and all of them.
 */
export function post(secret, session, messages) {
  const headers = { Authorization: `Bearer ${secret}`, Accept: "application/json, text/event-stream",
    "Content-Type": "application/json", ...(session && { "Mcp-Session-Id": session }) };
  const request = http.request(server.url, { method: "POST", headers, agent: false });
  request.on("error", () => {});
  request.end(JSON.stringify(messages));
  const answers = [];
  const head = once(request, "response");
  head.catch(() => {});
  const done = head.then(async ([response]) => {
    let text = "";
    for await (const chunk of response) {
      text += chunk;
      if (response.headers["content-type"] !== "text/event-stream") continue;
      const events = text.split("\n\n");
      text = events.pop();
      for (const event of events) {
        const data = event.split("\n").find((line) => line.startsWith("data: "));
        if (data) answers.push(JSON.parse(data.slice(6)));
      }
    }
    if (text) answers.push(...[JSON.parse(text)].flat());
    return { status: response.statusCode, session: response.headers["mcp-session-id"], answers };
  });
  return { request, head, answers, done };
}

/** The answers to a batch of calls, whether they come as one JSON array or as events. */
export const batch = async (secret, session, calls) => await post(secret, session, calls).done;

/** A session of the oldest version, which takes batches. */
export async function batchSession(secret) {
  const initialize = { jsonrpc: "2.0", id: 0, method: "initialize", params: { protocolVersion: "2025-03-26" } };
  return (await batch(secret, null, initialize)).session;
}

/**
 * Runs `abuse` while an honest agent of its own asks one question over and over on the same
 * connection; each answer must be right and come within `slowest` milliseconds. A server built
 * with the checkers runs several times slower, on a machine whose cores may all be busy, so there
 * only the answers count.
 */
export async function whileHonest(abuse, slowest = 2000) {
  const honest = await newAgent("honest");
  const answers = [];
  let abusing = true;
  const asking = (async () => {
    while (abusing || answers.length < 3) {
      const started = Date.now();
      const { json, error } = await honest.call("query",
        { connection: "sqlite", sql: "SELECT count(*) AS n FROM numbers" });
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
      assert.ok(server.checked || took < slowest, `an honest call took ${took} ms`);
    }
  }
}

for (const engine of engines) {
  await developer("sql", engine, `
    CREATE TABLE users (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), email VARCHAR(80),
                        password_hash VARCHAR(40) DEFAULT 'none', plan VARCHAR(9) DEFAULT 'free');
    CREATE UNIQUE INDEX uq ON users (email, password_hash);
    INSERT INTO users (id, name, email) VALUES (1, 'alice', 'alice@example.com'), (2, 'bob', NULL);
    CREATE TABLE api_keys (secret VARCHAR(40));
    CREATE TABLE numbers (n INTEGER PRIMARY KEY, note TEXT);
    INSERT INTO numbers (n)
      WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 600) SELECT n FROM s`);
  await setPolicy(engine);
}

after(async () => {
  await Promise.all(agents.map((agent) => agent.close()));
  child.stdin.end();
  assert.deepEqual(await exited, [0, null], "the server must end cleanly");
});
