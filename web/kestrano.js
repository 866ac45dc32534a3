// The install floppy on a PC emulated in the page: the image as A:, an
// empty C:, INSTALL C:\KESTRANO, then the intro from C:\KESTRANO.  The
// engines come from emulators/ beside this page; nothing is loaded from
// elsewhere.  Query settings: engine=dosbox|dosbox-x, turbo=1 (DOSBox-X runs
// as fast as it can, the show's pauses with it).
"use strict";

const params = new URLSearchParams(location.search);
const canvas = document.getElementById("screen");
const context = canvas.getContext("2d");
const statusLine = document.getElementById("status");
const again = document.getElementById("again");
const engineChoice = document.getElementById("engine");

// What the page has shown, for anyone who watches it (the tests do): the
// stage, the exit codes, and one entry per distinct picture (its size and an
// FNV-1a hash of its RGB bytes).
window.kestrano = {stage: "loading", codes: {}, frames: [], error: null};

emulators.pathPrefix = "emulators/";
document.getElementById("version").textContent = emulators.version;
fetch("ENGINE-LICENSE.txt").then((r) => r.text()).then((t) => {
    document.getElementById("licence").textContent = t;
});
if (params.get("engine")) engineChoice.value = params.get("engine");

function say(text) {
    statusLine.textContent = text;
}

function rcBatch() {
    // RC.BAT NAME: the exit code of the program before it to Y:\NAME.RC, one
    // label per code (a redirection is opened even where IF is false).
    const lines = [];
    for (let c = 255; c > 0; --c) lines.push(`IF ERRORLEVEL ${c} GOTO R${c}`);
    lines.push("ECHO 0 > Y:\\%1.RC", "GOTO END");
    for (let c = 255; c > 0; --c) lines.push(`:R${c}`, `ECHO ${c} > Y:\\%1.RC`, "GOTO END");
    lines.push(":END");
    return new TextEncoder().encode(lines.join("\r\n") + "\r\n");
}

function config(engine, turbo) {
    const cpu = engine === "dosbox-x" && turbo ? "turbo=true\ncycles=max" : "cycles=max";
    return `[dosbox]
machine=svga_s3
[cpu]
${cpu}
[mixer]
nosound=true
[autoexec]
@ECHO OFF
MOUNT C drive_c > NUL
DEL C:\\KEEP$$$$.TMP > NUL
MOUNT Y drive_y > NUL
IMGMOUNT A KESTRANO.IMG -t floppy > NUL
ECHO x > Y:\\INSTALL.GO
A:
INSTALL C:\\KESTRANO
CALL Y:\\RC.BAT INSTALL
ECHO x > Y:\\INTRO.GO
C:
CD \\KESTRANO
INTRO
CALL Y:\\RC.BAT INTRO
ECHO x > Y:\\DONE.TXT
PAUSE > NUL
`;
}

function hash(rgb) {
    let h = 0x811c9dc5;
    for (let i = 0; i < rgb.length; ++i) h = Math.imul(h ^ rgb[i], 0x01000193) >>> 0;
    return h;
}

// Ends an engine; one that does not answer within 2 s is left behind.
function switchOff(ci) {
    return Promise.race([ci.exit().catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
}

let image = null;   // the floppy's bytes, fetched once
let running = null; // the engine's command interface
let run = 0;        // which run the callbacks belong to

function draw(w, h, rgb, rgba) {
    if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
    }
    const picture = context.createImageData(w, h);
    const out = picture.data;
    if (rgba) {
        out.set(rgba.subarray(0, out.length));
        for (let i = 3; i < out.length; i += 4) out[i] = 255;
    } else {
        for (let i = 0, j = 0; i < out.length; i += 4, j += 3) {
            out[i] = rgb[j]; out[i + 1] = rgb[j + 1]; out[i + 2] = rgb[j + 2]; out[i + 3] = 255;
        }
    }
    context.putImageData(picture, 0, 0);
    const rgbOnly = rgb || (() => {
        const x = new Uint8Array(w * h * 3);
        for (let i = 0, j = 0; j < x.length; i += 4, j += 3) {
            x[j] = rgba[i]; x[j + 1] = rgba[i + 1]; x[j + 2] = rgba[i + 2];
        }
        return x;
    })();
    const frames = window.kestrano.frames;
    const h32 = hash(rgbOnly.subarray(0, w * h * 3));
    const last = frames[frames.length - 1];
    if (!last || last.hash !== h32 || last.width !== w || last.height !== h) {
        frames.push({width: w, height: h, hash: h32});
    }
}

async function start() {
    const mine = ++run;
    again.disabled = true;
    engineChoice.disabled = true;
    if (running) {
        const old = running;
        running = null;
        await switchOff(old);
    }
    Object.assign(window.kestrano, {stage: "starting", codes: {}, frames: [], error: null});
    const engine = engineChoice.value;
    const name = engine === "dosbox-x" ? "DOSBox-X" : "DOSBox";
    say(`Starting ${name}…`);
    try {
        if (!image) {
            const r = await fetch("KESTRANO.IMG");
            if (!r.ok) throw new Error(`the install floppy could not be loaded (${r.status})`);
            image = new Uint8Array(await r.arrayBuffer());
        }
        const files = [
            config(engine, params.get("turbo") === "1"),
            {path: "KESTRANO.IMG", contents: image.slice()},
            {path: "drive_c/KEEP$$$$.TMP", contents: new Uint8Array(0)},
            {path: "drive_y/RC.BAT", contents: rcBatch()},
        ];
        const ci = await (engine === "dosbox-x" ? emulators.dosboxXWorker(files) : emulators.dosboxWorker(files));
        if (mine !== run) {
            ci.exit();
            return;
        }
        running = ci;
        ci.events().onFrame((rgb, rgba) => {
            if (mine === run) draw(ci.width(), ci.height(), rgb, rgba);
        });
        await watch(ci, mine, name);
    } catch (e) {
        if (mine !== run) return;
        window.kestrano.stage = "failed";
        window.kestrano.error = String(e && e.message ? e.message : e);
        say(`The emulator stopped: ${window.kestrano.error}`);
    } finally {
        if (mine === run) {
            again.disabled = false;
            engineChoice.disabled = false;
        }
    }
}

// Follows the batch through the files it writes on Y:.
async function watch(ci, mine, name) {
    const seen = async () => {
        const tree = await ci.fsTree();
        const y = (tree.nodes || []).find((n) => n.name === "drive_y");
        return new Set(((y && y.nodes) || []).map((n) => n.name));
    };
    const code = async (program) => {
        const text = new TextDecoder().decode(await ci.fsReadFile(`drive_y/${program}.RC`));
        return parseInt(text.trim(), 10);
    };
    const k = window.kestrano;
    for (;;) {
        if (mine !== run) return;
        const files = await seen();
        if (files.has("DONE.TXT")) {
            k.codes.INSTALL = await code("INSTALL");
            k.codes.INTRO = await code("INTRO");
            // The last picture stays on the canvas; the PC is switched off,
            // and then the page is ready to run again.
            running = null;
            await switchOff(ci);
            if (mine !== run) return;
            again.disabled = false;
            engineChoice.disabled = false;
            say(`The show has ended (INSTALL exit code ${k.codes.INSTALL}, intro exit code ${k.codes.INTRO}).`);
            k.stage = "done";
            return;
        } else if (files.has("INTRO.GO")) {
            if (k.stage !== "intro") {
                k.codes.INSTALL = await code("INSTALL");
                k.stage = "intro";
                say(`${name}: the intro is running, from C:\\KESTRANO (INSTALL exit code ${k.codes.INSTALL}).`);
            }
        } else if (files.has("INSTALL.GO")) {
            if (k.stage !== "install") {
                k.stage = "install";
                say(`${name}: INSTALL C:\\KESTRANO is copying the floppy in A: to the hard disk.`);
            }
        }
        await new Promise((r) => setTimeout(r, 100));
    }
}

again.addEventListener("click", start);
if (location.protocol === "file:") {
    // Browsers refuse the engines' requests from a file:// page.
    window.kestrano.stage = "failed";
    say("Open this page through a web server: run tools/serve-web and open the address it prints.");
} else {
    start();
}
