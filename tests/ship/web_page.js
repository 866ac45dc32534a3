// Drives the web page in headless Chromium (puppeteer-core): loads it, waits
// for the end of the show, reads the canvas back, then picks the other engine
// and presses "run again".  Writes what it saw as JSON for web_test.py.
//
//   node web_page.js URL CHROMIUM OUT.json [FILE-URL]
"use strict";
const fs = require("fs");
const path = require("path");

const [url, chromium, outPath, fileUrl] = process.argv.slice(2);
const puppeteer = require(path.join(__dirname, "..", "..", "node_modules", "puppeteer-core"));

async function untilDone(page, seconds) {
    const until = Date.now() + seconds * 1000;
    while (Date.now() < until) {
        const stage = await page.evaluate(() => window.kestrano && window.kestrano.stage);
        if (stage === "done" || stage === "failed") return stage;
        await new Promise((r) => setTimeout(r, 100));
    }
    return "timed out";
}

async function seen(page, stage, started) {
    return page.evaluate((stage, seconds) => {
        const canvas = document.getElementById("screen");
        const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let rgb = "";
        for (let i = 0; i < pixels.length; i += 4) {
            rgb += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
        }
        const box = canvas.getBoundingClientRect();
        return {
            stage, seconds, status: document.getElementById("status").textContent,
            codes: window.kestrano.codes, frames: window.kestrano.frames, error: window.kestrano.error,
            width: canvas.width, height: canvas.height, rgb: btoa(rgb),
            shown: [box.width, box.height],
            again: !document.getElementById("again").disabled,
            licence: document.getElementById("licence").textContent,
            download: document.querySelector("a[download]").getAttribute("href"),
        };
    }, stage, (Date.now() - started) / 1000);
}

(async () => {
    const browser = await puppeteer.launch({
        executablePath: chromium, headless: true,
        args: ["--headless=new", "--no-sandbox", "--window-size=1000,1000"],
    });
    const result = {requests: [], errors: [], runs: []};
    try {
        const page = await browser.newPage();
        await page.setViewport({width: 1000, height: 1000});
        page.on("request", (r) => result.requests.push(r.url()));
        page.on("pageerror", (e) => result.errors.push(e.message));
        page.on("requestfailed", (r) => result.errors.push(`request failed: ${r.url()}`));
        page.on("response", (r) => {
            if (r.status() >= 400) result.errors.push(`${r.status()} for ${r.url()}`);
        });
        let started = Date.now();
        await page.goto(url + "?engine=dosbox-x&turbo=1");
        result.runs.push(await seen(page, await untilDone(page, 90), started));
        await page.select("#engine", "dosbox");
        started = Date.now();
        await page.click("#again");
        await page.waitForFunction(() => window.kestrano.stage !== "done", {timeout: 10000});
        result.runs.push(await seen(page, await untilDone(page, 90), started));
        if (fileUrl) {
            // Opened as a file, the page says how to open it instead.
            const file = await browser.newPage();
            await file.goto(fileUrl);
            await new Promise((r) => setTimeout(r, 300));
            result.file = await file.evaluate(() => [window.kestrano.stage,
                                                     document.getElementById("status").textContent]);
        }
    } catch (e) {
        result.errors.push(String(e && e.stack ? e.stack : e));
    } finally {
        await browser.close();
    }
    fs.writeFileSync(outPath, JSON.stringify(result));
})();
