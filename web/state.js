// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// What the page's modules share: the link's settings, the floppy and the run
// in use, the status line and the notice.

export const params = new URLSearchParams(location.search);

// What the page has shown, for anyone who watches it (the tests do, with
// watch=1 in the link; without it nothing is put on window): the stage, the
// floppy in use (its name and size), the exit codes, the check of the
// installed tree, one entry per distinct picture (its size and an FNV-1a
// hash of its RGB bytes), how many runs have started, and the last refusal
// of a chosen file with how many files were refused; the product's command,
// the store (kept: "indexeddb" or "none") and the kept record (its time and
// SAVE's files), the keys typed into the PC, the sound (the AudioContext's
// state, the samples the engine delivered and how many were not silent),
// and times in ms from the page's start (the logo's first picture, the
// show's end, the product's first picture).
export const seen = {stage: "loading", floppy: null, bytes: 0, codes: {}, install: null, frames: [],
                     error: null, run: 0, notice: null, refused: 0, product: null, storage: null, kept: null,
                     keys: 0, sound: {state: null, samples: 0, loud: 0}, times: {}};
if (params.get("watch") === "1") window.kestrano = seen;

export const page = {
    own: {name: "KESTRANO.IMG", bytes: 1474560, product: null},  // the page's own floppy (floppy.json)
    linkProduct: undefined,  // the product's command the link gives (run=), when it gives one
    floppy: null,            // the floppy in use: {name, image, product, sha}
    running: null,           // the engine's command interface
    run: 0,                  // which run the callbacks belong to
    record: null,            // the kept install of the floppy in use
    speed: undefined,        // the PC's speed (floppy.json's; the link's speed= before it)
    gz: null,                // the page's files that travel gzipped, with their lengths (floppy.json's)
};

// Told of a change: "running" when a PC starts or stops (page.running),
// "keyboard" when the keyboard goes to the PC or back to the page.
export const changes = new EventTarget();

export function setRunning(ci) {
    if (page.running === ci) return;
    page.running = ci;
    changes.dispatchEvent(new Event("running"));
}

export const element = (id) => document.getElementById(id);
const statusLine = element("status");
const noticeLine = element("notice");

export function say(text) {
    statusLine.textContent = page.floppy ? `${page.floppy.name}: ${text}` : text[0].toUpperCase() + text.slice(1);
}

export function notice(text) {
    seen.notice = text;
    noticeLine.textContent = text || "";
    noticeLine.hidden = !text;
}

export function unusable(text) {
    return Object.assign(new Error(text), {unusable: true});
}

