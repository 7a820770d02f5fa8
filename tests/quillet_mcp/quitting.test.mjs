// Quitting gives the agents' running calls their while to end by themselves; a call that takes
// longer is stopped on the server and told why, in the words the docs give, never a driver's. What
// can't be stopped, a check of a long statement or a wait at a keyring prompt, never runs under the
// process's teardown: the server ends cleanly, under the address checker too.
import assert from "node:assert/strict";
import { existsSync, unlinkSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { after, test } from "node:test";

import { eventually } from "../mcp_client/client.mjs";
import { developer, newAgent, recordsOf, runningOnServers, server, serverPid, setPolicy, slow } from "./harness.mjs";

// After the harness's own, which waits for the server to end.
const teardown = `${tmpdir()}/quillet-harness-${serverPid}.teardown`;
after(() => {
  const ran = existsSync(teardown);
  if (ran) unlinkSync(teardown);
  assert.ok(!ran, "the exit handlers ran under a thread that was still running");
});

/** Whether the server still takes connections. */
const listening = () => new Promise((resolve) => {
  const { hostname, port } = new URL(server.url);
  const socket = net.connect({ host: hostname, port }, () => { socket.destroy(); resolve(true); });
  socket.on("error", () => resolve(false));
});

test("a quit lets running calls end within their grace, then stops the rest with an answer", async () => {
  await setPolicy("postgres", { statement_timeout_ms: 600_000 });
  const agent = await newAgent("quitter");
  // Its pool and the schema are open before the lock.
  assert.deepEqual(await agent.rows("postgres", "SELECT 1 AS one"), [[1]]);
  // One read waits for a table that the developer has locked; the other never ends.
  await developer("hold", "postgres", "LOCK TABLE users IN ACCESS EXCLUSIVE MODE");
  const brief = agent.query("postgres", "SELECT count(*) AS n FROM users");
  const endless = agent.query("postgres", slow);
  const locked = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() " +
    "AND wait_event_type = 'Lock'";
  await eventually(async () => (await developer("sql", "postgres", locked))[0] !== "0" &&
    (await runningOnServers()) === "1,0");

  // One waits at the keyring's prompt to open its connection, another's statement is long to check.
  await developer("watch teardown");
  await developer("stall keyring");
  const prompted = agent.query("my_sql", "SELECT 1 AS one").catch((thrown) => ({ thrown }));
  await eventually(async () => (await developer("keyring waits")) === 1);
  await developer("hold_checks", true);
  const checked = agent.query("sqlite", "SELECT 1 AS held_check");
  await eventually(async () => (await developer("checks")).held === 1);

  await developer("stop", "later");
  await eventually(async () => !(await listening()));
  // Within the grace, the lock goes and the read ends as it would have.
  await developer("release");
  assert.deepEqual((await brief).json.results[0].rows, [[2]]);
  const { error } = await endless;
  assert.equal(error, "stopped before it ended: Quillet was closed. Send it again once Quillet is running.");
  await eventually(async () => (await runningOnServers()) === "0,0");
  // The check stopped at once, as it found its call stopped.
  assert.equal((await checked).error, "not run: Quillet was closed before it ran. Send it again once Quillet is running.");
  assert.equal((await developer("checks")).stopped, 1);
  // The wait at the prompt is given up, so its call is answered and recorded too.
  assert.equal((await prompted).error,
    "stopped before it ended: Quillet was closed. Send it again once Quillet is running.");
  assert.deepEqual(recordsOf("quitter").slice(1).map(({ outcome }) => outcome)
    .sort((a, b) => `${a.kind}${a.detail}`.localeCompare(`${b.kind}${b.detail}`)),
  [{ kind: "allowed" }, { kind: "failed", detail: "Quillet was closed before this ran" },
    { kind: "failed", detail: "Quillet was closed while this ran; it was stopped" },
    { kind: "failed", detail: "Quillet was closed while this ran; it was stopped" }]);
});
