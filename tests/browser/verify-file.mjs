// Plays a person on the catalog's "Verify a file" page: opens it in headless Chromium, picks a file and
// prints one JSON line with what the page showed; exits non-zero when the page showed no outcome, and then
// the line also holds the page's text and where a screenshot of it was saved.
//
//   node verify-file.mjs <verify page address> <file> [screenshot.png]
import { failureScreenshotPath, firstLine, launchChromium, reportPage, scaled, watchPage } from "./browser-support.mjs";

const [address, file, screenshot] = process.argv.slice(2);
if (!address || !file) {
  console.error("usage: verify-file.mjs <verify page address> <file> [screenshot.png]");
  process.exit(2);
}

const browser = await launchChromium();
let outcome = { shown: false };
let page = null;
let events = [];
try {
  page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  page.setDefaultTimeout(scaled(10000));
  events = watchPage(page);
  const response = await page.goto(address, { timeout: scaled(15000) });
  outcome.status = response ? response.status() : 0;
  outcome.logSize = await page.locator("#log-size").textContent();
  await page.locator("#file").setInputFiles(file);
  await page.locator(".result").first().waitFor({ timeout: scaled(15000) });
  outcome.results = await page.locator(".result").allTextContents();
  outcome.zints = await page.locator(".zint h3").allTextContents();
  outcome.status_line = await page.locator("#status").textContent();
  outcome.shown = true;
  if (screenshot)
    await page.screenshot({ path: screenshot, fullPage: true });
} catch (error) {
  outcome.error = firstLine(error);
  await reportPage(outcome, page, events, failureScreenshotPath(screenshot, "verify-file"));
} finally {
  await browser.close();
}

console.log(JSON.stringify(outcome));
process.exit(outcome.shown ? 0 : 1);
