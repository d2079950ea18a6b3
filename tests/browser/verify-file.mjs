// Plays a person on the catalog's "Verify a file" page in headless Chromium.
//
//   node verify-file.mjs <verify page address> <file> [screenshot.png]
//     picks one file (no key pinned) and prints one JSON line with what the page showed; exits non-zero when
//     the page showed no outcome, and then the line also holds the page's text and where a screenshot went.
//   node verify-file.mjs --cases <cases.json> <verify page address> <cases folder> <service key> <other key>
//     for every case of the shared table: pins the case's key (or none), picks <cases folder>/<n>/Song.als and
//     prints one JSON line { case, outcome, text }; the caller compares them with the table.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { failureScreenshotPath, firstLine, launchChromium, reportPage, scaled, watchPage } from "./browser-support.mjs";

const args = process.argv.slice(2);
const browser = await launchChromium();

async function pick(page, address, file, key) {
  await page.goto(address, { timeout: scaled(15000) });
  await page.evaluate((k) => {
    if (k) localStorage.setItem("corvale-verify.pinned-key", k);
    else localStorage.removeItem("corvale-verify.pinned-key");
  }, key);
  const response = await page.reload({ timeout: scaled(15000) });
  await page.locator("#key-state").waitFor({ timeout: scaled(5000) });
  await page.locator("#file").setInputFiles(file);
  const outcome = page.locator("#outcome");
  await outcome.waitFor({ timeout: scaled(30000) });
  return { status: response ? response.status() : 0, outcome: await outcome.getAttribute("data-outcome"),
           text: await outcome.textContent() };
}

let failed = false;
let page = null;
let events = [];
try {
  page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  page.setDefaultTimeout(scaled(10000));
  events = watchPage(page);
  if (args[0] === "--cases") {
    const [, table, address, folder, serviceKey, otherKey] = args;
    const cases = JSON.parse(readFileSync(table, "utf8")).cases;
    for (const [n, c] of cases.entries()) {
      const key = c.key === "service" ? serviceKey : c.key === "other" ? otherKey : null;
      try {
        const seen = await pick(page, address, join(folder, String(n), "Song.als"), key);
        console.log(JSON.stringify({ case: c.name, outcome: seen.outcome, text: seen.text }));
      } catch (error) {
        failed = true;
        const report = { case: c.name, error: firstLine(error) };
        await reportPage(report, page, events, failureScreenshotPath(null, `verify-case-${n}`));
        console.log(JSON.stringify(report));
      }
    }
  } else {
    const [address, file, screenshot] = args;
    if (!address || !file) {
      console.error("usage: verify-file.mjs <verify page address> <file> [screenshot.png]");
      process.exit(2);
    }
    const outcome = { shown: false };
    try {
      const seen = await pick(page, address, file, null);
      outcome.status = seen.status;
      outcome.outcome = seen.outcome;
      outcome.logSize = await page.locator("#log-size").textContent();
      outcome.results = await page.locator(".result").allTextContents();
      outcome.zints = await page.locator(".zint h3").allTextContents();
      outcome.status_line = await page.locator("#status").textContent();
      outcome.shown = true;
      if (screenshot)
        await page.screenshot({ path: screenshot, fullPage: true });
    } catch (error) {
      outcome.error = firstLine(error);
      await reportPage(outcome, page, events, failureScreenshotPath(screenshot, "verify-file"));
    }
    failed = !outcome.shown;
    console.log(JSON.stringify(outcome));
  }
} finally {
  await browser.close();
}

process.exit(failed ? 1 : 0);
