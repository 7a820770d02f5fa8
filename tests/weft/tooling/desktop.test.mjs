// Runs real programs on the virtual desktop, without a display, and reads what they write.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import * as fs from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, test } from "node:test";

const [quillet, windowSet, probe] = process.argv.slice(2);
const folder = fs.mkdtempSync(join(tmpdir(), "desktop-"));
process.chdir(folder);
after(() => fs.rmSync(folder, { recursive: true }));

/** A home of its own for each run, since the demo keeps what it has seen. */
let homes = 0;
function run(program, words, { env = {}, status = 0 } = {}) {
  const home = resolve(`home-${++homes}`);
  fs.mkdirSync(home);
  const result = spawnSync(program, words.split(" ").filter(Boolean), {
    encoding: "utf8",
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"),
           XDG_DATA_HOME: join(home, "data"), ...env },
  });
  assert.equal(result.status, status, result.stderr);
  return result;
}

function script(name, events) {
  fs.writeFileSync(`${name}.json`, JSON.stringify(events));
  return `--script ${name}.json`;
}

const tree = (path = "tree.json") => JSON.parse(fs.readFileSync(path, "utf8"));
const pngSize = (path) => [16, 20].map((offset) => fs.readFileSync(path).readUInt32BE(offset));

/** One colour's picture, made by a program that is not ours. */
function plainPng(path, size, colour) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `color=c=0x${colour}:s=${size}`,
    "-frames:v", "1", path]);
}

/** The pixel at (x, y) as [r, g, b], decoded by a program that is not ours. */
function pixel(path, x, y) {
  const rgb = execFileSync("ffmpeg", ["-v", "error", "-i", path, "-vf", `crop=1:1:${x}:${y}`,
    "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]);
  return [...rgb];
}

const near = (a, b, within) => a.every((value, i) => Math.abs(value - b[i]) <= within);
const darker = (a, b) => a.reduce((sum, v) => sum + v, 0) < b.reduce((sum, v) => sum + v, 0) - 6;

test("the application's window sits centred on the backdrop, with a shadow under it", () => {
  plainPng("b.png", "3200x2000", "3c78c8");
  run(quillet, "--demo --desktop b.png --tree t.json --snap s.png");
  assert.deepEqual(tree("t.json").windows,
    [{ focused: true, frame: [140, 90, 1320, 820], key: "main", visible: true }]);
  assert.deepEqual(pngSize("s.png"), [3200, 2000]);
  const backdrop = pixel("b.png", 20, 20);
  assert.deepEqual(pixel("s.png", 20, 20), backdrop);
  run(quillet, "--demo --snap alone.png");
  assert.ok(near(pixel("s.png", 1600, 1000), pixel("alone.png", 1320, 820), 1));
  assert.ok(darker(pixel("s.png", 1600, 1830), backdrop), "the shadow below the window");
});

test("a press on the backdrop takes the keyboard from the application", () => {
  const tap = script("tap", [{ type: "tap", x: 20, y: 20, t: 0.1 }]);
  run(quillet, `--demo --desktop b.png ${tap} --at 0.5 --tree tap.json`);
  assert.equal(tree("tap.json").windows[0].focused, false);
  const back = script("back", [{ type: "tap", x: 20, y: 20, t: 0.1 }, { focus: true, t: 0.2 }]);
  run(quillet, `--demo --desktop b.png ${back} --at 0.5 --tree back.json`);
  assert.equal(tree("back.json").windows[0].focused, true);
});

test("key caps and ripples never reach the element tree", () => {
  plainPng("small.png", "640x400", "3c78c8");
  fs.writeFileSync("keys.json", JSON.stringify([
    { t: 0.1, type: "tap", x: 300, y: 200 },
    { t: 0.2, type: "key", name: "Tab", shift: true },
    { t: 0.3, type: "type", text: "ok" },
  ]));
  const words = "--demo --script keys.json --at 0.4 --tree";
  for (const desktop of ["", "--desktop small.png"]) {
    run(quillet, `${words} plain.json ${desktop} --snap plain.png`);
    run(quillet, `${words} caps.json ${desktop} --snap caps.png --keys --pointer`);
    assert.equal(fs.readFileSync("caps.json", "utf8"), fs.readFileSync("plain.json", "utf8"));
    assert.ok(!fs.readFileSync("caps.png").equals(fs.readFileSync("plain.png")), "caps were drawn");
  }
});

test("keys wait while the application is unfocused, and the key window gets them after", () => {
  plainPng("wide.png", "1600x600", "808080");
  // The probe's window, 640 by 200 points, lies at (80, 50) on this output.
  const events = [
    { t: 0.1, type: "key", name: "a" },
    { t: 0.2, type: "tap", x: 5, y: 5 },
    { t: 0.3, type: "key", name: "b" },
    { t: 0.4, focus: true },
    { t: 0.5, type: "key", name: "c" },
    { t: 0.6, type: "tap", x: 85, y: 55 },
  ];
  const { stdout } = run(probe, `--desktop wide.png ${script("keys", events)} --at 1 --tree k.json`);
  assert.deepEqual(stdout.split("\n").filter(Boolean),
                   ["focus true", "key", "focus false", "focus true", "key", "press"]);
});

// The sample's windows, on a desktop of 960 by 540 points: main at (240, 110) to (720, 430), the
// palette floating over its lower right corner, the badge over its top right, the inspector hidden.
const desk = "--desktop small.png --size 960x540";

test("every window of the sample is listed, in order", () => {
  assert.equal(run(windowSet, "--list-windows").stdout, "main\npalette\nbadge\ninspector\n");
});

test("a button opens the hidden window and places it, and says where", () => {
  const open = script("open", [{ type: "tap", key: "show-inspector", t: 0.1 }]);
  const { stdout } = run(windowSet, `${desk} ${open} --at 0.6 --tree open.json`);
  const placed = stdout.split("\n").filter((line) => line.startsWith("weft-placed "));
  assert.equal(placed.length, 1, stdout);
  const report = JSON.parse(placed[0].slice("weft-placed ".length));
  assert.deepEqual(report, { display: 1, frame: [676, 24, 260, 150], t: report.t, window: "inspector" });
  const inspector = tree("open.json").windows.find((window) => window.key === "inspector");
  assert.deepEqual(inspector, { focused: true, frame: [676, 24, 260, 150], key: "inspector",
                                visible: true });
});

test("a press on the badge reaches the window behind it", () => {
  const count = (events) => {
    run(windowSet, `${desk} ${script("badge", events)} --at 0.6 --tree badge.json`);
    return tree("badge.json").elements.find((element) => element.key === "presses").text;
  };
  assert.equal(count([]), "0 presses");
  assert.equal(count([{ type: "tap", x: 620, y: 140, t: 0.1 }]), "1 presses");
});

test("the palette stays above the main window when that is raised", () => {
  // A swatch of the palette, over the main window.
  const swatch = [700 * 2, 309 * 2];
  const raise = script("raise", [{ type: "tap", x: 300, y: 300, t: 0.1 }]);
  run(windowSet, `${desk} --snap before.png`);
  run(windowSet, `${desk} ${raise} --at 0.5 --snap raised.png --tree raised.json`);
  assert.equal(tree("raised.json").windows[0].focused, true);
  assert.deepEqual(pixel("raised.png", ...swatch), pixel("before.png", ...swatch));
  assert.notDeepEqual(pixel("raised.png", ...swatch), pixel("raised.png", 400 * 2, 300 * 2));
});

test("the desktop's own mistakes give one line and status 2", () => {
  for (const [words, message] of [
    ["--desktop missing.png --snap a.png", /missing.png/],
    ["--desktop small.png --list-scenes", /--list-scenes lists one window's scenes; drop --desktop/],
    ["--desktop small.png --size 9000x10 --snap a.png", /--desktop: the output, 9000x10 points/],
    [`--desktop small.png ${script("nobody", [{ key: "nobody" }])} --tree a.json`,
     /^script: no element with key "nobody" in a visible window\n$/],
    [`--desktop small.png ${script("hidden", [{ key: "inspector-ground" }])} --tree a.json`,
     /^script: no element with key "inspector-ground" in a visible window\n$/],
    [`--desktop small.png ${script("pick", [{ type: "menu-pick", id: "a" }])} --tree a.json`,
     /^script pop-up menu: /],
  ]) {
    const { stderr } = run(windowSet, words, { status: 2 });
    assert.match(stderr, message);
  }
});
