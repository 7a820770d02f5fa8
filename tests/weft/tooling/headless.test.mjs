// Runs real programs from the command line, without a display, and reads what they write.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import * as fs from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, test } from "node:test";

const [sample, probe, gallery, quillet, specimen] = process.argv.slice(2);
const demo = resolve("../../../examples/reading_list/add_and_remove.json");
const folder = fs.mkdtempSync(join(tmpdir(), "headless-"));
process.chdir(folder);
after(() => fs.rmSync(folder, { recursive: true }));

function attempt(program, words, env = {}) {
  const options = { encoding: "utf8", env: { ...process.env, ...env } };
  return spawnSync(program, words.split(" "), options);
}

function run(program, words, env) {
  const { status, stdout, stderr } = attempt(program, words, env);
  assert.equal(status, 0, stderr);
  return stdout.split("\n").filter(Boolean);
}

function assertRefused(program, words, message, env) {
  const { status, stderr } = attempt(program, words, env);
  assert.equal(status, 2, `${words}: ${stderr}`);
  assert.match(stderr, /^.*\n$/, words);
  assert.match(stderr, message);
}

function script(events) {
  fs.writeFileSync("script.json", typeof events === "string" ? events : JSON.stringify(events));
  return "--script script.json";
}

const read = (path) => fs.readFileSync(path, "utf8");
const tree = () => JSON.parse(read("tree.json"));
const element = (key) => tree().elements.find((each) => each.key === key);
const pngSize = (path) => [16, 20].map((offset) => fs.readFileSync(path).readUInt32BE(offset));

/** Pixels as "rrggbb", row by row, decoded by a program that is not ours. */
const pixels = (path) =>
  execFileSync("ffmpeg", ["-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], {
    maxBuffer: 1 << 26,
  })
    .toString("hex")
    .match(/.{6}/g);

test("a snapshot has the size, the scale and the part that were asked for", () => {
  run(probe, "--size 101x50 --scale 1 --snap odd.png");
  assert.deepEqual(pngSize("odd.png"), [101, 50]);
  const odd = pixels("odd.png");
  assert.deepEqual([odd[39 * 101 + 30] === "ffffff", odd[40 * 101 + 30] === "ffffff"], [true, false]);

  run(probe, "--crop canvas --snap part.png");
  assert.deepEqual(pngSize("part.png"), [120, 80]);
});

test("a window sized in pixels is as many points as the primary display's scale makes them", () => {
  // Drawn at twice the pixels of a primary display whose scale is 1.
  const displays = script({
    displays: [{ frame: [0, 0, 600, 400], scale: 3 }, { frame: [600, 0, 1280, 800], scale: 1, primary: true }],
  });
  run(probe, `--pixel-sized --window pixels ${displays} --scale 2 --snap pixels.png`);
  assert.deepEqual(pngSize("pixels.png"), [600, 200]);
  run(probe, "--pixel-sized --window pixels --scale 2 --snap pixels.png");
  assert.deepEqual(pngSize("pixels.png"), [300, 100]);
});

test("a headless run publishes its script and timeline, and the desktop its windows' frames", () => {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=1280x400",
    "-frames:v", "1", "published.png"]);
  const events = script([{ t: 0.1, key: "run" }, { t: 0.2, type: "mark", name: "done" }]);
  const words = `${events} --fps 30 --frames 12 --start 0.1 --out published --tree tree.json`;
  const [alone] = run(probe, `${words} --scale 1`);
  // A tap is a move, a press and a release; a mark is the first public case. Frames 3 to 14.
  assert.equal(alone, "run 2,3,4,#0 fps 30 640x200 at 1 from 0.1 to 0.4666666666666667 frames 12 backdrop false " +
    "changes 0 focused ");
  const [, desktop] = run(probe, `${words} --desktop published.png --size 640x200`);
  assert.equal(desktop, "run 2,3,4,#0 fps 30 640x200 at 2 from 0.1 to 0.4666666666666667 frames 12 backdrop true " +
    "changes 1 focused main");
});

test("an application builds windows for the displays that a script describes", () => {
  const displays = script({
    displays: [{ frame: [0, 0, 640, 400], scale: 2 }, { frame: [640, 0, 800, 600], scale: 1, primary: true }],
  });
  assert.deepEqual(run(probe, `--per-display ${displays} --list-windows`),
    ["main", "display-1280x800", "display-800x600-primary"]);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=800x600",
    "-frames:v", "1", "displays.png"]);
  run(probe, `--per-display ${displays} --desktop displays.png --scale 1 --tree tree.json`);
  const frames = Object.fromEntries(tree().windows.map((each) => [each.key, each.frame]));
  // The output is the primary display's, from its top-left corner.
  assert.deepEqual(frames["display-800x600-primary"], [0, 0, 100, 50]);
  assert.deepEqual(frames["display-1280x800"], [-640, 0, 100, 50]);
});

test("pictures follow a change of the blending space", () => {
  run(probe, `${script([{ t: 0.1, key: "blend" }])} --out blend --frames 31 --every 30 --scale 1`);
  const halfWhite = (frame) => parseInt(pixels(`blend/frame_${frame}.png`)[640 * 20 + 510], 16) >> 16;
  assert.ok(Math.abs(halfWhite("0000") - 188) <= 1 && Math.abs(halfWhite("0030") - 128) <= 1);
});

test("the motion lint's contact sheet shows the frames as they were drawn", () => {
  const sheet = (frame) => {
    const env = { WEFT_MOTION_GATE: resolve(`gate${frame}.txt`), MOTION_GATE_SHEET: `|${frame}` };
    // With frames written too, so that the renderer keeps cached layers between frames.
    run(probe, `${script([{ t: 0.1, key: "blend" }])} --out lint --frames 31 --scale 1`, env);
    assert.equal(read(`gate${frame}.txt`), "");
    return pixels(`gate${frame}.txt.sheet.png`);
  };
  // Columns are 160 + 6 pixels wide, a pixel is 4 points: the frames' pixel at (510, 20).
  const before = sheet(0), after = sheet(30);
  const red = (hex) => parseInt(hex, 16) >> 16;
  const frame = (name) => red(pixels(`lint/frame_${name}.png`)[640 * 20 + 510]);
  assert.ok(Math.abs(red(before[830 * 5 + 127]) - 188) <= 2 && Math.abs(frame("0000") - 188) <= 1);
  assert.ok(Math.abs(red(after[830 * 5 + 4 * 166 + 127]) - 128) <= 2 && Math.abs(frame("0030") - 128) <= 1);
});

test("the sample plays its script the same way every time, with no GPU", () => {
  const play = () => {
    const words = `--script ${demo} --at 3.5 --tree tree.json --trace trace.jsonl`;
    run(sample, words, { VK_DRIVER_FILES: "/nonexistent", VK_ICD_FILENAMES: "/nonexistent" });
    return [read("tree.json"), read("trace.jsonl").replace(/"cpu_ms":[^,]*/g, '"cpu_ms":0')];
  };
  const [, trace] = play();
  assert.equal(element("progress").text, "1 of 1 read");
  assert.equal(element("book-1"), undefined);
  assert.deepEqual(play(), [read("tree.json"), trace]);

  const [header, ...frames] = trace.trim().split("\n").map((line) => JSON.parse(line));
  assert.deepEqual([header.type, header.hz, frames.length], ["header", 60, 211]);
  const defined = frames.flatMap((frame) => frame.m ?? []);
  const id = (key) => defined.find(({ nm }) => nm.endsWith(key)).id;
  assert.ok(frames.some((frame) => frame.g?.includes(id("book-1"))), "the removed row departs");
  const tops = frames.flatMap((frame) => frame.e ?? []).filter(([each]) => each === id("book-2"));
  assert.ok(new Set(tops.map((record) => record[2])).size > 5, "the other one glides");
});

test("the sample's own script passes the motion lint, hovers included", () => {
  // The page on writing views runs this as its example of the lint.
  run(sample, `--script ${demo} --frames 240`, { WEFT_MOTION_GATE: resolve("sample_gate.txt") });
  assert.equal(read("sample_gate.txt"), "");
});

test("frames, strips and videos hold the frames that were asked for", () => {
  run(sample, "--out frames --frames 5 --every 2");
  assert.deepEqual(fs.readdirSync("frames").map((name) => Number(name.match(/\d+/))), [0, 2, 4]);

  run(sample, "--strip strip.png --frames 3 --crop 0,0,100,40 --crop 0,0,60,20");
  assert.deepEqual(pngSize("strip.png"), [616, 128]);

  // With its colon, the name would be a protocol to the encoder.
  run(sample, `${script([{ t: 1.25, type: "mark", name: "end" }])} --scale 1 --video a:b.mp4`);
  const count = "-v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 ./a:b.mp4";
  assert.equal(parseInt(execFileSync("ffprobe", count.split(" "))), 76);
});

test("every kind of script event reaches its handler, alone or on the virtual desktop", () => {
  // A desktop the probe's size, so that its points are the window's; its window has the keyboard.
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=1280x400", "-frames:v",
    "1", "backdrop.png"]);
  const desktop = "--desktop backdrop.png --size 640x200";
  const later = (event) => ({ t: 0.3, ...event });
  const paths = ["/a.txt", "/b.txt"];
  for (const [events, expected] of [
    [[{ key: "button" }], ["press"]],
    [[{ type: "down", x: 5, y: 5 }, later({ type: "up", x: 6, y: 6 })], ["press"]],
    [[{ type: "down", x: 5, y: 5 }, later({ type: "up", x: 5, y: 150 })], []],
    [[{ type: "secondary-click", key: "button" }], ["secondary"]],
    [[{ type: "double-click", key: "twice" }], ["double"]],
    [[{ type: "triple-click", key: "button" }], ["press", "press", "press"]],
    [[{ type: "move", key: "hover" }, later({ type: "move", x: 5, y: 150 })],
     ["hover true", "hover false"]],
    [[{ type: "drag", key: "canvas", dx: 30, dy: -8 }], ["drag 30 -8"]],
    [[{ type: "wheel", key: "canvas", dy: 12 }], ["wheel 12"]],
    [[{ type: "magnify", key: "canvas", delta: 0.5 }], ["magnify 0.5"]],
    [[{ type: "rotate", key: "canvas", degrees: 15 }], ["rotate 15"]],
    [[{ type: "smart-magnify", key: "canvas" }], ["smart magnify"]],
    [[{ type: "key", name: "Down", shift: true }], ["key with shift"]],
    [[{ type: "type", text: "aé" }], ["key", "key"]],
    [[{ type: "key", name: "a", code: "a", shift: true }], ["key with shift"]],
    [[{ key: "keys" }, later({ type: "key-up", name: "a" })], ["key up"]],
    [[{ key: "keys" }, later({ physical: "f5" })], ["physical F5"]],
    [[{ paste: "words" }], ["paste words"]],
    [[{ type: "paste", text: "rich", html: "<b>rich</b>" }], ["paste rich"]],
    [[{ focus: false }], ["focus false"]],
    [[{ menu: "export" }], ["menu export"]],
    [[{ type: "shortcut", chord: "super+alt+k" }], ["shortcut"]],
    [[{ reopen: true }], ["reopen true"]],
    [[{ shortcut: "cmd+option+k" }], ["shortcut"]],
    [[{ key: "menu" }, later({ type: "menu-pick", id: "b" })], ["picked b"]],
    [[{ key: "menu" }, later({ type: "menu-cancel" })], ["picked nothing"]],
    [[{ key: "file" }, later({ type: "file-dialog", path: "/x" })], ["chose /x"]],
    [[{ key: "file" }, later({ type: "file-dialog-cancel" })], ["chose nothing"]],
    [[{ drag_files: { key: "drop", paths } }, later({ drag_files: "leave" })],
     ["files over true", "files over false"]],
    [[{ drop_files: { key: "drop", paths, hover: 0.1 } }],
     ["files over true", "files over false", "drop /a.txt /b.txt"]],
  ]) {
    const lines = run(probe, `${script(events)} --at 1 --tree tree.json`);
    assert.deepEqual(lines, expected, JSON.stringify(events));
    const onDesktop = run(probe, `${script(events)} --at 1 --tree tree.json ${desktop}`);
    assert.deepEqual(onDesktop, ["focus true", ...expected], `${JSON.stringify(events)} ${desktop}`);
  }
});

test("scripts scroll, fling and resize, and the application can resize its window", () => {
  const play = (event, at = 3) => run(probe, `${script([event])} --at ${at} --tree tree.json`);
  play({ type: "scroll", key: "list", dy: -150 });
  assert.equal(element("tall").rect[1], -150);
  play({ type: "fling", key: "list", v: -900 });
  assert.ok(element("tall").rect[1] < -50);
  play({ type: "resize", dw: 60, dh: -20 });
  assert.deepEqual(tree().viewport, [700, 180]);
  play({ key: "grow" }, 0.2);
  assert.ok(tree().viewport[1] > 200 && tree().viewport[1] < 300, "on its way");
  play({ key: "grow" });
  assert.deepEqual(tree().viewport, [700, 300]);
});

test("key caps and press ripples are drawn over the frames, in the look asked for", () => {
  const events = [
    { t: 0.1, type: "type", text: "hi" },
    { t: 0.2, type: "down", x: 200, y: 150 },
    { t: 0.22, type: "up", x: 200, y: 150 },
  ];
  // Inside the first cap's padding, and the middle of the ripple.
  const at = (words) => {
    run(sample, `${script(events)} --size 300x200 --scale 1 --at 0.3 --snap caps.png ${words}`);
    const all = pixels("caps.png");
    return { cap: all[160 * 300 + 30], ripple: all[150 * 300 + 200] };
  };
  const grey = (pixel) => parseInt(pixel.slice(2, 4), 16);
  const plain = at("");
  const light = at("--keys --keys-theme light");
  const dark = at("--keys --keys-theme dark");
  assert.ok(grey(light.cap) > 0xf0, light.cap);
  assert.ok(grey(dark.cap) < 0x60 && dark.cap !== plain.cap, dark.cap);
  assert.equal(at("--keys").cap, dark.cap, "the sample's background is dark");
  assert.equal(at("--keys --theme light").cap, at("--keys --keys-theme light --theme light").cap);
  assert.equal(light.ripple, plain.ripple);
  assert.notEqual(at("--pointer").ripple, plain.ripple);
  for (const button of ["secondary", "middle"]) {
    events[1].button = events[2].button = button;
    assert.equal(at("--pointer").ripple, plain.ripple, `${button} presses draw no ripple`);
  }
  delete events[1].button;
  delete events[2].button;
  assert.equal(at("--pointer").cap, plain.cap);
  assert.equal(at("--keys top-right").cap, plain.cap);
});

test("help is the usage text on standard error, whatever follows it", () => {
  for (const words of ["-h", "--snap a.png --help --fps"]) {
    const { status, stdout, stderr } = attempt(sample, words);
    assert.equal(status, 0, words);
    assert.equal(stdout, "", words);
    const lines = stderr.split("\n");
    assert.equal(lines.pop(), "", "it ends with a line feed");
    assert.equal(lines.length, 48, stderr);
    assert.equal(lines[0], "usage: <app> [window]");
    assert.equal(lines.at(-1), "other arguments are passed to the app (weft::tooling::extra_args)");
    assert.ok(lines.slice(1, -1).every((line) => line.startsWith("  ")), stderr);
  }
  assert.ok(!fs.existsSync("a.png"));
});

test("a bad option or script gives one line and status 2", () => {
  for (const [words, message] of [
    ["--snap", /--snap needs a value/],
    ["--fps fast --snap a.png", /not a number: fast/],
    ["--fps 0 --frames 2 --out frames", /not a number above 0: 0/],
    ["--frames -3 --out frames", /not a whole number of 0 or more: -3/],
    ["--frames 2.5 --out frames", /not a whole number of 0 or more: 2.5/],
    ["--every 0 --frames 2 --strip a.png --crop 0,0,10,10", /of 1 or more: 0/],
    ["--duration -1 --video a.mp4", /not a number above 0: -1/],
    ["--theme purple --snap a.png", /--theme is dark or light: purple/],
    ["--size 0x10 --snap a.png", /0/],
    ["--size 90000x10 --snap a.png", /180000/],
    ["--crop 1,2,3 --snap a.png", /--crop is x,y,w,h/],
    ["--crop nobody --snap a.png", /nobody/],
    ["--scene attic --snap a.png", /no scene "attic"; scenes: shelf/],
    ["--hot --snap a.png", /^live editing requires the weft\/hot feature; use scripts\/weft-dev\n$/],
    ["--window other --snap a.png", /only 'main'/],
    ["--at mark:never --snap a.png", /never/],
    ["--video a.gif --duration 1", /use a .mp4/],
    ["--trace /dev/full", /No space left/],
    ["--tree /dev/full/tree.json", /dev\/full/],
    ["--desktop missing.png --snap a.png", /missing.png/],
    ["--keys --keys-theme pink --snap a.png", /--keys-theme is auto, light or dark/],
    ["--script missing.json --tree tree.json", /missing.json/],
  ]) {
    assertRefused(sample, words, message);
  }
  for (const [events, message] of [
    ["[{", /script.json/],
    ["7", /must be an array/],
    [[{ type: "wiggle" }], /unknown event type wiggle/],
    [[{ type: "key", name: "hyper" }], /unknown key hyper/],
    [[{ key: "nobody" }], /no element with key "nobody"/],
    [[{ type: "menu-pick", id: "a" }], /script pop-up menu/],
    [[{ menu: "nothing" }], /script menu/],
    [[{ shortcut: "cmd+space" }], /^script shortcut: unknown shortcut registration\n$/],
    [{ displays: [] }, /"displays" is empty/],
  ]) {
    assertRefused(sample, `${script(events)} --tree tree.json`, message);
  }
});

test("a trace that can no longer be written loses its lines, not the run", () => {
  // Past its first kilobyte every write fails, as on a disk that filled up during the run.
  const limited = 'trap "" XFSZ; ulimit -f 1; exec "$@"';
  const words = ["-c", limited, "bash", sample, "--script", demo, "--trace", "full.jsonl"];
  const { status, stderr } = spawnSync("bash", words, { encoding: "utf8" });
  assert.equal(status, 0, stderr);
  const text = read("full.jsonl");
  assert.equal(text.length, 1024);
  assert.equal(JSON.parse(text.slice(0, text.indexOf("\n"))).type, "header");
});

test("a missing or dying encoder is an error", () => {
  fs.mkdirSync("programs");
  const env = { PATH: resolve("programs") };
  assertRefused(sample, "--video a.mp4 --duration 1", /ffmpeg/, env);
  fs.writeFileSync("programs/ffmpeg", "#!/bin/sh\nexit 3\n", { mode: 0o755 });
  assertRefused(sample, "--video a.mp4 --duration 1", /ffmpeg stopped reading frames/, env);
});

const roomy = "--size 1320x820";
const keyed = (key) => tree().elements.find((each) => each.key === key);
const textsUnder = (key) =>
  tree()
    .elements.filter((each) => each.path.split("/").includes(key) && each.text)
    .map((each) => each.text);

test("a playground's snapshot is its stage, unless the whole window or a crop is asked for", () => {
  run(gallery, `${roomy} --playground buttons --snap stage.png`);
  assert.deepEqual(pngSize("stage.png"), [1708, 1640]);
  run(gallery, `${roomy} --playground buttons --whole-window --snap whole.png`);
  assert.deepEqual(pngSize("whole.png"), [2640, 1640]);
  run(gallery, `${roomy} --playground buttons --whole-window --crop playground-side --snap side.png`);
  assert.deepEqual(pngSize("side.png"), [528, 1640]);
  assertRefused(
    gallery,
    `${roomy} --playground buttons --crop playground-filter --snap part.png`,
    /^--crop playground-filter: no element on the playground's stage has that key or path; --whole-window searches the whole window\n$/,
  );

  run(gallery, `${roomy} --playground sampler --snap sampler.png`);
  assert.deepEqual(pngSize("sampler.png"), [780, 600]);
  const picked = script([
    { t: 0.1, type: "click", key: "playground-size" },
    { t: 0.3, type: "menu-pick", id: "1" },
  ]);
  run(gallery, `${roomy} --playground buttons ${picked} --snap compact.png`);
  assert.deepEqual(pngSize("compact.png"), [1280, 960]);
});

test("a story or variant that the playground lacks is refused in one line", () => {
  const names = run(gallery, "--list-scenes");
  const listed = ["Buttons", "Toggles", "Fields"].map((page) => `Kit/Controls/${page}`);
  listed.push(...["Overlays", "Rows", "Tables", "Code"].map((page) => `Kit/Surfaces/${page}`));
  listed.push("Kit/Sampler", ...names);
  assertRefused(
    gallery,
    "--playground nowhere --snap a.png",
    new RegExp(`^no story "nowhere" in the playground; it has: ${listed.join(", ")}\\n$`),
  );
  assertRefused(
    gallery,
    "--playground dialog --variant 9 --snap a.png",
    /^no variant "9" of "dialog"; it has: Plain, Compact, Long\n$/,
  );
  assertRefused(gallery, "--playground buttons --variant 1 --snap a.png", /^"buttons" has no variants\n$/);
});

test("an application that declares no playground ignores the playground's options", () => {
  // Each run starts as a first one, since the demo keeps what it has seen.
  const fresh = (name) => {
    const home = resolve(`home-${name}`);
    fs.mkdirSync(home);
    return { HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data") };
  };
  const raw = (path) =>
    execFileSync("ffmpeg", ["-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], {
      maxBuffer: 1 << 26,
    });
  run(quillet, "--demo --snap plain.png", fresh("plain"));
  run(quillet, "--demo --playground data --variant 2 --snap asked.png", fresh("asked"));
  assert.deepEqual(pngSize("asked.png"), [2640, 1640]);
  assert.ok(raw("asked.png").equals(raw("plain.png")));
});

test("the program's window buttons are drawn where it places them, with what lies under them", () => {
  const home = resolve("home-chrome");
  fs.mkdirSync(home);
  const env = { HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data") };
  const { status, stderr } = attempt(quillet, "--demo --scale 1 --chrome --snap chrome.png", env);
  assert.equal(status, 0, stderr);
  const report = stderr.split("\n").filter((line) => line.startsWith("weft: chrome:"));
  const count = report.length - 1;
  assert.ok(count > 0, stderr);
  report.slice(0, -1).forEach((line) =>
    assert.match(line, /^weft: chrome: \S+ overlaps the traffic lights at \[[-\d.,]+\]$/));
  assert.equal(
    report.at(-1),
    `weft: chrome: traffic lights at [16.0,25.0,14.0,14.0], ${count} overlapping elements`,
  );
  // The same run without the option shows what the lights were painted over.
  run(quillet, "--demo --scale 1 --snap plain.png", env);
  const [width] = pngSize("chrome.png");
  const painted = pixels("chrome.png");
  const plain = pixels("plain.png");
  const at = (image, x, y) => image[y * width + x];
  // The centres of the close, minimise and zoom buttons, at (16, 25) and 23 points apart.
  assert.deepEqual([0, 23, 46].map((dx) => at(painted, 23 + dx, 32)), ["ff5f57", "febc2e", "28c840"]);
  // Their box's outline, four points out, is 80 % of a light blue over the frame.
  const outlined = (rgb) =>
    [0, 200, 255]
      .map((c, i) => Math.round(c * 0.8 + parseInt(rgb.slice(2 * i, 2 * i + 2), 16) * 0.2))
      .map((c) => c.toString(16).padStart(2, "0"))
      .join("");
  for (const [x, y] of [[12, 21], [80, 43], [50, 21], [12, 30]])
    assert.equal(at(painted, x, y), outlined(at(plain, x, y)), `${x},${y}`);
  // Outside the box nothing changes.
  for (const [x, y] of [[11, 30], [81, 30], [50, 44], [200, 300]])
    assert.equal(at(painted, x, y), at(plain, x, y), `${x},${y}`);
});

test("a playground's column edge moves its column at once, never by a spring", () => {
  const prefs = { WEFT_PREFS_DIR: join(folder, "edge-prefs") };
  const edge = "playground-sidebar-edge";
  const width = () => keyed("playground-list").rect[2];
  const moves = [
    { t: 0.1, type: "drag", key: edge, dx: 100, duration: 0.2 },
    { t: 0.6, type: "double-click", key: edge },
  ];
  run(gallery, `${roomy} --playground buttons ${script(moves)} --at 0.5 --tree tree.json`, prefs);
  assert.equal(width(), 300);
  // A double press takes the column back to its default width in the frame it lands.
  for (const at of [0.9, 1.0]) {
    run(gallery, `${roomy} --playground buttons ${script(moves)} --at ${at} --tree tree.json`, prefs);
    assert.equal(width(), 200, `at ${at}`);
  }
});

test("the playground's list, folds, variants and triggers answer keys and presses", () => {
  const key = (t, name) => ({ t, type: "key", name });
  run(gallery, `${roomy} --playground buttons ${script([
    key(0.1, "/"), { t: 0.2, type: "type", text: "tab" }, key(0.3, "Enter"),
  ])} --tree tree.json`);
  assert.deepEqual(textsUnder("playground-title"), ["Kit › Surfaces", "Tables"]);

  run(gallery, `${roomy} --playground tables ${script([key(0.1, "Left"), key(0.2, "Left")])} --tree tree.json`);
  assert.equal(keyed("playground-group-0").label, "Show Scenes");
  assert.equal(keyed("playground-item-0"), undefined);
  run(gallery, `${roomy} --playground tables ${script([
    key(0.1, "Left"), key(0.2, "Left"), { t: 0.3, type: "click", key: "playground-group-0" },
  ])} --tree tree.json`);
  assert.equal(keyed("playground-group-0").label, "Hide Scenes");
  assert.ok(keyed("playground-item-0"));

  run(gallery, `${roomy} --playground dialog ${script([key(0.1, "Tab"), { t: 0.2, type: "type", text: "2" }])} --tree tree.json`);
  const variants = [0, 1, 2].map((index) => keyed(`playground-variant-${index}`).fill);
  assert.equal(variants.filter((fill) => fill !== "#00000000").length, 1);
  assert.notEqual(variants[1], "#00000000");

  const toasts = (at) => {
    run(gallery, `${roomy} --playground toasts ${script([{ t: 0.1, type: "type", text: "t" }])} --at ${at} --frames 80 --tree tree.json`);
    return [3, 4, 5].map((id) => Boolean(keyed(`toast${id}`)));
  };
  assert.deepEqual(toasts(0.15), [true, false, false]);
  assert.deepEqual(toasts(0.65), [true, true, false]);
  assert.deepEqual(toasts(1.15), [true, true, true]);

  for (const replay of [{ type: "type", text: "r" }, { type: "click", key: "playground-trigger-r" }]) {
    run(gallery, `${roomy} --playground toasts ${script([
      { t: 0.1, type: "type", text: "t" }, { t: 0.3, ...replay },
    ])} --tree tree.json`);
    const stage = keyed("playground-stage-2");
    assert.ok(stage, JSON.stringify(replay));
    for (const id of [0, 1, 2]) assert.ok(keyed(`toast${id}`).path.includes("playground-stage-2/"));
    assert.equal(keyed("toast3"), undefined);
    if (replay.type !== "type") continue;
    // The keyboard stayed in the story list.
    assert.equal(
      keyed("playground-hint").text,
      ["↑↓ stories", "←→ groups", "/ filter", "Tab controls", "Esc back"]
        .map((part) => part.replaceAll(" ", "\u00a0"))
        .join("\u00a0\u00b7 "),
    );
  }
});

test("the text specimen asked for help, or given an option, writes nothing", () => {
  for (const [words, status] of [["--help", 0], ["-h out.ppm", 0], ["--scale 2", 2], ["out.ppm 9", 2]]) {
    const result = attempt(specimen, words);
    assert.equal(result.status, status, `${words}: ${result.stderr}`);
    assert.equal(result.stderr, "usage: text_specimen OUT.ppm [SCALE]\n", words);
  }
  for (const name of ["--help", "-h", "out.ppm", "--scale"]) assert.ok(!fs.existsSync(name), name);
});
