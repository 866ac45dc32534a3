// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The PC's keyboard and mouse from the browser's.  The engines take keys by
// the numbers of their key table (printable keys by their ASCII code, the
// others from 256 on) and give the PC each key's own scan code; the page
// names keys by KeyboardEvent.code, the key's place on the keyboard, so that
// any layout types what a PC with a US layout would get from the same key.
export const PC_KEYS = (() => {
    const k = {
        Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261,
        ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267,
        Home: 268, End: 269, CapsLock: 280, ScrollLock: 281, NumLock: 282, PrintScreen: 283, Pause: 284,
        NumpadDecimal: 330, NumpadDivide: 331, NumpadMultiply: 332, NumpadSubtract: 333, NumpadAdd: 334,
        NumpadEnter: 335, ShiftLeft: 340, ControlLeft: 341, AltLeft: 342, ShiftRight: 344, ControlRight: 345,
        AltRight: 346, IntlBackslash: 348,
        Space: 32, Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47, Semicolon: 59, Equal: 61,
        BracketLeft: 91, Backslash: 92, BracketRight: 93, Backquote: 96,
    };
    for (let i = 0; i < 26; ++i) k["Key" + String.fromCharCode(65 + i)] = 65 + i;
    for (let i = 0; i < 10; ++i) {
        k["Digit" + i] = 48 + i;
        k["Numpad" + i] = 320 + i;
    }
    for (let i = 1; i <= 12; ++i) k["F" + i] = 289 + i;
    return k;
})();

// Keys typed on `target` go to the PC that pc() gives (null: the PC does
// not have the keyboard, or none runs).  While it has it, every key the PC
// knows is the PC's alone: the page has no shortcut of its own then, and the
// browser's default for the key (scrolling, moving the focus, its own F-key)
// is held back.  Without it the key is the page's, Tab and Shift+Tab moving
// the focus on as everywhere.  Keys held when the screen loses the focus, or
// when release() is called, are let go, so that none sticks down in the PC.
export function connectKeys(target, pc, counted) {
    const down = new Map();  // the PC's key numbers held, with the engine they went to
    const send = (e, pressed) => {
        const key = PC_KEYS[e.code];
        if (key === undefined) return;
        const ci = pc();
        if (!ci) {
            // A key held when the PC lost the keyboard is let go by release().
            return;
        }
        e.preventDefault();
        if (pressed) {
            down.set(key, ci);
        } else {
            if (!down.has(key)) return;  // pressed while the page had the keyboard
            down.delete(key);
        }
        ci.sendKeyEvent(key, pressed);
        if (pressed && !e.repeat) counted();
    };
    const release = () => {
        for (const [key, ci] of down) ci.sendKeyEvent(key, false);
        down.clear();
    };
    target.addEventListener("keydown", (e) => send(e, true));
    target.addEventListener("keyup", (e) => send(e, false));
    target.addEventListener("blur", release);
    return {release};
}

// The mouse over `target` moves the PC's mouse (by where it is on the
// screen, 0 to 1 across and down) and presses its buttons.
export function connectMouse(target, pc) {
    const at = (e) => {
        const box = target.getBoundingClientRect();
        const ci = pc();
        if (!ci || !box.width || !box.height) return null;
        ci.sendMouseMotion(Math.min(Math.max((e.clientX - box.left) / box.width, 0), 1),
                           Math.min(Math.max((e.clientY - box.top) / box.height, 0), 1));
        return ci;
    };
    const BUTTONS = [0, 2, 1];  // the browser's left, middle, right: the PC's left, middle, right
    target.addEventListener("mousemove", at);
    target.addEventListener("mousedown", (e) => {
        const ci = at(e);
        if (ci && e.button < 3) ci.sendMouseButton(BUTTONS[e.button], true);
    });
    target.addEventListener("mouseup", (e) => {
        const ci = at(e);
        if (ci && e.button < 3) ci.sendMouseButton(BUTTONS[e.button], false);
    });
    target.addEventListener("contextmenu", (e) => e.preventDefault());
}
