// What the browser scripts share: Debian's Chromium, the suite's one wait-scale factor, and a report of
// what the page showed when a wait ran out.
import { chromium } from "playwright-core";
import os from "node:os";
import path from "node:path";

// VANTOREL_TEST_TIME_SCALE stretches every deadline of the suite (4 when unset), as in the C++ tests.
const scaleSetting = Number.parseFloat(process.env.VANTOREL_TEST_TIME_SCALE ?? "");
export const timeScale = Number.isFinite(scaleSetting) && scaleSetting > 0 ? scaleSetting : 4;
export const scaled = (ms) => Math.round(ms * timeScale);

export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    timeout: scaled(30000),
    // The machine has no network but loopback; without these Chromium keeps trying to reach out.
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

/** Keeps the page's console errors and failed requests, for the report of a failed wait. */
export function watchPage(page) {
  const events = [];
  const keep = (line) => { if (events.length < 20) events.push(line); };
  page.on("console", (m) => { if (m.type() === "error" || m.type() === "warning") keep(`console ${m.type()}: ${m.text()}`); });
  page.on("pageerror", (e) => keep(`page error: ${e.message}`));
  page.on("requestfailed", (r) => keep(`request failed: ${r.method()} ${r.url()} (${r.failure()?.errorText ?? "?"})`));
  page.on("response", (r) => { if (r.status() >= 400) keep(`answer ${r.status()}: ${r.request().method()} ${r.url()}`); });
  return events;
}

/** Where a failure's screenshot goes: beside the requested one, else VANTOREL_SCREENSHOT_DIR, else the
    temporary folder. */
export function failureScreenshotPath(requested, name) {
  if (requested)
    return requested.replace(/\.png$/, "") + "-failure.png";
  const folder = process.env.VANTOREL_SCREENSHOT_DIR || os.tmpdir();
  return path.join(folder, `${name}-failure-${process.pid}.png`);
}

/** Adds to `outcome` what the page showed (its address, its text, its events) and saves a screenshot;
    says on standard error where it went. */
export async function reportPage(outcome, page, events, screenshotPath) {
  if (!page)
    return;
  try {
    outcome.pageUrl = page.url();
    outcome.pageText = (await page.locator("body").innerText({ timeout: scaled(5000) })).slice(0, 4000);
  } catch (error) {
    outcome.pageText = `(the page's text could not be read: ${String(error.message ?? error).split("\n")[0]})`;
  }
  outcome.pageEvents = events;
  try {
    await page.screenshot({ path: screenshotPath, fullPage: true, timeout: scaled(10000) });
    outcome.failureScreenshot = screenshotPath;
    console.error(`screenshot of the page when it failed: ${screenshotPath}`);
  } catch (error) {
    outcome.failureScreenshot = `(none: ${String(error.message ?? error).split("\n")[0]})`;
  }
}

export function firstLine(error) {
  return String(error && error.message ? error.message : error).split("\n")[0];
}
