// Plays the bars clip in examples/media_player's real window, and reads the frames it shows from
// the X server: they come from the player, in time.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import * as fs from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

const [player] = process.argv.slice(2);
const folder = fs.mkdtempSync(join(tmpdir(), "media-window-"));
after(() => fs.rmSync(folder, { recursive: true }));

function ffmpeg(...words) {
  return execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...words],
    { maxBuffer: 1 << 26 });
}
const xdotool = (...words) =>
  execFileSync("xdotool", words.map(String), { encoding: "utf8", timeout: 15_000 }).trim();

// Frame n shows n in six bars of 16 pixels, the highest bit first, white for 1.
const clip = join(folder, "bars.mp4");
ffmpeg("-f", "lavfi", "-i",
  "nullsrc=s=96x16:r=25:d=2,format=gray,geq=lum='255*mod(floor(N/pow(2\\,5-floor(X/16)))\\,2)'",
  "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", clip);

/**
 * The number that the window shows, the clip filling its width, centred in its height; null where
 * a bar is neither black nor white.
 */
function shown(id) {
  const { WIDTH, HEIGHT, X, Y } = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", id).split("\n").map((line) => line.split("=")));
  const [width, height] = [Number(WIDTH), Number(HEIGHT)];
  const pixels = ffmpeg("-f", "x11grab", "-draw_mouse", "0", "-video_size", `${width}x${height}`,
    "-i", `${process.env.DISPLAY}+${X},${Y}`, "-frames:v", "1", "-f", "rawvideo",
    "-pix_fmt", "gray", "-");
  const y = Math.floor(height / 2);
  let value = 0;
  for (let bar = 0; bar < 6; bar++) {
    const x = Math.floor((width * (bar + 0.5)) / 6);
    const level = pixels[y * width + x];
    if (level >= 40 && level <= 215) return null;
    value = value * 2 + (level > 128 ? 1 : 0);
  }
  return value;
}

test("a window plays the clip from its player as time goes", async () => {
  const program = spawn(player, [clip, "--loop"], { stdio: ["ignore", "ignore", "inherit"] });
  after(() => program.kill());
  const id = xdotool("search", "--sync", "--onlyvisible", "--pid", program.pid).split("\n")[0];
  // However slowly a busy machine lets it play, the window goes on to other frames of the clip;
  // from the first, it shows nothing else.
  const seen = [];
  for (const deadline = Date.now() + 60_000; new Set(seen).size < 4; await sleep(100)) {
    assert.ok(Date.now() < deadline, `the window showed only the frames ${seen}`);
    const frame = shown(id);
    if (frame === null && seen.length === 0) continue;
    assert.ok(frame !== null && frame < 50, `after the frames ${seen}, the window shows ${frame}`);
    seen.push(frame);
  }
});
