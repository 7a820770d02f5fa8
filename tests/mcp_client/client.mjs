// An agent, as tests need one: the official MCP SDK behind a few conveniences.
import { setTimeout as sleep } from "node:timers/promises";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

// How many times longer a wait may take before it counts as hung: a build with the checkers runs
// several times slower, on a machine whose cores may all be busy, and its test presets say.
export const patience = Number(process.env.QUILLET_TEST_PATIENCE ?? 1);

export class Agent {
  static async connect(url, token) {
    const agent = new Agent();
    agent.client = new Client({ name: "test-agent", version: "1.0.0" });
    agent.transport = new StreamableHTTPClientTransport(new URL(url), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    });
    await agent.client.connect(agent.transport);
    return agent;
  }

  /**
   * Gives `{ text, json }` for a tool's answer and `{ error }` for its refusal; a protocol error is
   * thrown. `options` are the SDK's, such as `onprogress`, `signal` and `timeout` (a minute,
   * stretched by `patience`).
   */
  async call(name, args, options) {
    const result = await this.client.callTool({ name, arguments: args }, undefined,
      { timeout: 60_000 * patience, ...options });
    const [{ text }] = result.content;
    return result.isError ? { error: text } : { text, json: JSON.parse(text) };
  }

  query(connection, sql, options) {
    return this.call("query", { connection, sql }, options);
  }

  /** The rows of a query's last statement; a refusal is thrown. */
  async rows(connection, sql) {
    const { json, error } = await this.query(connection, sql);
    if (error) throw new Error(`${sql}: ${error}`);
    return json.results.at(-1).rows;
  }

  close() {
    return this.client.close();
  }
}

/**
 * Polls until `probe` gives something truthy, and returns that. `limitMs` is stretched by
 * `patience`.
 */
export async function eventually(probe, limitMs = 30_000) {
  for (const deadline = Date.now() + limitMs * patience; Date.now() < deadline; await sleep(5)) {
    const value = await probe();
    if (value) return value;
  }
  throw new Error(`gave up waiting for ${probe}`);
}
