// The pages the web benchmarks compare: this tree's page as floppy web makes
// it, and the page of git's main branch (its web/ folder from git, laid out
// as floppy web lays one out then: the same engines, raw, and the same
// floppy), each for a floppy image.  Folders are made under `top`.
"use strict";
const {execFileSync, spawn} = require("child_process");
const fs = require("fs");
const path = require("path");
const readline = require("readline");

const ROOT = path.resolve(__dirname, "..");

// This tree's page for IMAGE: `floppy web IMAGE DIR --run KESTRANO.COM`.
function ourPage(build, image, dir, extra = []) {
    execFileSync(path.join(build, "tools", "floppy", "floppy"), ["web", image, dir, "--run", "KESTRANO.COM", ...extra],
                 {stdio: ["ignore", "ignore", "inherit"]});
    return dir;
}

// The page of git revision `ref` for IMAGE, beside the engines and licences
// of `built` (a page this tree made).  By default the page as it was before
// the engines rested and their files travelled gzipped (b8bda11, whose
// figures docs/ship.md gives); KESTRANO_BASELINE in the environment names
// another revision, such as main before a change.
const BASELINE = "b8bda11";
function mainPage(built, image, dir, top, ref = process.env.KESTRANO_BASELINE || BASELINE) {
    const src = path.join(top, "main-src");
    fs.rmSync(src, {recursive: true, force: true});
    fs.mkdirSync(src, {recursive: true});
    const tar = execFileSync("git", ["-C", ROOT, "archive", ref, "web"], {maxBuffer: 1 << 26});
    execFileSync("tar", ["-x", "-C", src], {input: tar});
    fs.mkdirSync(path.join(dir, "emulators"), {recursive: true});
    for (const name of fs.readdirSync(path.join(src, "web"))) {
        if (name !== "CMakeLists.txt") fs.copyFileSync(path.join(src, "web", name), path.join(dir, name));
    }
    for (const name of fs.readdirSync(path.join(built, "emulators"))) {
        if (!name.endsWith(".gz")) fs.copyFileSync(path.join(built, "emulators", name), path.join(dir, "emulators", name));
    }
    for (const name of ["ENGINE-LICENSE.txt", "FFLATE-LICENSE.txt", "KESTRANO-LICENSE.txt", "fflate.js"]) {
        fs.copyFileSync(path.join(built, name), path.join(dir, name));
    }
    fs.copyFileSync(image, path.join(dir, "KESTRANO.IMG"));
    fs.writeFileSync(path.join(dir, "floppy.json"), JSON.stringify({
        image: "KESTRANO.IMG", bytes: fs.statSync(image).size, run: "KESTRANO.COM"}));
    return dir;
}

// A product floppy filled to the last cluster with random bytes (nothing
// for the deflater to take away): the sample product and FILL.DAT.
function fullFloppy(build, top) {
    const product = path.join(top, "full-product");
    fs.rmSync(product, {recursive: true, force: true});
    fs.cpSync(path.join(build, "sample-product"), product, {recursive: true});
    const image = path.join(top, "FULL.IMG");
    // The free room: what floppy build says of the floppy without the filler.
    const said = execFileSync(path.join(build, "tools", "floppy", "floppy"), ["build", product, image]).toString();
    const free = Number(/(\d+) of \d+ bytes free/.exec(said)[1]);
    const bytes = Buffer.alloc(free);
    for (let i = 0; i < free; i += 65536) require("crypto").randomFillSync(bytes, i, Math.min(65536, free - i));
    fs.writeFileSync(path.join(product, "FILL.DAT"), bytes);
    fs.rmSync(image);
    execFileSync(path.join(build, "tools", "floppy", "floppy"), ["build", product, image], {stdio: "inherit"});
    return image;
}

// Serves a folder with dev/serve-web: {process, url}.
function serve(folder) {
    return new Promise((done, fail) => {
        const p = spawn("python3", [path.join(ROOT, "dev", "serve-web"), "--port", "0", "--dir", folder],
                        {stdio: ["ignore", "pipe", "inherit"]});
        readline.createInterface({input: p.stdout}).once("line", (url) => done({p, url: url.trim()}));
        p.once("exit", (c) => fail(new Error(`serve-web ended (${c})`)));
    });
}

module.exports = {ROOT, fullFloppy, mainPage, ourPage, serve};
