// The five tools, through the official SDK, on the three engines.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { test } from "node:test";

import {
  audited, developer, engines, newAgent, records, server, serverPid, setPolicy, whileHonest,
} from "./harness.mjs";

const agent = await newAgent();

test("the catalogue", async () => {
  assert.deepEqual(agent.client.getServerVersion(), { name: "quillet", version: "0.1.0" });
  assert.deepEqual(agent.client.getServerCapabilities(), { tools: {} });
  const { tools } = await agent.client.listTools();
  const summary = ({ name, annotations, inputSchema }) =>
    [name, annotations?.readOnlyHint, inputSchema.title, inputSchema.required];
  assert.deepEqual(tools.map(summary), [
    ["describe_table", true, "TableParams", ["connection", "table"]],
    ["list_connections", true, undefined, undefined],
    ["list_tables", true, "ConnectionParams", ["connection"]],
    ["query", undefined, "QueryParams", ["connection", "sql"]],
    ["sample_rows", true, "SampleParams", ["connection", "table"]],
  ]);

  // What the texts say, rather than how long they are: whole sentences, within what clients
  // show, naming only tools, access levels and result fields that exist.
  const names = new Set(tools.map((tool) => tool.name));
  const words = new Set([...names, "read_only", "ask_for_writes", "read_write", "rows_affected",
    "elapsed_ms"]);
  const texts = [["instructions", agent.client.getInstructions()]];
  for (const tool of tools) {
    texts.push([tool.name, tool.description]);
    for (const [parameter, schema] of Object.entries(tool.inputSchema.properties ?? {})) {
      texts.push([`${tool.name}.${parameter}`, schema.description]);
    }
    for (const parameter of tool.inputSchema.required ?? []) {
      assert.ok(parameter in tool.inputSchema.properties, `${tool.name} requires ${parameter}`);
    }
  }
  for (const [where, text] of texts) {
    assert.match(text, /^[A-Z].*[.)]$/s, where);
    assert.ok(text.length <= (where === "instructions" ? 2048 : 1024), where);
    for (const [word] of text.matchAll(/\b[a-z]+(?:_[a-z]+)+\b/g)) {
      assert.ok(words.has(word), `${where} names ${word}`);
    }
  }
  const described = (name) => tools.find((tool) => tool.name === name).description;
  for (const access of ["read_only", "ask_for_writes", "read_write"]) {
    assert.ok(described("list_connections").includes(access), access);
  }
  for (const access of ["visible", "read_only", "masked"]) {
    assert.ok(described("describe_table").includes(access), access);
  }
  assert.ok(["list_connections", "list_tables", "describe_table"].every((name) =>
    agent.client.getInstructions().includes(name)));
});

test("unreadable arguments reach no tool and leave no record", async () => {
  const sample = { connection: "sqlite", table: "users" };
  for (const [tool, args] of [
    ...[-1, "5", 1.5, 2 ** 32].map((limit) => ["sample_rows", { ...sample, limit }]),
    ["query", undefined],
    ["list_tables", { connection: 1 }],
    ["drop_everything", {}],
  ]) {
    await assert.rejects(agent.call(tool, args), { code: -32602 });
  }
  assert.deepEqual(records(), []);
});

test("a connection whose access is off doesn't exist", async () => {
  await setPolicy("my_sql", { access: "off" });
  await setPolicy("sqlite", { access: "off" });
  const { text, record } = await audited(() => agent.call("list_connections"));
  assert.equal(text, `{"connections":[{"access":"read_write","dialect":"postgres",` +
    `"environment":"local","id":"${server.connections.postgres.id}","name":"postgres"}]}`);
  assert.deepEqual([record.agent, record.tool, record.connection, record.rows],
    ["tester", "list_connections", null, 1]);

  const refused = await audited(() => agent.query("sqlite", "SELECT 1"));
  assert.equal(refused.error,
    'unknown connection "sqlite". Use the list_connections tool to see the connections you can use.');
  assert.deepEqual(refused.record.outcome, { kind: "denied", detail: "unknown connection" });
  assert.equal(refused.record.sql, "SELECT 1");
});

for (const engine of engines) {
  const on = (name, body) => test(`${engine}: ${name}`, () => setPolicy(engine).then(body));
  const call = (tool, args) => audited(() => agent.call(tool, { connection: engine, ...args }));
  const query = (sql) => call("query", { sql });

  on("hidden tables and columns are neither listed nor described", async () => {
    const { json } = await call("list_tables", { verbose: true });
    assert.deepEqual(json.tables.map(({ name, kind, access }) => [name, kind, access]),
      [["numbers", "table", "read_write"], ["users", "table", "read_write"]]);

    const { columns } = (await call("describe_table", { table: "USERS" })).json;
    assert.deepEqual(columns.map((c) => [c.name, c.access, c.mask, c.primary_key, c.nullable]), [
      ["id", "visible", undefined, true, false],
      ["name", "visible", undefined, false, true],
      ["email", "masked", "last4", false, true],
      ["plan", "read_only", undefined, false, true],
    ]);
    assert.match(columns[3].default, /free/);

    for (const table of ["api_keys", "missing"]) {
      assert.equal((await call("sample_rows", { table })).error,
        `unknown table "${table}". Use the list_tables tool to see the tables you can query.`);
    }
    await setPolicy(engine, { rules: { api_keys: { columns: { secret: "hidden", free: "hidden" } } } });
    assert.equal((await call("sample_rows", { table: "api_keys" })).error,
      "this table has no columns you can see");
    assert.equal((await call("describe_table", { table: "users" })).json.columns[3].default,
      "(not shown)");
  });

  on("SELECT * leaves out hidden columns and masks masked ones", async () => {
    const { json, record } = await query("SELECT * FROM users ORDER BY id");
    assert.deepEqual(json.results[0].columns, ["id", "name", "email", "plan"]);
    assert.deepEqual(json.results[0].rows, [[1, "alice", "•••••.com", "free"], [2, "bob", null, "free"]]);
    assert.deepEqual([record.outcome, record.rows, record.connection, record.connection_name],
      [{ kind: "allowed" }, 2, server.connections[engine].id, engine]);
    assert.deepEqual((await call("sample_rows", { table: "users" })).json.results[0].rows.sort(),
      json.results[0].rows);
  });

  on("a text sent again is judged under the rules and the schema of its own call", async () => {
    const text = "SELECT * FROM users ORDER BY id";
    const answer = async () => {
      const { json, error } = await query(text);
      return json ? [json.results[0].columns, json.results[0].rows[0]] : error;
    };
    const usual = [["id", "name", "email", "plan"], [1, "alice", "•••••.com", "free"]];
    assert.deepEqual(await answer(), usual);
    await setPolicy(engine, { rules: { users: { columns: { name: "hidden" } } } });
    assert.deepEqual(await answer(), [["id", "email", "password_hash", "plan"],
      [1, "alice@example.com", "none", "free"]]);
    await setPolicy(engine, { rules: { users: { access: "hidden" } } });
    assert.match(await answer(), /^denied by the developer's rules: unknown table "users"/);
    await setPolicy(engine);
    assert.deepEqual(await answer(), usual);

    await developer("sql", engine, "ALTER TABLE users ADD COLUMN extra INTEGER");
    try {
      await developer("skip", 30);
      assert.deepEqual(await answer(), [[...usual[0], "extra"], [...usual[1], null]]);
    } finally {
      await developer("sql", engine, "ALTER TABLE users DROP COLUMN extra");
      await developer("skip", 30);
    }
    assert.deepEqual(await answer(), usual);
  });

  on("sample_rows keeps its limit between 1 and 50", async () => {
    for (const [limit, rows] of [[undefined, 10], [null, 10], [0, 1], [500, 50]]) {
      const { json, record } = await call("sample_rows", { table: "numbers", limit });
      assert.equal(json.results[0].rows.length, rows);
      assert.match(record.sql, new RegExp(`^SELECT .n., .note. FROM .*numbers. LIMIT ${rows}$`));
    }
  });

  on("the row cap, cut cells and the size budget come with notes", async () => {
    const capped = (await query("SELECT n FROM numbers")).json;
    assert.deepEqual([capped.results[0].rows.length, capped.results[0].truncated], [500, true]);
    assert.deepEqual(capped.note, ["truncated: the developer's row limit was reached; " +
      "add a WHERE, LIMIT or aggregate to see the rest"]);

    await developer("sql", engine, `UPDATE numbers SET note = '${"é".repeat(9000)}' WHERE n <= 40`);
    const { text, json } = await query("SELECT note FROM numbers WHERE n <= 40");
    assert.ok(Buffer.byteLength(text) < 200 * 1024);
    assert.equal(json.results[0].rows[0][0], "é".repeat(8192) + "…[cut, 18000 bytes in total]");
    assert.deepEqual(json.note, [
      "response trimmed to stay under 200 KB: statement 1 shows 12 of 40 rows; " +
        "select fewer columns or rows",
      "values longer than 8192 characters were cut",
    ]);
  });

  on("a policy change holds from the very next call", async () => {
    assert.deepEqual(await agent.rows(engine, "SELECT count(*) FROM numbers"), [[600]]);
    await setPolicy(engine, { rules: { numbers: { access: "hidden" } } });
    const { error, record } = await query("SELECT count(*) FROM numbers");
    assert.match(error, /^denied by the developer's rules: unknown table "numbers"\nhint: ./);
    assert.deepEqual(record.outcome, { kind: "denied", detail: 'unknown table "numbers"' });
  });

  on("the database's words reach the agent only when they can reveal nothing", async () => {
    // On a table with hidden or masked columns, the row that fails first can't say which it was.
    const { error, record } = await query("UPDATE users SET id = 2 WHERE id = 1");
    assert.equal(error, "database error: the values of some row were refused (a data exception, " +
      "a constraint, a limit or another error while the statement ran); which, and where, isn't " +
      "told on tables with hidden or masked columns");
    assert.equal(record.outcome.kind, "failed");
    assert.match(record.outcome.detail, /users_pkey|'2' for key|users\.id/);
    // A trigger, a cascade or a view can take any write to a protected value.
    assert.match((await query("INSERT INTO numbers (n) VALUES (1)")).error,
      /^database error \(SQL[^:]+: (integrity )?constraint violation\)$/);
    await setPolicy(engine, { rules: { api_keys: {}, users: {} } });
    assert.match((await query("INSERT INTO numbers (n) VALUES (1)")).error,
      /^database error \(SQL[^:]+\): (duplicate key|Duplicate entry '1'|UNIQUE constraint)/);
  });

  on("the developer's own row cap holds whatever shape the read has", async () => {
    await setPolicy(engine, { max_rows: 3 });
    for (const sql of [
      "SELECT n FROM numbers",
      "SELECT n FROM numbers UNION ALL SELECT n FROM numbers",
      "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 1000000) SELECT n FROM s",
    ]) {
      const { json, error } = await query(sql);
      assert.deepEqual([json?.results[0].rows.length, json?.results[0].truncated], [3, true], `${sql}: ${error}`);
    }
  });

  on("a slow statement is cancelled", async () => {
    await setPolicy(engine, { statement_timeout_ms: 100 });
    const { error } = await query(
      "SELECT sum(a.n + b.n + c.n + d.n) FROM numbers a, numbers b, numbers c, numbers d");
    assert.equal(error, "the query was cancelled after 100 ms (the developer's statement timeout); " +
      "narrow it down or add a LIMIT");
  });

  on("the snapshot is renewed after an agent's DDL, and otherwise after 30 seconds", async () => {
    const knows = async (table) => !(await call("describe_table", { table })).error;
    await setPolicy(engine, { allow_ddl: true });
    assert.equal((await query("CREATE TABLE by_agent (n INTEGER)")).error, undefined);
    assert.ok(await knows("by_agent"));
    // A default that the agent wrote confirms no guessed name.
    assert.equal((await query(
      "CREATE TABLE guessing (a varchar(9) DEFAULT 'api_keys', b varchar(9) DEFAULT 'api_keyz')")).error, undefined);
    const defaults = (await call("describe_table", { table: "guessing" })).json.columns.map((c) => c.default);
    assert.equal(defaults[0], defaults[1]);
    assert.doesNotMatch(defaults[0], /api_key/);
    await developer("sql", engine, "CREATE TABLE by_developer (n INTEGER)");
    assert.ok(!(await knows("by_developer")));
    await developer("skip", 30);
    assert.ok(await knows("by_developer"));
  });

  on("a snapshot that the database has left behind is renewed when the database says so", async () => {
    await developer("sql", engine, "CREATE TABLE later (a INTEGER, b INTEGER)");
    await developer("skip", 30);
    assert.deepEqual((await call("sample_rows", { table: "later" })).json.results[0].columns, ["a", "b"]);
    await developer("sql", engine, "ALTER TABLE later RENAME COLUMN b TO c");
    const { json, record } = await call("sample_rows", { table: "later" });
    assert.deepEqual(json?.results[0].columns, ["a", "c"]);
    assert.equal(record.outcome.kind, "allowed");
    await developer("sql", engine, "DROP TABLE later");
    assert.match((await query("SELECT a FROM later")).error, /^denied by the developer's rules: unknown table "later"/);
    // On MySQL a query that merges rows names the indexes that a table with concealed columns may
    // be read by.
    await developer("sql", engine, "CREATE INDEX by_name ON users (name)");
    await developer("skip", 30);
    const bob = "SELECT DISTINCT id FROM users WHERE name = 'bob'";
    assert.deepEqual(await agent.rows(engine, bob), [[2]]);
    await developer("sql", engine, `DROP INDEX by_name${engine === "my_sql" ? " ON users" : ""}`);
    assert.deepEqual(await agent.rows(engine, bob), [[2]]);
  });

  on("a name that the snapshot lacks is looked for in the schema again before it is refused", async () => {
    const knows = async (table) => !(await call("describe_table", { table })).error;
    assert.ok(await knows("numbers"));
    await developer("sql", engine, "CREATE TABLE made_elsewhere (a INTEGER)");
    await developer("sql", engine, "INSERT INTO made_elsewhere VALUES (7)");
    assert.ok(!(await knows("made_elsewhere")));
    assert.deepEqual(await agent.rows(engine, "SELECT a FROM made_elsewhere"), [[7]]);
    await developer("sql", engine, "ALTER TABLE made_elsewhere ADD COLUMN b INTEGER");
    assert.deepEqual(await agent.rows(engine, "SELECT a, b FROM made_elsewhere"), [[7, null]]);
    // A name that is still unknown is refused as before, and a hidden one reads the schema again
    // just as a missing one does: each refusal shows a table made meanwhile.
    const unknowns = [["SELECT 1 FROM never_made", 'unknown table "never_made"'],
      ["SELECT 1 FROM api_keys", 'unknown table "api_keys"'],
      ["SELECT nothing FROM users", 'unknown column "nothing" in users'],
      ["SELECT password_hash FROM users", 'unknown column "password_hash" in users']];
    for (const [index, [sql, reason]] of unknowns.entries()) {
      await developer("sql", engine, `CREATE TABLE made_${index} (n INTEGER)`);
      assert.ok(!(await knows(`made_${index}`)));
      const { error, record } = await query(sql);
      assert.equal(error.split("\n")[0], `denied by the developer's rules: ${reason}`);
      assert.deepEqual(record.outcome, { kind: "denied", detail: reason });
      assert.ok(await knows(`made_${index}`));
      await developer("sql", engine, `DROP TABLE made_${index}`);
    }
    await developer("sql", engine, "DROP TABLE made_elsewhere");
  });
}

test("a cell that isn't UTF-8 arrives as bytes", async () => {
  await developer("sql", "sqlite", "UPDATE numbers SET note = CAST(x'61ff' AS TEXT) WHERE n = 1");
  assert.deepEqual(await agent.rows("sqlite", "SELECT note FROM numbers WHERE n = 1"), [["\\x61ff"]]);
});

test("a failed login tells the agent nothing, and a corrected password is picked up", async () => {
  const user = `u${process.pid}`;
  const select = () => audited(() => agent.query("postgres", "SELECT 1"));
  await developer("sql", "postgres", `CREATE USER ${user} PASSWORD 'old'`);
  await developer("login", "postgres", { user, password: "old" });
  assert.equal((await select()).error, undefined);

  await developer("sql", "postgres", `ALTER USER ${user} PASSWORD 'new';
    SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = '${user}'`);
  const { error, record } = await select();
  assert.equal(error, "Quillet could not connect to this database; " +
    "the developer can check the connection in Quillet");
  assert.match(record.outcome.detail, /password authentication failed/);

  await developer("login", "postgres", { user, password: "new" });
  assert.equal((await select()).error, undefined);
  await developer("login", "postgres", { user: "quillet", password: "secret" });
});

test("32 clients get 3,200 right answers and leave 3,200 records", async () => {
  const clients = await Promise.all(Array.from({ length: 32 }, (_, i) => newAgent(`agent-${i}`)));
  const [before, wakes] = [records().length, await developer("wakes")];
  await Promise.all(clients.map(async (client, i) => {
    for (let n = 1; n <= 100; n++) {
      const sql = `SELECT n, ${i} FROM numbers WHERE n = ${n}`;
      assert.deepEqual(await client.rows(engines[(i + n) % 3], sql), [[n, i]]);
    }
  }));
  const added = records().slice(before);
  assert.equal(added.length, 3200);
  assert.equal(new Set(added.map((record) => record.sql)).size, 3200);
  assert.ok(added.every((record) => record.sql.startsWith(`SELECT n, ${record.agent.slice(6)} `)));
  assert.equal(await developer("wakes"), wakes + 3200);
});

test("a huge cell costs the server what the answer shows of it, not its size", async () => {
  const made = {
    postgres: "SELECT repeat('é', 3000000) AS v",
    my_sql: "SELECT REPEAT('é', 3000000) AS v",
    sqlite: "SELECT replace(hex(zeroblob(3000000)), '00', 'é') AS v",
  };
  for (const engine of engines) {
    assert.deepEqual(await agent.rows(engine, made[engine]),
      [["é".repeat(8192) + "…[cut, 6000000 bytes in total]"]], engine);
  }

  // The most the server has ever held, from now on.
  const peak = () => 1024 * Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${serverPid}/status`, "utf8"))[1]);
  writeFileSync(`/proc/${serverPid}/clear_refs`, "5");
  const before = peak();
  for (let round = 0; round < 3; ++round) {
    const answers = await Promise.all(Array.from({ length: 8 },
      () => agent.query("sqlite", "SELECT hex(zeroblob(100000000))")));
    for (const { error } of answers) assert.match(error, /string or blob too big/);
  }
  const grown = peak() - before;
  assert.ok(grown < 256 * 2 ** 20, `the server grew by ${grown >> 20} MiB`);
});

// GROUP BY keys cost the check the most steps a byte; a call of nearly a mebibyte of them is checked
// and runs where the engine takes that many (SQLite takes 2,000), while an agent on another token is
// served. The check's time counts against the statement timeout, which a server built with the
// checkers, several times slower, can outrun: there it runs without one.
test("a mebibyte of GROUP BY keys is checked and runs", async () => {
  const head = "SELECT n FROM numbers WHERE n < 3 GROUP BY n";
  const sql = head + ", n".repeat(((1 << 20) - head.length - 16) / 3 | 0) + " ORDER BY n";
  const both = ["postgres", "my_sql"];
  if (server.checked) {
    for (const engine of both) await setPolicy(engine, { statement_timeout_ms: 0 });
  }
  await whileHonest(async () => {
    for (const engine of both) assert.deepEqual(await agent.rows(engine, sql), [[1], [2]], engine);
  });
  for (const engine of both) await setPolicy(engine);
});

// The snapshot holds whatever the database does: as many tables and columns, and as long names,
// types and defaults, as its engine takes. What the catalogue tools answer with is held to what a
// query's answer may take, cut as cells are, and says what it leaves out.
test("the catalogue tools answer within 200 KB, however large the schema", async () => {
  const named = (start, length) => start.padEnd(length, "x");
  const huge = named("huge_", 20000);
  const columns = Array.from({ length: 1200 }, (_, n) => `${named(`c${n}_`, 200)} INTEGER`);
  await developer("sql", "sqlite", [
    ...Array.from({ length: 1000 }, (_, n) => `CREATE TABLE ${named(`many_${n}_`, 200)} (n INTEGER)`),
    `CREATE TABLE ${huge} (n INTEGER)`,
    `CREATE TABLE broad (odd ${"t".repeat(20000)} DEFAULT '${"d".repeat(20000)}', ${columns.join(", ")})`,
  ].join(";\n"));
  // A name that the snapshot lacks has it read again.
  assert.deepEqual(await agent.rows("sqlite", "SELECT count(*) FROM broad"), [[0]]);

  const cut = (text) => `${text.slice(0, 8192)}…[cut, ${Buffer.byteLength(text)} bytes in total]`;
  const within = async (tool, table, entries, total, cuts) => {
    const { text, json, record } = await audited(() => agent.call(tool, { connection: "sqlite", table }));
    assert.ok(Buffer.byteLength(text) <= 200 * 1024, `${tool}: ${Buffer.byteLength(text)} bytes`);
    const kept = json[entries].length;
    assert.ok(kept > 100 && kept < total, `${tool} kept ${kept}`);
    assert.deepEqual(json.note, [
      `response trimmed to stay under 200 KB: it shows ${kept} of ${total} ${entries}`,
      `${cuts} longer than 8192 characters were cut`]);
    assert.equal(record.rows, kept);
    return json[entries];
  };
  const tables = await within("list_tables", undefined, "tables", 1007, "names");
  assert.ok(tables.some(({ name }) => name === cut(huge)));
  const [odd] = await within("describe_table", "broad", "columns", 1201, "names, types and defaults");
  assert.deepEqual([odd.name, odd.type, odd.default],
    ["odd", cut("t".repeat(20000)), cut(`'${"d".repeat(20000)}'`)]);

  await developer("sql", "sqlite", [
    ...Array.from({ length: 1000 }, (_, n) => `DROP TABLE ${named(`many_${n}_`, 200)}`),
    `DROP TABLE ${huge}`, "DROP TABLE broad",
  ].join(";\n"));
});
