// The touch controls' pure parts: the key table, the maker's pad keys, keys
// held by several fingers, the sticky modifiers, text to key strokes.
import {test} from "node:test";
import assert from "node:assert/strict";
import {readFileSync} from "node:fs";
import {fileURLToPath} from "node:url";
import {keyTable, padKeys, Held, Sticky, textToKeys, DEFAULT_PAD} from "../../web/touch.js";
import {PC_KEYS} from "../../web/keys.js";

const json = JSON.parse(readFileSync(fileURLToPath(new URL("../../web/pc-keys.json", import.meta.url)), "utf8"));
const table = keyTable(json);

test("the key table: every key once, each scan code once, the keys the controls show", () => {
    const codes = json.keys.map((k) => k.code), scans = json.keys.map((k) => k.scan);
    assert.equal(new Set(codes).size, codes.length);
    assert.equal(new Set(scans).size, scans.length);
    assert.equal(new Set(json.keys.map((k) => k.name.toLowerCase())).size, json.keys.length);
    // Scan codes a PC gives for these keys (set 1 make codes).
    for (const [name, scan] of [["Esc", 0x01], ["A", 0x1e], ["Enter", 0x1c], ["Space", 0x39], ["F1", 0x3b],
                                ["F11", 0x57], ["F12", 0x58], ["Up", 0x48], ["Left", 0x4b], ["Right", 0x4d],
                                ["Down", 0x50], ["Del", 0x53], ["Shift", 0x2a], ["Backquote", 0x29]]) {
        assert.equal(table.byName.get(name.toLowerCase()).scan, scan, name);
    }
    const needed = ["Esc", "Tab", "Enter", "Space", "Backspace", "Ins", "Del", "Home", "End", "PgUp", "PgDn",
                    "Up", "Down", "Left", "Right", "Shift", "Ctrl", "Alt"];
    for (let i = 1; i <= 12; ++i) needed.push(`F${i}`);
    for (const c of "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") needed.push(c);
    for (const n of needed.concat(DEFAULT_PAD)) assert.ok(table.byName.has(n.toLowerCase()), n);
    // Every key reaches the engine: its code is one the page's key map knows.
    for (const k of json.keys) assert.ok(Number.isInteger(PC_KEYS[k.code]), k.code);
});

test("a damaged key table is refused", () => {
    for (const bad of [null, {}, {keys: []}, {keys: [{name: "A", code: "KeyA"}]},
                       {keys: [{name: "A", code: "KeyA", scan: "1e"}]}, {keys: [{code: "KeyA", scan: "1E"}]}]) {
        assert.throws(() => keyTable(bad), JSON.stringify(bad));
    }
});

test("the maker's pad keys", () => {
    const cases = [
        ["Up Down Left Right Space Enter Esc", {keys: DEFAULT_PAD}],
        ["  up   ESC  f1 ", {keys: ["Up", "Esc", "F1"]}],
        [["Space", "space", "Ctrl"], {keys: ["Space", "Ctrl"]}],
        ["", {fault: "no key is named"}],
    ];
    for (const [given, want] of cases) assert.deepEqual(padKeys(given, table), want, String(given));
    const bad = padKeys("Up Jump <b> Fire", table);
    assert.match(bad.fault, /^no such key: Jump, <b>, Fire; the keys are Esc 1 2 /);
    assert.match(bad.fault, / PgDn Ins Del$/);
    assert.ok(padKeys([7, null], table).fault);
});

function recorder() {
    const sent = [];
    const held = new Held(table, (k, down) => sent.push(`${down ? "+" : "-"}${k.name}`));
    return {sent, held};
}

test("a key is down while any finger holds it, and a finger holds one key", () => {
    const {sent, held} = recorder();
    held.press("Left", "f1");
    held.press("Space", "f2");
    held.press("Left", "f3");   // a second finger on Left: no second press
    held.release("f1");         // Left stays down: f3 holds it
    held.press("Up", "f2");     // f2 slides from Space to Up
    held.release("f3");
    held.release("f3");         // let go twice: nothing more
    held.press("Nokey", "f4");
    held.releaseAll();
    assert.deepEqual(sent, ["+Left", "+Space", "-Space", "+Up", "-Left", "-Up"]);
    assert.equal(held.by.size, 0);
});

test("sticky modifiers stay down for the next key and go with it", () => {
    const {sent, held} = recorder();
    const latched = [];
    const s = new Sticky(held, (down) => latched.push(down.join("+")));
    s.down("Shift", "a"); s.up("a");           // tap Shift: down, and stays
    s.down("Ctrl", "b"); s.up("b");
    s.down("F1", "c");
    s.down("X", "d");                          // a second key while F1 is held: no modifier
    s.up("d");
    s.up("c");                                 // F1 let go: Shift and Ctrl with it
    s.down("Alt", "e"); s.up("e");
    s.down("Alt", "f"); s.up("f");             // Alt tapped again: let go, no key
    s.down("Q", "g"); s.up("g");
    assert.deepEqual(sent, ["+Shift", "+Ctrl", "+F1", "+X", "-X", "-F1", "-Shift", "-Ctrl", "+Alt", "-Alt", "+Q", "-Q"]);
    assert.deepEqual(latched, ["Shift", "Shift+Ctrl", "", "Alt", ""]);
});

test("a modifier tapped again while its key is still held is a new one", () => {
    const {sent, held} = recorder();
    const s = new Sticky(held);
    s.down("Shift", "a"); s.up("a");
    s.down("A", "b");                          // takes Shift
    s.down("Shift", "c"); s.up("c");           // Shift for the next key (already down)
    s.up("b");                                 // the first Shift goes; the new one holds it
    s.down("B", "d"); s.up("d");
    assert.deepEqual(sent, ["+Shift", "+A", "-A", "+B", "-B", "-Shift"]);
    s.down("Ctrl", "e");
    s.clear();
    assert.deepEqual(sent.slice(-2), ["+Ctrl", "-Ctrl"]);
    assert.equal(held.by.size, 0);
});

test("text to key strokes on a US layout", () => {
    const t = (s) => textToKeys(s, table).strokes.map((k) => (k.shift ? "^" : "") + k.name).join(" ");
    assert.equal(t("aZ 9("), "A ^Z Space 9 ^9");
    assert.equal(t("a-b_c\n\t"), "A Minus B ^Minus C Enter Tab");
    assert.equal(t("\"~|?<"), "^Quote ^Backquote ^Backslash ^Slash ^Comma");
    const odd = textToKeys("é😀x", table);
    assert.deepEqual(odd, {strokes: [{name: "X", shift: false}], skipped: 2});
});
