// Plays the product in the web page on an emulated phone (puppeteer-core's
// KnownDevices: touch only, no keyboard), in portrait and in landscape, and
// writes what was seen as JSON for web_touch_test.py.
//
//   node web_touch.js CHROMIUM DEVICE BASE-URL WORK-DIR OUT.json
//
// Portrait: the touch pad's Space, the on-screen keyboard's Shift then A
// and F1 (its third layer), the phone's own keyboard typing "k" into the
// text field, two fingers on two pad keys at once, then the pad's Esc.  Landscape: the kept install
// played with a game pad (navigator.getGamepads stubbed): d-pad up, then X
// (the pad's Esc).  Then MOUSE.COM: a tap and a drag on the screen.  After
// each key the saves are exported and kept.  Every request for anywhere
// but BASE-URL is refused and listed.
"use strict";
const fs = require("fs");
const path = require("path");

const [chromium, device, base, work, outPath] = process.argv.slice(2);
const {modules, puppeteer, sleep, chromium: launch, ownServersOnly, downloadsTo, waiting} = require("./web_browser.js");
const fflate = require(path.join(modules, "fflate"));

const result = {requests: [], outside: [], errors: [], traps: [], seen: {}};
let exportCount = 0;

async function open(b, url, emulated) {
    const page = await b.newPage();
    await page.emulate(puppeteer.KnownDevices[emulated]);
    await ownServersOnly(page, [base], result.outside, result.requests);
    page.on("pageerror", (e) => result.errors.push(e.message));
    // A game pad the test holds: window.testPads, read through the API.
    await page.evaluateOnNewDocument(() => {
        window.testPads = [];
        Object.defineProperty(Navigator.prototype, "getGamepads", {value: () => window.testPads, configurable: true});
    });
    await downloadsTo(page, path.join(work, `downloads-${emulated.replace(/\W/g, "_")}`));
    await page.goto(url);
    return page;
}

const look = (page) => page.evaluate(() => {
    const k = window.kestrano;
    const r = (e) => {
        if (!e) return null;
        const b = e.getBoundingClientRect();
        return {x: b.left, y: b.top, w: b.width, h: b.height};
    };
    const keys = Array.from(document.querySelectorAll("#touch button, #touch input"))
        .filter((e) => e.offsetParent !== null).map((e) => ({key: e.dataset.key || e.textContent, ...r(e)}));
    return {stage: k.stage, run: k.run, status: document.getElementById("status").textContent, codes: k.codes,
            kept: k.kept, product: k.product, touch: !document.getElementById("touch").hidden,
            toggle: document.getElementById("touch-toggle") ? document.getElementById("touch-toggle").getAttribute("aria-pressed") : null,
            coarse: matchMedia("(pointer: coarse)").matches, viewport: [innerWidth, innerHeight],
            screen: r(document.getElementById("screen")), controls: r(document.getElementById("touch")), keys,
            down: Array.from(document.querySelectorAll("#touch .down")).filter((e) => e.offsetParent !== null)
                .map((e) => e.dataset.key)};
});

const until = waiting(look);
const product = (page, after = 0) => until(page, (s) => s.run > after && s.stage === "product" && s.kept, 90,
                                           "the product running");

// The product started on `page`: at once when the page starts it itself, by
// "play" when it offers the kept install.  The engine from the npm package
// now and then traps while it starts ("unreachable" in the page, more often
// on a loaded machine) and never answers: the page is then loaded once more,
// and the trap is listed in `traps`, not among the errors.
async function started(page) {
    for (let attempt = 0; ; ++attempt) {
        const s = await until(page, (x) => x.stage !== "loading", 30, "a run or the offer of the kept install");
        let after = 0;
        if (s.stage === "kept") {
            after = s.run;
            await tap(page, "#play");
        }
        const errors = result.errors.length;
        const got = await until(page, (x) => (x.run > after && x.stage === "product" && x.kept) ||
                                              (x.run > after && x.stage === "failed"), 90, "the product running");
        if (got.stage === "product") return got;
        const trapped = result.errors.slice(errors).some((m) => /unreachable/.test(m));
        if (attempt > 0 || !trapped) throw new Error(`the product did not start: ${got.status}`);
        result.traps.push(result.errors.splice(errors).join("; "));
        await page.reload();
    }
}

// A finger on an element: down, held a moment, up.
async function tap(page, selector, hold = 80) {
    const e = await page.waitForSelector(selector, {visible: true, timeout: 10000});
    await e.scrollIntoView();
    const b = await e.boundingBox();
    const t = await page.touchscreen.touchStart(b.x + b.width / 2, b.y + b.height / 2);
    await sleep(hold);
    await t.end();
    await sleep(500);
}

// axe-core's accessibility rules over the page as it stands, the touch
// controls shown: the rules broken, each with the elements that break it.
async function axe(page) {
    const source = fs.readFileSync(path.join(modules, "axe-core", "axe.min.js"), "utf8");
    return page.evaluate(async (source) => {
        if (!window.axe) (0, eval)(source);
        const r = await window.axe.run(document, {resultTypes: ["violations"]});
        return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
    }, source);
}

// "export saves" tapped: the zip that comes down, as {path: base64}.
async function exported(page) {
    for (const f of fs.readdirSync(page.downloads)) fs.rmSync(path.join(page.downloads, f), {force: true});
    await tap(page, "#export");
    const end = Date.now() + 10000;
    while (Date.now() < end) {
        const fresh = fs.readdirSync(page.downloads).filter((f) => !f.endsWith(".crdownload"));
        if (fresh.length) {
            await sleep(200);
            const bytes = fs.readFileSync(path.join(page.downloads, fresh[0]));
            ++exportCount;
            return {entries: Object.fromEntries(Object.entries(fflate.unzipSync(new Uint8Array(bytes))).map(
                ([n, d]) => [n, Buffer.from(d).toString("base64")]))};
        }
        await sleep(100);
    }
    throw new Error("export saves gave no download");
}

// A standard game pad with `buttons` held.
const holdPad = (page, buttons) => page.evaluate((held) => {
    window.testPads = [{id: "test pad", index: 0, connected: true, mapping: "standard", axes: [0, 0, 0, 0],
                        buttons: Array.from({length: 17}, (_, i) => ({pressed: held.includes(i), value: held.includes(i) ? 1 : 0}))}];
    window.dispatchEvent(new Event("gamepadconnected"));
}, buttons);

async function play() {
    const seen = result.seen;
    const b = await launch(chromium, [], {userDataDir: path.join(work, "profile")});
    // Portrait: the touch pad, the on-screen keyboard, the phone's keyboard.
    let page = await open(b, `${base}?engine=dosbox-x&turbo=1&watch=1`, device);
    seen.portrait = await started(page);
    await tap(page, '#touch .touch-pad [data-key="Space"]');
    await sleep(500);
    seen.pad = await exported(page);
    await tap(page, "#touch .touch-modes button:nth-child(2)");
    seen.keyboard = await look(page);
    seen.axeKeyboard = await axe(page);
    await tap(page, '#touch [data-key="Shift"]');
    seen.shiftLatched = await page.$eval('#touch [data-key="Shift"]', (e) => e.getAttribute("aria-pressed"));
    await tap(page, '#touch .touch-layer [data-key="A"]');
    await sleep(500);
    seen.shiftAfter = await page.$eval('#touch [data-key="Shift"]', (e) => e.getAttribute("aria-pressed"));
    seen.shifted = await exported(page);
    await tap(page, '#touch [data-layer="Fn"]');
    await tap(page, '#touch .touch-layer [data-key="F1"]');
    await sleep(500);
    seen.fkey = await exported(page);
    await tap(page, "#touch .touch-text");
    await page.keyboard.sendCharacter("k");
    await sleep(800);
    seen.typed = await exported(page);
    // Two fingers on two keys of the pad: both down at once, both let go.
    await tap(page, "#touch .touch-modes button:nth-child(1)");
    const at = async (key) => {
        const bb = await (await page.$(`#touch .touch-pad [data-key="${key}"]`)).boundingBox();
        return [bb.x + bb.width / 2, bb.y + bb.height / 2];
    };
    const left = await page.touchscreen.touchStart(...await at("Left"));
    const enter = await page.touchscreen.touchStart(...await at("Enter"));
    await sleep(100);
    seen.twoDown = (await look(page)).down;
    await enter.end();
    await sleep(50);
    seen.oneDown = (await look(page)).down;
    await left.end();
    await sleep(300);
    seen.noneDown = (await look(page)).down;
    await tap(page, '#touch .touch-pad [data-key="Esc"]');
    seen.portraitEnded = await until(page, (s) => s.stage === "done" || s.stage === "failed", 30, "the product's end");
    await page.close();

    // Landscape: the kept install, played with a game pad.
    page = await open(b, `${base}?engine=dosbox-x&turbo=1&watch=1`, `${device} landscape`);
    seen.landscape = await started(page);
    await tap(page, "#touch .touch-modes button:nth-child(2)");
    seen.landscapeKeyboard = await look(page);
    await tap(page, "#touch .touch-modes button:nth-child(1)");
    seen.axePad = await axe(page);
    await holdPad(page, [12]);  // d-pad up
    await sleep(300);
    seen.padDown = (await look(page)).down;
    await holdPad(page, []);
    await sleep(500);
    seen.gamepad = await exported(page);
    await holdPad(page, [2]);   // X: the seventh key, Esc
    await sleep(300);
    await holdPad(page, []);
    seen.landscapeEnded = await until(page, (s) => s.stage === "done" || s.stage === "failed", 30, "the product's end");
    await page.close();

    // The mouse: a tap a quarter across and three quarters down, then a drag.
    page = await open(b, `${base}?engine=dosbox-x&turbo=1&watch=1&run=MOUSE.COM`, `${device} landscape`);
    seen.mouse = await started(page);
    await (await page.$("#screen")).scrollIntoView();
    const sb = (await look(page)).screen;
    const t = await page.touchscreen.touchStart(sb.x + sb.w * 0.25, sb.y + sb.h * 0.75);
    await sleep(300);
    await t.end();
    await sleep(800);
    seen.tapped = await exported(page);
    await (await page.$("#screen")).scrollIntoView();
    const db = (await look(page)).screen;
    const d = await page.touchscreen.touchStart(db.x + db.w * 0.5, db.y + db.h * 0.5);
    await sleep(200);
    for (let i = 1; i <= 5; ++i) {
        await d.move(db.x + db.w * (0.5 + i * 0.05), db.y + db.h * (0.5 - i * 0.05));
        await sleep(60);
    }
    await d.end();
    await sleep(800);
    seen.dragged = await exported(page);
    seen.mouseScreen = await look(page);
    await tap(page, '#touch .touch-pad [data-key="Esc"]');
    seen.mouseEnded = await until(page, (s) => s.stage === "done" || s.stage === "failed", 30, "the product's end");
    await b.close();
}

(async () => {
    try {
        await play();
    } catch (e) {
        result.errors.push(String(e && e.stack ? e.stack : e));
    }
    fs.writeFileSync(outPath, JSON.stringify(result));
    process.exit(0);
})();
