// The PC's key map: each key of the browser's keyboard is one key of the PC.
import {test} from "node:test";
import assert from "node:assert/strict";
import {PC_KEYS} from "../../web/keys.js";

test("PC_KEYS: no two keys give the PC the same key, and the keys a product needs are there", () => {
    const byNumber = new Map();
    for (const [code, n] of Object.entries(PC_KEYS)) {
        assert.ok(Number.isInteger(n) && n > 0, code);
        assert.ok(!byNumber.has(n), `${code} and ${byNumber.get(n)} are the same PC key`);
        byNumber.set(n, code);
    }
    for (const code of ["KeyA", "KeyZ", "Digit0", "Digit9", "F1", "F12", "Escape", "Enter", "Tab", "Space",
                        "Backspace", "ArrowUp", "ArrowLeft", "ShiftLeft", "ControlLeft", "AltLeft", "Numpad5"]) {
        assert.ok(code in PC_KEYS, code);
    }
});
