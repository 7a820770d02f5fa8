// The transport, spoken by hand so that it can be spoken badly.
import assert from "node:assert/strict";
import { once } from "node:events";
import http from "node:http";
import net from "node:net";
import { test } from "node:test";

import { eventually } from "../mcp_client/client.mjs";
import { developer, newAgent, records, server } from "./harness.mjs";

const token = await developer("token", "raw");
const rpc = (method, params, id = 1) => ({ jsonrpc: "2.0", id, method, params });
const listConnections = rpc("tools/call", { name: "list_connections" });

/** Gives the response as soon as its head is there. A header set to null is left out. */
async function open(method, body, headers, path = "") {
  const all = Object.entries({
    Authorization: `Bearer ${token.secret}`,
    Accept: "application/json, text/event-stream",
    "Content-Type": "application/json",
    ...headers,
  }).filter(([, value]) => value !== null);
  const request = http.request(server.url + path, { method, headers: Object.fromEntries(all), agent: false });
  request.end(typeof body === "object" && !Buffer.isBuffer(body) ? JSON.stringify(body) : body);
  return (await once(request, "response"))[0];
}

async function send(...parts) {
  const response = await open(...parts);
  const text = (await response.toArray()).join("");
  const json = response.headers["content-type"] === "application/json" && JSON.parse(text);
  return { status: response.statusCode, headers: response.headers, text, json };
}

async function initialize(protocolVersion = "2025-06-18") {
  const { headers, json } = await send("POST", rpc("initialize", { protocolVersion }));
  return [{ "Mcp-Session-Id": headers["mcp-session-id"] }, json.result.protocolVersion];
}

/** A socket with everything it has received in `received`. */
function connect(bytes) {
  const socket = net.connect(new URL(server.url).port, "127.0.0.1");
  socket.received = "";
  socket.on("data", (data) => (socket.received += data)).write(bytes);
  return socket;
}

const [session] = await initialize();

test("without a valid token: 401, an empty body and no record", async () => {
  const revoked = await newAgent();
  await revoked.client.ping();
  await developer("revoke", revoked.token.id);
  await assert.rejects(revoked.call("list_connections"), { code: 401 });

  for (const Authorization of [null, "", "Bearer", "Bearer qlt_wrong", token.secret,
    `Basic ${token.secret}`, `Bearer ${revoked.token.secret}`, `Bearer ${token.secret}é`]) {
    const { status, text, headers } = await send("POST", listConnections, { ...session, Authorization });
    assert.deepEqual([status, text, headers["www-authenticate"]], [401, "", undefined]);
  }
  assert.deepEqual(records(), []);
});

test("versions are negotiated", async () => {
  for (const version of ["2025-03-26", "2025-06-18", "2025-11-25"]) {
    assert.equal((await initialize(version))[1], version);
  }
  assert.equal((await initialize("2024-11-05"))[1], "2025-11-25");
});

test("headers decide who is let in", async () => {
  const { port } = new URL(server.url);
  const stranger = await developer("token", "raw");
  for (const [status, headers] of [
    [200, { Authorization: `bEARER  ${token.secret}` }],
    [200, { Host: "[::1]:7337", Origin: `HTTP://LOCALHOST:${port}`, "MCP-Protocol-Version": "2025-06-18" }],
    [200, { Origin: `http://[::1]:0${port}` }],
    [403, { Host: "evil.example" }],
    [403, { Host: "localhost.evil.example:7337" }],
    [403, { Origin: "https://evil.example" }],
    // Another page of this machine is another origin.
    [403, { Origin: "http://localhost:3000" }],
    [403, { Origin: `https://localhost:${port}` }],
    [403, { Origin: "http://localhost" }],
    [403, { Origin: "http://localhost:1@evil.example" }],
    [403, { Origin: "null" }],
    [400, { "Mcp-Session-Id": null }],
    [404, { "Mcp-Session-Id": "unknown" }],
    [404, { Authorization: `Bearer ${stranger.secret}` }],
    [400, { "MCP-Protocol-Version": "1999-01-01" }],
    [406, { Accept: "text/html" }],
    // Only JSON is JSON.
    [406, { Accept: "application/jsonp, text/event-stream" }],
    [406, { Accept: "application/json;q=0, text/event-stream" }],
    [200, { Accept: "Application/JSON;q=0.5, text/*" }],
    [415, { "Content-Type": "text/plain" }],
    [415, { "Content-Type": "application/jsonp" }],
    [415, { "Content-Type": "application/json-seq" }],
    [200, { "Content-Type": "Application/JSON ; charset=utf-8" }],
  ]) {
    const response = await send("POST", rpc("ping"), { ...session, ...headers });
    assert.equal(response.status, status, JSON.stringify(headers));
  }
  assert.equal((await send("PUT", "", session)).status, 405);

  // Of two, a proxy may read one and the server the other.
  for (const [status, twice] of [[400, "Host: localhost\r\nHost: evil.example"],
    [400, "Host: evil.example\r\nHost: localhost"], [403, `Host: localhost\r\nOrigin: http://localhost:${port}\r\nOrigin: null`]]) {
    const socket = connect(`POST /mcp HTTP/1.1\r\n${twice}\r\nAuthorization: Bearer ${token.secret}\r\n` +
      `Mcp-Session-Id: ${session["Mcp-Session-Id"]}\r\nContent-Type: application/json\r\n` +
      `Accept: application/json, text/event-stream\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}`);
    await once(socket, "close");
    assert.match(socket.received, new RegExp(`^HTTP/1.1 ${status}`), twice);
  }
  assert.equal((await send("POST", rpc("ping"), session, "x")).status, 404);
});

test("bad messages get a clear error, and the session goes on", async () => {
  const call = (args) => `{"jsonrpc":"2.0","id":1,"method":"tools/call",` +
    `"params":{"name":"list_tables","arguments":${args}}}`;
  for (const [status, code, message, body] of [
    [400, -32700, /malformed JSON/, '{"jsonrpc":'],
    [400, -32700, /malformed JSON/, Buffer.from(call('{"connection":"\xff"}'), "latin1")],
    [400, -32700, /nested/, "[".repeat(1_000_000)],
    [400, -32600, /JSON-RPC/, { id: 1, method: "ping" }],
    [400, -32600, /JSON-RPC/, rpc("ping", {}, {})],
    [400, -32600, /batches/, [rpc("ping")]],
    [200, -32601, /unknown method/, rpc("resources/list")],
    [200, -32602, /^failed to deserialize parameters: missing field `connection`/, call("{}")],
    [200, -32602, /duplicate field `connection`/, call('{"connection":"a","connection":"b"}')],
    [200, -32602, /too many/, call('["sqlite", 2]')],
    // A call that waits its turn keeps these, outside the bound on the SQL that waits.
    [400, -32600, /^a request's id takes at most 4 KiB$/, rpc("ping", {}, "i".repeat(4095))],
    [200, -32602, /^a progressToken takes at most 4 KiB$/,
      rpc("tools/call", { name: "list_connections", _meta: { progressToken: "p".repeat(4095) } })],
    [200, -32602, /`connection` takes at most 4 KiB$/, call(JSON.stringify({ connection: "c".repeat(4097) }))],
  ]) {
    const response = await send("POST", body, session);
    assert.deepEqual([response.status, response.json.error.code], [status, code], response.text);
    assert.match(response.json.error.message, message);
  }
  assert.equal((await send("POST", call('["sqlite"]'), session)).json.result.isError, false);
  assert.equal((await send("POST", { jsonrpc: "2.0", method: "anything" }, session)).status, 202);
});

test("the oldest version takes batches", async () => {
  const [old] = await initialize("2025-03-26");
  const batch = [listConnections, listConnections, { jsonrpc: "2.0", method: "x" }, rpc("ping", {}, "p"), 7];
  const { json } = await send("POST", batch, old);
  assert.deepEqual(json.map(({ id, error }) => [id, error?.code]),
    [[1, -32600], ["p", undefined], [null, -32600], [1, undefined]]);
  for (const [size, status] of [[0, 400], [100, 200], [101, 400]]) {
    const sent = await send("POST", Array.from({ length: size }, (_, id) => rpc("ping", {}, id)), old);
    assert.equal(sent.status, status, `${size}: ${sent.text.slice(0, 200)}`);
    if (status === 400) assert.match(sent.json.error.message, /^a batch holds 1 to 100 messages$/);
  }
});

test("bodies end at 4 MiB, however they are sent", async () => {
  const padded = (size) => JSON.stringify(rpc("ping")).padEnd(size);
  for (const framing of [{}, { "Transfer-Encoding": "chunked" }, { Expect: "100-continue" }]) {
    const headers = { ...session, ...framing };
    assert.equal((await send("POST", padded(4 * 2 ** 20), headers)).status, 200);
    assert.equal((await send("POST", padded(4 * 2 ** 20 + 1), headers)).status, 413);
  }
  // Without a valid token the size never comes into it.
  for (const authorization of ["", "Authorization: Bearer qlt_wrong\r\n"]) {
    const socket = connect(`POST /mcp HTTP/1.1\r\nHost: localhost\r\n${authorization}` +
      `Content-Length: ${5 * 2 ** 20}\r\n\r\n`);
    await once(socket, "close");
    assert.match(socket.received, /^HTTP\/1.1 401 /);
  }
});

test("malformed, pipelined and stalled senders", async () => {
  const head = "GET /mcp HTTP/1.1\r\nHost: localhost\r\n";
  const stalled = [connect(""), connect(head),
    connect(`${head}Authorization: Bearer ${token.secret}\r\nContent-Length: 9\r\n\r\nabc`)];
  for (const [bytes, expected] of [
    ["\x16\x03\x01 not HTTP\r\n\r\n", /^HTTP\/1.1 400/],
    [`${head}X: ${"x".repeat(40_000)}\r\n\r\n`, /^HTTP\/1.1 431/],
    // The first is refused, and the connection ends with it.
    [`${head}\r\n${head}Connection: close\r\n\r\n`, /^HTTP\/1.1 401((?!HTTP)[^])*$/],
    // A body whose last coding isn't chunked has no length; none but chunked is understood.
    ...["chunked, identity", "gzip, chunked", "chunked\r\nTransfer-Encoding: chunked"].map((coding) =>
      [`${head}Transfer-Encoding: ${coding}\r\nContent-Length: 2\r\n\r\n{}${head}\r\n`,
        /^HTTP\/1.1 400 [^]*\r\n\r\nmalformed HTTP: [^\r]*$/]),
  ]) {
    const socket = connect(bytes);
    await once(socket, "close");
    assert.match(socket.received, expected);
  }
  await developer("skip", 30);
  await eventually(() => stalled.every((socket) => socket.received.startsWith("HTTP/1.1 408")));
});

test("a chunked body's lines and trailer are bounded as a head is, and the trailer adds nothing to it", async () => {
  const message = JSON.stringify(rpc("ping"));
  const chunked = (extension, trailer) => `POST /mcp HTTP/1.1\r\nHost: localhost\r\n` +
    `Authorization: Bearer ${token.secret}\r\nMcp-Session-Id: ${session["Mcp-Session-Id"]}\r\n` +
    "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" +
    `Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n${message.length.toString(16)}${extension}\r\n` +
    `${message}\r\n0\r\n${trailer}\r\n`;
  const long = "x".repeat(40_000);
  for (const [expected, extension, trailer] of [
    // Read as fields of the head, these would end the request, or start another session's.
    [/^HTTP\/1.1 200 [^]*"result":\{\}/, "", "Host: evil.example\r\nContent-Type: text/plain\r\n"],
    [/^HTTP\/1.1 431 [^]*trailer is too large$/, "", `X-Long: ${long}\r\n`],
    [/^HTTP\/1.1 431 [^]*trailer is too large$/, "", "a: b\r\n".repeat(8_000)],
    [/^HTTP\/1.1 431 [^]*trailer is too large$/, `;${long}`, ""],
  ]) {
    const socket = connect(chunked(extension, trailer));
    await once(socket, "close");
    assert.match(socket.received, expected, `${extension.slice(0, 20)} ${trailer.slice(0, 20)}`);
  }
});

test("an agent that opens sessions without end ends only its own oldest", async () => {
  const [mine] = await initialize();
  const greedy = await developer("token", "raw");
  const opened = [];
  for (let i = 0; i < 1025; ++i) {
    const { headers } = await send("POST", rpc("initialize", { protocolVersion: "2025-06-18" }),
      { Authorization: `Bearer ${greedy.secret}` });
    opened.push({ Authorization: `Bearer ${greedy.secret}`, "Mcp-Session-Id": headers["mcp-session-id"] });
  }
  assert.equal((await send("POST", rpc("ping"), mine)).status, 200);
  assert.equal((await send("POST", rpc("ping"), opened[0])).status, 404);
  assert.equal((await send("POST", rpc("ping"), opened[1])).status, 200);
  assert.equal((await send("POST", rpc("ping"), opened[1024])).status, 200);
});

test("a session lasts while its stream is open, and ends when idle or deleted", async () => {
  const [[idle], [listening]] = [await initialize(), await initialize()];
  const stream = await open("GET", undefined, listening);
  assert.equal(stream.headers["content-type"], "text/event-stream");
  assert.equal(`${await once(stream, "data")}`, ":\n\n");
  const keepAlive = once(stream, "data");
  await developer("skip", 25 * 3600);
  await keepAlive;
  assert.equal((await send("POST", rpc("ping"), idle)).status, 404);
  assert.equal((await send("POST", rpc("ping"), listening)).status, 200);

  const ended = once(stream, "end");
  assert.equal((await send("DELETE", undefined, listening)).status, 200);
  await ended;
  assert.equal((await send("POST", rpc("ping"), listening)).status, 404);
});
