// Plays a person on the catalog's "Verify a file" page: opens it in headless Chromium, picks a file and
// prints one JSON line with what the page showed; exits non-zero when the page showed no outcome.
//
//   node verify-file.mjs <verify page address> <file> [screenshot.png]
import { chromium } from "playwright-core";

const [address, file, screenshot] = process.argv.slice(2);
if (!address || !file) {
  console.error("usage: verify-file.mjs <verify page address> <file> [screenshot.png]");
  process.exit(2);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

let outcome = { shown: false };
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  const response = await page.goto(address, { timeout: 15000 });
  outcome.status = response ? response.status() : 0;
  outcome.logSize = await page.locator("#log-size").textContent({ timeout: 5000 });
  await page.locator("#file").setInputFiles(file);
  await page.locator(".result").first().waitFor({ timeout: 15000 });
  outcome.results = await page.locator(".result").allTextContents();
  outcome.zints = await page.locator(".zint h3").allTextContents();
  outcome.status_line = await page.locator("#status").textContent();
  outcome.shown = true;
  if (screenshot)
    await page.screenshot({ path: screenshot, fullPage: true });
} catch (error) {
  outcome.error = String(error && error.message ? error.message : error).split("\n")[0];
} finally {
  await browser.close();
}

console.log(JSON.stringify(outcome));
process.exit(outcome.shown ? 0 : 1);
