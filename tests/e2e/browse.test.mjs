// A new user's first minutes, on one engine: paste a URL, save, then browse, sort, filter, edit,
// insert and delete rows and run a script, with the database itself showing each change.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { Database } from "./databases.mjs";
import { Window } from "./window.mjs";

const [program, engine] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "quillet-browse-"));

const database = { postgres: Database.postgres, mariadb: Database.mariadb, sqlite: Database.sqlite }[
  engine
]("shop");
const label = (n) => (engine === "mariadb" ? `CONCAT('item ', ${n})` : `'item ' || ${n}`);
database.run(`
  CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, qty INTEGER, note TEXT);
  INSERT INTO items (id, name, qty)
    WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 250)
    SELECT n, ${label("n")}, n * 2 FROM s;`);

let window;
after(async () => {
  if (window) await window.close();
  rmSync(home, { recursive: true, force: true });
});

const status = () => window.texts("grid-status").join("");
const cell = (row, column) => window.texts(`grid/${row}/${column}`).join("");

test("pasting a URL and saving adds the connection", async () => {
  window = await Window.open(program, home);
  await window.click("add-first");
  await window.pasteConnectionUrl(database.url());
  // The password never shows, in the fields or in the URL they came from.
  assert.ok(!window.texts("sheet-dialog").some((text) => text.includes("secret")));
  await window.click("save-connection");
  await window.untilShown("Connection saved");
  await window.untilGone("sheet-dialog");
  await window.click("sidebar/items");
  await window.until("the first page", () => status().startsWith("1–200"));
});

test("pages go forward and back", async () => {
  await window.click("page-next");
  await window.until("the second page", () => status().startsWith("201–250"));
  assert.equal(cell("r200", "c0"), "201");
  await window.click("page-prev");
  await window.until("the first page again", () => cell("r0", "c0") === "1");
});

test("Ctrl+End and Ctrl+Home reach both ends of the table", async () => {
  await window.click("grid/r1/c1");
  window.key("ctrl+End");
  await window.until("the last page", () => status() === "51–250 of 250");
  assert.equal(cell("e0", "c0"), "250");
  window.key("ctrl+Home");
  await window.until("the first page", () => cell("r0", "c0") === "1");
});

test("a header sorts, both ways", async () => {
  await window.click("grid/header/c2");
  await window.until("ascending", () => cell("r0", "c2") === "2");
  await window.click("grid/header/c2");
  await window.until("descending", () => cell("r0", "c2") === "500");
});

test("the filter takes a WHERE condition", async () => {
  await window.fill("grid-filter", "qty > 490");
  window.key("Return");
  await window.until("five rows", () => status() === "5 rows");
});

test("a cell is edited in place, and the database has the new value", async () => {
  await window.click("grid/r0/c1");
  window.key("Return");
  await window.until("the editor", () => window.elements({ focused: true }).length > 0);
  window.key("ctrl+a");
  window.type("renamed");
  window.key("Return");
  await window.until("the database to have it", () =>
    database.value("SELECT name FROM items WHERE id = 250") === "renamed");
  await window.until("the grid to show it", () => cell("r0", "c1") === "renamed");
});

test("a row is inserted through the dialog", async () => {
  await window.click("insert-row");
  await window.fill("insert-dialog/field0", "1000");
  await window.fill("insert-dialog/field1", "added by hand");
  await window.fill("insert-dialog/field2", "999");
  await window.click("confirm-insert");
  await window.until("the database to have it", () =>
    database.value("SELECT name FROM items WHERE id = 1000") === "added by hand");
  await window.until("the grid to show it", () => cell("r0", "c0") === "1000");
});

test("a row is deleted after a confirmation", async () => {
  await window.click("grid/r0/c0");
  await window.click("delete-rows");
  await window.untilShown("Delete 1 row from items?", "delete-dialog");
  await window.click("confirm-delete");
  await window.until("the database to lose it", () =>
    database.value("SELECT count(*) FROM items WHERE id = 1000") === "0");
  await window.until("the grid to lose it", () => cell("r0", "c0") === "250");
});

test("a script runs, with a result tab for each statement", async () => {
  window.key("ctrl+3");
  await window.fill(
    "sql-editor",
    "UPDATE items SET note = 'scripted' WHERE id <= 3;\nSELECT id, note FROM items WHERE note = 'scripted' ORDER BY id;",
  );
  window.key("ctrl+Return");
  await window.until("the database to change", () =>
    database.value("SELECT count(*) FROM items WHERE note = 'scripted'") === "3");
  await window.untilShown("3 rows", "result-tabs");
  const tabs = window.texts("result-tabs").join(" ");
  assert.match(tabs, /Result 1/);
  assert.match(tabs, /Result 2/);
  await window.until("the rows of the SELECT", () =>
    window.texts("sql-grid").join(" ").includes("scripted"));
});
