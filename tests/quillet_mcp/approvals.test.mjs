// Writes that wait for the developer.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually } from "../mcp_client/client.mjs";
import { audited, developer, engines, newAgent, records, setPolicy } from "./harness.mjs";

const agent = await newAgent();
const asking = { access: "ask_for_writes" };
const write = "UPDATE users SET name = 'changed' WHERE id = 2";

const pending = (count) =>
  eventually(async () => {
    const requests = await developer("pending");
    return requests.length === count && requests;
  });

/** Sends a write, lets `meanwhile` deal with its request, and tells what came of it. */
async function attempt(engine, meanwhile, { by = agent, sql = write, ...options } = {}) {
  await setPolicy(engine, asking);
  await developer("sql", engine, "UPDATE users SET name = 'bob' WHERE id = 2");
  const outcome = await audited(async () => {
    const answer = by.query(engine, sql, options).catch((thrown) => ({ thrown }));
    await meanwhile((await pending(1))[0]);
    return answer;
  });
  assert.deepEqual(await developer("pending"), []);
  const [name] = await developer("sql", engine, "SELECT name FROM users WHERE id = 2");
  return { ...outcome, ran: name === "changed" };
}

function assertNotRun(outcome, kind, detail, error) {
  assert.deepEqual([outcome.ran, outcome.record.outcome, outcome.error],
    [false, { kind, detail }, error]);
}

const cancelled = "the agent cancelled before the developer decided";

for (const engine of engines) {
  test(`${engine}: a write waits, reports progress and runs on approval`, async () => {
    const reports = [];
    const { json, record, ran } = await attempt(engine, async ({ id, ...request }) => {
      assert.deepEqual(request, {
        agent: "tester", sql: write, tables: request.tables,
        explanation: [`Writes on ${engine} wait for your approval (Ask for writes).`,
          "Changes at most 1 row in users · matched by primary key (id)"],
      });
      assert.match(request.tables.join(), /users$/);
      await eventually(() => reports.length === 1);
      await developer("skip", 10);
      await eventually(() => reports.length === 2);
      assert.deepEqual(await developer("sql", engine, "SELECT name FROM users WHERE id = 2"), ["bob"]);
      assert.deepEqual(await developer("approve", id), { running: true });
    }, { onprogress: (report) => reports.push(report) });

    const message = "Waiting for the developer to approve this write in Quillet";
    assert.deepEqual(reports, [{ progress: 0, message }, { progress: 1, message }]);
    assert.deepEqual([ran, json.approved_by_developer, json.results[0].rows_affected], [true, true, 1]);
    assert.deepEqual([record.outcome, record.rows], [{ kind: "approved" }, 1]);
    assert.ok(record.elapsed_ms >= 10_000);
  });

  test(`${engine}: a denied write doesn't run`, async () => {
    assertNotRun(await attempt(engine, ({ id }) => developer("deny", id, "not today")),
      "rejected", "not today", "the developer rejected this write: not today");
  });

  test(`${engine}: an unanswered write times out`, async () => {
    const detail = "timed out waiting for the developer";
    assertNotRun(await attempt(engine, () => developer("skip", 300)), "rejected", detail,
      `not run: ${detail}. The developer can approve it in Quillet if you send it again.`);
  });

  test(`${engine}: a cancelled write is withdrawn`, async () => {
    const controller = new AbortController();
    const outcome = await attempt(engine, async ({ id }) => {
      controller.abort();
      await pending(0);
      assert.deepEqual(await developer("approve", id),
        { not_run: "the agent stopped waiting for this write" });
    }, { signal: controller.signal });
    assertNotRun(outcome, "rejected", cancelled, undefined);
  });

  test(`${engine}: the rules are checked again after approval`, async (t) => {
    // The developer who approved hears what the agent hears: that the write runs, or why not. The
    // clock stands, so that the rules' change is seen only as the write is approved.
    await developer("hold_clock", true);
    t.after(() => developer("hold_clock", false));
    const approveAfter = async (changes, options) => {
      let told;
      const outcome = await attempt(engine, async ({ id }) => {
        await setPolicy(engine, changes);
        told = await developer("approve", id);
      }, options);
      return { ...outcome, told };
    };

    const hidden = await approveAfter({ ...asking, rules: { users: { access: "hidden" } } });
    assertNotRun(hidden, "denied", 'unknown table "users"', hidden.error);
    assert.deepEqual(hidden.told, { not_run: 'unknown table "users"' });
    const off = await approveAfter({ access: "off" });
    assertNotRun(off, "rejected", "the connection is no longer available to agents",
      "not run: this connection is no longer available");
    assert.deepEqual(off.told, { not_run: "the connection is no longer available to agents" });
    const changed = await approveAfter({ ...asking, rules: { users: {} } },
      { sql: `${write}; SELECT email FROM users` });
    assertNotRun(changed, "rejected", "the rules or schema changed while waiting for approval",
      "not run: the rules or schema changed while this write waited for approval; send it again");
    assert.deepEqual(changed.told,
      { not_run: "the rules or schema changed while waiting for approval" });
    const relaxed = await approveAfter({ access: "read_write" });
    assert.deepEqual([relaxed.ran, relaxed.told], [true, { running: true }], "relaxed, same plan");
  });

  test(`${engine}: waiting writes are judged again as the rules change`, async () => {
    const writes = {
      users: write,
      numbers: "UPDATE numbers SET note = 'ran' WHERE n = 1",
      api_keys: "INSERT INTO api_keys (secret) VALUES ('kept out')",
    };
    await setPolicy(engine, { ...asking, rules: { api_keys: {} } });
    await developer("sql", engine, "UPDATE users SET name = 'bob' WHERE id = 2");
    const answers = Object.fromEntries(Object.entries(writes).map(([table, sql]) =>
      [table, agent.query(engine, sql)]));
    const ids = Object.fromEntries((await pending(3)).map(({ id, sql }) => [sql, id]));
    const stillWaiting = async (...tables) => assert.deepEqual(
      (await developer("pending")).map(({ id }) => id).sort(),
      tables.map((table) => ids[writes[table]]).sort());
    const recordOf = (sql) => eventually(() => records().findLast((each) => each.sql === sql));
    const changed = "not run: the developer's rules changed while this write waited for " +
      "approval, and now refuse it; denied by the developer's rules: ";

    // Told by the window: the write to a table made read only leaves at once, in true words.
    await setPolicy(engine, { ...asking, rules: { api_keys: {}, users: { access: "read_only" } } });
    await developer("rules_changed");
    const refused = await answers.users;
    const { outcome } = await recordOf(writes.users);
    assert.equal(outcome.kind, "denied");
    assert.ok(refused.error.startsWith(changed + outcome.detail + "\nhint: "), refused.error);
    await stillWaiting("numbers", "api_keys");

    // Changed by another process, and found within the second: a write that would now run
    // unasked still waits for the developer, while one to a table now hidden leaves.
    await setPolicy(engine, { rules: { users: asking } });
    await developer("skip", 1);
    assert.equal((await answers.api_keys).error, `${changed}unknown table "api_keys"\n` +
      "hint: Use the list_tables tool to see the tables you can query.");
    await stillWaiting("numbers");

    // Deleted: the last one can never run.
    await developer("delete", engine);
    await developer("rules_changed");
    assert.equal((await answers.numbers).error,
      "not run: this connection stopped being available to agents while this write waited for " +
      "approval");
    assert.equal((await recordOf(writes.numbers)).outcome.kind, "rejected");
    await stillWaiting();
    await developer("undelete", engine);

    await setPolicy(engine, { rules: { api_keys: {} } });
    assert.deepEqual(await agent.rows(engine, "SELECT name FROM users WHERE id = 2"), [["bob"]]);
    assert.deepEqual(await agent.rows(engine, "SELECT note FROM numbers WHERE n = 1"), [[null]]);
    assert.deepEqual(await agent.rows(engine, "SELECT count(*) FROM api_keys"), [[0]]);
  });
}

test("a waiting write says which rows it changes where its text and the schema settle it", async () => {
  for (const engine of engines) {
    await developer("sql", engine, `
      CREATE TABLE shop_orders (id INTEGER NOT NULL PRIMARY KEY, code VARCHAR(9) NOT NULL,
                                alias VARCHAR(9), status VARCHAR(9));
      CREATE UNIQUE INDEX shop_orders_code ON shop_orders (code);
      CREATE UNIQUE INDEX shop_orders_alias ON shop_orders (alias);
      CREATE TABLE shop_items (id INTEGER PRIMARY KEY, order_id INTEGER
                               REFERENCES shop_orders (id) ON DELETE CASCADE ON UPDATE CASCADE);
      CREATE TABLE shop_notes (id INTEGER PRIMARY KEY,
                               item_id INTEGER REFERENCES shop_items (id) ON DELETE CASCADE);
      CREATE TABLE shop_audit (id INTEGER PRIMARY KEY,
                               order_id INTEGER REFERENCES shop_orders (id));
      CREATE TABLE shop_labels (id INTEGER PRIMARY KEY, code VARCHAR(9) NOT NULL UNIQUE
                                REFERENCES shop_orders (code) ON UPDATE CASCADE);
      CREATE TABLE shop_prints (id INTEGER PRIMARY KEY, code VARCHAR(9)
                                REFERENCES shop_labels (code) ON UPDATE CASCADE)`);
    await setPolicy(engine, asking);
    const cascade = "Also deletes the rows that refer to them in shop_items, shop_notes " +
      "(ON DELETE CASCADE)";
    const cases = [
      ["UPDATE shop_orders SET status = 'cancelled' WHERE id = 5",
        ["Changes at most 1 row in shop_orders · matched by primary key (id)"]],
      ["UPDATE shop_orders SET status = 'x' WHERE (code = 'A-1') AND status = 'new'",
        ["Changes at most 1 row in shop_orders · matched by unique key (code)"]],
      // A unique key over a column that may be NULL, an OR, and a range pin nothing.
      ["UPDATE shop_orders SET status = 'x' WHERE alias = 'b'", ["Changes rows in shop_orders"]],
      ["UPDATE shop_orders SET status = 'x' WHERE id = 5 OR id = 6", ["Changes rows in shop_orders"]],
      ["UPDATE shop_orders SET status = 'x' WHERE id > 5", ["Changes rows in shop_orders"]],
      // Only an update of a key that others refer to reaches them, and on through theirs.
      ["UPDATE shop_orders SET id = 6 WHERE id = 5",
        ["Changes at most 1 row in shop_orders · matched by primary key (id)",
          "Also changes the rows that refer to them in shop_items (ON UPDATE CASCADE)"]],
      ["UPDATE shop_orders SET status = 'x', code = 'B-2' WHERE status = 'new'",
        ["Changes rows in shop_orders",
          "Also changes the rows that refer to them in shop_labels, shop_prints (ON UPDATE CASCADE)"]],
      ["UPDATE shop_items SET id = 3 WHERE id = 1",
        ["Changes at most 1 row in shop_items · matched by primary key (id)"]],
      ["DELETE FROM shop_orders WHERE id = 5",
        ["Deletes at most 1 row from shop_orders · matched by primary key (id)", cascade]],
      ["DELETE FROM shop_orders WHERE status = 'old'", ["Deletes rows from shop_orders", cascade]],
      ["DELETE FROM shop_notes WHERE id = 1",
        ["Deletes at most 1 row from shop_notes · matched by primary key (id)"]],
    ];
    // MySQL compares a number with text as numbers, which many codes equal.
    if (engine === "my_sql") {
      cases.push(["UPDATE shop_orders SET status = 'x' WHERE code = 0", ["Changes rows in shop_orders"]]);
    }
    for (const [sql, effects] of cases) {
      const answer = agent.query(engine, sql);
      const [request] = await pending(1);
      assert.deepEqual(request.explanation.slice(1), effects, `${engine}: ${sql}`);
      await developer("deny", request.id, "no");
      await answer;
      await pending(0);
    }
    await setPolicy(engine);
    await developer("sql", engine,
      "DROP TABLE shop_notes; DROP TABLE shop_items; DROP TABLE shop_audit; DROP TABLE shop_prints; " +
      "DROP TABLE shop_labels; DROP TABLE shop_orders");
  }
});

test("a client that goes away, or ends its session, withdraws its write", async () => {
  for (const leave of [(by) => by.close(), (by) => by.transport.terminateSession()]) {
    const by = await newAgent();
    const outcome = await attempt("sqlite", () => leave(by), { by });
    assertNotRun(outcome, "rejected", cancelled, outcome.error);
  }
});

test("more waiting writes than workers don't hold up a read; stopping withdraws them", async () => {
  await setPolicy("postgres", { rules: { numbers: asking } });
  const before = records().length;
  const writes = Array.from({ length: 300 }, (_, n) =>
    agent.query("postgres", `DELETE FROM numbers WHERE n = ${n}`));
  const [request] = await pending(300);
  assert.match(request.explanation.join("|"),
    /^Writes to \S*numbers wait for your approval \(Ask for writes\)\.\|Deletes at most 1 row from numbers · matched by primary key \(n\)$/);
  assert.deepEqual(await agent.rows("postgres", "SELECT count(*) FROM numbers"), [[600]]);

  await developer("stop");
  for (const { error } of await Promise.all(writes)) {
    assert.equal(error, "not run: Quillet was closed before the developer decided. Send it " +
      "again once Quillet is running.");
  }
  assert.deepEqual([await developer("pending"), records().length], [[], before + 301]);
});
