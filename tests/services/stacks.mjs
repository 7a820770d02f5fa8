// What a program that seems stuck is doing, for the failure that reports it.
import { spawnSync } from "node:child_process";

/**
 * The stack of each of the program's threads, a line each with the innermost call first, or why
 * they could not be read.
 */
export function stacks(pid) {
  const gdb = spawnSync("gdb", ["-q", "-batch", "-p", String(pid), "-ex", "thread apply all bt"], {
    encoding: "utf8",
    timeout: 60_000,
  });
  if (gdb.error) return `no stacks for ${pid}: ${gdb.error.message}`;
  const threads = [];
  for (const line of gdb.stdout.split("\n")) {
    const thread = line.match(/^Thread \d+ .*"(.*)"\):$/);
    if (thread) threads.push([thread[1]]);
    const call = line.match(/^#\d+ +(?:0x\w+ in )?([^ (]+)/);
    if (call && threads.length && call[1] !== "??") threads.at(-1).push(call[1]);
  }
  if (!threads.length) return `no stacks for ${pid}: ${gdb.stderr.trim()}`;
  return threads.map(([name, ...calls]) => `  ${name}: ${calls.join(" < ")}`).join("\n");
}

/** What `promise` gives, or null when it gives nothing within `patience` milliseconds. */
export async function within(promise, patience) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(resolve, patience, null)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}
