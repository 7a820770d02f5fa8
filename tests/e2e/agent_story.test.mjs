// The product's story, told by the real program in a real window, a real PostgreSQL and an agent
// on the official MCP SDK: the developer lends a database to an agent under rules, answers its
// writes, reads what it did, and takes the access back; and all of it outlives a restart.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { Agent } from "../mcp_client/client.mjs";
import { stacks } from "../services/stacks.mjs";
import { Database } from "./databases.mjs";
import { Window } from "./window.mjs";

const program = process.argv[2];
const home = mkdtempSync(join(tmpdir(), "quillet-story-"));
after(() => rmSync(home, { recursive: true, force: true }));

const SERVER = "http://127.0.0.1:7337/mcp";
/** The connection's row in the sidebar, by what it reads as. */
const STORY = { label: "story, Local PostgreSQL" };

const database = Database.postgres("story");
database.run(`
  CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT, plan TEXT);
  INSERT INTO customers VALUES (1, 'Alice', 'alice@example.com', 'free'),
                               (2, 'Bob', 'bob@example.com', 'free');
  CREATE TABLE secrets (id INTEGER PRIMARY KEY, token TEXT);
  INSERT INTO secrets VALUES (1, 'do-not-tell');`);

/** The agent's way to tell a refusal from an answer. */
async function refused(agent, sql) {
  const { error } = await agent.query("story", sql);
  assert.ok(error, `the agent was answered: ${sql}`);
  return error;
}

let window;
let token;
/** Every tool call the agent makes, for comparing with the activity. */
const calls = [];

async function call(agent, sql, options) {
  calls.push(sql);
  return agent.query("story", sql, options);
}

/**
 * The answer to a write that waited for the developer. Should the agent give up on it, the failure
 * says what the approvals pane showed then and what each of the program's threads was doing.
 */
async function answered(answer) {
  try {
    return await answer;
  } catch (error) {
    const cards = window.elements({ role: "button" }).filter(({ path }) => path.includes("approvals/"));
    assert.fail(`${error.message}; the approvals show: ${window.texts("approvals").join(" | ")}; ` +
                `their buttons: ${JSON.stringify(cards)}\n${stacks(window.pid)}`);
  }
}

test("a new user adds the database from a pasted URL", async () => {
  window = await Window.open(program, home);
  await window.untilShown("Add your first database");
  window.key("ctrl+n");
  await window.pasteConnectionUrl(database.url());
  await window.click("save-connection");
  await window.untilShown("Connection saved");
  await window.find("sidebar/customers");
  await window.find("agent-nudge");
});

test("the token is made in the window and copied with its snippet", async () => {
  await window.click("nav-agents");
  await window.fill("token-name", "story-agent");
  await window.click("create-token");
  await window.find("copy-json");
  await window.click("copy-json");
  const snippet = await window.until("the snippet on the clipboard", () => {
    try {
      return JSON.parse(window.clipboard());
    } catch {
      return undefined;
    }
  });
  const { headers, url } = snippet.mcpServers.quillet;
  assert.equal(url, SERVER);
  token = headers.Authorization.replace(/^Bearer /, "");
  assert.match(token, /\S{20,}/);
});

test("agent access starts off, and the developer sets the rules", async () => {
  const early = await Agent.connect(SERVER, token);
  const { json } = await early.call("list_connections", {});
  calls.push("list_connections");
  assert.deepEqual(JSON.stringify(json).includes("story"), false, "access starts off");
  await early.close();

  await window.click(STORY);
  // The new connection invites the developer to its Access tab.
  await window.click("setup-access");
  await window.click({ role: "radio", label: "Ask for writes" });
  await window.fill("max-rows", "50");
  window.key("Return");
  await window.untilShown("Saved", "limits-section");
  await window.choose("rule-public.secrets", "Hidden");
  await window.click("public.customers/columns");
  await window.wheel("access-level", 3);
  await window.choose("rule-public.customers.email", "Masked");
});

let agent;

test("the agent sees only what the rules show it", async () => {
  agent = await Agent.connect(SERVER, token);
  const tables = await agent.call("list_tables", { connection: "story" });
  calls.push("list_tables");
  assert.ok(tables.text.includes("customers"));
  assert.ok(!tables.text.includes("secrets"), tables.text);

  calls.push("SELECT token FROM secrets");
  assert.match(await refused(agent, "SELECT token FROM secrets"), /secrets/);
  const { json } = await call(agent, "SELECT id, email FROM customers ORDER BY id");
  const [alice] = json.results.at(-1).rows;
  assert.notEqual(alice[1], "alice@example.com");
  assert.ok(!JSON.stringify(json).includes("alice@"), "the masked column leaks");
});

test("a write waits as a card that wakes the window by itself; Allow runs it", async () => {
  const answer = call(agent, "UPDATE customers SET plan = 'pro' WHERE id = 1");
  // No input reaches the window between the request and the card.
  await window.find("approvals/allow");
  await window.untilShown("UPDATE", "approvals");
  assert.equal(database.value("SELECT plan FROM customers WHERE id = 1"), "free");
  await window.click("approvals/allow");
  const { error } = await answered(answer);
  assert.equal(error, undefined);
  assert.equal(database.value("SELECT plan FROM customers WHERE id = 1"), "pro");
});

/**
 * The key of the waiting card that shows `part` of its statement, once the window has drawn it. A
 * card just answered stays in the frames drawn before the answer was taken in, which on a slow
 * build may be all the window has drawn by the time the next write waits.
 */
function cardShowing(part) {
  return window.until(`the card for ${part}`, () => {
    const cards = window.elements({ role: "listitem" }).filter(({ path }) => path.includes("approvals/"));
    const card = cards.find(({ path }) => window.texts({ path }).some((text) => text.includes(part)));
    return card?.path.split("/").at(-1);
  });
}

test("Deny leaves the row as it was", async () => {
  const answer = call(agent, "UPDATE customers SET plan = 'team' WHERE id = 2");
  await window.click(`${await cardShowing("'team'")}/deny`);
  const { error } = await answered(answer);
  assert.match(error, /denied/i);
  assert.equal(database.value("SELECT plan FROM customers WHERE id = 2"), "free");
  await window.untilGone("approvals/deny");
});

test("every call is in the activity", async () => {
  await window.click("nav-activity");
  await window.find("activity");
  await window.until("every call in the activity", () => {
    const texts = window.texts("activity").join("\n");
    return calls.every((sql) => texts.includes(sql.split(" ")[0]));
  });
  // One row for each call, and a header row.
  const rows = () => window.elements({ role: "row" }).filter(({ path }) => path.includes("activity/"));
  await window.until(`${calls.length} rows`, () => rows().length === calls.length + 1);
  const shown = window.texts("activity").join("\n");
  assert.ok(shown.includes("UPDATE customers SET plan = 'pro' WHERE id = 1"), shown);
});

test("revoking the token ends the agent's access", async () => {
  await window.click("nav-agents");
  await window.click("tokens/revoke");
  await window.untilShown("Revoked", "tokens");
  // On the very next call.
  await assert.rejects(agent.query("story", "SELECT 1"));
});

test("all of it survives a restart", async () => {
  await window.close();
  window = await Window.open(program, home);
  await window.find(STORY);
  await window.click("nav-agents");
  await window.untilShown("Revoked", "tokens");
  await assert.rejects(Agent.connect(SERVER, token));

  await window.click("nav-activity");
  await window.untilShown("UPDATE customers SET plan = 'pro' WHERE id = 1", "activity");

  await window.click(STORY);
  window.key("ctrl+4");
  const level = await window.find({ role: "radio", label: "Ask for writes" });
  assert.equal(level.itemSelected, true);
  await window.untilShown("Hidden", "table-rules");
  await window.untilShown("1 masked", "table-rules");
  assert.equal(window.texts("max-rows")[0], "50");
  await window.close();
  window = undefined;
});

after(async () => {
  await agent?.close().catch(() => {});
  if (window) await window.close().catch(() => {});
});
