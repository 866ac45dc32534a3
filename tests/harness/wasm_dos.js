// Runs a DOS batch on a DOSBox engine compiled to WebAssembly (the npm
// package `emulators`), headless under Node, and writes the engine's files
// back to the host when the batch is done.
//
//   node wasm_dos.js JOB.json
//
// JOB: {engine: "dosbox-x" | "dosbox", conf: dosbox.conf text with its
// [autoexec], files: [{path, host}] (path inside the engine's folder, host a
// file to load), marker: the path the batch writes last, out: a host folder
// for every file and folder the engine holds at the end, timeout: ms, frame: a
// host file for the last frame (optional: width, height, then RGB bytes)}.
// Or a bundle: {bundle: a host .jsdos file, conf: settings that replace its
// .jsdos/dosbox.conf (optional)}.  Keys once the marker is there: keys: key
// codes of the engine (65 A, 256 Esc, 290 F1, 265 Up), pressed one every
// 200 ms; expect: {path, hex}: then wait until that file holds those bytes.
// Exit code 0 when the marker appeared (and the file was as expected), 3 on
// time out, 2 on a bad job.
"use strict";
const fs = require("fs");
const path = require("path");

const root = path.resolve(__dirname, "..", "..");
const dist = path.join(root, "node_modules", "emulators", "dist");

function fail(code, message) {
    process.stderr.write(`wasm_dos: ${message}\n`);
    process.exit(code);
}

async function writeBack(ci, node, hostDir, inner) {
    fs.mkdirSync(hostDir, {recursive: true});
    for (const child of node.nodes || []) {
        if (inner === "" && child.name === ".jsdos") continue;  // the engine's own settings
        const innerPath = inner === "" ? child.name : `${inner}/${child.name}`;
        const hostPath = path.join(hostDir, child.name);
        if (child.nodes) {
            await writeBack(ci, child, hostPath, innerPath);
        } else {
            fs.writeFileSync(hostPath, await ci.fsReadFile(innerPath));
        }
    }
}

function has(node, parts) {
    if (parts.length === 0) return true;
    const child = (node.nodes || []).find((n) => n.name === parts[0]);
    return child !== undefined && has(child, parts.slice(1));
}

async function main() {
    if (process.argv.length !== 3) fail(2, "usage: node wasm_dos.js JOB.json");
    if (!fs.existsSync(path.join(dist, "emulators.js"))) {
        fail(2, `${dist} is missing: run npm ci in ${root}`);
    }
    const job = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
    require(path.join(dist, "emulators.js"));
    const emulators = global.emulators;
    emulators.pathPrefix = dist + "/";
    // A fresh Uint8Array per file: small Buffers share one pool, and the
    // engine would take the whole pool.
    const init = job.bundle
        ? [new Uint8Array(fs.readFileSync(job.bundle))].concat(job.conf ? [job.conf] : [])
        : [job.conf].concat(job.files.map((f) => ({
            path: f.path, contents: new Uint8Array(fs.readFileSync(f.host)),
        })));
    const start = job.engine === "dosbox" ? emulators.dosboxNode : emulators.dosboxXNode;
    const ci = await start.call(emulators, init);
    let frame = null;
    if (job.frame) {
        ci.events().onFrame((rgb, rgba) => {
            if (rgb) frame = {rgb: Uint8Array.from(rgb), w: ci.width(), h: ci.height()};
            else if (rgba) {
                const w = ci.width(), h = ci.height(), out = new Uint8Array(w * h * 3);
                for (let i = 0, j = 0; j < out.length; i += 4, j += 3) {
                    out[j] = rgba[i]; out[j + 1] = rgba[i + 1]; out[j + 2] = rgba[i + 2];
                }
                frame = {rgb: out, w, h};
            }
        });
    }
    phase = "run";
    const marker = job.marker.split("/");
    const until = Date.now() + (job.timeout || 120000);
    let done = false;
    while (Date.now() < until) {
        const tree = await ci.fsTree();
        if (has(tree, marker)) {
            done = true;
            break;
        }
        await new Promise((r) => setTimeout(r, 50));
    }
    if (done && (job.keys || job.expect)) {
        phase = "keys";
        for (const k of job.keys || []) {
            ci.simulateKeyPress(k);
            await new Promise((r) => setTimeout(r, 200));
        }
        done = false;
        while (job.expect && Date.now() < until) {
            const tree = await ci.fsTree();
            if (has(tree, job.expect.path.split("/")) &&
                Buffer.from(await ci.fsReadFile(job.expect.path)).toString("hex") === job.expect.hex) {
                done = true;
                break;
            }
            await new Promise((r) => setTimeout(r, 50));
        }
        done = done || !job.expect;
    }
    // The engine's files, whether the batch finished or not: what it made
    // before it stopped is worth seeing.
    phase = "read back";
    if (fs.existsSync(job.out)) fs.rmSync(job.out, {recursive: true, force: true});
    await writeBack(ci, await ci.fsTree(), job.out, "");
    if (job.frame && frame) {
        const head = Buffer.alloc(8);
        head.writeUInt32LE(frame.w, 0);
        head.writeUInt32LE(frame.h, 4);
        fs.writeFileSync(job.frame, Buffer.concat([head, Buffer.from(frame.rgb)]));
    }
    if (!done) fail(3, `the batch did not finish within ${job.timeout || 120000} ms`);
    phase = "exit";
    await Promise.race([ci.exit(), new Promise((r) => setTimeout(r, 1000))]);
    process.exit(0);
}

let phase = "start";
const why = (e) => (e && e.stack ? e.stack : String(e)).split("\n").map((l) => l.slice(0, 300)).join("\n");
process.on("uncaughtException", (e) => fail(2, `${phase}: ${why(e)}`));
process.on("unhandledRejection", (e) => fail(2, `${phase}: ${why(e)}`));
main().catch((e) => fail(2, `${phase}: ${why(e)}`));
