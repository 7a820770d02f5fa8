// Starts the program of harness.cpp, fills its databases, and plays the developer.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { after } from "node:test";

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
