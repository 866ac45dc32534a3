#!/usr/bin/env node
// The bytes a player's browser loads before the show's logo, main's page
// against this tree's, for the sample floppy and for a full 1.44 MB product
// floppy of random bytes (the worst case for the gzipped image), all made
// and measured in the same run: every response's body, summed until the
// page's first logo picture (on DOSBox-X, until the intro starts), and the
// files fetched more than once.
//
//   node bench/web_bytes.js [--build build/host] [--engine dosbox|dosbox-x]
//
// KESTRANO_BASELINE=REF compares with the page of another revision than main.
// Needs the built page (target web), puppeteer-core and chromium.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const {ROOT, fullFloppy, mainPage, ourPage, serve} = require("./web_pages.js");

const puppeteer = require(path.join(ROOT, "node_modules", "puppeteer-core"));

async function bytesToLogo(url, chromium) {
    const args = ["--headless=new", "--mute-audio"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    const b = await puppeteer.launch({executablePath: chromium, headless: true, args});
    try {
        const page = await b.newPage();
        const cdp = await page.createCDPSession();
        await cdp.send("Network.enable");
        // Network.loadingFinished's encodedDataLength: the bytes that came
        // over the wire, headers with them; the body's own length beside it.
        const urls = new Map(), got = [];
        let logo = false;
        cdp.on("Network.responseReceived", (e) => urls.set(e.requestId, e.response.url));
        cdp.on("Network.dataReceived", (e) => {
            const u = urls.get(e.requestId);
            if (u && u.startsWith("http") && !logo) got.push({url: u, body: e.dataLength});
        });
        await page.goto(url);
        const until = Date.now() + 120000;
        while (Date.now() < until) {
            // The logo's first picture; DOSBox-X gives mode 13h's pictures
            // doubled, which the page does not time: there the intro's start.
            logo = await page.evaluate(() => !!(window.kestrano && (window.kestrano.times.logo ||
                                                                    window.kestrano.stage === "intro")));
            if (logo) break;
            await new Promise((r) => setTimeout(r, 20));
        }
        if (!logo) throw new Error(`${url}: no logo within 120 s`);
        const byFile = new Map(), times = new Map();
        for (const g of got) {
            const name = new URL(g.url).pathname.replace(/^\//, "");
            byFile.set(name, (byFile.get(name) || 0) + g.body);
        }
        for (const u of urls.values()) {
            if (!u.startsWith("http")) continue;
            const name = new URL(u).pathname.replace(/^\//, "");
            times.set(name, (times.get(name) || 0) + 1);
        }
        const total = Array.from(byFile.values()).reduce((a, x) => a + x, 0);
        return {total, files: Object.fromEntries(byFile),
                twice: Array.from(times).filter(([, n]) => n > 1).map(([f, n]) => `${f} x${n}`)};
    } finally {
        await b.close();
    }
}

(async () => {
    const argv = process.argv.slice(2);
    const opt = (name, dflt) => (argv.includes(name) ? argv[argv.indexOf(name) + 1] : dflt);
    const build = path.resolve(opt("--build", path.join(ROOT, "build", "host")));
    const engine = opt("--engine", "dosbox");
    const chromium = opt("--chromium", "/usr/bin/chromium");
    const built = path.join(build, "web");
    if (!fs.existsSync(path.join(built, "index.html"))) throw new Error(`no page in ${built}: build the target web`);
    const top = fs.mkdtempSync(path.join(os.tmpdir(), "web-bytes-"));
    try {
        const sample = path.join(build, "KESTRANO.IMG");
        const full = fullFloppy(build, top);
        const pages = [
            ["sample, before", mainPage(built, sample, path.join(top, "main-sample"), top)],
            ["sample, now", ourPage(build, sample, path.join(top, "this-sample"))],
            ["full, before", mainPage(built, full, path.join(top, "main-full"), top)],
            ["full, now", ourPage(build, full, path.join(top, "this-full"))],
        ];
        const results = {};
        for (const [label, dir] of pages) {
            const s = await serve(dir);
            try {
                results[label] = await bytesToLogo(`${s.url}?engine=${engine}&watch=1`, chromium);
            } finally {
                s.p.kill();
            }
        }
        console.log(`engine ${engine}: bytes received before the logo's first picture`);
        for (const [label, r] of Object.entries(results)) {
            const big = Object.entries(r.files).sort((a, b) => b[1] - a[1]).slice(0, 4)
                .map(([f, n]) => `${f} ${n.toLocaleString("en-US")}`).join(", ");
            console.log(`  ${label.padEnd(15)} ${r.total.toLocaleString("en-US").padStart(10)} bytes ` +
                        `(${big}${r.twice.length ? "; fetched more than once: " + r.twice.join(", ") : ""})`);
        }
        console.log(JSON.stringify(results));
    } finally {
        fs.rmSync(top, {recursive: true, force: true});
    }
})().catch((e) => {
    console.error(`web_bytes: ${e && e.stack ? e.stack : e}`);
    process.exit(1);
});
