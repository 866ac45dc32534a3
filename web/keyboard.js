// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// Who has the keyboard.  The PC has it while its screen has the focus, the
// player has given it to the PC on purpose (a click or tap on the screen,
// Enter or Space on the screen, fullscreen) and a PC runs; otherwise the
// page has it, and Tab and Shift+Tab move on from the screen as from any
// control.  Ctrl+Alt+G gives the keyboard back to the page: the BIOS gives a
// DOS program nothing of its own for Ctrl+Alt with a letter (it reads as
// Alt+G, which the chord leaves alone without Ctrl), the browsers and the
// usual desktops bind nothing to it, and it is the chord an emulator of
// long standing releases its grab with.  The line beside the screen says
// which has the keyboard and how to change it.

import {connectKeys} from "./keys.js";
import {changes, element, page, seen} from "./state.js";

export const CHORD = {keys: ["Ctrl", "Alt", "G"], code: "KeyG"};
const isChord = (e) => e.code === CHORD.code && e.ctrlKey && e.altKey && !e.metaKey;

const canvas = element("screen");
const line = element("keyboard");
let given = false;    // the player gave the keyboard to the PC, and has not taken it back
let swallow = null;   // the code of the key that gave it, whose release is the page's too

export const pcHasKeyboard = () => given && !!page.running && document.activeElement === canvas;

const keys = connectKeys(canvas, () => (pcHasKeyboard() ? page.running : null), () => ++seen.keys);

// The keyboard to the PC: the screen takes the focus (a PC that starts later
// gets it then).
export function giveToPc() {
    given = true;
    if (document.activeElement !== canvas) canvas.focus({preventScroll: true});
    show();
}

export function giveBack() {
    given = false;
    keys.release();
    show();
}

function chord() {
    const out = document.createDocumentFragment();
    CHORD.keys.forEach((k, i) => {
        if (i) out.append("+");
        const kbd = document.createElement("kbd");
        kbd.textContent = k;
        out.append(kbd);
    });
    return out;
}

let shown = null;
function show() {
    const pc = pcHasKeyboard();
    const state = pc ? "pc" : !page.running ? "idle" : document.activeElement === canvas ? "focused" : "page";
    seen.keyboard = pc ? "pc" : "page";
    canvas.classList.toggle("captured", pc);
    if (state === shown) return;
    shown = state;
    if (state === "pc") {
        line.replaceChildren("Keys go to the PC. ", chord(), " gives the keyboard back to the page.");
    } else if (state === "focused") {
        line.replaceChildren("Press Enter to give the keyboard to the PC; Tab goes on to the page's controls.");
    } else if (state === "page") {
        line.replaceChildren("Click the screen to give the keyboard to the PC; ", chord(), " gives it back.");
    } else {
        line.replaceChildren("Keys stay with the page: no PC is running.");
    }
    changes.dispatchEvent(new Event("keyboard"));
}

// Before the keys go anywhere: the chord, and the key that gives the
// keyboard to the PC, are the page's own.
canvas.addEventListener("keydown", (e) => {
    if (isChord(e)) {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (given) giveBack();
    } else if (!pcHasKeyboard() && page.running && !e.repeat && (e.code === "Enter" || e.code === "Space") &&
               !e.ctrlKey && !e.altKey && !e.metaKey) {
        e.preventDefault();
        e.stopImmediatePropagation();
        swallow = e.code;
        giveToPc();
    }
}, true);
canvas.addEventListener("keyup", (e) => {
    if (e.code === swallow) {
        swallow = null;
        e.stopImmediatePropagation();
        e.preventDefault();
    }
}, true);
canvas.addEventListener("pointerdown", () => giveToPc());
canvas.addEventListener("focus", show);
canvas.addEventListener("blur", () => {
    // The window losing the focus leaves the screen the page's focused
    // element: the keyboard stays given for when the player comes back.
    if (document.activeElement !== canvas) given = false;
    show();
});
changes.addEventListener("running", show);
show();
