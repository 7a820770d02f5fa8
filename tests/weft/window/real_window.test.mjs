// The sample application in a real window on the X server, used as a person would use it, with
// Vulkan's validation layers watching. What it shows is read from the element tree that it
// publishes after each frame, and from the window's pixels.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import * as fs from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, test as nodeTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { stacks, within } from "../../services/stacks.mjs";

const [sample, probeProgram, gallery, keyboardGrab, windowSet] = process.argv.slice(2);
const folder = fs.mkdtempSync(join(tmpdir(), "real-window-"));
after(() => fs.rmSync(folder, { recursive: true, force: true }));

// How long a wait may take before it counts as hung. A build with the checkers runs several times
// slower, on a machine whose cores may all be busy; its test presets say by how much to stretch.
const STRETCH = Number(process.env.QUILLET_TEST_PATIENCE ?? 1);
const PATIENCE_MS = 20_000 * STRETCH;
// A server that stalls under load would otherwise repeat the keys that xdotool holds.
execFileSync("xset", ["r", "off"]);

// A test that fails leaves no window behind for the next, and tells what one still running was
// doing and what it has printed.
const running = new Set();
afterEach(() => {
  for (const { process: program, output } of running) {
    console.error(`still running: ${program.spawnargs.join(" ")}\n${stacks(program.pid)}`);
    if (output) console.error(`it printed:\n${output}`);
    program.kill("SIGKILL");
  }
});

const validated = { ...process.env, VK_INSTANCE_LAYERS: "VK_LAYER_KHRONOS_validation" };

// A step that hangs, as xdotool's waits can when the window manager never obliges, fails its test.
const test = (name, body) => nodeTest(name, { timeout: 90_000 * STRETCH }, body);
const xdotool = (...words) =>
  execFileSync("xdotool", words.map(String), { encoding: "utf8", timeout: 15_000 * STRETCH }).trim();

/** The windows that match, none being no failure. */
function search(...words) {
  try {
    return xdotool("search", "--onlyvisible", ...words).split("\n");
  } catch {
    return [];
  }
}

function xclip(...words) {
  try {
    return execFileSync("xclip", ["-selection", "clipboard", ...words], { stdio: "pipe" }).toString();
  } catch {
    return "";
  }
}

/** Hands the clipboard to xclip, which keeps it until another program takes it. */
function offer(type, text) {
  execFileSync("xclip", ["-selection", "clipboard", "-t", type], {
    input: text,
    stdio: ["pipe", "ignore", "ignore"],
  });
}

/** Waits for `probe` to answer; `what` may be a function, to say how things stand at the end. */
async function until(what, probe, patience = PATIENCE_MS) {
  for (const deadline = Date.now() + patience; Date.now() < deadline; await sleep(25)) {
    const value = await probe();
    if (value) return value;
  }
  assert.fail(`gave up waiting for ${typeof what === "function" ? what() : what}`);
}

class Program {
  #treePath;
  #output = "";
  #exited;

  constructor(program, args, env = validated, cwd = undefined) {
    this.#treePath = join(folder, `${Math.random().toString(36).slice(2)}.json`);
    this.process = spawn(program, ["--live-tree", this.#treePath, ...args], {
      env,
      cwd,
      stdio: ["ignore", "pipe", "pipe"],
    });
    for (const stream of [this.process.stdout, this.process.stderr]) {
      stream.on("data", (chunk) => (this.#output += chunk));
    }
    this.#exited = once(this.process, "exit");
    running.add(this);
    this.process.on("exit", () => running.delete(this));
  }

  /** Waits for the first frame, and for the window to have the keyboard. */
  async open() {
    await until("the first frame", () => this.elements().length > 0);
    this.id = xdotool("search", "--sync", "--onlyvisible", "--pid", this.process.pid);
    xdotool("windowactivate", "--sync", this.id);
    return this;
  }

  get output() {
    return this.#output;
  }

  tree() {
    try {
      return JSON.parse(fs.readFileSync(this.#treePath, "utf8"));
    } catch {
      return { elements: [] };
    }
  }

  elements() {
    return this.tree().elements.filter((element) => !element.exiting);
  }

  element(key) {
    return this.elements().find((element) => element.key === key);
  }

  text(key) {
    return this.element(key)?.text;
  }

  texts() {
    return this.elements().flatMap(({ text }) => text ?? []);
  }

  untilText(key, text) {
    return until(`${key} to read "${text}"; it reads "${this.text(key)}"`, () => this.text(key) === text);
  }

  untilShown(text) {
    return until(`"${text}"; the window shows ${this.texts().join(" | ")}`, () =>
      this.texts().includes(text),
    );
  }

  /** Content size in pixels, as the X server has it. */
  geometry() {
    const { WIDTH, HEIGHT } = Object.fromEntries(
      xdotool("getwindowgeometry", "--shell", this.id)
        .split("\n")
        .map((line) => line.split("=")),
    );
    return [Number(WIDTH), Number(HEIGHT)];
  }

  /** The window's pixels, as the X server has them. */
  pixels() {
    return execFileSync("xwd", ["-id", this.id, "-silent"], { maxBuffer: 1 << 26 });
  }

  /**
   * A picture for people to look at, when `WEFT_SHOTS` names a folder: the screen under the window
   * and the pop-ups it has open. Read through the main window, as `xwd -id` reads, those would
   * show black: the X server gives the part of a window that another covers as black.
   */
  shot(name) {
    const shots = process.env.WEFT_SHOTS;
    if (!shots) return;
    const rects = [this.id, ...this.others()].map((id) => {
      const [x, y, width, height] = placeOf(id);
      return [x, y, x + width, y + height];
    });
    const [left, top] = [0, 1].map((side) => Math.min(...rects.map((rect) => rect[side])));
    const [right, bottom] = [2, 3].map((side) => Math.max(...rects.map((rect) => rect[side])));
    const size = `${right - left}x${bottom - top}`;
    const screen = `${process.env.DISPLAY}+${left},${top}`;
    execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
      "-video_size", size, "-i", screen, "-frames:v", "1", join(shots, `${name}.png`)]);
  }

  /** Its windows other than the main one, such as a menu or a dialog. */
  others() {
    return search("--pid", this.process.pid).filter((id) => id !== this.id);
  }

  /** Waits until the main window has the keyboard again, as after a dialog has gone. */
  untilFocused() {
    return until("the window to have the keyboard", () => xdotool("getwindowfocus") === this.id);
  }

  async point(key) {
    const [x, y, width, height] = (await until(`${key} to be shown`, () => this.element(key))).rect;
    const pixels = (points) => Math.round(points * (this.tree().scale ?? 1));
    xdotool("mousemove", "--window", this.id, pixels(x + width / 2), pixels(y + height / 2));
  }

  async click(key, button = 1) {
    await this.point(key);
    xdotool("click", button);
  }

  /** As real key presses, to the window that has the keyboard. */
  key(...chords) {
    xdotool("key", ...chords);
  }

  type(text) {
    xdotool("type", "--delay", 8, "--", text);
  }

  /** Answers the exit code and the signal, once it has ended as it should have by now. */
  async exit() {
    const ended = await within(this.#exited, PATIENCE_MS);
    if (!ended) {
      const focus = xdotool("getwindowfocus");
      assert.fail(`it did not end; the keyboard is with window ${focus}, its own is ${this.id}`);
    }
    // A checker that found a fault says so in what the program printed, and changes its exit code.
    assert.doesNotMatch(this.#output, /WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error:/,
      this.#output);
    const [code, signal] = ended;
    return [code, signal];
  }

  /** Nothing that the validation layers would have printed. */
  assertSilent() {
    assert.doesNotMatch(this.output, /VUID|[Vv]alidation (Error|Warning)|VK_ERROR/, this.output);
  }
}

/** A window's place on the screen and its size, in pixels, as the X server has them. */
function placeOf(id) {
  const info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
  const field = (name) => Number(info.match(new RegExp(`${name}: +(-?\\d+)`))[1]);
  return ["Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"].map(field);
}

/** Where the pointer is on the screen. */
function pointer() {
  const { X, Y } = shell("getmouselocation", "--shell");
  return [Number(X), Number(Y)];
}

/** What xdotool prints with --shell, as an object. */
function shell(...words) {
  return Object.fromEntries(xdotool(...words).split("\n").map((line) => line.split("=")));
}

/** How many colours a window's pixels have, as read from the X server. */
function colours(id) {
  const [, , width, height] = placeOf(id);
  const dump = execFileSync("xwd", ["-id", id, "-silent"], { maxBuffer: 1 << 26 });
  const pixels = dump.subarray(dump.length - width * height * 4);
  const seen = new Set();
  for (let at = 0; at < pixels.length; at += 4) seen.add(pixels.readUInt32LE(at));
  return seen.size;
}

/** Opens an element's menu, and answers the menu's window once it is drawn at the pointer. */
async function openMenu(window, key, slack = 0) {
  await window.click(key, 3);
  const [menu] = await until("the menu", () => window.others().length > 0 && window.others());
  await until("the menu to be drawn", () => colours(menu) > 10);
  const [x, y] = placeOf(menu);
  const [pointerX, pointerY] = pointer();
  assert.ok(Math.abs(x - pointerX) <= slack && Math.abs(y - pointerY) <= slack,
    `the menu opens at ${x},${y}, the pointer is at ${pointerX},${pointerY}`);
  return menu;
}

/** How many of the window's pixels differ; a blinking caret accounts for a few dozen at most. */
function changed(before, after) {
  if (before.length !== after.length) return Infinity;
  let count = 0;
  for (let at = 0; at + 4 <= before.length; at += 4) {
    count += before.readUInt32LE(at) !== after.readUInt32LE(at);
  }
  return count;
}

/** Runs `change`, and waits until many of the window's pixels differ from what they were. */
async function changesPixels(window, what, change) {
  await sleep(200);
  const before = window.pixels();
  await change();
  await until(`the pixels to change after ${what}`, () => changed(before, window.pixels()) > 200);
}

test("the sample opens at its size, keeps its minimum and survives resizing", async () => {
  const window = await new Program(sample, ["--scene", "shelf"]).open();
  assert.deepEqual(window.geometry(), [460, 480]);
  assert.deepEqual(window.tree().viewport, [460, 480]);
  window.shot("opened");

  xdotool("windowsize", "--sync", window.id, 100, 100);
  await until("the minimum", () => String(window.tree().viewport) === "360,300");
  assert.deepEqual(window.geometry(), [360, 300]);

  for (let step = 0; step < 40; ++step) {
    xdotool("windowsize", window.id, 360 + ((step * 37) % 500), 300 + ((step * 53) % 400));
    await sleep(step % 4 === 0 ? 30 : 2);
  }
  xdotool("windowsize", "--sync", window.id, 640, 520);
  await until("the last size", () => String(window.tree().viewport) === "640,520");
  assert.deepEqual(window.element("books").rect.slice(2), [600, 389]);
  window.shot("resized");

  xdotool("windowminimize", "--sync", window.id);
  await sleep(300);
  xdotool("windowactivate", "--sync", window.id);
  await changesPixels(window, "a press after minimising", () => window.click("book-1"));

  window.key("ctrl+w");
  assert.deepEqual(await window.exit(), [0, null]);
  window.assertSilent();
});

test("typing, clicks and the wheel change what the window shows", async () => {
  const window = await new Program(sample, ["--scene", "shelf"]).open();
  await window.click("draft");
  await changesPixels(window, "typing", () => window.type("Walden"));
  await window.untilText("draft", "Walden");
  window.key("Return");
  await window.untilText("progress", "1 of 4 read");

  await changesPixels(window, "a click", () => window.click("book-2"));
  await window.untilText("progress", "2 of 4 read");

  await window.click("draft");
  for (let book = 1; book <= 16; ++book) {
    window.type(`Volume ${book}`);
    window.key("Return");
  }
  await window.untilText("progress", "2 of 20 read");
  const top = () => window.element("book-1").rect[1];
  const before = top();
  await window.point("book-2");
  await changesPixels(window, "the wheel", () => xdotool("click", "--repeat", 3, "--delay", 30, 5));
  // A notch is three lines of 40 points.
  await until(`the list to scroll by 360 points, not ${before - top()}`, () => before - top() === 360);
  window.shot("scrolled");

  window.key("ctrl+q");
  assert.deepEqual(await window.exit(), [0, null]);
  window.assertSilent();
});

test("a text field edits as Linux users expect and shares text and HTML", async () => {
  const window = await new Program(sample, ["--scene", "shelf"]).open();
  await window.click("draft");
  window.type("alpha beta");
  window.key("ctrl+Left");
  window.type("new ");
  window.key("Home");
  window.type(">");
  await window.untilText("draft", ">alpha new beta");
  window.key("ctrl+z");
  await window.untilText("draft", "alpha new beta");

  window.key("ctrl+a", "ctrl+c");
  await until("the copy", () => xclip("-o") === "alpha new beta");
  offer("text/plain", "From elsewhere");
  window.key("ctrl+a", "ctrl+v");
  await window.untilText("draft", "From elsewhere");
  offer("text/html", "<p>Bold <b>and</b> <script>gone()</script>plain</p>");
  window.key("ctrl+a", "ctrl+v");
  await window.untilText("draft", "Bold and plain");

  // A list from a program that copies HTML adds a book for each item.
  offer("text/html", "<ul><li>Emma</li><li>Persuasion <i>(1817)</i></li></ul>");
  window.key("ctrl+a", "ctrl+v");
  await window.untilText("progress", "1 of 5 read");
  await window.untilShown("Persuasion (1817)");

  // The whole list, as text and as HTML.
  await window.click("copy");
  await until("the list as HTML", () => xclip("-o", "-t", "text/html").includes("<li>Flatland</li>"));
  assert.equal(
    xclip("-o", "-t", "text/plain"),
    "Middlemarch\nThe Voyage of the Beagle\nFlatland\nEmma\nPersuasion (1817)\n",
  );

  window.key("ctrl+q");
  assert.deepEqual(await window.exit(), [0, null]);
  window.assertSilent();
});

test("a pop-up menu and a file dialog answer the sample", async () => {
  // The file dialog opens in the folder the program runs in, where the file's name alone names it:
  // a whole path would have it list every folder on the way, the machine's shared temporary folder
  // among them, which can take longer than any wait on a busy machine.
  const shelf = fs.mkdtempSync(join(folder, "shelf-"));
  fs.writeFileSync(join(shelf, "titles.txt"), "Emma\n\nMoby-Dick\n");
  const window = await new Program(sample, ["--scene", "shelf"], validated, shelf).open();

  await openMenu(window, "book-2");
  window.shot("menu");
  window.key("Down", "Return");
  await window.untilText("progress", "2 of 3 read");

  await openMenu(window, "book-3");
  window.key("Down", "Down", "Down", "Return");
  await until("the removal", () => !window.element("book-3"));

  await window.click("import");
  // It opens with the keyboard in its field for the file's name, once the window manager has
  // given it the focus: what is typed before then goes to the window below it.
  const [dialog] = await until("the file dialog", () => {
    const found = search("--name", "Import titles");
    return found.length > 0 && found;
  });
  await until(() => `the file dialog to have the keyboard; it is with ${xdotool("getwindowfocus")}`,
    () => xdotool("getwindowfocus") === dialog);
  window.type("titles.txt");
  window.key("Return");
  await window.untilShown("Moby-Dick");
  assert.equal(window.text("progress"), "2 of 4 read");
  // The answer comes before the dialog has gone, and until then it has the keyboard.
  await until("the dialog to go", () => window.others().length === 0);
  await window.untilFocused();

  window.key("ctrl+q");
  assert.deepEqual(await window.exit(), [0, null]);
  window.assertSilent();
});

test("a menu skips what is disabled and opens its submenus", async () => {
  const probe = await new Program(probeProgram, []).open();
  await openMenu(probe, "menu");
  probe.shot("every-kind-of-menu-entry");
  // Show hidden, Copy, then Sort by past the disabled Paste, and into it to its second item.
  probe.key("Down", "Down", "Down", "Right");
  await until("the submenu", () => probe.others().length === 2);
  probe.shot("submenu");
  probe.key("Down", "Return");
  await probe.untilText("menu", "Picked date");

  await openMenu(probe, "menu");
  probe.key("Escape");
  await probe.untilText("menu", "Dismissed");
  await until("the menu to close", () => probe.others().length === 0);
  probe.key("ctrl+q");
  assert.deepEqual(await probe.exit(), [0, null]);
  probe.assertSilent();
});

test("an input method composes in a text field and stands aside in a password field", async () => {
  // Its engines are its children; they go with it.
  const daemon = spawn("ibus-daemon", ["--panel=disable", "--replace"], {
    detached: true,
    stdio: "ignore",
  });
  after(() => process.kill(-daemon.pid, "SIGKILL"));
  await until("the input method", () => spawnSync("ibus", ["engine", "hangul"]).status === 0);
  // For a keysym that the layout lacks, xdotool borrows a key and gives it back, at times before a
  // busy program has read it, and the change of keymap holds up the next click for a while: the
  // dead key gets a key of its own while the test runs.
  const keys = execFileSync("xmodmap", ["-pke"], { encoding: "utf8" });
  const spare = [...keys.matchAll(/^keycode +(\d+) =\s*$/gm)].map(([, code]) => code).at(1);
  execFileSync("xmodmap", ["-e", `keycode ${spare} = dead_acute`]);
  after(() => execFileSync("xmodmap", ["-e", `keycode ${spare} =`]));
  const probe = await new Program(probeProgram, [], { ...validated, QT_IM_MODULE: "ibus" }).open();
  await probe.click("name");
  probe.key("Hangul");
  probe.type("gks");
  await probe.untilText("name-holds", "[] composing [한]");
  probe.key("space");
  await probe.untilText("name-holds", "[한 ] composing []");

  // A composition that the focus leaves is dropped, and reaches no other field.
  probe.type("gks");
  await probe.untilText("name-holds", "[한 ] composing [한]");
  await probe.click("password");
  await probe.untilText("name-holds", "[한 ] composing []");
  probe.type("gks");
  // Dead keys still compose there.
  probe.key("dead_acute", "e");
  await probe.untilText("password-holds", "[gksé] composing []");

  await probe.click("name");
  probe.type("gks");
  await probe.untilText("name-holds", "[한 ] composing [한]");
  probe.key("ctrl+q");
  assert.deepEqual(await probe.exit(), [0, null]);
  probe.assertSilent();
});

test("the menu button pops up the application's items, File, Edit, Window and Help, with shortcuts", async () => {
  const probe = await new Program(probeProgram, []).open();
  await probe.click("app-menu");
  const [menu] = await until("the menu", () => probe.others().length > 0 && probe.others());
  await until("the menu to be drawn", () => colours(menu) > 10);
  probe.shot("app-menu");
  probe.key("Down", "Return");
  await probe.untilText("menu", "Hello from the menu");

  await probe.click("menu", 3);
  await until("the other menu", () => probe.others().length > 0);
  probe.key("Escape");
  await probe.untilText("menu", "Dismissed");
  probe.key("ctrl+shift+h");
  await probe.untilText("menu", "Hello from the menu");

  // Edit's Paste is Ctrl+V for the focused field.
  offer("text/plain", "pasted");
  await probe.click("name");
  await probe.click("app-menu");
  await until("the menu again", () => probe.others().length > 0);
  probe.key("Down", "Down", "Down", "Right");
  const edit = await until("the Edit menu", () => probe.others().length > 1 && probe.others());
  await until("the Edit menu to be drawn", () => colours(edit.at(-1)) > 10);
  probe.shot("app-menu-edit");
  probe.key("Down", "Down", "Down", "Down", "Return");
  await probe.untilText("name-holds", "[pasted] composing []");
  // Select All is Ctrl+A pressed for it, so what is typed next replaces the text.
  await probe.click("app-menu");
  await until("the menu once more", () => probe.others().length > 0);
  probe.key("Down", "Down", "Down", "Right");
  await until("the Edit menu again", () => probe.others().length > 1);
  probe.key("Down", "Down", "Down", "Down", "Down", "Return");
  await until("the menus to close", () => probe.others().length === 0);
  probe.type("x");
  await probe.untilText("name-holds", "[x] composing []");
  // Help's About shows a box that names the program, which Return closes.
  await probe.click("app-menu");
  await until("the menu for Help", () => probe.others().length > 0);
  probe.key("Down", "Down", "Down", "Down", "Down", "Right");
  await until("the Help menu", () => probe.others().length > 1);
  probe.key("Down", "Return");
  const [about] = await until("the about box", () => probe.others().length === 1 && probe.others());
  assert.match(execFileSync("xprop", ["-id", about, "WM_NAME"], { encoding: "utf8" }), /"About Window probe"/);
  await until("the about box to be drawn", () => colours(about) > 3);
  probe.shot("about");
  xdotool("windowactivate", "--sync", about);
  probe.key("Return");
  await until("the about box to close", () => probe.others().length === 0);
  // File's one row quits.
  await probe.click("app-menu");
  await until("the menu a last time", () => probe.others().length > 0);
  probe.key("Down", "Down", "Right");
  await until("the File menu", () => probe.others().length > 1);
  probe.key("Down", "Return");
  assert.deepEqual(await probe.exit(), [0, null]);
  probe.assertSilent();
});

test("a global shortcut reaches the probe while another program has the keyboard", async () => {
  const probe = await new Program(probeProgram, []).open();
  const xev = spawn("xev", ["-event", "keyboard", "-name", "hot-key-watcher"], { stdio: ["ignore", "pipe", "ignore"] });
  const watching = { process: xev };
  running.add(watching);
  xev.on("exit", () => running.delete(watching));
  let watched = "";
  xev.stdout.on("data", (chunk) => (watched += chunk));
  const watcher = await until("xev's window", () => search("--name", "hot-key-watcher")[0]);
  xdotool("windowactivate", "--sync", watcher);
  probe.key("ctrl+alt+k");
  await probe.untilText("hot-keys", "Hot key 1");
  // With Num Lock on, the chord is the same.
  probe.key("Num_Lock");
  probe.key("ctrl+alt+k");
  await probe.untilText("hot-keys", "Hot key 2");
  probe.key("Num_Lock");
  probe.key("a");
  await until("xev to hear other keys", () => watched.includes("keysym 0x61, a"));
  assert.doesNotMatch(watched, /keysym 0x6b, k/);
  xev.kill();

  // A second program asks for the same chord, and runs on without it.
  const second = await new Program(probeProgram, []).open();
  await until("the refusal", () => second.output.includes("weft: shortcut is already registered"));
  second.key("ctrl+alt+k");
  await probe.untilText("hot-keys", "Hot key 3");
  assert.equal(second.text("hot-keys"), "No hot key yet");
  for (const program of [second, probe]) {
    program.process.kill("SIGTERM");
    assert.deepEqual(await program.exit(), [0, null]);
  }

  const bare = new Program(probeProgram, [], { ...validated, WEFT_PROBE_HOT_KEY: "shift+a" });
  await bare.open();
  await until("the refusal of a bare key", () =>
    bare.output.includes("weft: invalid accelerator: shift+a needs Ctrl, Super or Alt"));
  bare.process.kill("SIGTERM");
  assert.deepEqual(await bare.exit(), [0, null]);
});

test("a second start of a single-instance program hands its URL over and ends", async () => {
  const env = { ...validated, WEFT_PROBE_SINGLE: "1" };
  const first = await new Program(probeProgram, [], env).open();
  first.key("ctrl+w");
  await until("the window to hide", () => !search("--onlyvisible", "--pid", first.process.pid).length);

  // It hands over before it wakes the GPU or the window system, either of which would tell of
  // itself here; the loader only names its version as it is loaded.
  const second = new Program(probeProgram, ["weft-probe://hello"],
    { ...env, VK_LOADER_DEBUG: "all", QT_DEBUG_PLUGINS: "1" });
  assert.deepEqual(await second.exit(), [0, null]);
  assert.equal(second.output.replace(/^INFO: +Vulkan Loader Version .*\n/m, ""), "",
    "the second start woke the GPU or the window system");
  await first.untilText("menu", "Opened weft-probe://hello");
  await until("the window to show again", () => search("--onlyvisible", "--pid", first.process.pid).length);
  assert.equal(second.elements().length, 0, "the second start drew nothing");

  first.process.kill("SIGTERM");
  assert.deepEqual(await first.exit(), [0, null]);
  first.assertSilent();
});

test("under a compositing manager a hidden launcher stays on the screen unseen, and comes back drawn", async () => {
  const compositor = spawn("xcompmgr", [], { stdio: "ignore" });
  try {
    const env = { ...validated, WEFT_PROBE_SINGLE: "1", WEFT_PROBE_LAUNCHER: "1" };
    const first = await new Program(probeProgram, [], env).open();
    const opacity = () =>
      execFileSync("xprop", ["-id", first.id, "_NET_WM_WINDOW_OPACITY"], { encoding: "utf8" });
    const mapped = () => execFileSync("xwininfo", ["-id", first.id], { encoding: "utf8" })
      .includes("IsViewable");
    first.key("ctrl+w");
    await until(`the window to turn transparent; it has ${opacity()}`, () => opacity().endsWith("= 0\n"));
    assert.ok(mapped(), "a hidden launcher keeps its window on the screen");
    assert.match(
      execFileSync("xprop", ["-id", first.id, "_NET_WM_STATE"], { encoding: "utf8" }),
      /_NET_WM_STATE_SKIP_TASKBAR/);

    const second = new Program(probeProgram, ["weft-probe://again"], env);
    assert.deepEqual(await second.exit(), [0, null]);
    await first.untilText("menu", "Opened weft-probe://again");
    await until(`the window to be seen again; it has ${opacity()}`, () => opacity().endsWith("= 4294967295\n"));
    first.process.kill("SIGTERM");
    assert.deepEqual(await first.exit(), [0, null]);
    first.assertSilent();
  } finally {
    compositor.kill("SIGTERM");
  }
});

test("a file dragged out of the probe drops into another program, and nowhere else", async () => {
  const file = join(folder, "dragged.txt");
  fs.writeFileSync(file, "dragged\n");
  const env = { ...validated, WEFT_PROBE_DRAG_FILE: file };
  const source = await new Program(probeProgram, [], env).open();
  const target = await new Program(probeProgram, [], env).open();
  xdotool("windowmove", "--sync", source.id, 0, 0);
  xdotool("windowmove", "--sync", target.id, 520, 0);
  /** Where an element's centre is on the screen. */
  const centre = async (program, key) => {
    const [x, y, width, height] = (await until(`${key} to be shown`, () => program.element(key))).rect;
    const [left, top] = placeOf(program.id);
    return [Math.round(left + x + width / 2), Math.round(top + y + height / 2)];
  };
  // Over a program that takes files, the button goes up only once that program has seen them
  // come, which a busy machine may take any time for. (The source itself draws nothing while the
  // drag is the window system's.)
  const drag = async (to, over) => {
    const [fromX, fromY] = await centre(source, "drag-file");
    xdotool("mousemove", fromX, fromY);
    xdotool("mousedown", 1);
    for (let step = 1; step <= 12; ++step) {
      xdotool("mousemove", Math.round(fromX + ((to[0] - fromX) * step) / 12),
        Math.round(fromY + ((to[1] - fromY) * step) / 12));
      await sleep(30);
    }
    // The drag may begin only after the pointer has come, in a slow build: it goes on moving a
    // little, as a hand does, until the program under it has seen the files come.
    let nudges = 0;
    if (over) {
      await until(`files-over to read "Files over"; it reads "${over.text("files-over")}"`, () => {
        xdotool("mousemove_relative", "--", ++nudges % 2 ? 1 : -1, 0);
        return over.text("files-over") === "Files over";
      });
    }
    await sleep(200);
    xdotool("mouseup", 1);
  };

  await drag(await centre(target, "drop-here"), target);
  await target.untilText("drop-here", `Dropped ${file}`);
  await source.untilText("drag-ended", "Drag ended Copied");

  const places = [["its own window", await centre(source, "drop-here")], ["the bare root", [1000, 700]]];
  for (const [index, [where, to]] of places.entries()) {
    await drag(to);
    await source.untilText("drag-count", `${index + 2} drags`);
    assert.equal(source.text("drag-ended"), "Drag ended Cancelled", where);
    assert.equal(source.text("drop-here"), "Drop here", where);
  }
  for (const program of [source, target]) {
    program.process.kill("SIGTERM");
    assert.deepEqual(await program.exit(), [0, null]);
    program.assertSilent();
  }
});

test("a panel floats above the others, out of the task bar, leaves the focus where it was, and takes the keyboard when clicked", async () => {
  const probe = await new Program(probeProgram, []).open();
  const active = xdotool("getactivewindow");
  const panel = new Program(probeProgram, [], { ...validated, WEFT_PROBE_PANEL: "1" });
  await until("the panel's first frame", () => panel.elements().length > 0);
  const id = await until("the panel's window", () => search("--pid", panel.process.pid)[0]);
  const states = () =>
    execFileSync("xprop", ["-id", id, "_NET_WM_STATE", "_NET_WM_DESKTOP"], { encoding: "utf8" });
  await until(`the panel's states; it has ${states()}`, () =>
    ["_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
      "_NET_WM_DESKTOP(CARDINAL) = 4294967295"].every((state) => states().includes(state)));
  assert.equal(xdotool("getactivewindow"), active);
  // It has no minimize: its functions, which the window manager reads, name none (openbox offers
  // one all the same), and an iconify request leaves it shown.
  const hints = execFileSync("xprop", ["-id", id, "_MOTIF_WM_HINTS"], { encoding: "utf8" });
  const functions = Number(hints.match(/= (0x[0-9a-f]+), (0x[0-9a-f]+)/)?.[2]);
  assert.equal(functions & 0x8, 0, hints);
  assert.notEqual(functions & 0x20, 0, hints);
  // The window manager may take its time, so its changes of the panel's state are heard as they
  // come, and counted: xprop reads the state only when told of a change, by which time the panel
  // may be back, so the iconified state may read as the normal one. xprop also prints the state
  // before it asks to hear changes; a mark of the test's own, set until xprop reports it, shows
  // that it is listening.
  const mark = "_WEFT_TEST_MARK";
  const setMark = (value) => execFileSync("xprop", ["-id", id, "-f", mark, "8s", "-set", mark, value]);
  setMark("set");
  const spy = spawn("xprop", ["-spy", "-id", id, "WM_STATE", mark], { stdio: ["ignore", "pipe", "ignore"] });
  const spying = { process: spy };
  running.add(spying);
  spy.on("exit", () => running.delete(spying));
  let heard = "";
  spy.stdout.on("data", (chunk) => (heard += chunk));
  await until("xprop to read the panel's state", () => heard.includes("Normal"));
  await until(() => `xprop to hear a change; it has heard ${heard}`, () => {
    setMark("heard");
    return heard.includes(`${mark}(STRING) = "heard"`);
  });
  const listening = heard.length;
  xdotool("windowminimize", id);
  // Two changes, iconified and back, the last read once the panel is back.
  await until(() => `the panel iconified and back; it was ${heard}`, () => {
    const changes = heard.slice(listening).split("WM_STATE(WM_STATE):").slice(1);
    return changes.length >= 2 && /window state: Normal/.test(changes.at(-1));
  });
  spy.kill();
  const viewable = () => /Map State: IsViewable/.test(execFileSync("xwininfo", ["-id", id], { encoding: "utf8" }));
  await until("the panel back on the screen", () => viewable() && !states().includes("_NET_WM_STATE_HIDDEN"));
  panel.id = id;
  await panel.click("name");
  await until(() => `the panel to have the keyboard; it is with ${xdotool("getwindowfocus")}`,
    () => xdotool("getwindowfocus") === id);
  panel.type("typed");
  await panel.untilText("name-holds", "[typed] composing []");
  for (const program of [panel, probe]) {
    program.process.kill("SIGTERM");
    assert.deepEqual(await program.exit(), [0, null]);
    program.assertSilent();
  }
});

test("a window's level keeps it above or below the others", async () => {
  for (const [level, state] of [["3", "_NET_WM_STATE_ABOVE"], ["-1", "_NET_WM_STATE_BELOW"]]) {
    const probe = new Program(probeProgram, [], { ...validated, WEFT_PROBE_LEVEL: level });
    await until("the probe's first frame", () => probe.elements().length > 0);
    const id = await until("the probe's window", () => search("--pid", probe.process.pid)[0]);
    const states = () => execFileSync("xprop", ["-id", id, "_NET_WM_STATE"], { encoding: "utf8" });
    await until(`${state} at level ${level}; it has ${states()}`, () => states().includes(state));
    probe.process.kill("SIGTERM");
    assert.deepEqual(await probe.exit(), [0, null]);
    probe.assertSilent();
  }
});

test("a desktop's global menu bar that starts after the probe gets its menus and carries out a pick", async () => {
  const address = `unix:path=${join(folder, "menu-bus")}`;
  const bus = spawn("dbus-daemon", ["--session", "--nofork", `--address=${address}`], {
    stdio: "ignore",
  });
  try {
    const env = { ...validated, DBUS_SESSION_BUS_ADDRESS: address };
    const gdbus = (...words) =>
      execFileSync("gdbus", ["call", "--session", ...words], { encoding: "utf8", env }).trim();
    const registrar = ["--dest", "com.canonical.AppMenu.Registrar", "--object-path",
      "/com/canonical/AppMenu/Registrar", "--method"];
    await until("the bus", () => fs.existsSync(join(folder, "menu-bus")));
    const probe = await new Program(probeProgram, [], env).open();
    const id = await until("the probe's window", () => search("--pid", probe.process.pid)[0]);
    // As when the desktop's panel, which runs the registrar, comes up after the window.
    gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
      "org.freedesktop.DBus.StartServiceByName", "com.canonical.AppMenu.Registrar", "0");
    await until("the registrar", () => gdbus(...registrar,
      "com.canonical.AppMenu.Registrar.GetMenus").startsWith("("));

    const found = await until("the probe's menus in the registrar", () => {
      const answer = gdbus(...registrar, "com.canonical.AppMenu.Registrar.GetMenuForWindow", id);
      return /^\('(:[^']+)', objectpath '([^']+)'\)$/.exec(answer);
    });
    const menu = ["--dest", found[1], "--object-path", found[2], "--method"];
    const layout = gdbus(...menu, "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]");
    for (const label of ["'Edit'", "'Copy'", "'Window'", "'Minimize'"]) assert.match(layout, new RegExp(label));
    assert.match(layout, /'label': <'Minimize'>, 'shortcut': <\[\['Control', 'M'\]\]>/);
    const minimize = /<\((\d+), \{'enabled': <true>, 'label': <'Minimize'>/.exec(layout)[1];
    gdbus(...menu, "com.canonical.dbusmenu.Event", minimize, "clicked", "<0>", "0");
    const states = () => execFileSync("xprop", ["-id", id, "_NET_WM_STATE"], { encoding: "utf8" });
    await until(`the probe to be minimised; it has ${states()}`, () =>
      states().includes("_NET_WM_STATE_HIDDEN"));
    probe.process.kill("SIGTERM");
    assert.deepEqual(await probe.exit(), [0, null]);
    probe.assertSilent();
  } finally {
    bus.kill("SIGKILL");
  }
});

test("no other client hears the keys while a password field has the focus", async () => {
  const grab = () => execFileSync(keyboardGrab, { encoding: "utf8" }).trim();
  const probe = await new Program(probeProgram, []).open();
  await probe.click("password");
  await until("the window to hold the keyboard", () => grab() === "AlreadyGrabbed");
  probe.type("hunter2");
  await probe.untilText("password-holds", "[hunter2] composing []");

  await probe.click("name");
  await until("the keyboard to be free", () => grab() === "Success");
  await probe.click("password");
  await until("the window to hold the keyboard again", () => grab() === "AlreadyGrabbed");

  // Ctrl+M, which the field leaves alone, takes the window out of sight and the grab with it.
  probe.key("ctrl+m");
  await until("the window to be minimized", () =>
    execFileSync("xprop", ["-id", probe.id, "WM_STATE"], { encoding: "utf8" }).includes("Iconic"));
  await until("the keyboard to be free after the window went", () => grab() === "Success");
  probe.process.kill("SIGTERM");
  assert.deepEqual(await probe.exit(), [0, null]);
  assert.doesNotMatch(probe.output, /hunter2/);
  probe.assertSilent();
});

test("an expired secret is wiped, but not another program's later copy", async () => {
  const secret = "correct horse battery staple";
  const probe = await new Program(probeProgram, []).open();
  await probe.click("copy-secret");
  await until("the secret", () => xclip("-o") === secret);
  assert.match(xclip("-o", "-t", "TARGETS"), /x-kde-passwordManagerHint/);
  await until("the wipe", () => xclip("-o") === "", 4000);

  await probe.click("copy-secret");
  await until("the secret", () => xclip("-o") === secret);
  offer("text/plain", "mine");
  await sleep(2500);
  assert.equal(xclip("-o"), "mine");

  probe.process.kill("SIGTERM");
  assert.deepEqual(await probe.exit(), [0, null]);
  assert.equal(xclip("-o"), "mine");
  probe.assertSilent();
});

/** Starts a headless Wayland compositor of its own; the environment reaches it and no X server. */
async function wayland() {
  const runtime = fs.mkdtempSync(join(folder, "run-"));
  fs.chmodSync(runtime, 0o700);
  const weston = spawn("weston", ["--backend=headless-backend.so", "--socket=weft-test", "--idle-time=0"], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
    stdio: "ignore",
  });
  after(() => weston.kill("SIGKILL"));
  await until("the compositor", () => fs.existsSync(join(runtime, "weft-test")));

  const env = { ...validated, XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: "weft-test" };
  delete env.DISPLAY;
  return env;
}

test("the sample starts under a headless Wayland compositor", async () => {
  const env = await wayland();
  const program = new Program(sample, ["--scene", "shelf"], env);
  await until("the first frame", () => program.elements().length > 0);
  assert.equal(program.text("progress"), "1 of 3 read");
  program.process.kill("SIGINT");
  assert.deepEqual(await program.exit(), [0, null]);
  program.assertSilent();

  // X11's grabs would reach X11 programs only, so there are no global shortcuts here.
  const probe = new Program(probeProgram, [], env);
  await until("the probe's first frame", () => probe.elements().length > 0);
  await until("the refusal", () =>
    probe.output.includes("weft: global shortcuts are unsupported in this desktop session"));
  probe.process.kill("SIGINT");
  assert.deepEqual(await probe.exit(), [0, null]);
});

test("under a Wayland compositor a panel and a window that lets the pointer through open and end cleanly", async () => {
  // Wayland has none of the window manager's requests that a panel makes on X11.
  const compositor = await wayland();
  for (const kind of ["WEFT_PROBE_PANEL", "WEFT_PROBE_CLICK_THROUGH"]) {
    const program = new Program(probeProgram, [], { ...compositor, [kind]: "1" });
    await until(`the first frame with ${kind}`, () => program.elements().length > 0);
    assert.equal(program.text("menu"), "Nothing picked");
    program.process.kill("SIGINT");
    assert.deepEqual(await program.exit(), [0, null]);
    program.assertSilent();
  }
});

test("a fractional scale gives the window more pixels for the same points", async () => {
  const env = { ...validated, QT_SCALE_FACTOR: "1.5" };
  const window = await new Program(sample, ["--scene", "shelf"], env).open();
  await until("the scale", () => window.tree().scale === 1.5);
  assert.deepEqual(window.tree().viewport, [460, 480]);
  assert.deepEqual(window.geometry(), [690, 720]);
  await changesPixels(window, "a click", () => window.click("book-2"));
  await window.untilText("progress", "2 of 3 read");
  // A point of the menu's place may fall between two pixels.
  await openMenu(window, "book-3", 1);
  window.shot("scaled");
  window.key("Escape");
  await until("the menu to close", () => window.others().length === 0);
  window.key("ctrl+q");
  assert.deepEqual(await window.exit(), [0, null]);
  window.assertSilent();
});

test("without a display the sample says so in one line and fails", async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.XDG_RUNTIME_DIR;
  const program = new Program(sample, [], env);
  assert.deepEqual(await program.exit(), [101, null]);
  assert.equal(program.output, "event loop: no display (neither X11 nor Wayland answers)\n");
});

test("the playground's column widths are dragged, kept between runs and reset", async () => {
  const prefs = join(folder, "prefs");
  const env = { ...validated, WEFT_PREFS_DIR: prefs };
  const stored = () => {
    try {
      return JSON.parse(fs.readFileSync(join(prefs, "kit_gallery", "prefs.json"), "utf8"));
    } catch {
      return {};
    }
  };
  const args = ["--size", "1320x820", "--playground", "buttons"];

  let window = await new Program(gallery, args, env).open();
  const edge = await until("the sidebar's edge", () => window.element("playground-sidebar-edge"));
  const scale = window.tree().scale ?? 1;
  const [x, y, width, height] = edge.rect.map((points) => Math.round(points * scale));
  const [atX, atY] = [x + Math.floor(width / 2), y + Math.floor(height / 2)];
  xdotool("mousemove", "--window", window.id, atX, atY);
  xdotool("mousedown", 1);
  for (let step = 1; step <= 10; ++step) {
    xdotool("mousemove", "--window", window.id, atX + step * 10 * scale, atY);
    await sleep(20);
  }
  xdotool("mouseup", 1);
  await until(`the width to be kept; the file holds ${JSON.stringify(stored())}`, () =>
    stored().playground_sidebar_w === 300);
  assert.equal(stored().playground_side_w, undefined);
  window.process.kill("SIGTERM");
  await window.exit();

  window = await new Program(gallery, args, env).open();
  await until("the list at its kept width", () => window.element("playground-list")?.rect[2] === 300);
  window.shot("playground");
  await window.point("playground-sidebar-edge");
  xdotool("click", "--repeat", 2, "--delay", 60, 1);
  await until("the width's key to go", () => !("playground_sidebar_w" in stored()));
  window.process.kill("SIGTERM");
  await window.exit();

  window = await new Program(gallery, ["--size", "1320x820"], env).open();
  await until("the playground's bar", () => window.element("playground-open"));
  window.process.kill("SIGTERM");
  await window.exit();

  window = await new Program(gallery, ["--size", "1320x820"], { ...env, WEFT_PLAYGROUND: "0" }).open();
  await sleep(300);
  assert.equal(window.element("playground-open"), undefined);
  assert.ok(window.elements().length > 0);
  window.process.kill("SIGTERM");
  await window.exit();
  window.assertSilent();
});

/**
 * Thirty frames of the sample drawn at every refresh and traced, as the desktop's ticks paced them:
 * after the first, which draws at once, each was drawn for the refresh that a tick named. Where the
 * desktop tells when each frame was seen (`timed`), the trace says when.
 */
function assertTracedRun(env, timed = false) {
  const trace = join(folder, `frames-${Math.random().toString(36).slice(2)}.jsonl`);
  const words = ["--scene", "shelf", "--native", "--trace", trace, "--frames", "30"];
  const run = spawnSync(sample, words, { env, encoding: "utf8", timeout: PATIENCE_MS });
  assert.equal(run.status, 0, run.stderr);
  const frames = fs
    .readFileSync(trace, "utf8")
    .split("\n")
    .filter((line) => line && JSON.parse(line).type !== "header");
  assert.equal(frames.length, 30);
  const untimed = /^weft: trace: this surface reports no present times$/m;
  if (timed) assert.doesNotMatch(run.stderr, untimed);
  else assert.match(run.stderr, untimed);
  const totals = run.stderr.match(/^weft: frames main: .*; totals (\d+) presents, (\d+) failed/m);
  assert.ok(totals, run.stderr);
  assert.equal(Number(totals[1]), frames.length);

  // A frame drawn on a tick names the tick it was drawn for; on a busy machine a tick may come too
  // late for that, and the frame draws at once with no target.
  const targets = frames.slice(1).map((line) => JSON.parse(line).target_ms)
    .filter((target) => target !== undefined);
  assert.ok(targets.length > 0, frames.join("\n"));
  assert.ok(targets.every((target) => typeof target === "number"), frames.join("\n"));
  assert.ok(targets.every((target, index) => index === 0 || target > targets[index - 1]), `${targets}`);
  if (!timed) {
    // It ends the line, as nothing tells when the frame was seen.
    const targeted = frames.filter((line) => line.includes('"target_ms"'));
    assert.ok(targeted.every((line) => /,"target_ms":[0-9.]+}$/.test(line)), targeted[0]);
    return;
  }
  // Every frame presented was seen, the last ones too, after it was drawn and one after another.
  const seen = frames.map((line) => JSON.parse(line));
  assert.ok(seen.every((frame) => typeof frame.present_ms === "number" && frame.present_ms > frame.t),
    frames.join("\n"));
  assert.ok(seen.every((frame, index) => index === 0 || frame.present_ms > seen[index - 1].present_ms));
  assert.ok(seen.slice(1).some((frame) => typeof frame.present_dt_ms === "number"), frames.join("\n"));
  const summary = run.stderr.match(/^present: 30 frames, (\d+) presented, 0 skipped/m);
  assert.ok(summary, run.stderr);
  assert.equal(Number(summary[1]), seen.length);
}

test("a window's own arguments decide whether it opens for real or runs offscreen", () => {
  const run = (words, own) =>
    spawnSync(probeProgram, words, {
      env: { ...validated, WEFT_PROBE_OWN_ARGS: own },
      encoding: "utf8",
      timeout: PATIENCE_MS,
    });
  /** The clock of a trace's header, "wall" for a real window's. */
  const clock = (trace) => JSON.parse(fs.readFileSync(trace, "utf8").split("\n")[0]).clock;
  // A windowed start: the second window asks for a snapshot, and draws it with no window of its
  // own, while the first opens for its three frames.
  const own = join(folder, "own.png");
  const traced = join(folder, "windowed.jsonl");
  const windowed = run(["--native", "--trace", traced, "--frames", "3"], `--snap ${own} --scale 1`);
  assert.equal(windowed.status, 0, windowed.stderr);
  assert.equal(fs.readFileSync(own).readUInt32BE(16), 200);
  assert.equal(clock(traced), "wall");
  // An offscreen start that picks the second window, which asks for none: it opens, alone.
  const main = join(folder, "main.png");
  const alone = join(folder, "alone.jsonl");
  const opened = run(["--snap", main, "--window", "own"], `--native --trace ${alone} --frames 3`);
  assert.equal(opened.status, 0, opened.stderr);
  assert.ok(!fs.existsSync(main));
  assert.equal(clock(alone), "wall");
});

test("--window moves a native trace to its window, and a window's own trace goes by its own size", () => {
  const run = (words, env) =>
    spawnSync(probeProgram, words, { env: { ...validated, ...env }, encoding: "utf8", timeout: PATIENCE_MS });
  /** The windows whose frames a run counted, by the statistics line of each trace. */
  const counted = (output) => [...output.matchAll(/^weft: frames (\S+):/gm)].map((found) => found[1]);
  const header = (trace) => JSON.parse(fs.readFileSync(trace, "utf8").split("\n")[0]);
  // The second window alone is traced, and its three frames end the run.
  const moved = join(folder, "moved.jsonl");
  const selected = run(["--native", "--trace", moved, "--frames", "3", "--window", "own"], {
    WEFT_PROBE_SECOND: "1",
  });
  assert.equal(selected.status, 0, selected.stderr);
  assert.deepEqual(counted(selected.stderr), ["own"]);
  assert.equal(fs.readFileSync(moved, "utf8").trim().split("\n").length, 4);
  // A window that goes by its own command line keeps its own trace and size beside the main one's.
  const main = join(folder, "main-of-two.jsonl");
  const own = join(folder, "own-of-two.jsonl");
  const both = run(["--native", "--trace", main, "--frames", "1000"], {
    WEFT_PROBE_OWN_ARGS: `--native --size 600x450 --trace ${own} --frames 3`,
  });
  assert.equal(both.status, 0, both.stderr);
  assert.deepEqual(counted(both.stderr).sort(), ["main", "own"]);
  assert.deepEqual([header(own).width, header(own).height], [600, 450]);
  assert.deepEqual([header(main).width, header(main).height], [420, 400]);
  const unknown = run(["--native", "--window", "nope"], {});
  assert.equal(unknown.status, 101);
  assert.match(unknown.stderr, /no window "nope"; use --list-windows/);
});

test("the window set's small windows open at their own sizes, below a window's usual minimum", () => {
  for (const [key, size] of [["badge", [120, 40]], ["palette", [180, 188]]]) {
    const trace = join(folder, `${key}.jsonl`);
    const words = ["--native", "--window", key, "--trace", trace, "--frames", "3"];
    const run = spawnSync(windowSet, words, { env: validated, encoding: "utf8", timeout: PATIENCE_MS });
    assert.equal(run.status, 0, run.stderr);
    const header = JSON.parse(fs.readFileSync(trace, "utf8").split("\n")[0]);
    assert.deepEqual([header.width, header.height], size, key);
  }
});

test("a traced native run counts one present for every frame that it traced", () => {
  assertTracedRun(validated);
});

test("under a Wayland compositor a window is paced by its frame callbacks and told when each frame was seen", async () => {
  assertTracedRun(await wayland(), true);
});
