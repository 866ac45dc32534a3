// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The engine's speed, its rest while DOS waits, and its files as they
// travel.
//
// Speed: floppy.json's "speed" (floppy web --speed): "auto", "max" or the
// emulated cycles a millisecond; anything else is the default.
//
// Rest: the engines sleep by a ping-pong of messages with the page (the
// worker asks, the page answers at once, the worker asks again until its
// time is up), so a PC that only waits keeps a core busy.  calm() answers a
// request that follows its last answer at once after a short timer instead:
// the worker then sleeps in the browser's own timer, and its work between
// sleeps is never held up.
//
// Files: floppy web writes the image and the engines' files gzipped beside
// them, with their lengths in floppy.json's "gz"; fetchPacked() loads the
// gzipped one, inflates it and checks its length, and falls back to the raw
// file.  prepareEngine() compiles the engine's wasm from those bytes and
// gives it to the engine's loader, so the engine fetches only its worker's
// script (itself from the gzipped bytes).

// The default: fast enough that the page shows the logo screen the host
// draws (at 3000 and 6000 it never does; at 10000 it does), slow enough that
// a PC busy in a pause costs a fraction of a core.
export const DEFAULT_SPEED = "20000";

// The [cpu] lines for a speed; a speed that is none of the three is the default.
export function cpuLines(speed, engine, turbo) {
    if (engine === "dosbox-x" && turbo) return "turbo=true\ncycles=max";
    const s = typeof speed === "string" && /^(auto|max|[1-9][0-9]{2,6})$/.test(speed) ? speed : DEFAULT_SPEED;
    if (s === "auto" || s === "max") return `cycles=${s}`;
    const n = Math.min(Math.max(Number(s), 200), 1000000);
    return `cycles=fixed ${n}`;
}

// A request within this many ms of the last answer is the engine's busy
// wait; it is answered after NAP ms.
const BACK_TO_BACK = 1;
export const NAP = 4;

export function calm(ci, nap = NAP) {
    if (!ci || typeof ci.sendClientMessage !== "function") return false;
    const send = ci.sendClientMessage.bind(ci);
    let last = 0;
    ci.sendClientMessage = (name, props, transfer) => {
        if (name !== "wc-sync-sleep") return send(name, props, transfer);
        const now = performance.now();
        if (now - last >= BACK_TO_BACK) {
            last = now;
            return send(name, props, transfer);
        }
        setTimeout(() => {
            last = performance.now();
            send(name, props, transfer);
        }, nap);
        return undefined;
    };
    return true;
}

// The bytes of a gzip stream, at most `most` of them (a stream that would
// give more is refused as soon as it does).
async function gunzip(bytes, most) {
    if (typeof DecompressionStream === "function") {
        const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip")).getReader();
        const out = new Uint8Array(most);
        let made = 0;
        for (;;) {
            const {done, value} = await reader.read();
            if (done) break;
            if (made + value.length > most) {
                reader.cancel().catch(() => {});
                throw new Error(`it inflates to more than ${most} bytes`);
            }
            out.set(value, made);
            made += value.length;
        }
        return out.subarray(0, made);
    }
    const zlib = globalThis.fflate;
    if (!zlib) throw new Error("this browser cannot inflate");
    return zlib.gunzipSync(bytes);
}

// The most a gzipped file may give: the largest engine is under 8 MB.
const PACKED_MOST = 64 * 1024 * 1024;

// The file `name` (a path beside the page) as {data, packed}: its gzipped
// twin when `gz` (floppy.json's) gives its length (at most PACKED_MOST) and
// it inflates to exactly that, else the raw file.  Throws only when the raw
// file cannot be had either.
export async function fetchPacked(name, gz, fetcher = fetch) {
    const length = gz && Number.isInteger(gz[name]) && gz[name] > 0 && gz[name] <= PACKED_MOST ? gz[name] : 0;
    const url = name.split("/").map(encodeURIComponent).join("/");
    if (length) {
        try {
            const r = await fetcher(`${url}.gz`);
            if (r.ok) {
                const data = await gunzip(new Uint8Array(await r.arrayBuffer()), length);
                if (data.length === length) return {data, packed: true};
            }
        } catch (e) {
            // the raw file below
        }
    }
    const r = await fetcher(url);
    if (!r.ok) throw Object.assign(new Error(`${name} could not be loaded (${r.status})`), {status: r.status});
    return {data: new Uint8Array(await r.arrayBuffer()), packed: false};
}

const ENGINES = {
    "dosbox": {file: "wdosbox", key: "WDOSBOX", script: "wdosboxJs"},
    "dosbox-x": {file: "wdosbox-x", key: "WDOSBOXX", script: "wdosboxxJs"},
};

// The engine's loader told where its files are, once, before any engine
// starts: the same places as its own default, named from the page's folder.
export function placeEngines(emulators) {
    emulators.pathPrefix = "";
    emulators.wdosboxJs = "emulators/wdosbox.js";
    emulators.wdosboxxJs = "emulators/wdosbox-x.js";
}

// The engine's wasm compiled from its gzipped bytes and handed to the
// engine's loader, with its worker's script as a blob; true when done.  When
// anything fails the engine loads its own files as it always does.
export async function prepareEngine(emulators, engine, gz) {
    const e = ENGINES[engine];
    const g = globalThis;
    if (!e || !gz || !gz[`emulators/${e.file}.wasm`] || !gz[`emulators/${e.file}.js`]) return false;
    g.compiled = g.compiled || {};
    if (g.compiled[e.key]) return true;
    try {
        const [wasm, script] = await Promise.all([fetchPacked(`emulators/${e.file}.wasm`, gz),
                                                  fetchPacked(`emulators/${e.file}.js`, gz)]);
        const wasmModule = await WebAssembly.compile(wasm.data);
        if (g.compiled[e.key]) return true;
        // What the loader keeps for a compiled engine; a worker takes only the module.
        g.compiled[e.key] = Promise.resolve({wasmModule});
        emulators[e.script] = URL.createObjectURL(new Blob([script.data], {type: "text/javascript"}));
        return true;
    } catch (err) {
        return false;
    }
}
