// The page as players meet it, in headless Chromium or Firefox ESR
// (puppeteer-core), and writes what was seen as JSON for web_player_test.py.
//
//   node web_player.js BROWSER EXECUTABLE SCENARIO BASE-URL FRAME-URL OUT.json
//
// BROWSER: chromium or firefox.  SCENARIO:
//   keyboard  keyboard alone: Tab through the page, the screen given the
//             keyboard with Enter, keys and Tab to the product, Ctrl+Alt+G
//             back, Esc ends it, Tab then leaves the screen
//   layout    the page at 844x390 and 1366x657, in an 800x600 frame of
//             another site (FRAME-URL), and without heading
//   pause     the show at the PC's own speed, the tab hidden for a while
//             after the logo
//   text      a text product after the show
//   firefox   install, show, the product with keys, the save across a reload
//   trap      an engine's trap told by its message: the run fails at once
//   a11y      axe-core's rules in each state of a play: running, the keyboard
//             given, ended, the kept install offered, install again asked
// BASE-URL serves PLAY.IMG (KEYS.COM) and, beside it, TEXT.IMG (TEXT.COM).
// Every request for anywhere but the two servers is refused and listed.
"use strict";
const fs = require("fs");
const path = require("path");

const [browserName, executable, scenario, base, frameBase, outPath] = process.argv.slice(2);
const {puppeteer, sleep, watched, chromium, ownServersOnly, waiting} = require("./web_browser.js");

const result = {outside: [], errors: [], traps: [], csp: [], seen: {}};
const TURBO = "?engine=dosbox-x&turbo=1";

async function launch() {
    if (browserName === "firefox") {
        return puppeteer.launch({browser: "firefox", executablePath: executable, headless: true});
    }
    return chromium(executable);
}

async function open(b, url, width = 1000, height = 800) {
    const page = await b.newPage();
    await page.setViewport({width, height});
    if (browserName !== "firefox") {
        await ownServersOnly(page, [base, frameBase], result.outside);
    }
    // An engine's trap shows as a page error too; the run it ends is retried.
    page.on("pageerror", (e) => (/^(unreachable|null function|RuntimeError)/.test(e.message) ? result.traps
        : result.errors).push(e.message));
    page.on("console", (m) => {
        // A refusal by the page's Content-Security-Policy is reported on the console.
        if (/Content.Security.Policy/i.test(m.text())) result.csp.push(m.text());
    });
    await page.goto(url);
    return page;
}

const look = (where) => where.evaluate(() => {
    const k = window.kestrano;
    const active = document.activeElement;
    return {stage: k.stage, run: k.run, keys: k.keys, keyboard: k.keyboard, paused: k.paused || false,
            pauses: k.pauses || 0, frames: k.frames.length, times: k.times, codes: k.codes, sound: k.sound.state,
            kept: k.kept, status: document.getElementById("status").textContent,
            line: document.getElementById("keyboard").textContent,
            active: active && active !== document.body ? active.id || active.tagName : null};
});

const until = waiting(look);
// The product running, and its install kept.  A run that the engine ends
// by a trap (DOSBox-X's, now and then, more often under load) is run again
// from the page's own button, up to eight times: the traps are listed.
async function product(where, after = 0) {
    for (let tries = 0; ; ++tries) {
        const s = await until(where, (x) => x.run > after && (x.stage === "product" && x.kept || x.stage === "failed"),
                              90, "the product running");
        if (s.stage === "product") return s;
        result.traps.push(s.status);
        if (tries === 7 || !/the emulator stopped|did not start/.test(s.status)) {
            throw new Error(`the run failed: ${s.status}`);
        }
        after = s.run;
        await where.click("#again");
    }
}
// The product running, from the kept install when the browser offers it.
async function playing(where) {
    const s = await until(where, (x) => x.stage === "product" && x.kept || x.stage === "kept", 90, "the product or the offer");
    if (s.stage === "product") return s;
    await where.click("#play");
    return product(where, s.run);
}
const ended = (where) => until(where, (s) => s.stage === "done" || s.stage === "failed", 40, "the product's end");

// A file of the kept install, read from the browser's own store as the page
// keeps it: base64, or null.
const keptFile = (where, name) => where.evaluate((name) => new Promise((done) => {
    const r = indexedDB.open("kestrano");
    r.onerror = () => done(null);
    r.onsuccess = () => {
        const all = r.result.transaction("installs").objectStore("installs").getAll();
        all.onerror = () => done(null);
        all.onsuccess = () => {
            for (const record of all.result) {
                const f = record.files.find(([p]) => p === name);
                if (f && f[1]) return done(btoa(String.fromCharCode(...f[1])));
            }
            done(null);
        };
    };
}), name);

// The controls a keyboard can reach, in the page's order: shown and enabled.
const reachable = (where) => where.evaluate(() => Array.from(document.querySelectorAll(
    "button, input, select, a[href], summary, [tabindex]")).filter((e) => {
    const r = e.getBoundingClientRect();
    const hidden = e.closest("[hidden]") || getComputedStyle(e).visibility === "hidden" ||
        (e.closest("details:not([open])") && e.tagName !== "SUMMARY");
    return !e.disabled && !hidden && e.tabIndex >= 0 && (r.width > 0 || e.type === "file");
}).map((e) => e.id || e.tagName));

// Tab pressed until the focus comes back to where it began: the stops.
async function tabRound(page, back = false, most = 40) {
    const stops = [];
    for (let i = 0; i < most; ++i) {
        if (back) {
            await page.keyboard.down("Shift");
            await page.keyboard.press("Tab");
            await page.keyboard.up("Shift");
        } else {
            await page.keyboard.press("Tab");
        }
        const s = await look(page);
        if (s.active === null) break;
        stops.push(s.active);
    }
    return stops;
}

async function chord(page) {
    await page.keyboard.down("Control");
    await page.keyboard.down("Alt");
    await page.keyboard.press("KeyG");
    await page.keyboard.up("Alt");
    await page.keyboard.up("Control");
}

// Where the screen and the bar are in the view, and what of the page shows.
const placed = (where) => where.evaluate(() => {
    const rect = (e) => {
        const r = e.getBoundingClientRect();
        return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height};
    };
    const side = document.querySelector(".side");
    const beside = side.getBoundingClientRect().left >= document.getElementById("drop").getBoundingClientRect().right;
    return {view: [window.innerWidth, window.innerHeight], screen: rect(document.getElementById("drop")),
            bar: rect(document.getElementById("bar")), side: rect(side), beside,
            heading: rect(document.getElementById("intro")), scroll: [document.documentElement.scrollWidth,
                                                                   document.documentElement.scrollHeight],
            slot: !!document.getElementById("touch-slot"), overlay: !!document.getElementById("touch-overlay")};
});

// The screen read back until INSTALL starts: how many of its pixels were
// lit at most (the engine's own banner would light them), over how many
// looks.
async function early(page) {
    let looks = 0, lit = 0;
    for (let i = 0; i < 3000; ++i) {
        const r = await page.evaluate(() => {
            const c = document.getElementById("screen");
            const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
            let n = 0;
            for (let j = 0; j < d.length; j += 4) if (d[j] + d[j + 1] + d[j + 2] > 60) ++n;
            return {stage: window.kestrano.stage, lit: n};
        });
        if (r.stage !== "loading" && r.stage !== "starting") break;
        ++looks;
        lit = Math.max(lit, r.lit);
        await sleep(15);
    }
    return {looks, lit};
}

// axe-core's accessibility rules over the page as it stands: the rules
// broken, each with the elements that break it.
async function axe(page) {
    const source = fs.readFileSync(path.join(__dirname, "..", "..", "node_modules", "axe-core", "axe.min.js"), "utf8");
    return page.evaluate(async (source) => {
        if (!window.axe) (0, eval)(source);
        const r = await window.axe.run(document, {resultTypes: ["violations"]});
        return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
    }, source);
}

const scenarios = {
    async keyboard(b) {
        const seen = result.seen;
        const page = await open(b, watched(base + TURBO));
        seen.running = await product(page);
        seen.reachable = await reachable(page);
        // From the top of the page, Tab goes round every control once and
        // leaves the page; the screen is one stop of it.
        seen.round = await tabRound(page);
        seen.afterRound = await look(page);
        // Back to the screen; Shift+Tab leaves it too.
        await page.focus("#screen");
        seen.screenFocused = await look(page);
        seen.backward = await tabRound(page, true, 3);
        // Enter on the screen gives the PC the keyboard; keys and Tab go to
        // the product; the chord gives the keyboard back, and Tab moves on.
        await page.focus("#screen");
        await page.keyboard.press("Enter");
        seen.given = await look(page);
        for (const key of ["KeyQ", "Tab", "Digit7"]) {
            await page.keyboard.down(key);
            await sleep(60);
            await page.keyboard.up(key);
            await sleep(400);
        }
        seen.typed = await look(page);
        await chord(page);
        seen.back = await look(page);
        await page.keyboard.press("Tab");
        seen.leftAfterChord = await look(page);
        await page.keyboard.press("KeyW");
        await sleep(800);
        seen.notTyped = await look(page);
        // A click gives it to the PC again; Esc ends the product, and with no
        // PC running Tab leaves the screen.
        await page.click("#screen");
        seen.clicked = await look(page);
        await page.keyboard.press("Escape");
        seen.ended = await ended(page);
        seen.keysDat = await keptFile(page, "SAVE/KEYS.DAT");
        await page.focus("#screen");
        await page.keyboard.press("Tab");
        seen.leftWhenIdle = await look(page);
    },

    async layout(b) {
        const seen = result.seen;
        for (const [label, w, h] of [["phone", 844, 390], ["laptop", 1366, 657]]) {
            const page = await open(b, watched(base + TURBO), w, h);
            if (label === "phone") seen.early = await early(page);
            await playing(page);
            seen[label] = await placed(page);
            await page.close();
        }
        // A game site's frame: the page at 127.0.0.1 in an 800x600 iframe of
        // localhost, another site.
        const host = await open(b, frameBase + "index.html", 1000, 800);
        let frame = null;
        for (let i = 0; i < 50 && !frame; ++i) {
            frame = host.frames().find((f) => f !== host.mainFrame() && f.url().startsWith(base));
            if (!frame) await sleep(100);
        }
        await playing(frame);
        seen.frame = await placed(frame);
        seen.frameBox = await host.evaluate(() => {
            const r = document.querySelector("iframe").getBoundingClientRect();
            return [r.width, r.height];
        });
        await host.close();
        const bare = await open(b, watched(base + "bare/" + TURBO), 800, 600);
        await playing(bare);
        seen.noHeading = await placed(bare);
    },

    async a11y(b) {
        const seen = result.seen;
        const page = await open(b, watched(base + TURBO), 1000, 800);
        seen.axe = {};
        await product(page);
        seen.axe.running = await axe(page);
        await page.click("#screen");
        seen.axe.keyboard = await axe(page);
        await page.keyboard.press("Escape");
        await ended(page);
        seen.axe.ended = await axe(page);
        await page.setViewport({width: 844, height: 390});
        await page.reload();
        await until(page, (s) => s.stage === "kept", 30, "the offer after a reload");
        seen.axe.offer = await axe(page);
        await page.click("#reinstall");
        seen.axe.confirm = await axe(page);
    },

    async trap(b) {
        // The engine's trap told as its error message, a second after the
        // next run starts: the run fails at once with it, and "run again"
        // plays on.
        const seen = result.seen;
        const page = await open(b, watched(base + TURBO));
        seen.first = await product(page);
        await page.evaluate(() => {
            const start = window.emulators.dosboxXWorker.bind(window.emulators);
            window.emulators.dosboxXWorker = async (...args) => {
                const ci = await start(...args);
                const events = ci.events();
                const onMessage = events.onMessage.bind(events);
                events.onMessage = (consumer) => {
                    onMessage(consumer);
                    setTimeout(() => consumer("error", "[panic]RuntimeError: unreachable"), 1000);
                };
                ci.events = () => events;
                window.emulators.dosboxXWorker = start;
                return ci;
            };
        });
        await page.click("#again");
        seen.trapped = await until(page, (s) => s.run > seen.first.run && (s.stage === "failed" || s.stage === "done"),
                                   30, "the trapped run's end");
        await page.click("#again");
        seen.again = await product(page, seen.trapped.run);
    },

    async pause(b) {
        const seen = result.seen;
        const page = await open(b, watched(base + "?engine=dosbox&run="));
        await until(page, (s) => s.times.logo, 60, "the logo");
        // Sound that runs (the click is the gesture the browser waits for).
        await page.click("#screen");
        seen.before = await until(page, (s) => s.sound === "running" || s.stage !== "intro", 10, "the sound");
        const other = await b.newPage();
        await other.bringToFront();
        seen.hiddenAt = Date.now();
        await sleep(1500);
        seen.hidden = await look(page);
        await sleep(13500);
        seen.stillHidden = await look(page);
        await page.bringToFront();
        await sleep(500);
        seen.shown = await look(page);
        seen.done = await until(page, (s) => s.stage === "done" || s.stage === "failed", 90, "the show's end");
        await other.close();
    },

    async text(b) {
        const seen = result.seen;
        const page = await open(b, watched(base + "?floppy=TEXT.IMG&run=TEXT.COM&engine=dosbox-x&turbo=1"));
        seen.running = await product(page);
        await sleep(1500);
        seen.canvas = await page.evaluate(() => [document.getElementById("screen").width,
                                                 document.getElementById("screen").height]);
        await page.click("#screen");
        await page.keyboard.press("KeyX");
        seen.ended = await ended(page);
        seen.screenDat = await keptFile(page, "SAVE/SCREEN.DAT");
    },

    async firefox(b) {
        const seen = result.seen;
        const page = await open(b, watched(base + TURBO));
        seen.first = await product(page);
        await page.click("#screen");
        seen.clicked = await look(page);
        for (const key of ["KeyQ", "KeyR"]) {
            await page.keyboard.down(key);
            await sleep(60);
            await page.keyboard.up(key);
            await sleep(400);
        }
        await sleep(1500);
        seen.typed = await look(page);
        seen.keysDat = await keptFile(page, "SAVE/KEYS.DAT");
        await page.reload();
        seen.offer = await until(page, (s) => s.stage === "kept", 30, "the offer after a reload");
        seen.keptDat = await keptFile(page, "SAVE/KEYS.DAT");
        await page.click("#play");
        seen.played = await product(page, seen.offer.run);
        await page.click("#fullscreen");
        await sleep(500);
        seen.fullscreen = await page.evaluate(() => ({element: document.fullscreenElement ? document.fullscreenElement.id : null,
                                                      notice: document.getElementById("notice").textContent}));
        // The browser takes Esc to leave fullscreen: the product is ended from the page.
        await page.evaluate(() => (document.fullscreenElement ? document.exitFullscreen() : null));
        await sleep(500);
        await page.click("#screen");
        await page.keyboard.press("Escape");
        seen.ended = await ended(page);
        seen.endDat = await keptFile(page, "SAVE/KEYS.DAT");
    },
};

(async () => {
    let b = null;
    try {
        b = await launch();
        await scenarios[scenario](b);
    } catch (e) {
        result.errors.push(String(e && e.stack ? e.stack : e));
    } finally {
        if (b) await b.close().catch(() => {});
    }
    fs.writeFileSync(outPath, JSON.stringify(result));
    process.exit(0);
})();
