// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The engine's speed, its rest while DOS waits, and its files as they
// travel.
//
// Speed: floppy.json's "speed" (floppy web --speed): "auto", "max" or N,
// the most emulated cycles a millisecond (the engine's "max" mode held to
// N: a slow device runs the PC as fast as it can, a fast one rests between
// N's); anything else is the default.
//
// Rest: the engines sleep by a ping-pong of messages with the page (the
// worker asks, the page answers at once, the worker asks again until its
// time is up), so a PC that only waits keeps a core busy.  calm() answers a
// request that comes straight back after its last answer only after a short
// timer: the worker then sleeps in the browser's own timer.  A request after
// work is answered at once, so the work between sleeps is never held up.
//
// Files: floppy web writes the image and the engines' files gzipped beside
// them, with their lengths in floppy.json's "gz"; fetchPacked() loads the
// gzipped one, inflates it and checks its length, and falls back to the raw
// file.  The engine's wasm is compiled by the page (wasm.js) from those
// bytes, and its worker's script given as a blob (workerScript), so the
// engine fetches neither again.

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
    return `cycles=max limit ${n}`;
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

const SCRIPTS = {"dosbox": ["emulators/wdosbox.js", "wdosboxJs"], "dosbox-x": ["emulators/wdosbox-x.js", "wdosboxxJs"]};

// The engine's loader told where its files are, once, before any engine
// starts: the same places as its own default, named from the page's folder,
// so that a worker's script can be given as a whole address (workerScript).
export function placeEngines(emulators) {
    emulators.pathPrefix = "";
    emulators.wdosboxJs = SCRIPTS.dosbox[0];
    emulators.wdosboxxJs = SCRIPTS["dosbox-x"][0];
}

// The engine's worker script inflated from its gzipped bytes, given to the
// loader as a blob's address; true when done.  Without it (no "gz", a file
// that does not inflate to its length) the worker loads the raw script.
export async function workerScript(emulators, engine, gz) {
    const [file, field] = SCRIPTS[engine] || SCRIPTS.dosbox;
    if (!gz || !gz[file]) return false;
    if (emulators[field].startsWith("blob:")) return true;
    try {
        const script = await fetchPacked(file, gz);
        if (!script.packed) return false;
        emulators[field] = URL.createObjectURL(new Blob([script.data], {type: "text/javascript"}));
        return true;
    } catch (e) {
        return false;
    }
}
