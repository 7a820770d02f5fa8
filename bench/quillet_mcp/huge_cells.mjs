// What eight calls at once, three times over, for one huge cell cost the agent server: how far its
// peak resident memory (VmHWM) rises, and what it still holds after. Run from tests/quillet_mcp:
//   ../services/service with postgres mariadb -- node ../../bench/quillet_mcp/huge_cells.mjs \
//       ../../build/release/tests/quillet_mcp/mcp_harness
import { readFileSync, writeFileSync } from "node:fs";

const { newAgent, serverPid } = await import("../../tests/quillet_mcp/harness.mjs");
const agent = await newAgent("measure");
const status = (field) =>
  Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${serverPid}/status`, "utf8"))[1]) >> 10;
const cases = {
  sqlite: "SELECT hex(zeroblob(100000000))",
  postgres: "SELECT repeat('x', 100000000)",
  my_sql: "SELECT REPEAT('x', 16000000)",
};
for (const [engine, sql] of Object.entries(cases)) {
  writeFileSync(`/proc/${serverPid}/clear_refs`, "5");
  const before = status("VmRSS");
  let answer;
  for (let round = 0; round < 3; ++round) {
    const answers = await Promise.all(Array.from({ length: 8 }, () => agent.query(engine, sql)));
    answer = answers[0].error ?? answers[0].text.slice(-48);
  }
  console.log(`${engine}: peak +${status("VmHWM") - before} MiB, after +${status("VmRSS") - before} MiB; ${answer}`);
}
process.exit(0);
