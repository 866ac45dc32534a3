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
// C:\KESTRANO; empty: the show alone), speed=auto|max|N (the PC's speed, in
// place of floppy.json's).

import {fault} from "./image.js";
import {commandOf, commandRefused, loadOwn, ownFloppy, use} from "./own.js";
import {floppyKey, getKept, openKept} from "./saves.js";
import {showKept, showStorage} from "./kept.js";
import {halt, start} from "./run.js";
import {placeEngines} from "./engine.js";
import {element, notice, page, params, say, seen} from "./state.js";
import {offerUndo} from "./saves-ui.js";
import "./audio.js";
import "./screen.js";
import "./keyboard.js";
import "./pause.js";
import "./layout.js";

const again = element("again");
const picker = element("floppy");

placeEngines(emulators);
element("version").textContent = emulators.version;
// Without an answer the licence's file name stays in its place.
fetch("ENGINE-LICENSE.txt").then((r) => (r.ok ? r.text() : Promise.reject())).then((t) => {
    element("licence").textContent = t;
}).catch(() => {});
if (params.get("engine")) element("engine").value = params.get("engine");

// A floppy to use: its kept install is offered when there is one, else it
// runs at once.
async function choose(chosen) {
    await halt();
    use(chosen);
    page.record = null;
    showKept(null, false);
    chosen.sha = await floppyKey(chosen.image);
    if (page.floppy !== chosen) return;
    page.record = chosen.product ? await getKept(chosen.sha) : null;
    if (page.floppy !== chosen) return;
    offerUndo(chosen);
    showStorage();
    if (page.record) showKept(page.record, true); else start();
}


// A file from the picker or a drop: judged by its size and boot sector before
// it is read whole (so a huge file is never read), then run at once.  One
// that is no floppy image is refused with the reason, and the page goes on
// with the floppy it had.
let choosing = 0;
async function take(file) {
    const mine = ++choosing;
    const refuse = (why) => {
        ++seen.refused;
        if (mine === choosing) notice(`${file.name} is not a floppy image: ${why}. The page keeps ` +
                                      `${page.floppy ? page.floppy.name : page.own.name}.`);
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
        const product = await commandOf(page.linkProduct, image);
        await choose({name: file.name, image, product, refused: commandRefused});
    } catch (e) {
        ++seen.refused;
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
        ++seen.refused;
        notice(`Drop one floppy image at a time (${files.length} files were dropped).`);
    } else if (files.length === 1) {
        take(files[0]);
    }
});

again.addEventListener("click", () => start(page.record && page.floppy && page.floppy.product ? "kept" : "install"));
// (A page opened as a file runs no module: file-page.js says what to do.)
if (params.has("run")) page.linkProduct = params.get("run");
Promise.all([ownFloppy(), openKept()]).then(async () => {
    if (page.floppy || page.running || page.run !== 0) return;
    const chosen = await loadOwn();
    if (!page.floppy && !page.running && page.run === 0) await choose(chosen);
}).catch((e) => {
    if (page.floppy || page.run !== 0) return;
    seen.stage = "failed";
    seen.error = String(e && e.message ? e.message : e);
    say(e && e.unusable ? `${e.message}.` : `the page could not start: ${seen.error}`);
});
