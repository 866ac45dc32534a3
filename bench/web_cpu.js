#!/usr/bin/env node
// How much of a core the web page burns while the product waits for a key,
// and how long the show takes, for several pages in the same run: each is
// served, opened in headless Chromium, followed to the product, and then the
// CPU time of the browser's processes is read from /proc over a window in
// which nothing is typed.
//
//   node bench/web_cpu.js [--runs 2] [--seconds 10] [--engine dosbox|dosbox-x] LABEL=FOLDER[?QUERY] ...
//
// FOLDER "main" is the page before the engines rested (b8bda11, or KESTRANO_BASELINE) laid out for the sample
// floppy beside build/host/web's engines (bench/web_pages.js); "this" is
// build/host/web itself.
// Prints, per page, the median over its runs: the renderer's share of a core
// (its process and its threads, the engine's worker among them), the whole
// browser's (GPU and utility processes too), the CPU during the show's
// second pause, and the show's length from the intro's start to the
// product's, as the page reports them (the intro's pauses are 12 s by the
// time of day, whatever the PC's speed).
// Then the figures as JSON.
"use strict";
const fs = require("fs");
const path = require("path");
const {ROOT, mainPage, serve} = require("./web_pages.js");

const puppeteer = require(path.join(ROOT, "node_modules", "puppeteer-core"));
const TICK = 100;  // the kernel's clock ticks a second (USER_HZ)

function parse(argv) {
    const a = {runs: 2, seconds: 10, engine: "dosbox", chromium: "/usr/bin/chromium", pages: []};
    for (let i = 0; i < argv.length; ++i) {
        const v = argv[i];
        if (v === "--runs") a.runs = Number(argv[++i]);
        else if (v === "--seconds") a.seconds = Number(argv[++i]);
        else if (v === "--engine") a.engine = argv[++i];
        else if (v === "--chromium") a.chromium = argv[++i];
        else if (/^[^=]+=./.test(v)) {
            const [label, rest] = [v.slice(0, v.indexOf("=")), v.slice(v.indexOf("=") + 1)];
            const [folder, query = ""] = rest.split("?");
            a.pages.push({label, folder, query});
        } else {
            throw new Error(`unknown argument ${v}`);
        }
    }
    if (!a.pages.length) throw new Error("give at least one LABEL=FOLDER");
    return a;
}

// Every process below `top` (and itself), by its parent links in /proc.
function tree(top) {
    const parent = new Map();
    for (const d of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(d)) continue;
        try {
            const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8");
            parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
        } catch (e) {
            // gone meanwhile
        }
    }
    const out = [top];
    for (let i = 0; i < out.length; ++i) {
        for (const [p, pp] of parent) if (pp === out[i]) out.push(p);
    }
    return out;
}

// CPU ticks (user and system) of the browser's processes: {renderer, all}.
function ticks(browserPid) {
    let renderer = 0, all = 0;
    for (const pid of tree(browserPid)) {
        try {
            const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
            const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
            const t = Number(f[11]) + Number(f[12]);
            all += t;
            if (fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer")) renderer += t;
        } catch (e) {
            // gone meanwhile
        }
    }
    return {renderer, all};
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


async function measure(a, url) {
    const args = ["--headless=new", "--mute-audio"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    const b = await puppeteer.launch({executablePath: a.chromium, headless: true, args});
    try {
        const page = await b.newPage();
        await page.goto(url);
        const pid = b.process().pid;
        const stage = () => page.evaluate(() => window.kestrano && window.kestrano.stage);
        const until = Date.now() + 120000;
        // The show's second pause: the office scene, before the band.
        let pause = null;
        while (Date.now() < until && (await stage()) !== "intro") await sleep(50);
        const introAt = Date.now();
        for (;;) {
            const f = await page.evaluate(() => window.kestrano.frames.map((x) => x.width));
            if (f.includes(640) || Date.now() > until) break;
            await sleep(50);
        }
        {
            const t0 = ticks(pid), w0 = Date.now();
            await sleep(1500);
            const t1 = ticks(pid);
            pause = (t1.renderer - t0.renderer) / TICK / ((Date.now() - w0) / 1000);
        }
        while (Date.now() < until && !["product", "done", "failed"].includes(await stage())) await sleep(50);
        const show = (Date.now() - introAt) / 1000;
        const k = await page.evaluate(() => ({stage: window.kestrano.stage}));
        if (k.stage !== "product") throw new Error(`${url}: the page reached ${k.stage}, not the product`);
        await sleep(3000);  // the product's first screen drawn, the page settled
        const t0 = ticks(pid), w0 = Date.now();
        await sleep(a.seconds * 1000);
        const t1 = ticks(pid), wall = (Date.now() - w0) / 1000;
        return {renderer: (t1.renderer - t0.renderer) / TICK / wall, all: (t1.all - t0.all) / TICK / wall,
                pause, show};
    } finally {
        await b.close();
    }
}

const median = (v) => {
    const s = v.filter((x) => x !== null).sort((x, y) => x - y);
    return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : null;
};
const pct = (x) => (x === null ? "none" : `${(x * 100).toFixed(0)}%`);

(async () => {
    const a = parse(process.argv.slice(2));
    const built = path.join(ROOT, "build", "host", "web");
    const top = fs.mkdtempSync(path.join(require("os").tmpdir(), "web-cpu-"));
    for (const pg of a.pages) {
        if (pg.folder === "this") pg.folder = built;
        else if (pg.folder === "main") {
            pg.folder = mainPage(built, path.join(ROOT, "build", "host", "KESTRANO.IMG"), path.join(top, "main"), top);
        }
    }
    const results = {}, failed = {};
    for (const pg of a.pages) results[pg.label] = [];
    // Runs alternate between the pages, so that a change in the machine's
    // load falls on all of them alike.
    for (let n = 0; n < a.runs; ++n) {
        for (const pg of a.pages) {
            const s = await serve(pg.folder);
            try {
                const q = new URLSearchParams(pg.query);
                if (!q.has("engine")) q.set("engine", a.engine);
                q.set("watch", "1");  // the page's watchers' object, which this reads
                // An engine that traps (it does now and then, more under
                // load) fails its run: it is tried again, and counted.
                for (let attempt = 0; ; ++attempt) {
                    try {
                        results[pg.label].push(await measure(a, `${s.url}?${q}`));
                        break;
                    } catch (e) {
                        failed[pg.label] = (failed[pg.label] || 0) + 1;
                        if (attempt === 2) throw e;
                    }
                }
            } finally {
                s.p.kill();
            }
        }
    }
    console.log(`engine ${a.engine}; ${a.runs} runs each, medians; ${a.seconds} s while the product waits for a key`);
    for (const pg of a.pages) {
        const r = results[pg.label];
        const show = median(r.map((x) => x.show));
        console.log(`  ${pg.label.padEnd(12)} renderer ${pct(median(r.map((x) => x.renderer))).padStart(5)} of a core, ` +
                    `browser ${pct(median(r.map((x) => x.all))).padStart(5)}; in the show's pause ` +
                    `${pct(median(r.map((x) => x.pause))).padStart(5)}; show ${show === null ? "none" : show.toFixed(1) + " s"}` +
                    (failed[pg.label] ? `; ${failed[pg.label]} failed runs tried again` : ""));
    }
    console.log(JSON.stringify(results));
    fs.rmSync(top, {recursive: true, force: true});
})().catch((e) => {
    console.error(`web_cpu: ${e && e.stack ? e.stack : e}`);
    process.exit(1);
});
