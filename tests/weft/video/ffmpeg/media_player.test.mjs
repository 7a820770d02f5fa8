// Plays clips made by the ffmpeg program in examples/media_player, headless, and reads its
// snapshots and trees.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import * as fs from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

const [player] = process.argv.slice(2);
const folder = fs.mkdtempSync(join(tmpdir(), "media-player-"));
process.chdir(folder);
after(() => fs.rmSync(folder, { recursive: true }));

function ffmpeg(...words) {
  return execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...words]);
}

// Frame n shows n in six bars of 16 pixels, the highest bit first, white for 1.
ffmpeg("-f", "lavfi", "-i",
  "nullsrc=s=96x16:r=25:d=2,format=gray,geq=lum='255*mod(floor(N/pow(2\\,5-floor(X/16)))\\,2)'",
  "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", "bars.mp4");
ffmpeg("-i", "bars.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned.mp4");

function play(media, ...words) {
  execFileSync(player, [media, "--scale", "1", ...words], { stdio: ["ignore", "ignore", "pipe"] });
}

/** The pixels of a PNG as RGB bytes. */
function rgb(png) {
  return ffmpeg("-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-");
}

function bars(png) {
  const pixels = rgb(png);
  let bits = "";
  for (let bar = 0; bar < 6; bar++) bits += pixels[(8 * 96 + bar * 16 + 8) * 3] > 128 ? "1" : "0";
  return bits;
}

function videoOf(tree) {
  const elements = JSON.parse(fs.readFileSync(tree, "utf8")).elements;
  return elements.find((element) => element.video).video;
}

test("a clip shows the frame of its time, and the tree says what plays", () => {
  play("bars.mp4", "--size", "96x16", "--snap", "a.png", "--at", "1.0", "--tree", "a.json");
  play("bars.mp4", "--size", "96x16", "--snap", "b.png", "--at", "1.5");
  assert.equal(bars("a.png"), "011001");
  assert.equal(bars("b.png"), "100101");
  const video = videoOf("a.json");
  assert.equal(video.state, "playing");
  assert.equal(video.time, 1);
  assert.equal(video.duration, 2);
  assert.deepEqual(video.size, [96, 16]);
});

test("a turned clip is shown turned, as ffmpeg itself decodes it", () => {
  play("turned.mp4", "--size", "16x96", "--snap", "t.png", "--at", "1.0", "--tree", "t.json");
  assert.deepEqual(videoOf("t.json").size, [16, 96]);
  const theirs = ffmpeg("-i", "turned.mp4", "-vf", "select=eq(n\\,25)", "-frames:v", "1",
    "-f", "rawvideo", "-pix_fmt", "rgb24", "-");
  const ours = rgb("t.png");
  assert.equal(ours.length, theirs.length);
  let most = 0;
  for (let index = 0; index < ours.length; index++) {
    most = Math.max(most, Math.abs(ours[index] - theirs[index]));
  }
  assert.ok(most <= 2, `the pictures differ by ${most}`);
});

test("a missing file shows the grey frame and its reason", () => {
  play("missing.mp4", "--size", "32x18", "--snap", "m.png", "--tree", "m.json");
  const pixels = rgb("m.png");
  for (const index of [0, (9 * 32 + 16) * 3, pixels.length - 3]) {
    assert.deepEqual([...pixels.subarray(index, index + 3)], [70, 70, 70]);
  }
  const video = videoOf("m.json");
  assert.equal(video.state, "failed");
  assert.equal(video.error, "no such file: missing.mp4");
});
