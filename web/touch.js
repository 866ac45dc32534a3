// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// Touch controls for a PC without a keyboard: an on-screen PC keyboard in
// three layers (letters, digits and signs, F-keys with the arrows and the
// editing keys) with Shift, Ctrl and Alt that stay down until the next key;
// a compact pad of the keys the product needs most (floppy.json's
// "touchKeys"); the phone's own keyboard through a text field, where the
// maker asks for it ("touchText"); and a tap or a drag on the PC's screen as
// the PC's mouse.  Every pointer holds its own key, so several keys are down
// at once.  The keys are those of pc-keys.json, which floppy web checks the
// maker's names against.
//
// The pure parts (the key table, the holding of keys, the sticky modifiers,
// text to keys) take no DOM and are tested under Node.

import {connectGamepads} from "./gamepad.js";
import {moveMouse} from "./keys.js";

export const DEFAULT_PAD = ["Up", "Down", "Left", "Right", "Space", "Enter", "Esc"];
export const MODIFIERS = ["Shift", "Ctrl", "Alt"];

// The table of pc-keys.json: byName (names matched without regard to case),
// byChar (a character to its key and whether Shift makes it), and the names
// in the table's order.  A table without keys, or with a key that lacks a
// name, a code or a scan code, is refused.
export function keyTable(json) {
    const keys = json && Array.isArray(json.keys) ? json.keys : null;
    if (!keys || keys.length === 0) throw new Error("the key table holds no keys");
    const byName = new Map(), byChar = new Map(), names = [];
    for (const k of keys) {
        if (!k || typeof k.name !== "string" || typeof k.code !== "string" || !/^[0-9A-F]{2}$/.test(k.scan)) {
            throw new Error(`the key table has an entry without a name, code or scan code: ${JSON.stringify(k)}`);
        }
        const key = {name: k.name, code: k.code, scan: parseInt(k.scan, 16)};
        byName.set(k.name.toLowerCase(), key);
        names.push(k.name);
        if (typeof k.text === "string") {
            const chars = Array.from(k.text);
            if (chars[0] !== undefined) byChar.set(chars[0], {key, shift: false});
            if (chars[1] !== undefined) byChar.set(chars[1], {key, shift: true});
        }
    }
    return {byName, byChar, names};
}

// The keys of the maker's pad: a list of names (an array, or a string of
// names apart by blanks), each once, in the table's spelling.  {keys} or
// {fault} naming the unknown names and the known ones.
export function padKeys(given, table) {
    const list = Array.isArray(given) ? given : String(given).trim().split(/\s+/).filter(Boolean);
    if (list.length === 0) return {fault: "no key is named"};
    const keys = [], unknown = [];
    for (const n of list) {
        const k = typeof n === "string" ? table.byName.get(n.toLowerCase()) : undefined;
        if (!k) unknown.push(String(n));
        else if (!keys.includes(k.name)) keys.push(k.name);
    }
    if (unknown.length) {
        return {fault: `no such key: ${unknown.join(", ")}; the keys are ${table.names.join(" ")}`};
    }
    return {keys};
}

// Keys held by several holders (a finger, a game pad's button, a sticky
// modifier): a key goes down to the PC with its first holder and up with its
// last, so that one finger leaving a key another still holds does not let it
// go.  send(key, pressed) is given the table's entry.
export class Held {
    constructor(table, send) {
        this.table = table;
        this.send = send;
        this.by = new Map();     // holder -> key name
        this.count = new Map();  // key name -> holders
    }
    press(name, holder) {
        const key = this.table.byName.get(String(name).toLowerCase());
        if (!key) return false;
        if (this.by.get(holder) === key.name) return true;
        this.release(holder);
        this.by.set(holder, key.name);
        const n = (this.count.get(key.name) || 0) + 1;
        this.count.set(key.name, n);
        if (n === 1) this.send(key, true);
        return true;
    }
    release(holder) {
        const name = this.by.get(holder);
        if (name === undefined) return;
        this.by.delete(holder);
        const n = this.count.get(name) - 1;
        if (n > 0) {
            this.count.set(name, n);
        } else {
            this.count.delete(name);
            this.send(this.table.byName.get(name.toLowerCase()), false);
        }
    }
    // Every holder whose name starts with `prefix` (all of them without one).
    releaseAll(prefix = "") {
        for (const holder of Array.from(this.by.keys())) if (String(holder).startsWith(prefix)) this.release(holder);
    }
    isDown(name) {
        return this.count.has(name);
    }
}

// Shift, Ctrl and Alt of the on-screen keyboard: a tap puts one down, and it
// stays down for the next key, which lets it go when it is itself let go; a
// second tap before that lets it go.  Other keys are held as long as their
// finger is.  onChange(latched names) follows what is down.
export class Sticky {
    constructor(held, onChange = () => {}) {
        this.held = held;
        this.onChange = onChange;
        this.latched = new Map();  // modifier -> its holder
        this.taken = new Map();    // finger -> the modifiers its key took
        this.serial = 0;
    }
    down(name, finger) {
        if (MODIFIERS.includes(name)) {
            const holder = this.latched.get(name);
            if (holder !== undefined) {
                this.latched.delete(name);
                this.held.release(holder);
            } else {
                const h = `sticky:${name}:${++this.serial}`;
                this.latched.set(name, h);
                this.held.press(name, h);
            }
            this.onChange(Array.from(this.latched.keys()));
            return;
        }
        if (!this.held.press(name, finger)) return;
        if (this.latched.size) {
            this.taken.set(finger, Array.from(this.latched.values()));
            this.latched.clear();
            this.onChange([]);
        }
    }
    up(finger) {
        this.held.release(finger);
        const mods = this.taken.get(finger);
        if (mods) {
            this.taken.delete(finger);
            for (const h of mods) this.held.release(h);
        }
    }
    clear() {
        for (const h of this.latched.values()) this.held.release(h);
        for (const mods of this.taken.values()) for (const h of mods) this.held.release(h);
        this.latched.clear();
        this.taken.clear();
        this.onChange([]);
    }
}

// The key strokes that type `text` on a PC with a US layout: [{name, shift}];
// a line break is Enter, a tab Tab; a character no PC key types is left out
// (counted in `skipped`).
export function textToKeys(text, table) {
    const strokes = [];
    let skipped = 0;
    for (const ch of Array.from(String(text))) {
        if (ch === "\n" || ch === "\r") strokes.push({name: "Enter", shift: false});
        else if (ch === "\t") strokes.push({name: "Tab", shift: false});
        else {
            const k = table.byChar.get(ch);
            if (k) strokes.push({name: k.key.name, shift: k.shift});
            else ++skipped;
        }
    }
    return {strokes, skipped};
}

// ---- The controls on the page ------------------------------------------------

const LAYERS = {
    abc: [["Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"], ["A", "S", "D", "F", "G", "H", "J", "K", "L"],
          ["Z", "X", "C", "V", "B", "N", "M"]],
    "123": [["1", "2", "3", "4", "5", "6", "7", "8", "9", "0"],
            ["Minus", "Equals", "LeftBracket", "RightBracket", "Backslash", "Semicolon", "Quote"],
            ["Backquote", "Comma", "Period", "Slash"]],
    Fn: [["F1", "F2", "F3", "F4", "F5", "F6"], ["F7", "F8", "F9", "F10", "F11", "F12"],
         ["Ins", "Home", "PgUp", "Up", "Del", "End", "PgDn"], ["Left", "Down", "Right"]],
};
const COMMON = [["Esc", "Tab", "Space", "Enter", "Backspace"], ["Shift", "Ctrl", "Alt"]];
const LABELS = {
    Minus: "-", Equals: "=", LeftBracket: "[", RightBracket: "]", Backslash: "\\", Semicolon: ";", Quote: "'",
    Backquote: "`", Comma: ",", Period: ".", Slash: "/", Backspace: "⌫ Bksp", Up: "↑", Down: "↓", Left: "←",
    Right: "→", Enter: "Enter ↵", Space: "Space",
};
const ARROWS = ["Up", "Down", "Left", "Right"];

function element(tag, props = {}, children = []) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
        if (k === "class") e.className = v;
        else if (k.startsWith("data-") || k.startsWith("aria-") || k === "role") e.setAttribute(k, v);
        else e[k] = v;
    }
    for (const c of children) e.append(c);
    return e;
}

// Names said for a key whose face holds a short word (a button's name
// begins with what it shows).
const SPOKEN = {Backspace: "Bksp (Backspace)"};

function keyButton(name, extra = "") {
    return element("button", {type: "button", class: `touch-key ${extra}`.trim(), "data-key": name,
                              textContent: LABELS[name] || name, "aria-label": SPOKEN[name] || name, tabIndex: -1});
}

// Fingers on a set of keys: each pointer holds the key it went down on; with
// `slide`, a finger that slides onto another key takes that one instead (a
// pad's thumb rolling from Up to Left).
function fingers(box, onDown, onUp, slide) {
    const on = new Map();  // pointerId -> key name
    const keyAt = (e) => {
        const t = slide ? document.elementFromPoint(e.clientX, e.clientY) : e.target;
        const b = t && t.closest ? t.closest("[data-key]") : null;
        return b && box.contains(b) ? b.dataset.key : null;
    };
    box.addEventListener("pointerdown", (e) => {
        const name = keyAt(e);
        if (!name) return;
        e.preventDefault();
        // The release comes here wherever it happens (a mouse let go off
        // the key would otherwise leave it down).
        try {
            box.setPointerCapture(e.pointerId);
        } catch (err) {
            // a pointer that is already gone: its up or cancel follows
        }
        on.set(e.pointerId, name);
        onDown(name, `finger:${e.pointerId}`);
    });
    if (slide) {
        box.addEventListener("pointermove", (e) => {
            if (!on.has(e.pointerId)) return;
            const name = keyAt(e);
            if (name === on.get(e.pointerId)) return;
            onUp(`finger:${e.pointerId}`);
            if (name) {
                on.set(e.pointerId, name);
                onDown(name, `finger:${e.pointerId}`);
            } else {
                on.set(e.pointerId, null);
            }
        });
    }
    const up = (e) => {
        if (!on.has(e.pointerId)) return;
        on.delete(e.pointerId);
        onUp(`finger:${e.pointerId}`);
    };
    box.addEventListener("pointerup", up);
    box.addEventListener("pointercancel", up);
    box.addEventListener("lostpointercapture", up);
    box.addEventListener("contextmenu", (e) => e.preventDefault());
    return () => {
        for (const id of Array.from(on.keys())) up({pointerId: id});
    };
}

// The touch controls in `root`, for the PC that pc() gives (null: none
// runs).  send(key, pressed) gives a key of the table to the PC; `pad` is
// the maker's list of pad keys, `text` whether the phone's keyboard is
// offered.  Returns {held, show(on), shown(), setPad(names, text), clear()}.
export function connectTouch({root, table, send, pc, pad = DEFAULT_PAD, text = false, counted = () => {}}) {
    const held = new Held(table, (key, pressed) => {
        if (!pc()) return;
        send(key, pressed);
        for (const b of root.querySelectorAll(`[data-key="${key.name}"]`)) b.classList.toggle("down", pressed);
        if (pressed) counted();
    });
    root.classList.add("touch");
    root.setAttribute("role", "group");
    root.setAttribute("aria-label", "Touch controls: the PC's keys");

    // The pad: the arrows as a cross when all four are on it, the rest as buttons.
    const padBox = element("div", {class: "touch-pad"});
    // The keyboard: one layer at a time, the common rows always.
    const layerBox = element("div", {class: "touch-layer"});
    const keyboard = element("div", {class: "touch-keyboard", hidden: true}, [layerBox]);
    const common = element("div", {class: "touch-common"});
    for (const row of COMMON) common.append(element("div", {class: "touch-row"}, row.map((n) => keyButton(n,
        MODIFIERS.includes(n) ? "touch-mod" : n === "Space" ? "touch-wide" : ""))));
    common.lastChild.append(...Object.keys(LAYERS).map((l) => element("button", {type: "button",
        class: "touch-key touch-switch", "data-layer": l, textContent: l, tabIndex: -1,
        "aria-label": `${l} (keyboard: ${l === "abc" ? "letters" : l === "123" ? "digits and signs" : "F-keys, arrows, editing keys"})`})));
    keyboard.append(common);
    const layer = (name) => {
        layerBox.replaceChildren(...LAYERS[name].map((row) => element("div", {class: "touch-row"},
            row.map((n) => keyButton(n)))));
        for (const b of keyboard.querySelectorAll("[data-layer]")) b.setAttribute("aria-pressed", String(b.dataset.layer === name));
    };
    layer("abc");

    // The phone's own keyboard: a text field whose characters are typed into
    // the PC one by one.
    const field = element("input", {type: "text", class: "touch-text", autocomplete: "off", autocapitalize: "off",
                                    spellcheck: false, "aria-label": "Type text for the PC"});
    field.setAttribute("autocorrect", "off");
    field.setAttribute("enterkeyhint", "enter");
    field.placeholder = "type text";
    const textBox = element("label", {class: "touch-textbox", hidden: true}, [field]);

    const modeBar = element("div", {class: "touch-modes"});
    const modes = {pad: element("button", {type: "button", class: "touch-mode", textContent: "pad"}),
                   keyboard: element("button", {type: "button", class: "touch-mode", textContent: "keyboard"})};
    modeBar.append(modes.pad, modes.keyboard, textBox);
    root.replaceChildren(modeBar, padBox, keyboard);

    const sticky = new Sticky(held, (down) => {
        for (const b of keyboard.querySelectorAll(".touch-mod")) b.setAttribute("aria-pressed", String(down.includes(b.dataset.key)));
    });
    const letGoPad = fingers(padBox, (n, f) => held.press(n, f), (f) => held.release(f), true);
    const letGoKeys = fingers(layerBox, (n, f) => sticky.down(n, f), (f) => sticky.up(f), false);
    const letGoCommon = fingers(common, (n, f) => sticky.down(n, f), (f) => sticky.up(f), false);
    // A layer's key takes no focus from the PC's screen, as no key here does.
    common.addEventListener("pointerdown", (e) => {
        if (e.target.closest("[data-layer]")) e.preventDefault();
    });
    common.addEventListener("click", (e) => {
        const b = e.target.closest("[data-layer]");
        if (b) layer(b.dataset.layer);
    });

    let mode = "pad";
    const setMode = (m) => {
        mode = m;
        padBox.hidden = m !== "pad";
        keyboard.hidden = m !== "keyboard";
        document.body.classList.toggle("touch-keys-on", m === "keyboard");
        for (const [k, b] of Object.entries(modes)) b.setAttribute("aria-pressed", String(k === m));
        clear();
    };
    modes.pad.addEventListener("click", () => setMode("pad"));
    modes.keyboard.addEventListener("click", () => setMode("keyboard"));

    // Typed text: each character as its key stroke (Shift round it where it
    // takes one), one step every 40 ms so the PC sees each press and release.
    const strokes = [];
    let typing = null;
    const step = () => {
        typing = null;
        const s = strokes.shift();
        if (!s) return;
        if (s.shift) held.press("Shift", "text:shift");
        held.press(s.name, "text");
        typing = setTimeout(() => {
            held.release("text");
            held.release("text:shift");
            typing = setTimeout(step, 40);
        }, 40);
    };
    const type = (list) => {
        if (!pc()) return;
        strokes.push(...list);
        if (!typing) step();
    };
    // The field keeps one blank, so that Backspace always has a character to
    // take (a phone's keyboard sends no key for Backspace in an empty field).
    const SENTINEL = " ";
    field.value = SENTINEL;
    // A phone's keyboard may compose a word before it gives it (predictive
    // text): the field is read when the word is done, never while it is
    // being composed, so that no character is typed twice.
    const taken = () => {
        const v = field.value;
        if (v.length < SENTINEL.length) type([{name: "Backspace", shift: false}]);
        else if (v.startsWith(SENTINEL)) type(textToKeys(v.slice(SENTINEL.length), table).strokes);
        else type(textToKeys(v, table).strokes);
        field.value = SENTINEL;
    };
    field.addEventListener("input", (e) => {
        if (!e.isComposing) taken();
    });
    field.addEventListener("compositionend", taken);
    field.addEventListener("keydown", (e) => {
        if (e.key === "Enter") {
            e.preventDefault();
            type([{name: "Enter", shift: false}]);
        }
    });

    function setPad(names, withText) {
        const list = padKeys(names && names.length ? names : DEFAULT_PAD, table).keys || DEFAULT_PAD;
        const cross = ARROWS.every((a) => list.includes(a));
        const buttons = list.filter((n) => !(cross && ARROWS.includes(n)));
        const parts = [];
        if (cross) {
            parts.push(element("div", {class: "touch-cross"}, ARROWS.map((n) =>
                keyButton(n, `touch-arrow touch-${n.toLowerCase()}`))));
        }
        parts.push(element("div", {class: "touch-buttons"}, buttons.map((n) => keyButton(n, "touch-button"))));
        letGoPad();
        held.releaseAll("finger:");
        padBox.replaceChildren(...parts);
        textBox.hidden = !withText;
    }
    setPad(pad, text);

    function clear() {
        letGoPad();
        letGoKeys();
        letGoCommon();
        sticky.clear();
        held.releaseAll("finger:");
        clearTimeout(typing);
        typing = null;
        strokes.length = 0;
        held.releaseAll("text");
    }

    const api = {
        held, sticky, setPad, clear, field,
        show(on) {
            root.hidden = !on;
            document.body.classList.toggle("touch-on", !!on);
            if (!on) clear();
        },
        shown: () => !root.hidden,
        mode: () => mode,
        setMode,
    };
    setMode("pad");
    return api;
}

// A finger on the PC's screen works the PC's mouse: where it touches, the
// pointer goes, and the left button is down while it stays (a tap is a
// click, a drag a drag with the button held).  The mouse events a browser
// makes up from a touch are held back, so a tap is not clicked twice.
export function connectTouchMouse(target, pc) {
    let finger = null;
    // Before any other listener: one that gives the screen the focus may
    // scroll the page, and the touch is where it was when the finger came.
    target.addEventListener("pointerdown", (e) => {
        if (e.pointerType !== "touch") return;
        e.preventDefault();  // no made-up mousedown: the pointer is the mouse
        if (finger !== null) return;
        const ci = moveMouse(target, pc, e);
        if (!ci) return;
        finger = e.pointerId;
        ci.sendMouseButton(0, true);
    }, {capture: true});
    target.addEventListener("pointermove", (e) => {
        if (e.pointerId === finger) moveMouse(target, pc, e);
    });
    const up = (e) => {
        if (e.pointerId !== finger) return;
        finger = null;
        const ci = e.type === "pointerup" ? moveMouse(target, pc, e) : pc();
        if (ci) ci.sendMouseButton(0, false);
    };
    target.addEventListener("pointerup", up);
    target.addEventListener("pointercancel", up);
}

// Whether the page shows the touch controls without being asked: a coarse
// pointer and no key seen from a keyboard.
export function wantsTouch(win = globalThis) {
    return !!(win.matchMedia && win.matchMedia("(pointer: coarse)").matches);
}

// The key table beside the page.
export async function loadKeyTable(url = "pc-keys.json") {
    const r = await fetch(url);
    if (!r.ok) throw new Error(`${url}: ${r.status}`);
    return keyTable(await r.json());
}

// ---- The page's touch controls -------------------------------------------------

// Sets up the touch controls of the page: the "keys" toggle in `slot`, the
// controls in `root`, the game pads and the finger as the PC's mouse on
// `screen`.  pc() gives the running PC's interface (null: none), engineKey
// the engine's number of a KeyboardEvent.code, settings() floppy.json's
// {touchKeys, touchText}.  The controls show at once on a device whose
// pointer is coarse, and on demand anywhere.  Returns {wake()}, called when
// a PC starts, so the game pads are read while it runs.
export function touchPage({slot, root, screen, pc, engineKey, settings, counted = () => {}, win = globalThis}) {
    const toggle = document.createElement("button");
    toggle.type = "button";
    toggle.id = "touch-toggle";
    toggle.textContent = "keys";
    toggle.title = "On-screen keys and game pad";
    toggle.setAttribute("aria-pressed", "false");
    toggle.setAttribute("aria-controls", root.id);
    toggle.disabled = true;
    slot.append(toggle);
    root.hidden = true;
    let touch = null, pads = null, chosen = null;
    const apply = () => {
        const s = settings() || {};
        const key = JSON.stringify([s.touchKeys || null, !!s.touchText]);
        if (touch && key !== chosen) {
            chosen = key;
            touch.setPad(Array.isArray(s.touchKeys) ? s.touchKeys : DEFAULT_PAD, s.touchText === true);
        }
    };
    const show = (on) => {
        if (!touch) return;
        apply();
        touch.show(on);
        toggle.setAttribute("aria-pressed", String(on));
        win.dispatchEvent(new Event("resize"));
    };
    toggle.addEventListener("click", () => show(!touch.shown()));
    loadKeyTable().then((table) => {
        touch = connectTouch({root, table, pc, counted,
                              send: (key, pressed) => {
                                  const n = engineKey(key.code), ci = pc();
                                  if (n !== undefined && ci) ci.sendKeyEvent(n, pressed);
                              }});
        pads = connectGamepads({held: touch.held, pc, win,
                                keys: () => padKeys((settings() || {}).touchKeys || DEFAULT_PAD, table).keys || DEFAULT_PAD});
        toggle.disabled = false;
        if (wantsTouch(win)) show(true);
        pads.wake();
    }).catch(() => {
        toggle.title = "The on-screen keys could not be loaded";
    });
    connectTouchMouse(screen, pc);
    // A page put away with a finger on a key: nothing stays down.
    document.addEventListener("visibilitychange", () => {
        if (document.hidden && touch) touch.clear();
    });
    return {
        wake() {
            // A new PC holds no key: nothing stays latched or held from the last one.
            if (touch) touch.clear();
            apply();
            if (pads) pads.wake();
        },
        shown: () => !!touch && touch.shown(),
    };
}
