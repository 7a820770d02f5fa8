// The built program in a real window, used through the X server as a person would use it. What it
// shows is read from the element tree that it publishes after each frame; reading never wakes it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { stacks, within } from "../services/stacks.mjs";

// How long a wait may take before it counts as hung. A build with the checkers runs several times
// slower, on a machine whose cores may all be busy; its test presets say by how much to stretch.
const STRETCH = Number(process.env.QUILLET_TEST_PATIENCE ?? 1);
const PATIENCE_MS = 30_000 * STRETCH;

// Its waits for the window manager can hang when a window never gets what was asked for it.
const xdotool = (...words) =>
  execFileSync("xdotool", words.map(String), { encoding: "utf8", timeout: 15_000 * STRETCH }).trim();

/** Whether "list/row" names the element: one keyed "row" anywhere inside one keyed "list". */
function isNamed(element, name) {
  const wanted = name.split("/");
  const segments = element.path.split("/");
  if (wanted.pop() !== segments.pop()) return false;
  for (const segment of segments) if (segment === wanted[0]) wanted.shift();
  return wanted.length === 0;
}

/** An element is chosen by such a name, or by properties: `{ role: "option", label: "Hidden" }`. */
function matches(element, query) {
  if (typeof query === "string") return isNamed(element, query);
  return Object.entries(query).every(([property, value]) => element[property] === value);
}

export class Window {
  #folder = mkdtempSync(join(tmpdir(), "quillet-window-"));
  #treePath = join(this.#folder, "tree.json");
  #process;
  #exited;
  #id;

  /**
   * Starts `program` on the store in `home`, and waits until its window has the keyboard. It
   * checks for no updates unless `updateChecks` is set.
   */
  static async open(program, home, args = [], { updateChecks = false } = {}) {
    const window = new Window();
    await window.#start(program, home, [...(updateChecks ? [] : ["--no-update-check"]), ...args]);
    return window;
  }

  async #start(program, home, args) {
    this.#process = spawn(program, ["--live-tree", this.#treePath, ...args], {
      env: { ...process.env, QUILLET_HOME: home },
      stdio: ["ignore", "inherit", "inherit"],
    });
    this.#exited = once(this.#process, "exit");
    process.on("exit", () => this.#process.kill("SIGKILL"));
    await this.until("the first frame", () => this.elements().length > 0);
    this.#id = xdotool("search", "--sync", "--onlyvisible", "--pid", this.#process.pid);
    xdotool("windowactivate", "--sync", this.#id);
  }

  /**
   * Closes it as the window manager's button does, and expects a clean exit. The window manager
   * closes the window that has the keyboard, which might not be this one after a pop-up.
   */
  async close() {
    try {
      xdotool("windowactivate", "--sync", this.#id);
    } catch {
      // One that has ended fails below, with what it was doing if it still runs.
    }
    this.key("alt+F4");
    const ended = await within(this.#exited, PATIENCE_MS);
    if (!ended) {
      const focus = xdotool("getwindowfocus");
      const doing = stacks(this.#process.pid);
      this.#process.kill("SIGKILL");
      assert.fail(`it did not close; the keyboard is with ${focus}, its window is ${this.#id}\n${doing}`);
    }
    assert.deepEqual(ended, [0, null]);
    rmSync(this.#folder, { recursive: true });
  }

  /**
   * Ends it as a session that logs out does, with SIGTERM, and gives how many milliseconds it
   * took to exit, and its exit code and signal; what it was doing if it still runs after `patience`.
   */
  async terminate(patience = PATIENCE_MS) {
    const sent = performance.now();
    this.#process.kill("SIGTERM");
    const ended = await within(this.#exited, patience);
    const took = Math.round(performance.now() - sent);
    if (!ended) {
      const doing = stacks(this.#process.pid);
      this.#process.kill("SIGKILL");
      assert.fail(`it did not exit within ${patience} ms of SIGTERM\n${doing}`);
    }
    rmSync(this.#folder, { recursive: true });
    return { took, ended };
  }

  /** Ends it at once if it still runs, for a test that failed before it could close it. */
  kill() {
    if (this.#process.exitCode === null && this.#process.signalCode === null) this.#process.kill("SIGKILL");
  }

  get pid() {
    return this.#process.pid;
  }

  /** The files that the program has mapped: itself, the libraries it loaded, fonts. */
  mappedFiles() {
    const maps = readFileSync(`/proc/${this.#process.pid}/maps`, "utf8").split("\n");
    return [...new Set(maps.map((line) => line.split(/\s+/)[5]).filter((file) => file?.[0] === "/"))];
  }

  #tree() {
    return existsSync(this.#treePath) ? JSON.parse(readFileSync(this.#treePath)) : { elements: [] };
  }

  /** As of the last frame, without those that are on their way out. */
  elements(query = {}) {
    return this.#tree().elements.filter((element) => !element.exiting && matches(element, query));
  }

  /** The texts inside the first element that matches, or inside the whole window. */
  texts(query = {}) {
    const all = this.elements();
    const outer = all.find((element) => matches(element, query));
    if (!outer) return [];
    const inside = all.filter(({ path }) => `${path}/`.startsWith(`${outer.path}/`));
    return inside.flatMap(({ text }) => text ?? []);
  }

  /** Polls until `probe` gives something truthy. A failure says what the window showed instead. */
  async until(what, probe) {
    for (const deadline = Date.now() + PATIENCE_MS; Date.now() < deadline; await sleep(20)) {
      assert.equal(this.#process.exitCode ?? this.#process.signalCode, null, "the program ended");
      const value = await probe();
      if (value) return value;
    }
    assert.fail(`gave up waiting for ${what}; the window shows: ${this.texts().join(" | ")}`);
  }

  find(query) {
    return this.until(JSON.stringify(query), () => this.elements(query)[0]);
  }

  untilGone(query) {
    return this.until(`${JSON.stringify(query)} to go`, () => this.elements(query).length === 0);
  }

  /** Waits for a text that contains `part`. */
  untilShown(part, query = {}) {
    return this.until(`"${part}"`, () => this.texts(query).find((text) => text.includes(part)));
  }

  /** Waits until the window has drawn nothing for a while. */
  async untilAsleep() {
    await this.until("the window to rest", async () => {
      const { t } = this.#tree();
      await sleep(1500);
      return this.#tree().t === t;
    });
  }

  /** Moves the pointer to the middle of an element, once that takes input and is at rest. */
  async point(query) {
    let before;
    const [x, y, width, height] = await this.until(`${JSON.stringify(query)} to rest`, async () => {
      await sleep(60);
      const element = this.elements(query).find(({ inert }) => !inert);
      const still = element && !element.moving && String(element.rect) === before;
      before = String(element?.rect);
      return still && element.rect;
    });
    const pixels = (points) => Math.round(points * this.#tree().scale);
    xdotool("mousemove", "--window", this.#id, pixels(x + width / 2), pixels(y + height / 2));
  }

  async click(query, times = 1) {
    await this.point(query);
    xdotool("click", "--repeat", times, "--delay", 40, 1);
  }

  /** Turns the wheel over an element: positive notches scroll down. */
  async wheel(query, notches) {
    await this.point(query);
    xdotool("click", "--repeat", Math.abs(notches), "--delay", 30, notches > 0 ? 5 : 4);
  }

  /**
   * Clicks a field and replaces its text, and waits until the field shows it: what is pressed next
   * may read the text only once a frame has taken it in.
   */
  async fill(query, text) {
    await this.click(query);
    const { path } = await this.find(query);
    await this.until("the field to take the focus", () =>
      this.elements({ focused: true }).some((element) => element.path.startsWith(path)));
    this.key("ctrl+a");
    this.type(text);
    // Each line of it may be a text of its own.
    const joined = text.replaceAll("\n", "");
    await this.until(`the field to read "${text}"`, () =>
      this.texts(query).join("").includes(joined));
  }

  /** Opens the select with this key and picks an option. */
  async choose(select, option) {
    await this.click(`${select}-trigger`);
    await this.click({ role: "option", label: option });
    await this.untilGone({ role: "listbox" });
  }

  /**
   * Pastes `url` into the address field of the open connection sheet, as one copied from another
   * program, and waits until the sheet has connected with it.
   */
  async pasteConnectionUrl(url) {
    await this.find("f-url");
    this.setClipboard(url);
    await this.click("f-url");
    this.key("ctrl+v");
    await this.untilShown("Connected", "sheet-dialog");
  }

  /**
   * Presses keys in the program's pop-up menu once it is on screen: a window of its own beside the
   * main one and its tooltips. They are sent to the menu's window itself, since the menu takes the
   * keyboard only some time after it shows and keys pressed before that would reach the main
   * window. The last is only pressed: the menu may close on it, leaving its release no window.
   */
  async keyInPopup(...chords) {
    const type = (id) =>
      execFileSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { encoding: "utf8", stdio: "pipe" });
    const menu = await this.until("a pop-up menu", () => {
      try {
        return xdotool("search", "--onlyvisible", "--pid", this.#process.pid)
          .split("\n")
          .find((id) => id !== this.#id && !type(id).includes("TOOLTIP"));
      } catch {
        return false; // xdotool fails when it finds none, xprop when the window has gone
      }
    });
    const last = chords.pop();
    if (chords.length > 0) xdotool("key", "--window", menu, ...chords);
    xdotool("keydown", "--window", menu, last);
  }

  /** In xdotool's words, such as "Return" or "ctrl+4". */
  key(...chords) {
    xdotool("key", ...chords);
  }

  type(text) {
    xdotool("type", "--delay", 4, "--", text);
  }

  /** What another program would paste. */
  clipboard() {
    try {
      return execFileSync("xclip", ["-o", "-selection", "clipboard"], { stdio: "pipe" }).toString();
    } catch {
      return "";
    }
  }

  setClipboard(text) {
    execFileSync("xclip", ["-selection", "clipboard"], { input: text, stdio: ["pipe", "ignore", "ignore"] });
  }
}
