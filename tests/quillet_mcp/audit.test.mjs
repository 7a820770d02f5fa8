// The activity log on a small disk of its own, which agents fill and someone tampers with, while
// an honest agent goes on calling. Every answer it gets was recorded, or says why nothing ran.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import * as fs from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { eventually } from "../mcp_client/client.mjs";

const disk = fs.mkdtempSync(join(tmpdir(), "quillet-audit-"));
execFileSync("mount", ["-t", "tmpfs", "-o", "size=24m,mode=0700", "tmpfs", disk]);
const log = join(disk, "audit.jsonl");
process.argv.push("--audit", log);
const { developer, newAgent } = await import("./harness.mjs");
after(() => {
  execFileSync("umount", ["--lazy", disk]);
  fs.rmSync(disk, { recursive: true });
});

const notRun = /^not run: Quillet can't write its activity log right now, and runs nothing that it can't record/;
const count = "SELECT count(*) AS n FROM numbers";

/** The records, each line of the file whole. */
function records(path = log) {
  const text = fs.existsSync(path) ? fs.readFileSync(path, "utf8") : "";
  assert.ok(text === "" || text.endsWith("\n"), "the log ends mid-line");
  return text.split("\n").slice(0, -1).map((line) => JSON.parse(line));
}
const ran = (agent) =>
  records().filter((record) => record.agent === agent && record.outcome.kind === "allowed");

const honest = await newAgent("honest");
const abuser = await newAgent("abuser");

test("with the disk full nothing runs, the window says why, and the log comes back whole", async () => {
  const filler = join(disk, "filler");
  fs.writeFileSync(filler, Buffer.alloc(22 * 2 ** 20));
  // The abuser fills the rest through the log itself, with calls that are denied, smaller each
  // time one is refused; the honest agent's answers are right and recorded until then.
  let [size, answered, refused] = [256 * 1024, 0, false];
  for (let call = 0; call < 400 && !refused; ++call) {
    const { error } = await abuser.query("nowhere", `SELECT '${"x".repeat(size)}'`);
    if (notRun.test(error)) size = Math.max(size / 2, 512);
    const { json, error: refusal } = await honest.query("sqlite", count);
    if (json) {
      assert.deepEqual(json.results[0].rows, [[600]]);
      ++answered;
    } else {
      assert.match(refusal, notRun);
      refused = true;
    }
  }
  assert.ok(refused && answered > 0, "the disk never filled");
  assert.equal(ran("honest").length, answered);
  assert.match(await developer("trouble"), /No space left on device/);

  const write = await honest.query("sqlite", "UPDATE numbers SET note = 'unrecorded' WHERE n = 1");
  assert.match(write.error, notRun);
  assert.deepEqual(await developer("sql", "sqlite", "SELECT note FROM numbers WHERE n = 1"), ["NULL"]);
  assert.equal(ran("honest").length, answered);

  fs.unlinkSync(filler);
  assert.deepEqual(await honest.rows("sqlite", count), [[600]]);
  await honest.query("sqlite", "UPDATE numbers SET note = 'recorded' WHERE n = 1");
  assert.deepEqual(await developer("sql", "sqlite", "SELECT note FROM numbers WHERE n = 1"), ["recorded"]);
  assert.equal(ran("honest").length, answered + 2);
  assert.equal(await developer("trouble"), "");
});

test("the log keeps its newest 8 to 16 MiB, which the Activity view reads across both files", async () => {
  const mib = "x".repeat(2 ** 20);
  for (let call = 0; call < 20; ++call) {
    assert.match((await abuser.query("nowhere", `SELECT ${call}, '${mib}'`)).error, /unknown connection/);
  }
  const [current, previous] = [log, `${log}.1`].map((path) => fs.statSync(path).size);
  assert.ok(current < 9 * 2 ** 20 && previous < 9 * 2 ** 20 && previous >= 8 * 2 ** 20, `${current}, ${previous}`);

  const kept = records().length + records(`${log}.1`).length;
  const shown = await developer("recent", 1024);
  assert.equal(shown.length, kept);
  assert.ok(kept > records().length && kept < 20);
  assert.deepEqual(shown.slice(0, kept).map(({ sql }) => sql.split(",")[0]),
    Array.from({ length: kept }, (_, n) => `SELECT ${19 - n}`));
});

test("the log is a file of the store's own: one removed or replaced is noticed, a link never followed", async () => {
  fs.unlinkSync(log);
  assert.deepEqual(await honest.rows("sqlite", count), [[600]]);
  assert.equal(ran("honest").length, 1);

  fs.writeFileSync(`${log}.new`, "");
  fs.renameSync(`${log}.new`, log);
  assert.deepEqual(await honest.rows("sqlite", count), [[600]]);
  assert.equal(ran("honest").length, 1);

  const outside = join(tmpdir(), `quillet-outside-${process.pid}`);
  fs.writeFileSync(outside, "");
  fs.unlinkSync(log);
  fs.symlinkSync(outside, log);
  try {
    assert.match((await honest.query("sqlite", count)).error, notRun);
    assert.match(await developer("trouble"), /audit\.jsonl is a link/);
    assert.equal(fs.readFileSync(outside, "utf8"), "");
  } finally {
    fs.unlinkSync(log);
    fs.unlinkSync(outside);
  }
  assert.deepEqual(await honest.rows("sqlite", count), [[600]]);
  assert.equal(ran("honest").length, 1);
  assert.equal(await developer("trouble"), "");
});

test("a write under way when the log is replaced by a link is recorded in a new log at its path, by a folder where its room was made", async () => {
  const aside = `${log}.aside`;
  const waiting = "SELECT count(*) FROM pg_stat_activity " +
    "WHERE datname = current_database() AND wait_event_type = 'Lock'";
  const update = "UPDATE numbers SET note = 'kept' WHERE n = 1";
  for (const [replacement, byLink] of [
    [() => fs.symlinkSync(join(disk, "elsewhere"), log), true],
    [() => fs.mkdirSync(log), false],
  ]) {
    const before = records().length;
    await developer("hold", "postgres", "SELECT n FROM numbers WHERE n = 1 FOR UPDATE");
    const writing = honest.query("postgres", update);
    await eventually(async () => (await developer("sql", "postgres", waiting))[0] !== "0");
    fs.renameSync(log, aside);
    replacement();
    await developer("release");
    const { json } = await writing;
    assert.equal(json.results[0].rows_affected, 1);
    const added = (path) => records(path).slice(before).map(({ agent, sql, outcome }) => [agent, sql, outcome.kind]);
    assert.equal((await developer("recent", 1))[0].sql, update);

    if (byLink) {
      // The log at the path is a file again, with the records it had and the call's.
      assert.ok(fs.lstatSync(log).isFile());
      assert.deepEqual(records().slice(0, before), records(aside).slice(0, before));
      assert.deepEqual(added(log), [["honest", update, "allowed"]]);
      assert.match(await developer("tampered"), /audit\.jsonl was replaced by a link while an agent's call ran/);
      assert.deepEqual(await honest.rows("postgres", count), [[600]]);
      fs.unlinkSync(aside);
    } else {
      assert.deepEqual(added(aside), [["honest", update, "allowed"]]);
      assert.match(await developer("trouble"), /audit\.jsonl/);
      assert.match((await honest.query("postgres", count)).error, notRun);
      fs.rmSync(log, { recursive: true });
      fs.renameSync(aside, log);
      assert.deepEqual(await honest.rows("postgres", count), [[600]]);
    }
    assert.equal(await developer("trouble"), "");
  }
  assert.ok(!fs.existsSync(join(disk, "elsewhere")));
});

test("writes that wait for approval hold no room in the log", async () => {
  const { setPolicy } = await import("./harness.mjs");
  await setPolicy("postgres", { access: "ask_for_writes" });
  const pending = async () => (await developer("pending")).length;
  // Room for twelve records of 1 MiB; sixteen such writes may wait.
  const { bavail, bsize } = fs.statfsSync(disk);
  const filler = join(disk, "filler");
  fs.writeFileSync(filler, Buffer.alloc(Math.max(0, bavail * bsize - 12 * 2 ** 20)));
  const waiting = Array.from({ length: 16 }, (_, n) => abuser.query("postgres",
    `DELETE FROM numbers WHERE note = '${n}${"x".repeat(2 ** 20 - 64)}'`));
  await eventually(async () => (await pending()) === 16);
  assert.deepEqual(await honest.rows("sqlite", count), [[600]]);

  for (const { id } of await developer("pending")) await developer("deny", id, "no");
  for (const answer of waiting) assert.equal((await answer).error, "the developer rejected this write: no");
  fs.unlinkSync(filler);
  await setPolicy("postgres");
});
