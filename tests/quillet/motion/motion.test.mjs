// Quillet's own flows, driven by the scripts beside this file in demo mode, under the motion lint:
// each must leave an empty report. Also what the lint writes when a finding needs a closer look.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import * as fs from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

const [program] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const folder = fs.mkdtempSync(join(tmpdir(), "quillet-motion-"));
after(() => fs.rmSync(folder, { recursive: true }));

function lint(words, env = {}) {
  const gate = env.WEFT_MOTION_GATE ?? join(folder, "gate.txt");
  const run = spawnSync(program, ["--demo", ...words], {
    encoding: "utf8",
    env: { ...process.env, WEFT_MOTION_GATE: gate, ...env },
  });
  return { ...run, gate };
}

const pngSize = (path) => [16, 20].map((offset) => fs.readFileSync(path).readUInt32BE(offset));

test("a still screen gives an empty report, and an unwritable one stops the run", () => {
  const still = lint(["--scene", "data", "--frames", "120"]);
  assert.equal(still.status, 0, still.stderr);
  assert.doesNotMatch(still.stderr, /lacks/);
  assert.equal(fs.readFileSync(still.gate, "utf8"), "");

  const gate = join(folder, "no", "gate.txt");
  const nowhere = lint(["--scene", "data", "--frames", "120"], { WEFT_MOTION_GATE: gate });
  assert.equal(nowhere.status, 2);
  assert.equal(nowhere.stderr, `${gate}: No such file or directory\n`);
});

test("the dump and the contact sheet hold the frames that were asked for", () => {
  const words = ["--scene", "data", "--frames", "120"];
  const sheet = lint(words, { MOTION_GATE_SHEET: "|60" });
  assert.equal(sheet.status, 0, sheet.stderr);
  assert.deepEqual(pngSize(`${sheet.gate}.sheet.png`), [3024, 209]);
  fs.rmSync(`${sheet.gate}.sheet.png`);

  const past = lint(words, { MOTION_GATE_SHEET: "|999" });
  assert.equal(past.status, 0, past.stderr);
  assert.match(past.stderr, /^weft: MOTION_GATE_SHEET frame 999 is past the run's 120 frames; no sheet$/m);
  assert.equal(fs.existsSync(`${past.gate}.sheet.png`), false);
  assert.equal(fs.readFileSync(past.gate, "utf8"), "");

  const dump = lint(words, { MOTION_GATE_DUMP: "|approvals|10|20" });
  assert.equal(dump.status, 0, dump.stderr);
  const lines = fs.readFileSync(`${dump.gate}.dump`, "utf8").split("\n").filter(Boolean);
  const keys = lines.filter((line) => !line.startsWith(" "));
  assert.ok(keys.length > 3 && keys.every((key) => key.includes("approvals")), keys.join("\n"));
  const frames = new Set(lines.filter((line) => line.startsWith(" ")).map((line) => +line.trim().split(" ")[0]));
  assert.deepEqual([...frames].sort((a, b) => a - b), [10, 11, 12, 13, 14, 15, 16, 17, 18, 19]);
});

const scripts = fs.readdirSync(here).filter((name) => name.endsWith(".json")).sort();

for (const name of scripts) {
  test(`${name} moves the way the lint wants`, () => {
    const script = JSON.parse(fs.readFileSync(join(here, name), "utf8"));
    const end = Math.max(...script.map((event) => event.t));
    const frames = String(Math.ceil((end + 1.5) * 60));
    const run = lint(["--script", join(here, name), "--frames", frames], {
      WEFT_MOTION_GATE: join(folder, `${name}.txt`),
    });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(fs.readFileSync(run.gate, "utf8"), "");
  });
}
