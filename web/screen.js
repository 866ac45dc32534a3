// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The PC's screen: the mouse on it, and fullscreen.

import {connectMouse} from "./keys.js";
import {giveToPc} from "./keyboard.js";
import {element, notice, page, seen} from "./state.js";

const canvas = element("screen");
const screenBox = element("drop");
const fullscreen = element("fullscreen");

function toggleFullscreen() {
    if (document.fullscreenElement) {
        document.exitFullscreen().catch(() => {});
    } else if (document.fullscreenEnabled) {
        screenBox.requestFullscreen().then(giveToPc,
                                           (e) => notice(`Fullscreen was refused: ${e && e.message ? e.message : e}`));
    }
}
// A page in another's frame may be refused fullscreen by that frame; a
// browser may offer none for an element at all.
const framed = (() => {
    try {
        return window.self !== window.top;
    } catch (e) {
        return true;
    }
})();
if (!document.fullscreenEnabled) {
    fullscreen.disabled = true;
    fullscreen.title = framed ? "This page is inside a frame that does not allow fullscreen"
        : "This browser offers no fullscreen for this page";
}
fullscreen.addEventListener("click", toggleFullscreen);
canvas.addEventListener("dblclick", toggleFullscreen);
// In fullscreen the PC takes the keys the browser would keep for itself,
// where the browser lets it (Esc among them: held down, it leaves
// fullscreen).
document.addEventListener("fullscreenchange", () => {
    seen.fullscreen = !!document.fullscreenElement;
    const lock = navigator.keyboard && navigator.keyboard.lock;
    if (lock) {
        if (document.fullscreenElement) navigator.keyboard.lock().catch(() => {});
        else navigator.keyboard.unlock();
    }
    fullscreen.textContent = document.fullscreenElement ? "leave fullscreen" : "fullscreen";
});

connectMouse(canvas, () => page.running);
