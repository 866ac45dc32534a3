// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The PC's screen: the keyboard and mouse on it, and fullscreen.

import {connectKeys, connectMouse} from "./keys.js";
import {element, notice, page, seen} from "./state.js";

const canvas = element("screen");
const screenBox = element("drop");
const fullscreen = element("fullscreen");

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
    seen.fullscreen = !!document.fullscreenElement;
    fullscreen.textContent = document.fullscreenElement ? "leave fullscreen" : "fullscreen";
});

canvas.addEventListener("pointerdown", () => canvas.focus());
connectKeys(canvas, () => page.running, () => ++seen.keys);
connectMouse(canvas, () => page.running);
