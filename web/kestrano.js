// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// An install floppy on a PC emulated in the page: the image as A:, an empty
// C:, INSTALL C:\KESTRANO, then the intro from C:\KESTRANO, then the
// product's own program (floppy.json's "run"), which is played in the page
// with the PC's keyboard, mouse and sound; C:\KESTRANO, its SAVE folder with
// it, is kept in the browser for the next visit (saves.js).  The page's own
// floppy is named in floppy.json beside it (KESTRANO.IMG when there is none);
// any other floppy image, chosen in the file picker or dropped on the page,
// runs the same way.  It is read in the browser and sent nowhere.  The
// engines come from emulators/ beside this page; nothing is loaded from
// elsewhere.  Query settings: engine=dosbox|dosbox-x, turbo=1 (DOSBox-X runs
// as fast as it can, the show's pauses with it), floppy=NAME (another image
// beside the page), run=PROGRAM [ARGS] (the product's command, run from
// C:\KESTRANO; empty: the show alone).
"use strict";

const params = new URLSearchParams(location.search);
const canvas = document.getElementById("screen");
const context = canvas.getContext("2d");
const statusLine = document.getElementById("status");
const noticeLine = document.getElementById("notice");
const again = document.getElementById("again");
const engineChoice = document.getElementById("engine");
const picker = document.getElementById("floppy");
const download = document.getElementById("download");
const screenBox = document.getElementById("drop");
const soundHint = document.getElementById("sound");
const keptBox = document.getElementById("kept");
const playKept = document.getElementById("play");
const reinstall = document.getElementById("reinstall");
const confirmBox = document.getElementById("confirm");
const fullscreen = document.getElementById("fullscreen");
const exportSaves = document.getElementById("export");
const importSaves = document.getElementById("import");
const storageLine = document.getElementById("storage");

// What the page has shown, for anyone who watches it (the tests do): the
// stage, the floppy in use (its name and size), the exit codes, the check of
// the installed tree, one entry per distinct picture (its size and an FNV-1a
// hash of its RGB bytes), how many runs have started, and the last refusal
// of a chosen file with how many files were refused; the product's command,
// the store (kept: "indexeddb" or "none") and the kept record (its time and
// SAVE's files), the keys typed into the PC, the sound (the AudioContext's
// state, the samples the engine delivered and how many were not silent),
// and times in ms from the page's start (the logo's first picture, the
// show's end, the product's first picture).
window.kestrano = {stage: "loading", floppy: null, bytes: 0, codes: {}, install: null, frames: [],
                   error: null, run: 0, notice: null, refused: 0, product: null, storage: null, kept: null,
                   keys: 0, sound: {state: null, samples: 0, loud: 0}, times: {}};

emulators.pathPrefix = "emulators/";
document.getElementById("version").textContent = emulators.version;
// Without an answer the licence's file name stays in its place.
fetch("ENGINE-LICENSE.txt").then((r) => (r.ok ? r.text() : Promise.reject())).then((t) => {
    document.getElementById("licence").textContent = t;
}).catch(() => {});
if (params.get("engine")) engineChoice.value = params.get("engine");

// ---- Floppy images: which files are one ------------------------------------

// The DOS floppy formats, by image size.
const FORMATS = new Map([[368640, "360 KB"], [737280, "720 KB"], [1228800, "1.2 MB"],
                         [1474560, "1.44 MB"], [2949120, "2.88 MB"]]);
// Files often taken for a floppy by mistake, by their first bytes.
const KINDS = [
    [[0x89, 0x50, 0x4e, 0x47], "a PNG picture"], [[0x47, 0x49, 0x46, 0x38], "a GIF picture"],
    [[0xff, 0xd8, 0xff], "a JPEG picture"], [[0x50, 0x4b, 0x03, 0x04], "a zip archive"],
    [[0x1f, 0x8b], "a gzip archive"], [[0x25, 0x50, 0x44, 0x46], "a PDF document"],
];

const le16 = (b, i) => b[i] | (b[i + 1] << 8);
const le32 = (b, i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16)) + b[i + 3] * 0x1000000;
const count = (n) => n.toLocaleString("en-US");

// The FAT layout its boot sector gives, in sectors of 512 bytes.
function layout(boot) {
    const perCluster = boot[13], fats = boot[16], perFat = le16(boot, 22);
    const rootEntries = le16(boot, 17), reserved = le16(boot, 14);
    const total = le16(boot, 19) || le32(boot, 32);
    const rootStart = reserved + fats * perFat;
    const dataStart = rootStart + Math.ceil(rootEntries * 32 / 512);
    return {sector: le16(boot, 11), perCluster, fats, perFat, rootEntries, reserved, total,
            rootStart, dataStart, clusters: Math.floor((total - dataStart) / perCluster)};
}

// Why a file of `size` bytes that begins with `head` (its first 512 bytes or
// fewer) is no floppy image this PC can take, or null when it is one.
function fault(size, head) {
    if (size === 0) return "the file is empty";
    for (const [magic, kind] of KINDS) {
        if (head.length >= magic.length && magic.every((m, i) => head[i] === m)) return `it is ${kind}`;
    }
    if (!FORMATS.has(size)) {
        return `it holds ${count(size)} bytes, and a floppy image holds ${count(368640)} (360 KB), ` +
            `${count(737280)} (720 KB), ${count(1228800)} (1.2 MB), ${count(1474560)} (1.44 MB) ` +
            `or ${count(2949120)} (2.88 MB)`;
    }
    if (head[510] !== 0x55 || head[511] !== 0xaa) {
        return "its first sector does not end in the boot sector mark 55AAh";
    }
    const f = layout(head);
    if (f.sector !== 512) return `its boot sector gives sectors of ${f.sector} bytes, not 512`;
    if (f.perCluster === 0 || (f.perCluster & (f.perCluster - 1)) !== 0) {
        return `its boot sector gives clusters of ${f.perCluster} sectors, not a power of two`;
    }
    if (f.fats !== 1 && f.fats !== 2) return `its boot sector gives ${f.fats} FATs, not 1 or 2`;
    if (f.reserved === 0) return "its boot sector reserves no sector for itself";
    if (f.perFat === 0 || f.rootEntries === 0) return "its boot sector gives no FAT or no root directory";
    if (f.total * 512 !== size) {
        return `its boot sector gives ${count(f.total)} sectors (${count(f.total * 512)} bytes), ` +
            `and the file holds ${count(size)} bytes`;
    }
    if (f.dataStart >= f.total || f.clusters < 1) return "its FATs and root directory leave no room for files";
    if (f.clusters >= 4085) return `it has ${count(f.clusters)} clusters: it is not FAT12`;
    if (f.perFat * 512 * 2 < (f.clusters + 2) * 3) return `its FAT is too short for its ${count(f.clusters)} clusters`;
    return null;
}

// ---- The files a floppy holds, for the check of the installed tree ---------

// The plain files (neither hidden, system, a directory nor the label) of the
// floppy's root and of its DATA directory: [{path, data}], or {path, fault}
// for one that cannot be read whole.  `image` is a floppy fault() took.
function floppyFiles(image) {
    const f = layout(image);
    const clusterBytes = f.perCluster * 512;
    const next = (n) => {
        const v = le16(image, f.reserved * 512 + Math.floor(n * 3 / 2));
        return n & 1 ? v >> 4 : v & 0xfff;
    };
    // The bytes of a cluster chain, as far as it goes (to its end mark, a free
    // or bad cluster, one outside the disk, or round a loop) or to `limit`.
    const chain = (first, limit) => {
        const parts = [];
        let n = first;
        while (n >= 2 && n < f.clusters + 2 && parts.length < f.clusters && parts.length * clusterBytes < limit) {
            const at = (f.dataStart + (n - 2) * f.perCluster) * 512;
            parts.push(image.subarray(at, at + clusterBytes));
            n = next(n);
        }
        const out = new Uint8Array(parts.length * clusterBytes);
        parts.forEach((p, i) => out.set(p, i * clusterBytes));
        return out;
    };
    const entries = (dir) => {
        const out = [];
        for (let i = 0; i + 32 <= dir.length && dir[i] !== 0; i += 32) {
            const attr = dir[i + 11];
            if (dir[i] === 0xe5 || (attr & 0x0f) === 0x0f || (attr & 0x08)) continue;
            const bytes = Array.from(dir.subarray(i, i + 11));
            if (bytes[0] === 0x05) bytes[0] = 0xe5;
            const text = String.fromCharCode(...bytes);
            const base = text.slice(0, 8).trimEnd(), ext = text.slice(8).trimEnd();
            out.push({name: ext ? `${base}.${ext}` : base, attr, start: le16(dir, i + 26), size: le32(dir, i + 28)});
        }
        return out;
    };
    const files = (list, folder) => list.filter((e) => (e.attr & 0x16) === 0).map((e) => {
        const path = folder + e.name;
        if (e.size === 0) return {path, data: new Uint8Array(0)};
        const data = chain(e.start, e.size);
        if (data.length < e.size) return {path, fault: "cannot be read whole from the floppy"};
        return {path, data: data.subarray(0, e.size)};
    });
    const rootAt = f.rootStart * 512;
    const root = entries(image.subarray(rootAt, rootAt + f.rootEntries * 32));
    const data = root.find((e) => e.name === "DATA" && (e.attr & 0x10));
    return files(root, "").concat(data ? files(entries(chain(data.start, Infinity)), "DATA/") : []);
}

// Whether C:\KESTRANO holds every plain file of the floppy's root and DATA
// with the same bytes, and SAVE: the installer's exit code is 0 even when it
// stops, so the tree is the truth.
async function checkInstall(ci, image) {
    const child = (node, name) => node && (node.nodes || []).find((n) => n.name.toUpperCase() === name.toUpperCase());
    const top = child(child(await ci.fsTree(), "DRIVE_C"), "KESTRANO");
    const wanted = floppyFiles(image);
    const wrong = [];
    for (const w of wanted) {
        const parts = w.path.split("/");
        let node = top;
        const real = ["drive_c", top ? top.name : "KESTRANO"];
        for (const p of parts) {
            node = child(node, p);
            if (node) real.push(node.name);
        }
        const dos = w.path.replace("/", "\\");
        if (w.fault) {
            wrong.push(`${dos} ${w.fault}`);
        } else if (!node || node.nodes) {
            wrong.push(`${dos} missing`);
        } else {
            const got = await ci.fsReadFile(real.join("/"));
            if (got.length !== w.data.length || got.some((b, i) => b !== w.data[i])) wrong.push(`${dos} differs`);
        }
    }
    const save = child(top, "SAVE");
    if (!save || !save.nodes) wrong.push("SAVE missing");
    if (!wanted.length) wrong.unshift("the floppy holds no files");
    if (wrong.length) return {complete: false, text: "INCOMPLETE: " + wrong.join(", ")};
    return {complete: true, text: `complete: ${wanted.length} files as on the floppy, and SAVE`};
}

// ---- The product's command ---------------------------------------------------

// "PROGRAM [ARGS]" as the PC runs it from C:\KESTRANO: {program, text}, the
// program's name upper case; {fault} when it is no DOS program name or its
// arguments hold what the batch would take as more than plain arguments
// (%, <, >, |, quotes, a line break); null when empty.
function productCommand(line) {
    const t = String(line).trim();
    if (!t) return null;
    const m = /^(\S+)(?:\s+(.*))?$/s.exec(t);
    const program = m[1].toUpperCase(), args = (m[2] || "").trim();
    if (!/^[A-Z0-9_$~!#@-]{1,8}\.(COM|EXE|BAT)$/.test(program)) {
        return {fault: `${m[1]} is no DOS program name (NAME.COM, NAME.EXE or NAME.BAT)`};
    }
    if (args.length > 100 || !/^[A-Za-z0-9 /\\._:=,+!#$@~^()[\]{}'-]*$/.test(args)) {
        return {fault: `the arguments of ${program} are not plain DOS arguments`};
    }
    return {program, text: args ? `${program} ${args}` : program};
}

// ---- Running a floppy --------------------------------------------------------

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

// The engine's settings and batch.  An install run: the floppy (always
// FLOPPY.IMG inside the engine, whatever its own name) is installed and the
// intro runs; a floppy the engine cannot mount, one without INSTALL.COM, or
// an install that leaves no INTRO.COM runs nothing further and says so on Y:
// (with GOTO: a redirection after IF is opened even where IF is false).  Then
// the product's command, when there is one, from C:\KESTRANO.  A kept run:
// C:\KESTRANO is given as it was kept, and the product runs at once; `empty`
// are its folders that hold nothing (each given with a file that is deleted).
function config(engine, turbo, product, keptRun, empty) {
    const cpu = engine === "dosbox-x" && turbo ? "turbo=true\ncycles=max" : "cycles=max";
    const play = product ? [
        `IF NOT EXIST C:\\KESTRANO\\${product.program} GOTO NOPROG`,
        "C:",
        "CD \\KESTRANO",
        "ECHO x > Y:\\PRODUCT.GO",
        `CALL ${product.text}`,
        "CALL Y:\\RC.BAT PRODUCT",
        "GOTO DONE",
        ":NOPROG",
        "ECHO x > Y:\\NOPROG.TXT",
        "GOTO DONE",
    ] : ["GOTO DONE"];
    const steps = keptRun ? empty.map((d) => `DEL C:\\KESTRANO\\${d.replace(/\//g, "\\")}\\KEEP$$$$.TMP > NUL`) : [
        "DEL C:\\KEEP$$$$.TMP > NUL",
        "IMGMOUNT A FLOPPY.IMG -t floppy > NUL",
        "IF NOT EXIST A:\\NUL GOTO NOMOUNT",
        "IF NOT EXIST A:\\INSTALL.COM GOTO NOINST",
        "ECHO x > Y:\\INSTALL.GO",
        "A:",
        "INSTALL C:\\KESTRANO",
        "CALL Y:\\RC.BAT INSTALL",
        "IF NOT EXIST C:\\KESTRANO\\INTRO.COM GOTO NOINTRO",
        "ECHO x > Y:\\INTRO.GO",
        "C:",
        "CD \\KESTRANO",
        "INTRO",
        "CALL Y:\\RC.BAT INTRO",
    ];
    const ends = keptRun ? [] : [
        ":NOMOUNT",
        "ECHO x > Y:\\NOMOUNT.TXT",
        "GOTO DONE",
        ":NOINST",
        "ECHO x > Y:\\NOINST.TXT",
        "GOTO DONE",
        ":NOINTRO",
        "ECHO x > Y:\\NOINTRO.TXT",
    ];
    return `[dosbox]
machine=svga_s3
[cpu]
${cpu}
[autoexec]
@ECHO OFF
MOUNT C drive_c > NUL
MOUNT Y drive_y > NUL
${steps.concat(play, ends).join("\n")}
:DONE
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

let own = {name: "KESTRANO.IMG", bytes: 1474560, product: null};  // the page's own floppy (floppy.json)
let linkProduct;    // the product's command the link gives (run=), when it gives one
let floppy = null;  // the floppy in use: {name, image, product, sha}
let running = null; // the engine's command interface
let run = 0;        // which run the callbacks belong to
let record = null;  // the kept install of the floppy in use

function say(text) {
    statusLine.textContent = floppy ? `${floppy.name}: ${text}` : text[0].toUpperCase() + text.slice(1);
}

function notice(text) {
    window.kestrano.notice = text;
    noticeLine.textContent = text || "";
    noticeLine.hidden = !text;
}

const MOST_FRAMES = 10000;  // pictures listed for watchers; a long play lists no more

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
    const k = window.kestrano;
    const frames = k.frames;
    const h32 = hash(rgbOnly.subarray(0, w * h * 3));
    const last = frames[frames.length - 1];
    if (frames.length < MOST_FRAMES && (!last || last.hash !== h32 || last.width !== w || last.height !== h)) {
        frames.push({width: w, height: h, hash: h32});
        if (!k.times.logo && w === 320 && h === 200 && rgbOnly.some((b) => b !== 0)) k.times.logo = performance.now();
    }
}

function unusable(text) {
    return Object.assign(new Error(text), {unusable: true});
}

// Ends the run that goes on, if any, and makes every callback of it stale.
async function halt() {
    const mine = ++run;
    if (running) {
        const old = running;
        running = null;
        await switchOff(old);
    }
    return mine;
}

// Runs the floppy in use (the page's own one, fetched on the first run) on
// the engine chosen: installed from the floppy, or with `from` "kept" from
// its kept install.  A run started while another one goes on ends that one.
async function start(from = "install") {
    again.disabled = true;
    const mine = await halt();
    if (mine !== run) return;
    notice(null);
    const k = window.kestrano;
    Object.assign(k, {stage: "starting", codes: {}, install: null, frames: [], error: null, run: mine,
                      times: {}});
    const engine = engineChoice.value;
    const name = engine === "dosbox-x" ? "DOSBox-X" : "DOSBox";
    try {
        if (!floppy) {
            const chosen = await loadOwn();
            if (mine !== run) return;
            chosen.sha = await floppyKey(chosen.image);
            if (mine !== run) return;
            if (!floppy) use(chosen);
        }
        if (floppy.refused) notice(floppy.refused);
        const image = floppy.image;
        const product = floppy.product;
        const keptRun = from === "kept" && record && product ? record : null;
        showKept(record, false);
        Object.assign(k, {floppy: floppy.name, bytes: image.length});
        say(`starting ${name}…`);
        const empty = [];
        const files = [{path: "drive_y/RC.BAT", contents: rcBatch()}];
        if (keptRun) {
            for (const [path, data] of keptRun.files) {
                if (data) {
                    files.push({path: `drive_c/KESTRANO/${path}`, contents: data.slice()});
                } else if (!keptRun.files.some(([p]) => p.startsWith(path + "/"))) {
                    empty.push(path);
                    files.push({path: `drive_c/KESTRANO/${path}/KEEP$$$$.TMP`, contents: new Uint8Array(0)});
                }
            }
        } else {
            files.push({path: "FLOPPY.IMG", contents: image.slice()},
                       {path: "drive_c/KEEP$$$$.TMP", contents: new Uint8Array(0)});
        }
        files.unshift(config(engine, params.get("turbo") === "1", product, !!keptRun, empty));
        const ci = await (engine === "dosbox-x" ? emulators.dosboxXWorker(files) : emulators.dosboxWorker(files));
        if (mine !== run) {
            switchOff(ci);
            return;
        }
        running = ci;
        again.disabled = false;
        ci.events().onFrame((rgb, rgba) => {
            if (mine === run) draw(ci.width(), ci.height(), rgb, rgba);
        });
        ci.events().onSoundPush((samples) => {
            if (mine === run) sound(ci, samples);
        });
        await watch(ci, mine, name, image, keptRun);
    } catch (e) {
        if (mine !== run) return;
        if (running) {
            switchOff(running);
            running = null;
        }
        window.kestrano.stage = "failed";
        window.kestrano.error = String(e && e.message ? e.message : e);
        say(e && e.unusable ? `${e.message}.` : `the emulator stopped: ${window.kestrano.error}`);
    } finally {
        if (mine === run) again.disabled = false;
    }
}

// Follows the batch through the files it writes on Y:.
async function watch(ci, mine, name, image, keptRun) {
    // An engine that traps can stop answering: after 15 s without an answer
    // the run has failed, and the page does not wait for it for ever.
    const answer = (promise) => {
        let timer;
        const late = new Promise((_, fail) => {
            timer = setTimeout(() => fail(new Error(`${name} stopped answering`)), 15000);
        });
        return Promise.race([promise, late]).finally(() => clearTimeout(timer));
    };
    const seen = async () => {
        const tree = await answer(ci.fsTree());
        const y = (tree.nodes || []).find((n) => n.name === "drive_y");
        return new Set(((y && y.nodes) || []).map((n) => n.name));
    };
    const code = async (program) => {
        const text = new TextDecoder().decode(await answer(ci.fsReadFile(`drive_y/${program}.RC`)));
        return parseInt(text.trim(), 10);
    };
    const k = window.kestrano;
    const product = floppy.product;
    let check = null;     // the installed tree, judged when the product starts
    let keptAt = 0;       // when C:\KESTRANO was last compared with the kept one
    let keeping = false;  // the install is complete: C:\KESTRANO is kept
    for (;;) {
        if (mine !== run) return;
        const files = await seen();
        if (files.has("DONE.TXT")) {
            let text;
            if (files.has("NOMOUNT.TXT")) {
                k.install = "INCOMPLETE: the PC could not mount the floppy as A:";
                text = `${name} could not mount the floppy as drive A: nothing was installed, and nothing ran.`;
            } else if (files.has("NOINST.TXT")) {
                k.install = "INCOMPLETE: the floppy holds no INSTALL.COM";
                text = "the floppy holds no INSTALL.COM: nothing was installed, and nothing ran.";
            } else if (files.has("PRODUCT.RC")) {
                k.codes.PRODUCT = await code("PRODUCT");
                let kept = "";
                if (keeping) kept = ` ${await keep(ci, mine, answer, true)}`;
                if (mine !== run) return;
                text = `${product.program} has ended (exit code ${k.codes.PRODUCT}).${kept}` +
                    (check ? ` The install is ${check.text}.` : "");
            } else if (keptRun) {
                text = `the kept install holds no ${product.program}: nothing ran.`;
            } else {
                k.codes.INSTALL = await code("INSTALL");
                check = await checkInstall(ci, image);
                k.install = check.text;
                if (files.has("NOINTRO.TXT")) {
                    text = `the install is ${check.text} (INSTALL exit code ${k.codes.INSTALL}). ` +
                        "C:\\KESTRANO holds no INTRO.COM: the intro did not run.";
                } else {
                    k.codes.INTRO = await code("INTRO");
                    const codes = `INSTALL exit code ${k.codes.INSTALL}, intro exit code ${k.codes.INTRO}`;
                    text = check.complete ? `the show has ended (${codes}); the install is ${check.text}.`
                        : `the install is ${check.text}. The intro ran from C:\\KESTRANO all the same (${codes}).`;
                    if (files.has("NOPROG.TXT")) text += ` C:\\KESTRANO holds no ${product.program}: it did not run.`;
                }
            }
            // The last picture stays on the canvas; the PC is switched off,
            // and then the page is ready to run again.
            running = null;
            await switchOff(ci);
            if (mine !== run) return;
            say(text);
            k.stage = "done";
            return;
        } else if (files.has("PRODUCT.GO")) {
            if (k.stage !== "product") {
                let how = "from the install kept in this browser";
                if (!keptRun) {
                    k.codes.INSTALL = await code("INSTALL");
                    k.codes.INTRO = await code("INTRO");
                    check = await checkInstall(ci, image);
                    k.install = check.text;
                    how = `after the show (INSTALL exit code ${k.codes.INSTALL}, intro exit code ` +
                        `${k.codes.INTRO}; the install is ${check.text})`;
                }
                if (mine !== run) return;
                k.stage = "product";
                k.times.showEnd = performance.now();
                say(`${product.program} is running on ${name}, from C:\\KESTRANO, ${how}. ` +
                    "Click the screen to play.");
                // An incomplete install is played but never kept.
                keeping = !!keptRun || check.complete;
                if (keeping) await keep(ci, mine, answer, !keptRun);
                keptAt = Date.now();
            } else if (keeping && Date.now() - keptAt >= 1000) {
                await keep(ci, mine, answer, false);
                keptAt = Date.now();
            }
        } else if (files.has("INTRO.GO")) {
            if (k.stage !== "intro") {
                k.codes.INSTALL = await code("INSTALL");
                k.stage = "intro";
                say(`the intro is running on ${name}, from C:\\KESTRANO (INSTALL exit code ${k.codes.INSTALL}).`);
            }
        } else if (files.has("INSTALL.GO")) {
            if (k.stage !== "install") {
                k.stage = "install";
                say(`INSTALL C:\\KESTRANO is copying the floppy in A: to the hard disk (${name}).`);
            }
        }
        await new Promise((r) => setTimeout(r, 100));
    }
}

// ---- The kept install ----------------------------------------------------------

// C:\KESTRANO of the running PC compared with the kept record, and kept when
// it differs.  `whole`: every file read; else SAVE's files and those whose
// size changed (the product's own files are seldom rewritten in place).
// Returns what the page says of it.
async function keep(ci, mine, answer, whole) {
    const tree = await answer(ci.fsTree());
    const child = (node, n) => node && (node.nodes || []).find((c) => c.name.toUpperCase() === n);
    const top = child(child(tree, "DRIVE_C"), "KESTRANO");
    if (!top || !top.nodes) return "C:\\KESTRANO is gone: nothing was kept.";
    const old = new Map(record ? record.files : []);
    const files = [];
    const walk = async (node, real, path) => {
        for (const c of node.nodes) {
            const p = path ? `${path}/${c.name.toUpperCase()}` : c.name.toUpperCase();
            const r = `${real}/${c.name}`;
            if (c.nodes) {
                files.push([p, null]);
                await walk(c, r, p);
                continue;
            }
            const before = old.get(p);
            const fresh = whole || p.startsWith("SAVE/") || !before || before.length !== c.size;
            files.push([p, fresh ? await answer(ci.fsReadFile(r)) : before]);
        }
    };
    await walk(top, "drive_c/KESTRANO", "");
    files.sort((a, b) => (a[0] < b[0] ? -1 : 1));
    const same = record && files.length === record.files.length && files.every(([p, d], i) => {
        const [q, e] = record.files[i];
        return p === q && (d === e || (d && e && d.length === e.length && d.every((b, j) => b === e[j])));
    });
    if (mine !== run) return "";
    if (!same) {
        const fresh = {sha: floppy.sha, name: floppy.name, when: Date.now(), files};
        record = fresh;
        const refused = await putKept(fresh);
        if (refused) kept.why = refused;
        showKept(record, false);
    }
    return kept.kind === "indexeddb" && !kept.why ? "Its saves are kept in this browser."
        : "Its saves are kept until the page is closed, not after.";
}

// What the page shows of the kept install: the record's time and SAVE's
// files for watchers; the offer to play it or install again; export and
// import of the saves.
function showKept(r, offer) {
    const k = window.kestrano;
    k.kept = r ? {when: r.when, files: r.files.length,
                  save: Object.fromEntries(r.files.filter(([p, d]) => d && p.startsWith("SAVE/"))
                      .map(([p, d]) => [p, d.length]))} : null;
    keptBox.hidden = !r;
    confirmBox.hidden = true;
    reinstall.hidden = false;
    exportSaves.disabled = !r;
    importSaves.disabled = !r;
    if (r && offer) {
        const when = new Date(r.when).toLocaleString();
        const n = Object.keys(k.kept.save).length;
        k.stage = "kept";
        again.disabled = false;
        say(`this browser keeps its install (last changed ${when}), with its saves (${n} ` +
            `${n === 1 ? "file" : "files"} in SAVE): play it at once, or install again.`);
    }
}

function showStorage() {
    const k = window.kestrano;
    k.storage = kept.kind;
    storageLine.hidden = !(floppy && floppy.product);
    storageLine.textContent = kept.kind === "indexeddb" && !kept.why
        ? "Saves are kept in this browser, one install for each floppy; nothing is sent anywhere."
        : `This browser keeps nothing for this page (${kept.why}): the product plays, but saves will not be ` +
          "kept after this visit.";
}

// A floppy to use: its kept install is offered when there is one, else it
// runs at once.
async function choose(chosen) {
    await halt();
    use(chosen);
    record = null;
    showKept(null, false);
    chosen.sha = await floppyKey(chosen.image);
    if (floppy !== chosen) return;
    record = chosen.product ? await getKept(chosen.sha) : null;
    if (floppy !== chosen) return;
    showStorage();
    if (record) showKept(record, true); else start();
}

playKept.addEventListener("click", () => start("kept"));
reinstall.addEventListener("click", () => {
    confirmBox.hidden = false;
    reinstall.hidden = true;
    document.getElementById("reinstall-no").focus();
});
document.getElementById("reinstall-no").addEventListener("click", () => {
    confirmBox.hidden = true;
    reinstall.hidden = false;
});
document.getElementById("reinstall-yes").addEventListener("click", async () => {
    const gone = floppy;
    await halt();
    if (floppy !== gone) return;
    try {
        await dropKept(gone.sha);
    } catch (e) {
        notice(`The kept install could not be thrown away: ${e && e.message ? e.message : e}`);
        return;
    }
    record = null;
    showKept(null, false);
    start();
});

const saveName = () => `${floppy.name.replace(/\.[^.]*$/, "").replace(/[^A-Za-z0-9_-]/g, "_") || "FLOPPY"}-SAVE.zip`;

exportSaves.addEventListener("click", async () => {
    const k = window.kestrano;
    if (running && k.stage === "product") {
        try {
            const ci = running;
            await keep(ci, run, (p) => p, false);
        } catch (e) {
            // the kept record as it stands
        }
    }
    if (!record) return;
    const zip = savesZip(record);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([zip], {type: "application/zip"}));
    link.download = saveName();
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    k.exported = (k.exported || 0) + 1;
});

// A zip of saves put back in place of the kept ones (the run that goes on is
// ended first, so that it does not write over them); then the kept install
// is offered with them.  A file that is no such zip is refused, and the kept
// saves stay as they were.
importSaves.addEventListener("change", async () => {
    const file = importSaves.files[0];
    importSaves.value = "";
    const k = window.kestrano;
    if (!file || !floppy || !record) return;
    const into = floppy;
    try {
        if (file.size > 2 * SAVES_MOST) throw new Error(`it holds ${count(file.size)} bytes`);
        const save = readSavesZip(new Uint8Array(await file.arrayBuffer()));
        if (floppy !== into) return;
        await halt();
        if (floppy !== into || !record) return;
        const fresh = {sha: into.sha, name: into.name, when: Date.now(),
                       files: record.files.filter(([p]) => !/^SAVE(\/|$)/.test(p)).concat(save)
                           .sort((a, b) => (a[0] < b[0] ? -1 : 1))};
        record = fresh;
        const refused = await putKept(fresh);
        if (refused) kept.why = refused;
        showStorage();
        k.imported = (k.imported || 0) + 1;
        notice(null);
        showKept(record, true);
    } catch (e) {
        ++k.refused;
        notice(`${file.name} is no zip of saves: ${e && e.message ? e.message : e}. The kept saves are as they were.`);
    }
});

// ---- Sound, fullscreen ------------------------------------------------------------

// The engine's samples through an AudioWorklet at the engine's rate.  The
// browser may hold sound back until the page is clicked: "click to start"
// shows on the screen while it does, and the first click or key starts it.
const audio = {context: null, node: null, rate: 0};

function soundState() {
    const s = audio.context ? audio.context.state : null;
    window.kestrano.sound.state = s;
    soundHint.hidden = s !== "suspended";
}

function sound(ci, samples) {
    const s = window.kestrano.sound;
    s.samples += samples.length;
    for (let i = 0; i < samples.length; ++i) if (Math.abs(samples[i]) > 1e-4) ++s.loud;
    const rate = ci.soundFrequency();
    if (!rate || !window.AudioContext) return;
    if (!audio.context || audio.rate !== rate) {
        if (audio.context) audio.context.close().catch(() => {});
        let context;
        try {
            context = new AudioContext({sampleRate: rate, latencyHint: "interactive"});
        } catch (e) {
            return;
        }
        Object.assign(audio, {context, node: null, rate});
        context.onstatechange = soundState;
        soundState();
        if (context.audioWorklet) {
            context.audioWorklet.addModule("sound.js").then(() => {
                if (audio.context !== context) return;
                audio.node = new AudioWorkletNode(context, "pc-sound", {numberOfInputs: 0, outputChannelCount: [2]});
                audio.node.connect(context.destination);
            }).catch(() => {});
        }
    }
    if (audio.node) audio.node.port.postMessage(samples.slice());
}

const wake = () => {
    if (audio.context && audio.context.state === "suspended") audio.context.resume().then(soundState, () => {});
};
document.addEventListener("pointerdown", wake, true);
document.addEventListener("keydown", wake, true);
soundHint.addEventListener("click", () => canvas.focus());

function toggleFullscreen() {
    if (document.fullscreenElement) {
        document.exitFullscreen().catch(() => {});
    } else if (document.fullscreenEnabled) {
        screenBox.requestFullscreen().then(() => canvas.focus(),
                                           (e) => notice(`Fullscreen was refused: ${e && e.message ? e.message : e}`));
    }
}
if (!document.fullscreenEnabled) {
    fullscreen.disabled = true;
    fullscreen.title = "This page is inside a frame that does not allow fullscreen";
}
fullscreen.addEventListener("click", toggleFullscreen);
canvas.addEventListener("dblclick", toggleFullscreen);
document.addEventListener("fullscreenchange", () => {
    window.kestrano.fullscreen = !!document.fullscreenElement;
    fullscreen.textContent = document.fullscreenElement ? "leave fullscreen" : "fullscreen";
});

canvas.addEventListener("pointerdown", () => canvas.focus());
connectKeys(canvas, () => running, () => ++window.kestrano.keys);
connectMouse(canvas, () => running);

// ---- Choosing a floppy ------------------------------------------------------------

function use(chosen) {
    floppy = chosen;
    Object.assign(window.kestrano, {floppy: chosen.name, bytes: chosen.image.length,
                                    product: chosen.product ? chosen.product.text : null});
}

// A file from the picker or a drop: judged by its size and boot sector before
// it is read whole (so a huge file is never read), then run at once.  One
// that is no floppy image is refused with the reason, and the page goes on
// with the floppy it had.
let choosing = 0;
async function take(file) {
    const mine = ++choosing;
    const refuse = (why) => {
        ++window.kestrano.refused;
        if (mine === choosing) notice(`${file.name} is not a floppy image: ${why}. The page keeps ` +
                                      `${floppy ? floppy.name : own.name}.`);
    };
    try {
        const head = new Uint8Array(await file.slice(0, 512).arrayBuffer());
        let why = fault(file.size, head);
        if (why) return refuse(why);
        const image = new Uint8Array(await file.arrayBuffer());
        why = image.length !== file.size ? "it changed while it was read" : fault(image.length, image.subarray(0, 512));
        if (why) return refuse(why);
        if (mine !== choosing) return;
        notice(null);
        const product = commandOf(linkProduct);
        await choose({name: file.name, image, product, refused: commandRefused});
    } catch (e) {
        ++window.kestrano.refused;
        if (mine === choosing) notice(`${file.name} could not be read: ${e && e.message ? e.message : e}`);
    }
}

picker.addEventListener("change", () => {
    const file = picker.files[0];
    picker.value = "";  // the same file chosen again is a new choice
    if (file) take(file);
});

// Dropping a file anywhere on the page: the screen shows it will be taken
// while one is dragged over, and the browser never opens the file itself.
let dragDepth = 0;
const carriesFiles = (e) => e.dataTransfer && Array.from(e.dataTransfer.types || []).includes("Files");
const dragging = (on) => document.body.classList.toggle("dragging", on);
document.addEventListener("dragenter", (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    ++dragDepth;
    dragging(true);
});
document.addEventListener("dragover", (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
    dragging(true);
});
document.addEventListener("dragleave", (e) => {
    if (!carriesFiles(e)) return;
    if (--dragDepth <= 0) {
        dragDepth = 0;
        dragging(false);
    }
});
document.addEventListener("drop", (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    dragDepth = 0;
    dragging(false);
    const files = e.dataTransfer.files;
    if (files.length > 1) {
        ++window.kestrano.refused;
        notice(`Drop one floppy image at a time (${files.length} files were dropped).`);
    } else if (files.length === 1) {
        take(files[0]);
    }
});

// A plain file name beside the page, or null.
const besidePage = (name) => typeof name === "string" && /^[^/\\:?#%]+$/.test(name) && name !== "." &&
    name !== ".." && !/[\x00-\x1f\x7f]/.test(name);

// The page's own floppy: floppy.json names it (a plain file name beside the
// page), gives the page's title and the product's command; without one it is
// KESTRANO.IMG, under the page's own heading.  A link may name another file
// beside the page (floppy=NAME) and the command (run=PROGRAM [ARGS]).
async function ownFloppy() {
    try {
        const r = await fetch("floppy.json");
        if (r.ok) {
            const j = await r.json();
            if (j && besidePage(j.image)) {
                own = {name: j.image, bytes: Number.isInteger(j.bytes) ? j.bytes : 0,
                       product: typeof j.run === "string" ? j.run : null};
            }
            // The maker's title, as text: never read as HTML.
            if (j && typeof j.title === "string" && j.title.trim() !== "") {
                document.title = j.title;
                const heading = document.querySelector("h1");
                if (heading) heading.textContent = j.title;
            }
        }
    } catch (e) {
        // no floppy.json, or not JSON: the default name
    }
    if (params.has("floppy")) {
        const asked = params.get("floppy");
        // Same origin only: a file name beside the page, never an address.
        let url = null;
        try {
            url = besidePage(asked) ? new URL(encodeURIComponent(asked), location.href) : null;
        } catch (e) {
            url = null;
        }
        if (!url || url.origin !== location.origin) {
            throw unusable(`the page plays a floppy image beside it, named by its file name: ` +
                           `"${asked.slice(0, 200)}" is refused`);
        }
        if (asked !== own.name) own = {name: asked, bytes: 0, product: null};
    }
    download.href = encodeURIComponent(own.name);
    download.setAttribute("download", own.name);
    const size = FORMATS.get(own.bytes);
    download.textContent = `download the install floppy (${own.name}${size ? ", " + size : ""})`;
    window.kestrano.floppy = own.name;
}

// The product's command for the page's own floppy: the link's, else
// floppy.json's.  A command that is refused is said, and the show runs alone.
function ownProduct() {
    return commandOf(linkProduct !== undefined ? linkProduct : own.product);
}

// The command of a line, or null; a refusal is kept in commandRefused for
// the floppy it was meant for.
let commandRefused = null;
function commandOf(line) {
    commandRefused = null;
    if (line === null || line === undefined) return null;
    const p = productCommand(line);
    if (p && p.fault) {
        commandRefused = `The product's command is refused: ${p.fault}. The show runs alone.`;
        return null;
    }
    return p;
}

async function loadOwn() {
    say(`Loading the install floppy ${own.name}…`);
    const r = await fetch(encodeURIComponent(own.name));
    if (!r.ok) throw unusable(`the install floppy ${own.name} could not be loaded (${r.status})`);
    const image = new Uint8Array(await r.arrayBuffer());
    const why = fault(image.length, image.subarray(0, 512));
    if (why) throw unusable(`the install floppy ${own.name} is not a floppy image: ${why}`);
    const product = ownProduct();
    return {name: own.name, image, product, refused: commandRefused};
}

again.addEventListener("click", () => start(record && floppy && floppy.product ? "kept" : "install"));
if (location.protocol === "file:") {
    // Browsers refuse the engines' requests from a file:// page.
    window.kestrano.stage = "failed";
    say("Open this page through a web server: run tools/serve-web and open the address it prints.");
} else {
    if (params.has("run")) linkProduct = params.get("run");
    Promise.all([ownFloppy(), openKept()]).then(async () => {
        if (floppy || running || run !== 0) return;
        const chosen = await loadOwn();
        if (!floppy && !running && run === 0) await choose(chosen);
    }).catch((e) => {
        if (floppy || run !== 0) return;
        window.kestrano.stage = "failed";
        window.kestrano.error = String(e && e.message ? e.message : e);
        say(e && e.unusable ? `${e.message}.` : `the page could not start: ${window.kestrano.error}`);
    });
}
