// Plays the phone: opens the pairing page in headless Chromium, creates an account and presses
// "Connect". Prints one JSON line with what the page said; exits non-zero when it did not connect.
//
//   node phone-connect.mjs <address> <alias> <display name> [role] [screenshot.png]
import { chromium } from "playwright-core";

const [address, alias, displayName, role, screenshot] = process.argv.slice(2);
if (!address || !alias || !displayName) {
  console.error("usage: phone-connect.mjs <address> <alias> <display name> [role] [screenshot.png]");
  process.exit(2);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  // The machine has no network but loopback; without these Chromium keeps trying to reach out.
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});

let outcome = { connected: false };
try {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const response = await page.goto(address, { timeout: 15000 });
  outcome.status = response ? response.status() : 0;
  outcome.sessionShown = (await page.locator(".code").first().textContent({ timeout: 5000 })) ?? "";
  await page.getByPlaceholder("Alias").fill(alias);
  await page.getByPlaceholder("Display name").fill(displayName);
  if (role)
    await page.getByLabel(role).check();
  if (screenshot)
    await page.screenshot({ path: screenshot.replace(/\.png$/, "-form.png"), fullPage: true });
  await page.getByRole("button", { name: "Connect" }).click();
  const done = page.getByText(/^Connected as /);
  await done.waitFor({ timeout: 10000 });
  outcome.text = await done.textContent();
  outcome.connected = true;
  if (screenshot)
    await page.screenshot({ path: screenshot, fullPage: true });
} catch (error) {
  outcome.error = String(error && error.message ? error.message : error).split("\n")[0];
} finally {
  await browser.close();
}

console.log(JSON.stringify(outcome));
process.exit(outcome.connected ? 0 : 1);
