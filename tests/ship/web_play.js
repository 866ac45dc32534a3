// Plays the product in the web page in headless Chromium (puppeteer-core), as
// a person would, and writes what was seen as JSON for web_play_test.py.
//
//   node web_play.js CHROMIUM SCENARIO BASE-URL WORK-DIR OUT.json
//
// SCENARIO: "saves" (keys, a reload, install again, export), "import" (an
// export into a fresh profile, and zips that are no saves), "frame" (the page in an
// iframe: keys and fullscreen; a profile that refuses storage), "mouse"
// (clicks on the screen, for a product that uses the mouse), "link"
// (floppy= and run= in the link, the sample floppy's own product).  Every
// request is intercepted: one for anywhere but BASE-URL is refused and
// listed.  Downloads (export saves) land in WORK-DIR/downloads-N.
"use strict";
const fs = require("fs");
const path = require("path");

const [chromium, scenario, base, work, outPath] = process.argv.slice(2);
const {modules, sleep, watched, chromium: launch, ownServersOnly, downloadsTo, waiting} = require("./web_browser.js");
const fflate = require(path.join(modules, "fflate"));

const result = {requests: [], outside: [], errors: [], traps: [], seen: {}};
let profiles = 0, downloads = 0;

// A browser with a profile of its own; `refuse`: one that lets no site keep
// anything (cookies and site data blocked), as a locked-down private window.
async function browser(refuse) {
    const dir = path.join(work, `profile-${++profiles}`);
    fs.mkdirSync(path.join(dir, "Default"), {recursive: true});
    if (refuse) {
        fs.writeFileSync(path.join(dir, "Default", "Preferences"),
                         JSON.stringify({profile: {default_content_setting_values: {cookies: 2}}}));
    }
    return launch(chromium, ["--window-size=1000,1000"], {userDataDir: dir});
}

async function open(b, url) {
    const page = await b.newPage();
    await page.setViewport({width: 1000, height: 1000});
    await ownServersOnly(page, [base], result.outside, result.requests);
    // An engine's trap shows as a page error too; the run it ends is retried.
    page.on("pageerror", (e) => (/^(unreachable|null function|RuntimeError)/.test(e.message) ? result.traps
        : result.errors).push(e.message));
    await downloadsTo(page, path.join(work, `downloads-${profiles}`));
    await page.goto(watched(url));
    return page;
}

const frameOf = async (page) => (page.frames().find((f) => f !== page.mainFrame())) || page.mainFrame();

const look = (where) => where.evaluate(() => {
    const k = window.kestrano;
    const box = document.getElementById("screen").getBoundingClientRect();
    return {stage: k.stage, run: k.run, status: document.getElementById("status").textContent,
            notice: k.notice, refused: k.refused, undone: k.undone || 0, codes: k.codes, product: k.product, floppy: k.floppy,
            storage: k.storage, storageLine: document.getElementById("storage").textContent,
            kept: k.kept, keys: k.keys, sound: k.sound, install: k.install, error: k.error,
            offer: !document.getElementById("kept").hidden, confirm: !document.getElementById("confirm").hidden,
            soundHint: !document.getElementById("sound").hidden, fullscreen: k.fullscreen || false,
            fullscreenElement: document.fullscreenElement ? document.fullscreenElement.id : null,
            shown: [box.width, box.height], imported: k.imported || 0};
});

const until = waiting(look);
// The product running, and its install kept (in the browser's store, or for
// the visit alone).
// A run that the engine ends by a trap (DOSBox-X's, now and then, more often
// on a loaded machine) is run again from the page's own button, up to eight
// times.
async function product(where, after = 0) {
    for (let tries = 0; ; ++tries) {
        const s = await until(where, (x) => x.run > after && (x.stage === "product" && x.kept || x.stage === "failed"),
                              60, "the product running");
        if (s.stage === "product") return s;
        if (tries === 7 || !/the emulator stopped/.test(s.status)) {
            throw new Error(`the product running: the run failed: ${JSON.stringify(s)}`);
        }
        result.traps.push(s.status);
        after = s.run;
        await where.click("#again");
    }
}

// Keys typed as a person types them: each held for a moment.
async function type(page, keys, hold = 60) {
    for (const key of keys) {
        await page.keyboard.down(key);
        await sleep(hold);
        await page.keyboard.up(key);
        await sleep(350);
    }
}

// "export saves" pressed: the zip that comes down, as {path: base64}.
async function exported(where, page) {
    // Each download under the same name: the folder is emptied first.
    for (const f of fs.readdirSync(page.downloads)) fs.rmSync(path.join(page.downloads, f), {force: true});
    await where.click("#export");
    const end = Date.now() + 10000;
    while (Date.now() < end) {
        const fresh = fs.readdirSync(page.downloads).filter((f) => !f.endsWith(".crdownload"));
        if (fresh.length) {
            const file = path.join(page.downloads, fresh[0]);
            await sleep(200);
            const bytes = fs.readFileSync(file);
            const files = fflate.unzipSync(new Uint8Array(bytes));
            const kept = path.join(work, `export-${++downloads}.zip`);
            fs.copyFileSync(file, kept);
            return {name: fresh[0], file: kept, entries: Object.fromEntries(Object.entries(files).map(
                ([n, d]) => [n, Buffer.from(d).toString("base64")]))};
        }
        await sleep(100);
    }
    throw new Error("export saves gave no download");
}

const scenarios = {
    async saves() {
        const seen = result.seen;
        let b = await browser(false);
        let page = await open(b, `${base}?engine=dosbox-x&turbo=1`);
        seen.first = await product(page);
        // The kept install is played at the PC's own speed: under turbo a key
        // held for a moment lasts long enough in the PC to repeat.
        await page.goto(watched(`${base}?engine=dosbox-x`));
        seen.offer = await until(page, (s) => s.stage === "kept", 20, "the offer of the kept install");
        await page.click("#play");
        seen.kept = await product(page);
        await page.click("#screen");
        seen.clicked = await look(page);
        const quiet = seen.clicked.sound.loud;
        await type(page, ["KeyQ", "F5", "ArrowLeft"]);
        await sleep(600);
        seen.typed = await look(page);
        seen.typed.loudDuringTones = seen.typed.sound.loud - quiet;
        seen.export1 = await exported(page, page);
        // A reload: the saves are still there.
        await page.reload();
        seen.reloaded = await until(page, (s) => s.stage === "kept", 20, "the offer after a reload");
        seen.export2 = await exported(page, page);
        // Install again asks first; "keep them" keeps them.
        await page.click("#reinstall");
        seen.asked = await look(page);
        await page.click("#reinstall-no");
        seen.kept2 = await look(page);
        await page.goto(watched(`${base}?engine=dosbox-x&turbo=1`));
        await until(page, (s) => s.stage === "kept", 20, "the offer again");
        await page.click("#reinstall");
        await page.click("#reinstall-yes");
        seen.fresh = await product(page);
        seen.export3 = await exported(page, page);
        // Esc ends the product.
        await page.click("#screen");
        await page.keyboard.press("Escape");
        seen.ended = await until(page, (s) => s.stage === "done" || s.stage === "failed", 20, "the product's end");
        await b.close();
    },

    async import() {
        // Saves made in one profile, exported; in a fresh profile, zips that
        // are no saves are refused and change nothing, and the export puts
        // the same SAVE back.
        const seen = result.seen;
        let b = await browser(false);
        let page = await open(b, `${base}?engine=dosbox-x&turbo=1`);
        await product(page);
        await page.click("#screen");
        await page.keyboard.press("KeyJ");
        await sleep(800);
        seen.made = await exported(page, page);
        await b.close();
        b = await browser(false);
        page = await open(b, `${base}?engine=dosbox-x&turbo=1`);
        seen.other = await product(page);
        seen.otherSaves = await exported(page, page);
        seen.refusals = [];
        for (const bad of JSON.parse(fs.readFileSync(path.join(work, "bad-zips.json"), "utf8"))) {
            const before = await look(page);
            await (await page.$("#import")).uploadFile(bad);
            const s = await until(page, (x) => x.refused > before.refused, 10, `the refusal of ${bad}`);
            seen.refusals.push({file: path.basename(bad), notice: s.notice, keptBefore: before.kept, keptAfter: s.kept,
                                stage: s.stage, run: s.run, runBefore: before.run});
        }
        await (await page.$("#import")).uploadFile(seen.made.file);
        seen.imported = await until(page, (s) => s.imported > 0 && s.stage === "kept", 20,
                                    "the offer with the imported saves");
        seen.back = await exported(page, page);
        const before = await look(page);
        await page.click("#play");
        await product(page, before.run);
        await sleep(500);
        seen.played = await exported(page, page);
        // One step brings back the saves the import replaced.
        await page.click("#undo-import");
        seen.undone = await until(page, (s) => s.undone > 0 && s.stage === "kept", 20, "the saves before the import");
        seen.undoneSaves = await exported(page, page);
        seen.undoGone = await page.evaluate(() => document.getElementById("undo-import").hidden);
        await b.close();
    },

    async frame() {
        const seen = result.seen;
        let b = await browser(false);
        const page = await open(b, `${base}embed.html`);
        await sleep(500);
        let f = await frameOf(page);
        seen.framed = await product(f);
        await f.click("#screen");
        await page.keyboard.press("KeyZ");
        await sleep(800);
        seen.typed = await look(f);
        seen.export = await exported(f, page);
        await f.click("#fullscreen");
        seen.full = await until(f, (s) => s.fullscreenElement === "drop", 10, "fullscreen in the frame");
        await f.evaluate(() => document.exitFullscreen());
        seen.left = await until(f, (s) => !s.fullscreenElement, 10, "fullscreen left");
        // A frame that does not allow fullscreen: the button says so.
        await page.goto(`${base}embed-nofull.html`);
        await sleep(500);
        f = await frameOf(page);
        seen.noFull = await f.evaluate(() => ({disabled: document.getElementById("fullscreen").disabled,
                                               title: document.getElementById("fullscreen").title}));
        await b.close();

        b = await browser(true);
        const p = await open(b, `${base}?engine=dosbox-x&turbo=1`);
        seen.private = await product(p);
        await p.click("#screen");
        await p.keyboard.press("KeyP");
        await sleep(800);
        seen.privateExport = await exported(p, p);
        await b.close();
    },

    async mouse() {
        // MOUSE.COM on each engine: a left click at (1/4, 3/4) of the screen,
        // a right click at (3/4, 1/4); the right button's release ends it.
        const seen = result.seen;
        for (const engine of ["dosbox", "dosbox-x"]) {
            const b = await browser(false);  // a profile each: no kept install to offer
            const page = await open(b, `${base}?run=MOUSE.COM&engine=${engine}&turbo=1`);
            const running = await product(page);
            const box = await page.evaluate(() => {
                const r = document.getElementById("screen").getBoundingClientRect();
                return {x: r.left, y: r.top, w: r.width, h: r.height};
            });
            const at = (fx, fy) => [box.x + fx * box.w, box.y + fy * box.h];
            const click = async (fx, fy, button) => {
                const [x, y] = at(fx, fy);
                // Moved there in steps, as a hand moves it, then pressed.
                await page.mouse.move(x, y, {steps: 8});
                await sleep(300);
                await page.mouse.down({button});
                await sleep(200);
                await page.mouse.up({button});
                await sleep(300);
            };
            await click(0.25, 0.75, "left");
            await click(0.75, 0.25, "right");
            const ended = await until(page, (s) => s.stage === "done" || s.stage === "failed", 40,
                                      "the product's end");
            seen[engine] = {running, ended, export: await exported(page, page)};
            await b.close();
        }
    },

    async link() {
        const seen = result.seen;
        const b = await browser(false);
        const cases = JSON.parse(fs.readFileSync(path.join(work, "links.json"), "utf8"));
        seen.links = {};
        for (const [label, query, wait] of cases) {
            const page = await open(b, base + query);
            let s;
            if (wait === "product") {
                s = await product(page);
                await page.click("#screen");
                await type(page, ["KeyK"], 10);
                await sleep(800);
                s.export = await exported(page, page);
            } else {
                s = await until(page, (x) => x.stage === "failed" || x.stage === "done" || x.stage === "product",
                                wait === "done" ? 40 : 15, label);
                // A run that should end, ended by the engine's trap instead,
                // is run again from the page's own button, as product() does.
                for (let tries = 0; wait === "done" && tries < 7 && s.stage === "failed" &&
                                    /the emulator stopped/.test(s.status); ++tries) {
                    result.traps.push(s.status);
                    const after = s.run;
                    await page.click("#again");
                    s = await until(page, (x) => x.run > after && (x.stage === "failed" || x.stage === "done"), 40, label);
                }
            }
            seen.links[label] = s;
            await page.close();
        }
        await b.close();
    },
};

(async () => {
    try {
        await scenarios[scenario]();
    } catch (e) {
        result.errors.push(String(e && e.stack ? e.stack : e));
    }
    fs.writeFileSync(outPath, JSON.stringify(result));
    process.exit(0);
})();
