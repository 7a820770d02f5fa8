// The built program on a prepared home: it lends the store's databases to a real agent on the
// agent server's own port, and says plainly when it can't.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { once } from "node:events";
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync,
  writeFileSync,
} from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test as nodeTest } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { Database } from "../../e2e/databases.mjs";
import { Window } from "../../e2e/window.mjs";
import { within } from "../../services/stacks.mjs";
import { Agent } from "../../mcp_client/client.mjs";

const [program, prepareHome] = process.argv.slice(2);
const url = "http://127.0.0.1:7337/mcp";

// A step that hangs fails its test rather than the whole run; a run of the program that waits for
// nothing is given a minute.
const test = (name, body) => nodeTest(name, { timeout: 120_000 }, body);
const RUN_MS = 60_000;

const folders = [];
after(() => folders.forEach((folder) => rmSync(folder, { recursive: true })));

function scratchFolder() {
  folders.push(mkdtempSync(join(tmpdir(), "quillet-program-")));
  return folders.at(-1);
}

function preparedHome() {
  const home = scratchFolder();
  const prepared = execFileSync(prepareHome, [home], { encoding: "utf8", timeout: RUN_MS });
  return { home, ...JSON.parse(prepared) };
}

/** Runs `body` with these environment variables, `undefined` removing one, for what it starts. */
async function withEnvironment(changes, body) {
  const saved = Object.fromEntries(Object.keys(changes).map((name) => [name, process.env[name]]));
  const apply = (values) => {
    for (const [name, value] of Object.entries(values)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  };
  apply(changes);
  try {
    return await body();
  } finally {
    apply(saved);
  }
}

const isListening = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });

/** Opens the program in a window for `body`, and closes it however `body` ends. */
async function withWindow(home, args, body, which = program, options = {}) {
  const window = await Window.open(which, home, args, options);
  try {
    await body(window);
  } finally {
    await window.close();
  }
}

/**
 * Counts the calls that reach the keyring on the session bus until `stop` is called. The count is
 * taken once the monitor has reported a mark sent after them, so none is still on its way.
 */
async function watchKeyring() {
  const monitor = spawn("dbus-monitor", ["--session", "destination=org.freedesktop.secrets"]);
  after(() => monitor.kill()); // Where the test failed before it could stop the watch.
  let said = "";
  monitor.stdout.on("data", (data) => { said += data; });
  await once(monitor.stdout, "data"); // The monitor's own greeting: it is listening.
  return async () => {
    const mark = `/quillet/test/mark${process.pid}`;
    execFileSync("dbus-send", ["--session", "--dest=org.freedesktop.secrets", mark,
      "org.freedesktop.DBus.Peer.Ping"]);
    while (!said.includes(`path=${mark}`)) await once(monitor.stdout, "data");
    monitor.kill();
    await once(monitor, "exit");
    return said.split("interface=org.freedesktop.Secret.").length - 1;
  };
}

/** A JSON-RPC ping to the agent server with the token, as an agent's first request. */
const ping = (token) => fetch(url, {
  method: "POST",
  headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json",
    Accept: "application/json, text/event-stream" },
  body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" }),
});

/** Changes the stored record of the connection named so, as another program might. */
function changeStored(home, name, change) {
  const file = join(home, "connections.json");
  const connections = JSON.parse(readFileSync(file, "utf8"));
  change(connections.find((connection) => connection.name === name));
  writeFileSync(file, JSON.stringify(connections));
}

function records(home) {
  return readFileSync(join(home, "audit.jsonl"), "utf8").split("\n").slice(0, -1).map(JSON.parse);
}

for (const [session, environment, hasKeyring] of [
  ["with the keyring", {}, true],
  ["with no keyring", { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" }],
  ["with no session bus", { DBUS_SESSION_BUS_ADDRESS: undefined }],
]) {
  const { home, token, connection } = preparedHome();
  test(`serves an agent on port 7337 ${session}`, () => withEnvironment(environment, async () => {
    const keyringCalls = hasKeyring && (await watchKeyring());
    await withWindow(home, ["--screen", "agents"], async (window) => {
      await window.untilShown(url, "server");
      const agent = await Agent.connect(url, token);
      const { json } = await agent.call("list_connections");
      assert.deepEqual(json.connections.map(({ name, access }) => [name, access]),
        [["shop", "read_only"], ["warehouse", "read_only"]]);
      assert.equal(json.connections[0].id, connection);
      assert.deepEqual(await agent.rows("shop", "SELECT * FROM users"), [[1, "•••••.com"]]);
      assert.match((await agent.query("shop", "DELETE FROM users")).error, /^denied/);
      // Without a keyring the password can't be read, the agent is told that, and only that
      // connection suffers.
      const server = await agent.query("warehouse", "SELECT 6 * 7");
      assert.deepEqual(server.json?.results[0].rows ?? server.error, hasKeyring ? [[42]]
        : "Quillet could not read this connection's credentials; the developer can check the connection in Quillet");
      await agent.close();
    });
    assert.deepEqual(records(home).map(({ tool, outcome }) => [tool, outcome.kind]), [
      ["list_connections", "allowed"], ["query", "allowed"], ["query", "denied"],
      ["query", hasKeyring ? "allowed" : "failed"],
    ]);
    if (hasKeyring) assert.ok((await keyringCalls()) > 0);
  }));
}

test("comes up as an X server's first and only client, and serves agents", async () => {
  const { home, token } = preparedHome();
  // A server that ends when its last client leaves: where one resets instead, a start that lets go
  // of the display before its window has it meets the reset only at times; here it would every time.
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-terminate", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const [number] = await once(xvfb.stdio[3], "data");
  const env = { ...process.env, QUILLET_HOME: home, DISPLAY: `:${`${number}`.trim()}` };
  delete env.WAYLAND_DISPLAY;
  const started = spawn(program, ["--no-update-check"], { env, stdio: ["ignore", "ignore", "pipe"] });
  let said = "";
  started.stderr.on("data", (data) => { said += data; });
  const exited = once(started, "exit");
  let waiting = true;
  try {
    const serving = (async () => {
      // Its own listener, not one that a program before it may still hold.
      const ours = () => execFileSync("ss", ["-Hltnp", "sport = :7337"], { encoding: "utf8" })
        .includes(`pid=${started.pid},`);
      while (waiting && !ours()) await sleep(50);
      return "listening";
    })();
    const first = await within(Promise.race([serving, exited.then(() => "exited")]), RUN_MS);
    assert.equal(first, "listening", said);
    const agent = await Agent.connect(url, token);
    const { json } = await agent.call("list_connections");
    assert.equal(json.connections.length, 2);
    await agent.close();
  } finally {
    waiting = false;
    started.kill("SIGTERM");
    await exited;
    xvfb.kill();
  }
});

test("Allow on a write that the agent server then refuses says that it didn't run", async () => {
  const { home, token } = preparedHome();
  await withWindow(home, [], async (window) => {
    await window.untilShown("alice@example.com");
    window.key("ctrl+4");
    await window.click({ role: "radio", label: "Ask for writes" });
    const agent = await Agent.connect(url, token);
    try {
      const access = async () => (await agent.call("list_connections")).json.connections
        .find(({ name }) => name === "shop")?.access;
      await window.until("writes that ask", async () => (await access()) === "ask_for_writes");
      const asked = async (sql) => {
        const answer = agent.query("shop", sql);
        const ended = await Promise.race([window.find("approvals/allow").then(() => undefined), answer]);
        assert.equal(ended, undefined, `not asked: ${JSON.stringify(ended)}`);
        return { answer };
      };
      // While it waits, the activity log stops taking records, and only then is it allowed: the
      // server runs nothing that it can't record.
      const { answer } = await asked("INSERT INTO users (id) VALUES (2)");
      const log = join(home, "audit.jsonl");
      rmSync(log);
      mkdirSync(log);
      await window.click("approvals/allow");
      assert.match((await answer).error, /^not run: Quillet can't write its activity log/);
      await window.untilShown("Not run. The agent's write was refused", "toast-region");
      await window.untilShown("the activity log can't be written", "toast-region");
      assert.ok(!window.texts("toast-region").join("\n").includes("is running"));
      rmSync(log, { recursive: true });
      await window.untilGone("approvals/allow");

      // Turning the agents' access off while a write waits ends it there and then.
      const { answer: second } = await asked("INSERT INTO users (id) VALUES (3)");
      await window.click({ role: "radio", label: "Off" });
      assert.equal((await second).error, "not run: this connection stopped being available to " +
        "agents while this write waited for approval");
      await window.untilGone("approvals/allow");
    } finally {
      await agent.close();
    }
  });
});

test("the window and an agent borrow from one pool of a connection", async () => {
  const { home, token } = preparedHome();
  const database = Database.postgres("one_pool");
  database.run("CREATE TABLE items (id INTEGER PRIMARY KEY); INSERT INTO items VALUES (7)");
  changeStored(home, "warehouse", (connection) => (connection.database = "one_pool"));
  const sessions = () => database.value(
    "SELECT count(*) FROM pg_stat_activity WHERE datname = 'one_pool' AND application_name = 'Quillet'");
  await withWindow(home, [], async (window) => {
    await window.click({ label: "warehouse, Local PostgreSQL" });
    await window.find("sidebar/items");
    await window.untilAsleep();
    const opened = sessions();
    assert.notEqual(opened, "0");
    const agent = await Agent.connect(url, token);
    try {
      assert.deepEqual(await agent.rows("warehouse", "SELECT id FROM items"), [[7]]);
    } finally {
      await agent.close();
    }
    // The agent's call was lent a session that the window's work had left idle.
    assert.equal(sessions(), opened);
  });
});

/** A server that takes connections and says nothing, so that each waits for the driver's connect
 * timeout. `reached` holds what came. */
async function silentServer() {
  const reached = [];
  const server = net.createServer((socket) => reached.push(socket)).listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    port: server.address().port,
    reached,
    close() {
      reached.forEach((socket) => socket.destroy());
      server.close();
    },
  };
}

test("SIGTERM ends it while the window and agents wait for servers that never answer, and each call is recorded", async () => {
  const { home, token } = preparedHome();
  // The window waits for warehouse, and each agent's call for a copy of it with a server of its
  // own, whose connection shows that the call has reached its worker.
  const servers = await Promise.all([0, 1, 2, 3].map(silentServer));
  const file = join(home, "connections.json");
  const connections = JSON.parse(readFileSync(file, "utf8"));
  const warehouse = connections.find(({ name }) => name === "warehouse");
  warehouse.port = servers[0].port;
  const copies = servers.slice(1).map(({ port }, i) =>
    ({ ...structuredClone(warehouse), id: randomUUID(), name: `warehouse ${i + 1}`, port }));
  writeFileSync(file, JSON.stringify([...connections, ...copies]));
  const window = await Window.open(program, home, []);
  let agent;
  try {
    await window.untilShown("alice@example.com");
    await window.click({ label: "warehouse, Local PostgreSQL" });
    await window.until("the window connecting", () => servers[0].reached.length > 0);
    agent = await Agent.connect(url, token);
    const calls = copies.map(({ name }) => agent.query(name, "SELECT 1").catch((error) => error));
    await window.until("each call connecting", () => servers.every(({ reached }) => reached.length));
    // Only the exit is waited for. The driver's own limit would end the waits too, only later, and
    // each call's record would then give the driver's words.
    const { ended } = await window.terminate();
    assert.deepEqual(ended, [0, null]);
    await Promise.all(calls);
    assert.deepEqual(records(home).map(({ tool, outcome }) => [tool, outcome.kind, outcome.detail]),
      copies.map(() => ["query", "failed", "Quillet was closed while this ran; it was stopped"]));
  } finally {
    window.kill();
    await agent?.close().catch(() => {});
    servers.forEach((server) => server.close());
  }
});

test("a rule saved behind a connection test that waits for a silent server still reaches the store on SIGTERM", async () => {
  const { home } = preparedHome();
  const silent = await silentServer();
  changeStored(home, "warehouse", (connection) => {
    connection.port = silent.port;
    connection.policy.access = "off";
  });
  const stored = (name) => JSON.parse(readFileSync(join(home, "connections.json"), "utf8"))
    .find((connection) => connection.name === name).policy.access;
  const window = await Window.open(program, home, []);
  const chosen = (level) =>
    window.elements({ role: "radio", label: level }).some((radio) => radio.itemSelected);
  try {
    await window.untilShown("alice@example.com");
    await window.click({ label: "warehouse, Local PostgreSQL" });
    // The window's own connection is counted first, so that only the test's can meet the wait
    // below.
    await window.until("the window connecting", () => silent.reached.length > 0);
    window.key("ctrl+4");
    const before = silent.reached.length;
    // Offered to agents only once it is seen to work, which this one never answers.
    await window.click({ role: "radio", label: "Read only" });
    await window.until("Read only to be chosen", () => chosen("Read only"));
    await window.until("the test connecting", () => silent.reached.length > before);
    // Each click waits for what it did to show: the sheet of the connection it opens, the level
    // it chooses; the next click would otherwise land on the sheet that was still there.
    await window.click({ label: "shop, Local SQLite" });
    await window.untilShown("The most that any agent may do on shop.");
    await window.click({ role: "radio", label: "Ask for writes" });
    await window.until("Ask for writes to be chosen", () => chosen("Ask for writes"));
    const { ended } = await window.terminate();
    assert.deepEqual(ended, [0, null]);
    assert.deepEqual([stored("shop"), stored("warehouse")], ["ask_for_writes", "off"]);
  } finally {
    window.kill();
    silent.close();
  }
});

test("a taken port is shown on the Agents view, and the rest goes on", async () => {
  const squatter = net.createServer().listen(7337, "127.0.0.1");
  await once(squatter, "listening");
  try {
    const { home } = preparedHome();
    await withWindow(home, ["--screen", "agents"], async (window) => {
      await window.untilShown("Another program is using port 7337", "server");
      await window.untilShown("program-test");
      // Once the port is free the server starts, with no restart.
      squatter.close();
      await once(squatter, "close");
      await window.untilShown("http://127.0.0.1:7337/mcp", "server");
    });
    await withWindow(home, [], (window) => window.untilShown("alice@example.com"));
  } finally {
    if (squatter.listening) squatter.close();
  }
});

test("a token file that breaks while it runs is shown, and agents are told to wait, not that their token is wrong", async () => {
  const { home, token } = preparedHome();
  await withWindow(home, ["--screen", "agents"], async (window) => {
    await window.untilShown(url, "server");
    writeFileSync(join(home, "tokens.json"), '[{"id":');
    assert.equal((await ping(token)).status, 503);
    await window.untilShown("Agents are refused: their tokens can't be checked", "server");
    await window.untilShown(`${home}/tokens.json`, "server");
  });
});

test("a program that can't load its token hashing refuses agents with 503 and says why", async () => {
  const { home, token } = preparedHome();
  const alone = join(scratchFolder(), "bin", "quillet");
  mkdirSync(join(alone, ".."));
  copyFileSync(program, alone);
  await withWindow(home, ["--screen", "agents"], async (window) => {
    await window.untilShown(url, "server");
    assert.equal((await ping(token)).status, 503);
    await window.untilShown("could not load the SHA-256 module", "server");
  }, alone);
});

test("a store that can't be opened is shown in the window, and gives two lines and code 1", async () => {
  const home = join(scratchFolder(), "a-file");
  writeFileSync(home, "");
  const tree = join(scratchFolder(), "tree.json");
  const child = spawn(program, ["--no-update-check", "--live-tree", tree], {
    env: { ...process.env, QUILLET_HOME: home },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const stderr = child.stderr.toArray();
  const exited = once(child, "exit");
  try {
    // A start from the desktop has no standard error to read.
    const shown = () => existsSync(tree) && readFileSync(tree, "utf8");
    const deadline = Date.now() + RUN_MS;
    while (!(shown() || "").includes("Couldn't open the Quillet store") && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 100));
    assert.match(shown() || "", /Couldn't open the Quillet store/);
    assert.match(shown(), new RegExp(`${home}: Not a directory`));
    assert.equal(await isListening(7337), false);
    child.kill("SIGTERM");
    assert.deepEqual(await within(exited, RUN_MS), [1, null]);
  } finally {
    // One still running would keep the test's process, and every test after it, waiting.
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
  const lines = Buffer.concat(await stderr).toString().split("\n");
  assert.equal(lines.length, 3, lines.join("\n"));
  assert.match(lines[0], /^quillet: couldn't open the Quillet store: \S/);
  assert.deepEqual(lines.slice(1), ["(run `quillet --demo` to try the app on sample data)", ""]);
});

// The database clients, the keyring's libraries, libcrypto and the modules that link them.
const onlyForData = (files) =>
  files.filter((file) => /\/lib(pq|mariadb|sqlite3|secret-1|gio-2\.0|ssl|crypto)\.so|\/quillet\/\w+\.so$/.test(file));

// The media module and the media libraries that it links, which only a video or audio needs.
const onlyForMedia = (files) =>
  files.filter((file) => /\/lib(av\w*|sw\w*|pulse\w*)\.so|\/quillet\/media\.so$/.test(file));

test("--demo starts without loading a database client or the keyring, which come on first use",
  async () => {
    await withWindow(join(scratchFolder(), "never-made"), ["--demo"], async (window) => {
      await window.untilShown("Acme Production");
      assert.deepEqual(onlyForData(window.mappedFiles()), []);
      assert.deepEqual(onlyForMedia(window.mappedFiles()), []);
    });
    const { home } = preparedHome();
    await withWindow(home, [], async (window) => {
      await window.untilShown("alice@example.com");
      const loaded = onlyForData(window.mappedFiles()).map((file) => file.split("/").pop());
      assert.ok(loaded.includes("sqlite.so") && loaded.some((file) => /^libsqlite3\.so/.test(file)),
        loaded.join(" "));
    });
  });

test("Check for Updates, in the footer's menu, says why a build tree doesn't update", async () => {
  const { home } = preparedHome();
  for (const [options, reason] of [
    [{ updateChecks: true }, "Updates work in the installed app, not a development build."],
    [{}, "Update checks are off (--no-update-check)."],
  ]) {
    await withWindow(home, [], async (window) => {
      await window.untilShown("alice@example.com");
      await window.click("app-menu");
      await window.keyInPopup("Down", "Return"); // the desktop's own menu, outside the tree
      await window.untilShown("Can't check for updates");
      await window.untilShown(reason);
    }, program, options);
  }
});

test("a program without its drivers says which it could not load, and the rest goes on", async () => {
  const { home } = preparedHome();
  const alone = join(scratchFolder(), "bin", "quillet");
  mkdirSync(join(alone, ".."));
  copyFileSync(program, alone);
  await withWindow(home, [], async (window) => {
    await window.untilShown("could not load the SQLite driver: ");
    await window.untilShown("shop");
  }, alone);
});

test("--demo touches no store, keyring or port", async () => {
  const home = join(scratchFolder(), "never-made");
  const keyringCalls = await watchKeyring();
  await withWindow(home, ["--demo", "--screen", "agents"], async (window) => {
    await window.untilShown("Acme Production");
    await window.untilShown("claude-code-laptop");
    assert.equal(await isListening(7337), false);
  });
  assert.deepEqual([existsSync(home), await keyringCalls()], [false, 0]);
});

const screens = [
  "data", "structure", "sql", "access", "approvals", "activity", "agents", "add-start",
  "add-clipboard", "add-connecting", "add-connected", "add-error", "add-manual-postgres",
  "add-manual-sqlite", "add-dropped-file", "edit-connection", "agent-nudge", "edit-cell", "insert",
  "local",
];

test("nor does any of its screens", () => {
  const home = join(scratchFolder(), "never-made");
  const listed = execFileSync(program, ["--list-scenes"], { encoding: "utf8", timeout: RUN_MS });
  assert.deepEqual(listed.trim().split("\n"), screens);
  for (const screen of screens) {
    // Offscreen there is no window system either, so any socket at all would be the data layer's.
    const calls = join(scratchFolder(), "calls");
    const tree = join(scratchFolder(), "tree.json");
    execFileSync("strace", ["-f", "-qq", "-e", "trace=socket,bind,connect,%file", "-o", calls,
      program, "--demo", "--scene", screen, "--tree", tree], {
      // The leak checker stops the process through ptrace, which strace holds. The random-use test
      // checks every screen for leaks.
      env: { ...process.env, QUILLET_HOME: home, ASAN_OPTIONS: "detect_leaks=0" },
      stdio: "ignore",
      timeout: RUN_MS,
    });
    assert.ok(JSON.parse(readFileSync(tree)).elements.length > 0, screen);
    const touched = readFileSync(calls, "utf8").split("\n")
      .filter((call) => /^\d+ (socket|bind|connect)\(/.test(call) || call.includes(home));
    assert.deepEqual(touched, [], screen);
  }
});

test("on a store of the user's own, a screen opens its view and writes nothing there", () => {
  const { home } = preparedHome();
  const stored = () => Object.fromEntries(readdirSync(home).filter((name) => !name.endsWith(".lock"))
    .map((name) => [name, readFileSync(join(home, name), "utf8")]));
  const start = (...args) => execFileSync(program, ["--no-update-check", ...args, "--tree",
    join(scratchFolder(), "tree.json")], {
    env: { ...process.env, QUILLET_HOME: home }, stdio: "ignore", timeout: RUN_MS,
  });
  // What any start leaves, such as the activity log it opens.
  start();
  const before = stored();
  for (const screen of screens) {
    start("--screen", screen);
    assert.deepEqual(stored(), before, screen);
  }
});

test("translucent colours blend on their encoded values, as the theme chose them", () => {
  const folder = scratchFolder();
  const [tree, snap] = [join(folder, "tree.json"), join(folder, "snap.png")];
  execFileSync(program, ["--demo", "--scale", "1", "--tree", tree, "--snap", snap], {
    env: { ...process.env, QUILLET_HOME: join(folder, "never-made") },
    stdio: "ignore",
    timeout: RUN_MS,
  });
  const elements = JSON.parse(readFileSync(tree)).elements;
  const width = JSON.parse(readFileSync(tree)).viewport[0];
  const rgb = execFileSync("ffmpeg",
    ["-v", "error", "-i", snap, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 1 << 26 });
  const pixel = (x, y) => [...rgb.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)];
  const channels = (hex) => [1, 3, 5, 7].map((at) => parseInt(hex.slice(at, at + 2), 16));
  // The selected connection's row: a light fill of low alpha over the window's dark one.
  const row = elements.find((each) => /\/sidebar-header\/connections\/[^/]+$/.test(each.path) &&
    /^#[0-9a-f]{6}(?!00|ff)[0-9a-f]{2}$/.test(each.fill));
  assert.ok(row, "no translucent connection row");
  const [fill, alpha] = [channels(row.fill).slice(0, 3), channels(row.fill)[3] / 255];
  const [x, y] = [Math.round(row.rect[0] + row.rect[2] / 2), Math.round(row.rect[1] + 2)];
  const under = pixel(x, Math.round(row.rect[1]) - 2);
  const blended = fill.map((value, i) => value * alpha + under[i] * (1 - alpha));
  pixel(x, y).forEach((value, i) =>
    assert.ok(Math.abs(value - blended[i]) <= 2, `${pixel(x, y)} is not ${blended} over ${under}`));
});

test("--help names the program as it was called, and what the README lists", () => {
  const called = join(scratchFolder(), "quillet-nightly");
  symlinkSync(program, called);
  const run = spawnSync(called, ["--help"], { encoding: "utf8", timeout: RUN_MS });
  assert.equal(run.status, 0);
  assert.equal(run.stdout, "", "the usage text goes to standard error");
  const help = run.stderr;
  const lines = help.split("\n");
  assert.equal(lines[0], "usage: quillet-nightly [options]");
  const own = lines.slice(1, lines.indexOf("developer options:"));
  const flagsOf = (text) => [...text.matchAll(/(?<![\w-])--?[a-z][\w-]*/g)].map(([flag]) => flag);
  const helpFlags = own.filter((line) => line.startsWith("  -")).flatMap((line) => flagsOf(line.split(/ {2,}/)[1]));
  const readme = readFileSync(new URL("../../../README.md", import.meta.url), "utf8");
  const table = readme.split("## Command line")[1].split("\n## ")[0];
  const readmeFlags = table.split("\n").filter((line) => line.startsWith("| `-"))
    .flatMap((line) => flagsOf(line.split("|")[1]));
  assert.deepEqual(helpFlags, ["--demo", "--screen", "--no-update-check", "-h", "--help"]);
  assert.deepEqual(readmeFlags, helpFlags);
  const screenNames = own.join(" ").split("--list-scenes also know them:")[1].split("--no-update-check")[0];
  assert.deepEqual(screenNames.trim().split(/,\s+/), screens);
  // The developer options follow, without the toolkit's own usage line.
  assert.ok(lines.some((line) => line.startsWith("  --snap out.png")), help);
  assert.ok(!help.includes("<app>"), help);
});

test("a command line with a word Quillet doesn't know is refused before anything opens", () => {
  const tree = join(scratchFolder(), "tree.json");
  const run = (...args) =>
    spawnSync(program, ["--demo", "--tree", tree, ...args], { encoding: "utf8", timeout: RUN_MS });
  const complaints = ({ stderr }) => stderr.split("\n").filter((line) => line.startsWith("quillet:"));
  for (const [args, complaint] of [
    [["--screen", "nosuch"], `quillet: no screen "nosuch"; try one of: ${screens.join(", ")}`],
    [["--screen"], "quillet: --screen needs a NAME; see --help"],
    // Only the word itself asks for the demo; a near miss starts nothing at all.
    [["--demos"], 'quillet: unknown option "--demos"; see --help'],
  ]) {
    const refused = run(...args);
    assert.deepEqual([refused.status, complaints(refused)], [2, [complaint]], args.join(" "));
    assert.ok(!existsSync(tree), args.join(" "));
  }
  // The same words without --demo never reach the user's store: it isn't made.
  const home = join(scratchFolder(), "never-made");
  const bare = spawnSync(program, ["--screen", "nosuch"],
    { encoding: "utf8", timeout: RUN_MS, env: { ...process.env, QUILLET_HOME: home } });
  assert.equal(bare.status, 2);
  assert.ok(!existsSync(home));
  assert.equal(run("--screen", "agents").status, 0);
});
