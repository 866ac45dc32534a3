// Game pads as the touch pad's keys: which slots a pad holds, the edges
// between two readings, and the polling that runs only while a pad is
// connected and a PC runs.
import {test} from "node:test";
import assert from "node:assert/strict";
import {padDown, padEdges, connectGamepads} from "../../web/gamepad.js";

const pad = ({buttons = [], axes = [0, 0], mapping = "standard", connected = true} = {}) => {
    const b = Array.from({length: 17}, (_, i) => ({pressed: buttons.includes(i), value: buttons.includes(i) ? 1 : 0}));
    return {mapping, connected, buttons: b, axes};
};
const slots = (down) => down.map((d, i) => (d ? i : null)).filter((i) => i !== null);

test("d-pad, stick and buttons to the pad's key slots", () => {
    const cases = [
        [pad(), 7, []],
        [pad({buttons: [12]}), 7, [0]],                      // d-pad up
        [pad({buttons: [13, 15]}), 7, [1, 3]],               // down and right at once
        [pad({axes: [-0.9, 0.1]}), 7, [2]],                  // stick left
        [pad({axes: [0.4, -0.49]}), 7, []],                  // not leaning far enough
        [pad({axes: [0.7, 0.8]}), 7, [1, 3]],
        [pad({axes: [NaN, -1]}), 7, [0]],
        [pad({buttons: [0, 1, 2]}), 7, [4, 5, 6]],           // A, B, X: the fifth key on
        [pad({buttons: [3, 9]}), 7, []],                     // Y and Start: no key of seven is theirs
        [pad({buttons: [9]}), 14, [13]],
        [pad({buttons: [0, 12]}), 3, [0]],                   // a pad of three keys: directions only
        [pad({buttons: [12, 0], mapping: ""}), 7, []],       // not the standard mapping
        [pad({buttons: [12], connected: false}), 7, []],
    ];
    for (const [p, n, want] of cases) assert.deepEqual(slots(padDown([p], n)), want, JSON.stringify([p.axes, n, want]));
    // Half-pressed triggers count by their value.
    const t = pad();
    t.buttons[6] = {pressed: false, value: 0.8};
    assert.deepEqual(slots(padDown([t], 12)), [10]);
    // Two pads: either one holds a key.
    assert.deepEqual(slots(padDown([pad({buttons: [12]}), null, pad({buttons: [0]})], 7)), [0, 4]);
});

test("edges: releases before presses", () => {
    assert.deepEqual(padEdges([], [false, true]), [[1, true]]);
    assert.deepEqual(padEdges([true, false, true], [false, true, true]), [[0, false], [1, true]]);
    assert.deepEqual(padEdges([true, true], [true, true]), []);
});

// A window with a stubbed navigator.getGamepads and frames run by hand.
function fakeWindow() {
    const listeners = {};
    const win = {
        pads: [], frames: new Map(), next: 1,
        navigator: {getGamepads: () => win.pads},
        document: {hidden: false, addEventListener: (t, f) => (listeners[t] = f)},
        requestAnimationFrame: (f) => { const id = win.next++; win.frames.set(id, f); return id; },
        cancelAnimationFrame: (id) => win.frames.delete(id),
        addEventListener: (t, f) => (listeners[t] = f),
        fire: (t) => listeners[t](),
        run() {
            const fs = Array.from(win.frames.values());
            win.frames.clear();
            for (const f of fs) f();
        },
    };
    return win;
}

test("polling: key presses and releases, only while a pad and a PC are there", () => {
    const win = fakeWindow();
    const sent = [];
    const held = {
        by: new Map(),
        press(n, h) { this.by.set(h, n); sent.push(`+${n}`); },
        release(h) { if (this.by.has(h)) sent.push(`-${this.by.get(h)}`); this.by.delete(h); },
        releaseAll(p) { for (const h of Array.from(this.by.keys())) if (h.startsWith(p)) this.release(h); },
    };
    let pc = {};
    const g = connectGamepads({held, keys: () => ["Up", "Down", "Left", "Right", "Space", "Esc"], pc: () => pc, win});
    assert.equal(g.polling(), false);             // nothing runs until woken
    win.fire("gamepadconnected");
    win.pads = [pad({buttons: [12]})];
    win.run();
    assert.equal(g.polling(), true);
    win.pads = [pad({buttons: [14, 1]})];          // up let go, left and B
    win.run();
    win.run();                                     // the same: no new edge
    assert.deepEqual(sent, ["+Up", "-Up", "+Left", "+Esc"]);
    win.pads = [];                                 // pad gone: keys let go, the loop ends
    win.run();
    assert.deepEqual(sent.slice(4).sort(), ["-Esc", "-Left"]);
    assert.equal(g.polling(), false);
    win.run();
    assert.equal(win.frames.size, 0);

    win.pads = [pad({buttons: [0]})];
    pc = null;
    g.wake();
    win.run();                                     // no PC: the loop ends at once
    assert.equal(g.polling(), false);
    pc = {};
    g.wake();
    win.run();
    assert.deepEqual(sent.slice(-1), ["+Space"]);
    win.document.hidden = true;                    // hidden tab: let go at once
    win.fire("visibilitychange");
    assert.deepEqual(sent.slice(-1), ["-Space"]);
    assert.equal(g.polling(), false);
});

test("no Gamepad API: nothing to wake", () => {
    const g = connectGamepads({held: {}, keys: () => [], pc: () => ({}), win: {navigator: {}}});
    g.wake();
    assert.equal(g.polling(), false);
});
