// Drives the keypad page in headless Chromium (the system's, through
// puppeteer-core): press and release "left", then press "up" and take the
// focus away from the page. Prints "ok" or the error.
//   node keypad_driver.js URL USER PASSWORD PROFILE_DIR
"use strict";
const puppeteer = require("puppeteer-core");
const [url, username, password, profile] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

(async () => {
  const args = ["--headless", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({executablePath: "/usr/bin/chromium", headless: true, args,
                                          userDataDir: profile});
  try {
    const page = await browser.newPage();
    await page.authenticate({username, password});
    await page.setViewport({width: 390, height: 844, isMobile: true, hasTouch: false});
    await page.goto(url, {waitUntil: "load"});
    await page.waitForSelector("body[data-ready='1']", {timeout: 10000});
    async function press(selector) {
      const box = await (await page.$(selector)).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
    }
    await press("[data-move='left']");
    await sleep(400);
    await page.mouse.up();
    await sleep(400);
    await press("[data-move='up']");
    await sleep(400);
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await sleep(600);
    console.log("ok");
  } finally {
    await browser.close();
  }
})().catch((error) => { console.log(String(error && error.stack || error)); process.exit(1); });
