// The saves' zip reader: a zip is taken only when every entry inflates to
// the length its central directory declares and has the CRC-32 it gives.
import {test} from "node:test";
import assert from "node:assert/strict";
import {createRequire} from "node:module";
import zlib from "node:zlib";

const require = createRequire(import.meta.url);
globalThis.fflate = require("../../node_modules/fflate");
const {readZip, crc32} = await import("../../web/savezip.js");

const enc = (s) => new TextEncoder().encode(s);
const SAVE = {"SAVE/": new Uint8Array(0), "SAVE/GAME.SAV": enc("level 3, 120 points ".repeat(40))};

// The offset of the central directory entry of the first file whose name
// ends with `name`.
function central(zip, name) {
    for (let i = zip.length - 46; i >= 0; --i) {
        if (zip[i] === 0x50 && zip[i + 1] === 0x4b && zip[i + 2] === 1 && zip[i + 3] === 2) {
            const n = new TextDecoder().decode(zip.subarray(i + 46, i + 46 + (zip[i + 28] | (zip[i + 29] << 8))));
            if (n.endsWith(name)) return i;
        }
    }
    throw new Error(`no ${name}`);
}
// The offset of an entry's packed bytes (its local header's names and extra
// fields skipped).
function packedAt(zip, name) {
    const c = central(zip, name);
    const local = new DataView(zip.buffer, zip.byteOffset).getUint32(c + 42, true);
    return local + 30 + (zip[local + 26] | (zip[local + 27] << 8)) + (zip[local + 28] | (zip[local + 29] << 8));
}
const put32 = (b, i, v) => new DataView(b.buffer, b.byteOffset).setUint32(i, v, true);

// A zip written by the streaming writer: sizes and CRC in data descriptors
// after each entry, zeros in its local headers.
function streamedZip(files) {
    const parts = [];
    const z = new fflate.Zip((e, chunk) => parts.push(chunk));
    for (const [name, data] of Object.entries(files)) {
        const f = new fflate.ZipDeflate(name, {level: 6});
        z.add(f);
        f.push(data, true);
    }
    z.end();
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
    return out;
}

test("good zips give their entries' bytes", () => {
    const stored = fflate.zipSync(SAVE, {level: 0});
    for (const zip of [fflate.zipSync(SAVE, {level: 9}), stored, streamedZip(SAVE)]) {
        const got = readZip(zip);
        assert.deepEqual(got.map((e) => e.name), Object.keys(SAVE));
        got.forEach((e) => assert.deepEqual(e.data, SAVE[e.name]));
    }
    assert.equal(crc32(enc("123456789")), 0xcbf43926);
});

test("an entry with a rotted byte, or whose size lies, is refused with the reason", () => {
    const cases = [
        // [what, how the zip is spoiled, the reason's words]
        ["a rotted packed byte", (z) => { z[packedAt(z, "GAME.SAV") + 20] ^= 0x01; }, /damaged|cannot be inflated/],
        ["a rotted stored byte", null, /GAME\.SAV is damaged/],
        ["a size that claims less", (z) => put32(z, central(z, "GAME.SAV") + 24, 16), /more than the 16 bytes/],
        ["a size that claims more", (z) => put32(z, central(z, "GAME.SAV") + 24, 900), /inflates to 800 bytes.*declares 900/],
        ["a wrong CRC-32", (z) => put32(z, central(z, "GAME.SAV") + 16, 0x12345678), /CRC-32/],
        ["an entry past the end", (z) => put32(z, central(z, "GAME.SAV") + 42, 0x7fffffff), /local header/],
        ["a cut central directory", (z) => put32(z, z.length - 6, 0x7fffffff), /outside the file/],
        ["no end record", (z) => z.fill(0, z.length - 22), /no zip file/],
    ];
    for (const [what, spoil, reason] of cases) {
        const zip = spoil ? fflate.zipSync(SAVE, {level: 6}) : fflate.zipSync(SAVE, {level: 0});
        if (spoil) spoil(zip);
        else zip[packedAt(zip, "GAME.SAV") + 100] ^= 0x40;
        assert.throws(() => readZip(zip), reason, what);
    }
});

test("a zip bomb is stopped within a few kilobytes of its packed bytes", () => {
    // 300 MB of zeros declared as 16 bytes, in both the central directory and
    // the local header, with the CRC-32 of 16 zeros.
    const bomb = new Uint8Array(zlib.deflateRawSync(Buffer.alloc(300 * 1024 * 1024), {level: 1}));
    const zip = fflate.zipSync({"SAVE/BIG.SAV": new Uint8Array(16)}, {level: 0});
    const head = 30 + "SAVE/BIG.SAV".length, dir = zip.subarray(head + 16);
    const out = new Uint8Array(head + bomb.length + dir.length);
    out.set(zip.subarray(0, head));
    out[8] = 8;  // deflated
    put32(out, 18, bomb.length);
    out.set(bomb, head);
    out.set(dir, head + bomb.length);
    const c = head + bomb.length;
    out[c + 10] = 8;
    put32(out, c + 20, bomb.length);
    put32(out, out.length - 6, c);  // where the central directory starts
    let pushed = 0;
    const Real = fflate.Inflate;
    fflate.Inflate = class extends Real {
        push(chunk, final) { pushed += chunk.length; super.push(chunk, final); }
    };
    try {
        assert.throws(() => readZip(out), /BIG\.SAV inflates to more than the 16 bytes the zip declares/);
    } finally {
        fflate.Inflate = Real;
    }
    assert.ok(pushed <= 8192, `${pushed} of ${bomb.length} packed bytes inflated`);
    // A declared total over the budget is refused before anything is inflated.
    put32(out, c + 24, 300 * 1024 * 1024);
    assert.throws(() => readZip(out, {most: 16 * 1024 * 1024}), /unpacks to more than 16,777,216 bytes/);
});
