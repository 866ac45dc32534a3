// The engine's settings, its rest, and its files as they travel.
import {test} from "node:test";
import assert from "node:assert/strict";
import zlib from "node:zlib";

const {cpuLines, calm, fetchPacked} = await import("../../web/engine.js");

test("the speed gives the [cpu] lines; anything else is the default", () => {
    for (const [speed, engine, turbo, want] of [
        ["auto", "dosbox", false, "cycles=auto"],
        ["max", "dosbox-x", false, "cycles=max"],
        ["20000", "dosbox", false, "cycles=max limit 20000"],
        ["1000000", "dosbox", false, "cycles=max limit 1000000"],
        [undefined, "dosbox", false, "cycles=max limit 20000"],
        ["99", "dosbox", false, "cycles=max limit 20000"],
        ["3000\n[autoexec]\nDEL C:\\*.*", "dosbox", false, "cycles=max limit 20000"],
        [20000, "dosbox", false, "cycles=max limit 20000"],
        ["max", "dosbox-x", true, "turbo=true\ncycles=max"],
    ]) {
        assert.equal(cpuLines(speed, engine, turbo), want, JSON.stringify(speed));
    }
});

test("a busy wait is answered after a timer, other requests at once", async () => {
    const sent = [];
    const ci = {sendClientMessage: (name) => sent.push([name, performance.now()])};
    assert.ok(calm(ci, 20));
    const t0 = performance.now();
    ci.sendClientMessage("wc-sync-sleep", {});   // after work: at once
    ci.sendClientMessage("wc-sync-sleep", {});   // straight back: the busy wait
    ci.sendClientMessage("wc-add-key", {});      // other messages: never held
    assert.deepEqual(sent.map(([n]) => n), ["wc-sync-sleep", "wc-add-key"]);
    await new Promise((r) => setTimeout(r, 60));
    assert.equal(sent.length, 3);
    assert.ok(sent[2][1] - t0 >= 19, `answered after ${sent[2][1] - t0} ms`);
});

test("a gzipped file is taken only when it inflates to its length; else the raw one", async () => {
    const raw = new Uint8Array(5000).map((_, i) => i % 7);
    const good = zlib.gzipSync(raw);
    const cut = good.subarray(0, good.length - 9);
    const rotted = Uint8Array.from(good);
    rotted[good.length - 6] ^= 0xff;  // the trailer's CRC-32
    const serve = (files) => async (url) => {
        const f = files[url];
        return f ? {ok: true, status: 200, arrayBuffer: async () => f.buffer.slice(f.byteOffset, f.byteOffset + f.length)}
            : {ok: false, status: 404};
    };
    for (const [what, files, gz, packed] of [
        ["good", {"A.IMG.gz": good, "A.IMG": raw}, {"A.IMG": 5000}, true],
        ["no gz listed", {"A.IMG.gz": good, "A.IMG": raw}, {}, false],
        ["a length that lies", {"A.IMG.gz": good, "A.IMG": raw}, {"A.IMG": 4999}, false],
        ["cut short", {"A.IMG.gz": cut, "A.IMG": raw}, {"A.IMG": 5000}, false],
        ["a rotted CRC", {"A.IMG.gz": rotted, "A.IMG": raw}, {"A.IMG": 5000}, false],
        ["no gz file", {"A.IMG": raw}, {"A.IMG": 5000}, false],
        ["an absurd length", {"A.IMG.gz": good, "A.IMG": raw}, {"A.IMG": 2 ** 40}, false],
    ]) {
        const got = await fetchPacked("A.IMG", gz, serve(files));
        assert.deepEqual([got.packed, Buffer.from(got.data).equals(Buffer.from(raw))], [packed, true], what);
    }
    await assert.rejects(fetchPacked("A.IMG", {}, serve({})), /could not be loaded \(404\)/);
});
