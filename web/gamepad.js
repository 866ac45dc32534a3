// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// Game pads (the browser's Gamepad API) as the touch pad's keys: on a pad of
// the standard mapping the d-pad and the left stick give the pad's first four
// keys (up, down, left, right), and the buttons A, B, X, Y, the shoulder
// buttons and triggers, Back and Start give the rest, in that order.  Each
// press and release of one of them is the key's press and release.  The
// pads are read once a frame, and only while a pad is connected and a PC
// runs: the loop ends otherwise and is woken when either comes back.

// The standard mapping's numbers: d-pad up, down, left, right; then the
// buttons in the order they take the pad's fifth key and on.
export const DPAD = [12, 13, 14, 15];
export const BUTTONS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
export const STICK = 0.5;  // how far the stick leans before it counts as a direction

const pressed = (b) => !!b && (b.pressed || (typeof b.value === "number" && b.value > 0.5));

// Which of `count` key slots the pads hold down now: an array of booleans.
// Pads of another mapping than the standard one are left out (their buttons
// mean whatever their maker chose).
export function padDown(pads, count) {
    const down = new Array(count).fill(false);
    for (const p of pads || []) {
        if (!p || p.connected === false || p.mapping !== "standard") continue;
        const b = p.buttons || [], a = p.axes || [];
        const x = Number.isFinite(a[0]) ? a[0] : 0, y = Number.isFinite(a[1]) ? a[1] : 0;
        const dir = [pressed(b[DPAD[0]]) || y < -STICK, pressed(b[DPAD[1]]) || y > STICK,
                     pressed(b[DPAD[2]]) || x < -STICK, pressed(b[DPAD[3]]) || x > STICK];
        for (let i = 0; i < count; ++i) {
            if (i < 4) down[i] = down[i] || dir[i];
            else if (i - 4 < BUTTONS.length) down[i] = down[i] || pressed(b[BUTTONS[i - 4]]);
        }
    }
    return down;
}

// The changes from `before` to `now`: [[slot, pressed]], releases first, so
// that a thumb rolling from one direction to the next lets go of the first.
export function padEdges(before, now) {
    const ups = [], downs = [];
    for (let i = 0; i < now.length; ++i) {
        const was = !!before[i];
        if (was && !now[i]) ups.push([i, false]);
        else if (!was && now[i]) downs.push([i, true]);
    }
    return ups.concat(downs);
}

// Reads the pads for the PC that pc() gives, holding the keys `keys()` names
// through `held` (touch.js's Held).  Returns {wake(), stop(), polling()}: the
// page wakes it when a PC starts.
export function connectGamepads({held, keys, pc, win = globalThis}) {
    const nav = win.navigator;
    if (!nav || typeof nav.getGamepads !== "function") return {wake() {}, stop() {}, polling: () => false};
    let frame = 0;
    let before = [];
    const letGo = () => {
        held.releaseAll("gamepad:");
        before = [];
    };
    const tick = () => {
        frame = 0;
        let pads = [];
        try {
            pads = Array.from(nav.getGamepads() || []).filter(Boolean);
        } catch (e) {
            pads = [];
        }
        const names = keys();
        if (!pc() || !pads.some((p) => p.connected !== false) || win.document && win.document.hidden) {
            letGo();
            return;
        }
        const now = padDown(pads, names.length);
        for (const [slot, down] of padEdges(before, now)) {
            if (down) held.press(names[slot], `gamepad:${slot}`);
            else held.release(`gamepad:${slot}`);
        }
        before = now;
        frame = win.requestAnimationFrame(tick);
    };
    const wake = () => {
        if (!frame) frame = win.requestAnimationFrame(tick);
    };
    const stop = () => {
        if (frame) win.cancelAnimationFrame(frame);
        frame = 0;
        letGo();
    };
    win.addEventListener("gamepadconnected", wake);
    win.addEventListener("gamepaddisconnected", wake);
    // A hidden tab draws no frames: its held keys are let go at once.
    if (win.document) {
        win.document.addEventListener("visibilitychange", () => {
            if (win.document.hidden) stop(); else wake();
        });
    }
    return {wake, stop, polling: () => frame !== 0};
}
