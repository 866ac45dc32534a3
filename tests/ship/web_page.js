// Drives the web page in headless Chromium (puppeteer-core) through a plan
// of steps and writes what the page showed after each one as JSON for
// web_test.py.
//
//   node web_page.js CHROMIUM PLAN.json OUT.json
//
// PLAN: {"steps": [step, ...]}, each step one of
//   {"open": URL}                  a fresh page (the one before is closed); with
//                                  "watch": false its requests and errors are not kept
//   {"select": ENGINE}             the PC chosen in the page
//   {"click": "#again"}            a button pressed
//   {"upload": PATH}               a file given through the page's file picker
//   {"drop": PATH, "name": NAME}   a file of that name dropped on the screen
//   {"drop": PATHS}                several files dropped at once
// and with it "wait": "done" (the run this step starts ends), "notice" (the
// page refuses a file), "started" (a run starts), "idle" (nothing for 0.5 s),
// and "canvas": true to read the screen back.  Every step's record holds the
// page's state (window.kestrano), its status line, notice and controls, its
// title and heading.
"use strict";
const fs = require("fs");
const path = require("path");

const [chromium, planPath, outPath] = process.argv.slice(2);
const puppeteer = require(path.join(__dirname, "..", "..", "node_modules", "puppeteer-core"));
const plan = JSON.parse(fs.readFileSync(planPath, "utf8"));

// The page's watchers' object is on window only when the link asks for it.
const watched = (url) => url + (url.includes("?") ? "&" : "?") + "watch=1";

const state = (page) => page.evaluate(() => window.kestrano && {run: window.kestrano.run, stage: window.kestrano.stage,
                                                                refused: window.kestrano.refused});

async function until(page, test, seconds) {
    const end = Date.now() + seconds * 1000;
    while (Date.now() < end) {
        const s = await state(page);
        if (s && test(s)) return "ok";
        await new Promise((r) => setTimeout(r, 100));
    }
    return "timed out";
}

async function record(page, step, waited, started, canvas) {
    return page.evaluate((step, waited, seconds, canvas) => {
        const screen = document.getElementById("screen");
        let rgb = null;
        if (canvas) {
            const pixels = screen.getContext("2d").getImageData(0, 0, screen.width, screen.height).data;
            let s = "";
            for (let i = 0; i < pixels.length; i += 4) s += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
            rgb = btoa(s);
        }
        const box = screen.getBoundingClientRect();
        const notice = document.getElementById("notice");
        const link = document.getElementById("download");
        const heading = document.querySelector("h1");
        return {
            step, waited, seconds, state: JSON.parse(JSON.stringify(window.kestrano)),
            status: document.getElementById("status").textContent,
            notice: notice.hidden ? null : notice.textContent,
            width: screen.width, height: screen.height, rgb, shown: [box.width, box.height],
            again: !document.getElementById("again").disabled,
            licence: document.getElementById("licence").textContent,
            download: [link.getAttribute("href"), link.getAttribute("download"), link.textContent],
            title: document.title,
            heading: heading && {text: heading.textContent, elements: heading.childElementCount},
            elements: document.getElementsByTagName("*").length,
        };
    }, step, waited, (Date.now() - started) / 1000, canvas);
}

// Drops files on the screen as a person would: drag enter and over (after
// which the page should show that it takes them), then drop.
async function drop(page, files) {
    const data = files.map((f) => ({name: f.name, bytes: fs.readFileSync(f.path).toString("base64")}));
    return page.evaluate((data) => {
        const transfer = new DataTransfer();
        for (const f of data) {
            const bin = atob(f.bytes), bytes = new Uint8Array(bin.length);
            for (let i = 0; i < bin.length; ++i) bytes[i] = bin.charCodeAt(i);
            transfer.items.add(new File([bytes], f.name));
        }
        const target = document.getElementById("screen");
        const event = (type) => target.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                                                         cancelable: true}));
        event("dragenter");
        event("dragover");
        const shown = document.body.classList.contains("dragging");
        event("drop");
        return {shown, after: document.body.classList.contains("dragging")};
    }, data);
}

(async () => {
    const browser = await puppeteer.launch({
        executablePath: chromium, headless: true,
        args: ["--headless=new", "--no-sandbox", "--window-size=1000,1000"],
    });
    const result = {requests: [], errors: [], steps: []};
    let page = null;
    try {
        for (const step of plan.steps) {
            const started = Date.now();
            if (step.open) {
                if (page) await page.close();
                page = await browser.newPage();
                await page.setViewport({width: 1000, height: 1000});
            }
            if (step.open && step.watch !== false) {
                page.on("request", (r) => result.requests.push(r.url()));
                page.on("pageerror", (e) => result.errors.push(e.message));
                page.on("requestfailed", (r) => result.errors.push(`request failed: ${r.url()}`));
                page.on("response", (r) => {
                    // floppy.json is looked for; a page without one goes on without it.
                    if (r.status() >= 400 && !r.url().endsWith("/floppy.json")) {
                        result.errors.push(`${r.status()} for ${r.url()}`);
                    }
                });
            }
            const before = step.open ? {run: 0, refused: 0} : await state(page);
            let dragged = null;
            if (step.open) await page.goto(watched(step.open));
            if (step.select) await page.select("#engine", step.select);
            if (step.click) await page.click(step.click);
            if (step.upload) await (await page.$("#floppy")).uploadFile(step.upload);
            if (step.drop) {
                const list = Array.isArray(step.drop) ? step.drop.map((p) => ({path: p, name: path.basename(p)}))
                    : [{path: step.drop, name: step.name || path.basename(step.drop)}];
                dragged = await drop(page, list);
            }
            let waited = "ok";
            const seconds = step.timeout || 90;
            if (step.wait === "done") {
                waited = await until(page, (s) => s.run > before.run && (s.stage === "done" || s.stage === "failed"),
                                     seconds);
            } else if (step.wait === "started") {
                waited = await until(page, (s) => s.run > before.run, seconds);
            } else if (step.wait === "notice") {
                waited = await until(page, (s) => s.refused > before.refused, seconds);
            } else if (step.wait === "idle") {
                await new Promise((r) => setTimeout(r, 500));
            } else if (step.wait === "stage") {
                waited = await until(page, (s) => s.stage === step.stage || s.stage === "failed", seconds);
            }
            const r = await record(page, step, waited, started, !!step.canvas);
            r.dragged = dragged;
            result.steps.push(r);
        }
    } catch (e) {
        result.errors.push(String(e && e.stack ? e.stack : e));
    } finally {
        await browser.close();
    }
    fs.writeFileSync(outPath, JSON.stringify(result));
})();
