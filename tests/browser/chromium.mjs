// Starts the Chromium found on PATH (or named by INTRO_CHROMIUM) headless,
// with a fresh profile and without the background traffic that a closed
// network refuses, and hands back a puppeteer browser.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import puppeteer from "puppeteer-core";

function findChromium() {
  if (process.env.INTRO_CHROMIUM) return process.env.INTRO_CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {
      // not on PATH; try the next name
    }
  }
  throw new Error("no Chromium on PATH (install Debian's chromium, or set INTRO_CHROMIUM)");
}

export async function launchChromium(extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), "intro-chromium-"));
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    `--user-data-dir=${profile}`,
    ...extraArgs,
  ];
  // Chromium refuses to start as root with its sandbox on; users are not root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    userDataDir: profile,
  });
  // The profile goes once the browser process has exited and let go of it.
  const removeProfile = () => rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
  const child = browser.process();
  if (child && child.exitCode === null) child.once("exit", removeProfile);
  else browser.once("disconnected", removeProfile);
  return browser;
}
