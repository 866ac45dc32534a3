// What the browser drivers of the web page share (web_play.js, web_touch.js,
// web_player.js): puppeteer-core from the tree's node_modules, headless
// Chromium started as they start it, a page's requests kept to its own
// servers, its downloads in a folder of its own, and waiting on what the
// page shows.
"use strict";
const fs = require("fs");
const path = require("path");

const modules = path.join(__dirname, "..", "..", "node_modules");
const puppeteer = require(path.join(modules, "puppeteer-core"));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page's watchers' object is on window only when the link asks for it.
const watched = (url) => url + (url.includes("?") ? "&" : "?") + "watch=1";

// Headless Chromium at `executable`, sound only after a user's gesture (as
// a visitor's browser has it); `extra` adds arguments, `options` puppeteer's
// launch options (userDataDir, ...).
function chromium(executable, extra = [], options = {}) {
    const args = ["--headless=new", ...extra, "--autoplay-policy=user-gesture-required"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    return puppeteer.launch({executablePath: executable, headless: true, ...options, args});
}

// Every request of `page` for anywhere but the `allowed` addresses (and
// data: and blob:) is refused and listed in `outside`; every request is
// listed in `requests` when one is given.
async function ownServersOnly(page, allowed, outside, requests = null) {
    await page.setRequestInterception(true);
    page.on("request", (r) => {
        const u = r.url();
        if (requests) requests.push(u);
        if (allowed.some((a) => u.startsWith(a)) || u.startsWith("data:") || u.startsWith("blob:")) {
            r.continue();
        } else {
            outside.push(u);
            r.abort();
        }
    });
}

// The page's downloads land in `folder` (made here), kept as page.downloads.
async function downloadsTo(page, folder) {
    fs.mkdirSync(folder, {recursive: true});
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: folder});
    page.downloads = folder;
}

// until(where, test, seconds, what): what `look` sees on `where`, once
// `test` holds of it, looked at every 100 ms; an error naming `what` and
// the last look when it does not hold within `seconds`.
const waiting = (look) => async (where, test, seconds, what) => {
    const end = Date.now() + seconds * 1000;
    let s;
    while (Date.now() < end) {
        s = await look(where);
        if (test(s)) return s;
        await sleep(100);
    }
    throw new Error(`${what}: not reached in ${seconds} s: ${JSON.stringify(s)}`);
};

module.exports = {modules, puppeteer, sleep, watched, chromium, ownServersOnly, downloadsTo, waiting};
