// The window as assistive technology reads it from the desktop's accessibility bus while the
// keyboard alone drives it: where the focus is, the states of what it shows, and names that tell
// like things apart. The reader turns the bus on after the program has started, as a screen reader
// started later does.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { Agent, patience } from "../mcp_client/client.mjs";
import { Database } from "./databases.mjs";
import { Window } from "./window.mjs";

const program = process.argv[2];
const home = mkdtempSync(join(tmpdir(), "quillet-assistive-"));
const SERVER = "http://127.0.0.1:7337/mcp";
const READER = new URL("../weft/platform/qt/atspi_client.py", import.meta.url).pathname;

const database = Database.postgres("assisted");
database.run(`
  CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
  INSERT INTO items VALUES (1, 'apple'), (2, 'pear'), (3, 'plum');`);

let window;
const readers = [];
after(async () => {
  for (const reader of readers) reader.kill();
  if (window) await window.close();
  rmSync(home, { recursive: true, force: true });
});

/**
 * The window's elements as the bus has them now: role, name, description and states. None while
 * the reader met an element that the window took away as it walked the tree.
 */
function bus(...action) {
  let out;
  try {
    out = execFileSync("/usr/bin/python3", [READER, String(window.pid), ...action], {
      encoding: "utf8",
    });
  } catch (error) {
    if (String(error.stderr).includes("No such object path")) return [];
    throw error;
  }
  return out.trim().split("\n").map((line) => JSON.parse(line)).slice(1);
}

const has = (element, state) => element.states.includes(state);

/** Waits until the bus shows an element that `probe` picks, and gives it. */
function onBus(what, probe) {
  return window.until(what, () => bus().find(probe));
}

const focusedOnBus = (what, probe) =>
  onBus(what, (element) => has(element, "focused") && probe(element));

/**
 * Listens to the bus for the window's elements that take the focus, as a screen reader hears
 * them: `until` waits for one that `probe` picks since the listening began.
 */
async function focusEvents() {
  const reader = spawn("/usr/bin/python3", [READER, String(window.pid), "listen"]);
  readers.push(reader);
  const heard = [];
  let rest = "";
  reader.stdout.on("data", (chunk) => {
    const lines = (rest + chunk).split("\n");
    rest = lines.pop();
    heard.push(...lines.map((line) => JSON.parse(line)));
  });
  await window.until("the reader to listen", () => heard.some((event) => event.listening));
  return {
    until: (what, probe) => window.until(what, () => heard.find((e) => !e.listening && probe(e))),
    close: () => reader.kill(),
  };
}

/** The focused element of the last frame, by its key path. */
const focusPath = () => window.elements({ focused: true })[0]?.path ?? "";

test("the window appears to assistive technology turned on after it started", async () => {
  window = await Window.open(program, home);
  await window.untilShown("Add your first database");
  // Nothing on screen changes as the bus is turned on, so the window must hear of it.
  await window.untilAsleep();
  await onBus("the window's elements", (element) => element.name === "New connection");
  window.key("ctrl+n");
  await window.pasteConnectionUrl(database.url());
  await window.click("save-connection");
  await window.untilGone("sheet-dialog");
  await window.click("sidebar/items");
  await window.find("grid/r0/c1");
});

test("the sidebar's headers are stops among its rows, and say whether their rows show", async () => {
  await window.click("sidebar/items");
  window.key("shift+Tab");
  const header = await focusedOnBus("the Tables header focused", (e) => e.name === "Tables");
  assert.ok(has(header, "expandable") && has(header, "expanded"), header.states);
  window.key("space");
  await window.untilGone("sidebar/items");
  const folded = await focusedOnBus("the header folded", (e) => e.name === "Tables");
  assert.ok(has(folded, "collapsed") && !has(folded, "expanded"), folded.states);
  window.key("space");
  await window.find("sidebar/items");
});

test("on, greyed and the cell under the cursor read as they are shown", async () => {
  await window.click("grid/r0/c1");
  const cell = await focusedOnBus("the cursor's cell focused", (e) => e.name === "apple");
  assert.equal(cell.role, "table cell");
  assert.ok(has(cell, "selected"), cell.states);
  const events = await focusEvents();
  try {
    window.key("Down");
    await events.until("the focus heard moving with the cursor",
      (e) => e.name === "pear" && e.role === "table cell");
  } finally {
    events.close();
  }
  await focusedOnBus("the focus moved with the cursor", (e) => e.name === "pear");

  const elements = bus();
  const named = (name, role) => elements.find((e) => e.name === name && (!role || e.role === role));
  const data = named("Data", "radio button");
  assert.ok(has(data, "checked") && !has(data, "selected"), data.states);
  assert.ok(!has(named("SQL", "radio button"), "checked"));
  for (const greyed of ["First page", "Previous page", "Next page", "Last page"]) {
    const button = named(greyed, "push button");
    assert.ok(!has(button, "enabled") && !has(button, "sensitive"), `${greyed}: ${button.states}`);
  }
  assert.ok(has(named("Insert row", "push button"), "enabled"));
});

test("a view switch takes the keyboard into the view it opens", async () => {
  await window.click("grid/r0/c1");
  for (const [chord, view] of [["ctrl+3", "sql-view"], ["ctrl+4", "access-view"],
                               ["ctrl+1", "data-view"]]) {
    window.key(chord);
    await window.until(`the keyboard in ${view}`, () => focusPath().includes(`/${view}/`));
    await focusedOnBus(`something focused in ${view}`, (e) => e.role !== "frame");
  }
});

const tokens = [];

test("two tokens are made, and the connection asks before each write", async () => {
  await window.click("nav-agents");
  for (const name of ["first-agent", "second-agent"]) {
    if (window.elements("token-done").length) await window.click("token-done");
    await window.untilGone("created-token");
    await window.fill("token-name", name);
    await window.click("create-token");
    await window.click("copy-json");
    const snippet = await window.until("the snippet on the clipboard", () => {
      try {
        return JSON.parse(window.clipboard());
      } catch {
        return undefined;
      }
    });
    const token = snippet.mcpServers.quillet.headers.Authorization.replace(/^Bearer /, "");
    if (!tokens.includes(token)) tokens.push(token);
    window.setClipboard("");
  }
  assert.equal(tokens.length, 2);
  await window.click({ label: "assisted, Local PostgreSQL" });
  window.key("ctrl+4");
  await window.click({ role: "radio", label: "Ask for writes" });
  await window.until("the mode chosen", () =>
    window.elements({ role: "radio", label: "Ask for writes" })[0]?.itemSelected);
});

test("two cards' answers say which write each answers, by names that hold still", async () => {
  const agent = await Agent.connect(SERVER, tokens[0]);
  // They wait for their answers while the window is worked, which a checked build makes slow.
  const waiting = { timeout: 60_000 * patience };
  const answers = [agent.query("assisted", "UPDATE items SET name = 'fig' WHERE id = 1", waiting)];
  await window.find("approvals/allow");
  answers.push(agent.query("assisted", "DELETE FROM items WHERE id = 3", waiting));
  await window.until("two cards", () => window.elements("approvals/allow").length === 2);

  const elements = bus();
  const allows = elements.filter((e) => e.name === "Allow" && e.role === "push button");
  const denies = elements.filter((e) => e.name === "Deny" && e.role === "push button");
  assert.equal(allows.length, 2);
  assert.match(allows[0].description, /^UPDATE "public"."items" SET "name" = 'fig' …, asked less than a minute ago$/);
  assert.match(allows[1].description, /^DELETE FROM "public"."items" WHERE "items"."id" = …, asked less than a minute ago$/);
  assert.deepEqual(denies.map((e) => e.description), allows.map((e) => e.description));
  // The ticking age on the card is named by the minute, which does not tick every second.
  const ages = elements.filter((e) => e.name === "Asked less than a minute ago");
  assert.equal(ages.length, 2, elements.filter((e) => /ago|Asked/.test(e.name)).map((e) => e.name));

  // Answered by the keyboard, whose focus goes on to the card that is left at once, the card
  // itself and none of its answers, and then back to the view that the person works in.
  const cards = window.elements({ role: "listitem" }).filter((e) => e.path.includes("/cards/"));
  assert.equal(cards.length, 2);
  bus("focus", "Deny");
  await window.until("the keyboard on the first Deny", () =>
    focusPath().startsWith(`${cards[0].path}/`));
  const events = await focusEvents();
  try {
    window.key("space");
    await window.until("the keyboard on the other card", () => focusPath() === cards[1].path);
    await events.until("the other card heard taking the focus", (e) => e.role === "list item");
  } finally {
    events.close();
  }
  const card = await focusedOnBus("the other card focused", (e) => e.role === "list item");
  assert.match(card.name, /^first-agent asks to write to assisted/);
  // Answered through the bus, as assistive technology answers them.
  bus("press", "Deny");
  await window.untilGone("approvals/allow");
  await window.until("the keyboard back in the view", () =>
    focusPath().includes("/connection-view/"));
  await focusedOnBus("something in the view focused", (e) => e.role !== "frame");
  const [denied, second_answer] = await Promise.all(answers);
  assert.match(denied.error, /denied/i);
  assert.match(second_answer.error, /denied/i);
  await agent.close();
});

test("Revoke hands the keyboard to the next token's row", async () => {
  await window.click("nav-agents");
  await window.until("both tokens", () => window.elements("tokens/revoke").length === 2);
  const rows = window.elements("tokens/revoke").map(({ path }) => path);
  await window.click("tokens/revoke");
  await window.untilShown("Revoked", "tokens");
  await window.until("the keyboard on the next Revoke", () => focusPath() === rows[1]);
  await focusedOnBus("the next Revoke focused", (e) => e.name === "Revoke second-agent");
});
