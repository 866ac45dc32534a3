// An install floppy on a PC emulated in the page: the image as A:, an empty
// C:, INSTALL C:\KESTRANO, then the intro from C:\KESTRANO.  The page's own
// floppy is named in floppy.json beside it (KESTRANO.IMG when there is none);
// any other floppy image, chosen in the file picker or dropped on the page,
// runs the same way.  It is read in the browser and sent nowhere.  The
// engines come from emulators/ beside this page; nothing is loaded from
// elsewhere.  Query settings: engine=dosbox|dosbox-x, turbo=1 (DOSBox-X runs
// as fast as it can, the show's pauses with it).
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

// What the page has shown, for anyone who watches it (the tests do): the
// stage, the floppy in use (its name and size), the exit codes, the check of
// the installed tree, one entry per distinct picture (its size and an FNV-1a
// hash of its RGB bytes), how many runs have started, and the last refusal
// of a chosen file with how many files were refused.
window.kestrano = {stage: "loading", floppy: null, bytes: 0, codes: {}, install: null, frames: [],
                   error: null, run: 0, notice: null, refused: 0};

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

// The engine's settings and batch.  The floppy is always FLOPPY.IMG inside
// the engine, whatever its own name.  A floppy the engine cannot mount, one
// without INSTALL.COM, or an install that leaves no INTRO.COM runs nothing
// further and says so on Y: (with GOTO: a redirection after IF is opened even
// where IF is false).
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
IMGMOUNT A FLOPPY.IMG -t floppy > NUL
IF NOT EXIST A:\\NUL GOTO NOMOUNT
IF NOT EXIST A:\\INSTALL.COM GOTO NOINST
ECHO x > Y:\\INSTALL.GO
A:
INSTALL C:\\KESTRANO
CALL Y:\\RC.BAT INSTALL
IF NOT EXIST C:\\KESTRANO\\INTRO.COM GOTO NOINTRO
ECHO x > Y:\\INTRO.GO
C:
CD \\KESTRANO
INTRO
CALL Y:\\RC.BAT INTRO
GOTO DONE
:NOMOUNT
ECHO x > Y:\\NOMOUNT.TXT
GOTO DONE
:NOINST
ECHO x > Y:\\NOINST.TXT
GOTO DONE
:NOINTRO
ECHO x > Y:\\NOINTRO.TXT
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

let own = {name: "KESTRANO.IMG", bytes: 1474560};  // the page's own floppy (floppy.json)
let floppy = null;  // the floppy in use: {name, image}
let running = null; // the engine's command interface
let run = 0;        // which run the callbacks belong to

function say(text) {
    statusLine.textContent = floppy ? `${floppy.name}: ${text}` : text[0].toUpperCase() + text.slice(1);
}

function notice(text) {
    window.kestrano.notice = text;
    noticeLine.textContent = text || "";
    noticeLine.hidden = !text;
}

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

function unusable(text) {
    return Object.assign(new Error(text), {unusable: true});
}

// Runs the floppy in use (the page's own one, fetched on the first run) on
// the engine chosen.  A run started while another one goes on ends that one.
async function start() {
    const mine = ++run;
    again.disabled = true;
    if (running) {
        const old = running;
        running = null;
        await switchOff(old);
    }
    if (mine !== run) return;
    notice(null);
    Object.assign(window.kestrano, {stage: "starting", codes: {}, install: null, frames: [], error: null, run: mine});
    const engine = engineChoice.value;
    const name = engine === "dosbox-x" ? "DOSBox-X" : "DOSBox";
    try {
        if (!floppy) {
            say(`Loading the install floppy ${own.name}…`);
            const r = await fetch(encodeURIComponent(own.name));
            if (!r.ok) throw unusable(`the install floppy ${own.name} could not be loaded (${r.status})`);
            const image = new Uint8Array(await r.arrayBuffer());
            const why = fault(image.length, image.subarray(0, 512));
            if (why) throw unusable(`the install floppy ${own.name} is not a floppy image: ${why}`);
            if (mine !== run) return;
            if (!floppy) use({name: own.name, image});
        }
        const image = floppy.image;
        Object.assign(window.kestrano, {floppy: floppy.name, bytes: image.length});
        say(`starting ${name}…`);
        const files = [
            config(engine, params.get("turbo") === "1"),
            {path: "FLOPPY.IMG", contents: image.slice()},
            {path: "drive_c/KEEP$$$$.TMP", contents: new Uint8Array(0)},
            {path: "drive_y/RC.BAT", contents: rcBatch()},
        ];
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
        await watch(ci, mine, name, image);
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
async function watch(ci, mine, name, image) {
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
            } else {
                k.codes.INSTALL = await code("INSTALL");
                const check = await checkInstall(ci, image);
                k.install = check.text;
                if (files.has("NOINTRO.TXT")) {
                    text = `the install is ${check.text} (INSTALL exit code ${k.codes.INSTALL}). ` +
                        "C:\\KESTRANO holds no INTRO.COM: the intro did not run.";
                } else {
                    k.codes.INTRO = await code("INTRO");
                    const codes = `INSTALL exit code ${k.codes.INSTALL}, intro exit code ${k.codes.INTRO}`;
                    text = check.complete ? `the show has ended (${codes}); the install is ${check.text}.`
                        : `the install is ${check.text}. The intro ran from C:\\KESTRANO all the same (${codes}).`;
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

function use(chosen) {
    floppy = chosen;
    Object.assign(window.kestrano, {floppy: chosen.name, bytes: chosen.image.length});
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
        use({name: file.name, image});
        start();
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

// The page's own floppy: floppy.json names it (a plain file name beside the
// page) and gives the page's title; without one it is KESTRANO.IMG, under
// the page's own heading.
async function ownFloppy() {
    try {
        const r = await fetch("floppy.json");
        if (r.ok) {
            const j = await r.json();
            if (j && typeof j.image === "string" && /^[^/\\]+$/.test(j.image) && j.image !== "." && j.image !== "..") {
                own = {name: j.image, bytes: Number.isInteger(j.bytes) ? j.bytes : 0};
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
    download.href = encodeURIComponent(own.name);
    download.setAttribute("download", own.name);
    const size = FORMATS.get(own.bytes);
    download.textContent = `download the install floppy (${own.name}${size ? ", " + size : ""})`;
    window.kestrano.floppy = own.name;
}

again.addEventListener("click", start);
if (location.protocol === "file:") {
    // Browsers refuse the engines' requests from a file:// page.
    window.kestrano.stage = "failed";
    say("Open this page through a web server: run tools/serve-web and open the address it prints.");
} else {
    ownFloppy().then(() => {
        if (!floppy && !running && run === 0) start();
    });
}
