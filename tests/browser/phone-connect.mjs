// Plays the phone: opens the pairing page in headless Chromium, creates an account and presses
// "Connect". Prints one JSON line with what the page said; exits non-zero when it did not connect, and
// then the line also holds the page's text and where a screenshot of it was saved.
//
//   node phone-connect.mjs <address> <alias> <display name> [role] [screenshot.png]
import { failureScreenshotPath, firstLine, launchChromium, reportPage, scaled, watchPage } from "./browser-support.mjs";

const [address, alias, displayName, role, screenshot] = process.argv.slice(2);
if (!address || !alias || !displayName) {
  console.error("usage: phone-connect.mjs <address> <alias> <display name> [role] [screenshot.png]");
  process.exit(2);
}

const browser = await launchChromium();
let outcome = { connected: false };
let page = null;
let events = [];
try {
  page = await browser.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  page.setDefaultTimeout(scaled(10000));
  events = watchPage(page);
  const response = await page.goto(address, { timeout: scaled(15000) });
  outcome.status = response ? response.status() : 0;
  outcome.sessionShown = (await page.locator(".code").first().textContent()) ?? "";
  await page.getByPlaceholder("Alias").fill(alias);
  await page.getByPlaceholder("Display name").fill(displayName);
  if (role)
    await page.getByLabel(role).check();
  if (screenshot)
    await page.screenshot({ path: screenshot.replace(/\.png$/, "-form.png"), fullPage: true });
  await page.getByRole("button", { name: "Connect" }).click();

  // The page either says it connected or says why not in its status line: wait for whichever comes.
  await page.waitForFunction(() => {
    const section = document.querySelector("#connect section");
    const status = document.getElementById("result");
    return (section && section.textContent.startsWith("Connected as ")) ||
           (status && status.textContent.trim() !== "");
  }, undefined, { timeout: scaled(10000), polling: 50 });
  const done = page.getByText(/^Connected as /);
  if (await done.count() === 0)
    throw new Error(`the page refused: ${await page.locator("#result").textContent()}`);
  outcome.text = await done.textContent();
  outcome.connected = true;
  if (screenshot)
    await page.screenshot({ path: screenshot, fullPage: true });
} catch (error) {
  outcome.error = firstLine(error);
  await reportPage(outcome, page, events, failureScreenshotPath(screenshot, `phone-${alias}`));
} finally {
  await browser.close();
}

console.log(JSON.stringify(outcome));
process.exit(outcome.connected ? 0 : 1);
