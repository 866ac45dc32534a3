// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The engine's wasm, compiled by the page and handed to the engine's loader
// (which keeps compiled engines on window.compiled, by name).  Left to
// itself, the loader would also evaluate the engine's script as a string in
// the page, which the page's Content-Security-Policy forbids; the worker
// that runs the PC needs only the compiled module, and loads its script as
// a worker.  The wasm travels gzipped where floppy.json's "gz" says so
// (fetchPacked), else raw.

import {fetchPacked} from "./engine.js";

const ENGINES = {"dosbox": ["WDOSBOX", "emulators/wdosbox.wasm"], "dosbox-x": ["WDOSBOXX", "emulators/wdosbox-x.wasm"]};

export function compileEngine(engine, gz = null) {
    const [key, file] = ENGINES[engine] || ENGINES.dosbox;
    const compiled = window.compiled = window.compiled || {};
    if (!compiled[key]) {
        const made = fetchPacked(file, gz).then(({data}) => WebAssembly.compile(data))
            .then((wasmModule) => ({wasmModule}));
        compiled[key] = made;
        // A failed load is tried again by the next run.
        made.catch(() => {
            if (compiled[key] === made) delete compiled[key];
        });
    }
    return compiled[key];
}
