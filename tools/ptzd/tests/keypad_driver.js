// Drives the keypad page in headless Chromium (the system's, through
// puppeteer-core): at a phone's size every target is measured (44x44 CSS
// px at least, the layout filling the width), "left" pressed and released,
// "up" pressed and the focus taken away; at a desktop's size the arrow
// keys and + drive it. Screenshots go to PROFILE_DIR. Prints "ok" or the
// error.
//   node keypad_driver.js URL USER PASSWORD PROFILE_DIR
"use strict";
const path = require("path");
const puppeteer = require("puppeteer-core");
const [url, username, password, profile] = process.argv.slice(2);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every button, select and input too small for a finger, and whether the
// page is wider than its viewport or leaves most of it unused.
async function measure(page, width) {
  return page.evaluate((width) => {
    const small = [];
    for (const e of document.querySelectorAll("button, select, input")) {
      const r = e.getBoundingClientRect();
      if (r.width < 44 || r.height < 44) small.push((e.id || e.textContent || e.tagName) + " " + r.width + "x" + r.height);
    }
    const pad = document.querySelector(".pad").getBoundingClientRect();
    return {small, scroll: document.documentElement.scrollWidth, pad: pad.width,
            viewport: document.querySelector("meta[name=viewport]").content, width};
  }, width);
}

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
    await page.waitForSelector("#presets li", {timeout: 10000});
    const phone = await measure(page, 390);
    if (phone.small.length) throw new Error("targets under 44x44 px at 390 px: " + phone.small.join(", "));
    if (phone.scroll > 390) throw new Error("the page is " + phone.scroll + " px wide on a 390 px phone");
    if (phone.pad < 300) throw new Error("the keypad is " + phone.pad + " px wide on a 390 px phone");
    if (/user-scalable=no|maximum-scale/.test(phone.viewport)) throw new Error("zoom is blocked: " + phone.viewport);
    await page.screenshot({path: path.join(profile, "keypad-phone.png"), fullPage: true});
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
    await page.mouse.up();
    await sleep(300);
    // A delete asks first: one press deletes nothing.
    const remaining = async () => page.$$eval("#presets li", (items) => items.length);
    const before = await remaining();
    await page.click("#presets li button:last-child");
    await sleep(500);
    if (await remaining() !== before) throw new Error("one press deleted a preset");
    await page.click("#presets li button:last-child");
    await page.waitForFunction((n) => document.querySelectorAll("#presets li").length === n - 1, {timeout: 5000}, before);
    await page.waitForFunction(() => /working/.test(document.getElementById("line").textContent), {timeout: 5000});

    await page.setViewport({width: 1280, height: 800});
    const desktop = await measure(page, 1280);
    if (desktop.small.length) throw new Error("targets under 44x44 px at 1280 px: " + desktop.small.join(", "));
    await page.screenshot({path: path.join(profile, "keypad-desktop.png"), fullPage: true});
    await page.click("h1");
    await page.keyboard.down("ArrowRight");
    await sleep(400);
    await page.keyboard.up("ArrowRight");
    await sleep(400);
    await page.keyboard.down("+");
    await sleep(400);
    await page.keyboard.up("+");
    await sleep(400);
    console.log("ok");
  } finally {
    await browser.close();
  }
})().catch((error) => { console.log(String(error && error.stack || error)); process.exit(1); });
