// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The kit's own judgement, compiled to WebAssembly (judge.mjs and judge.wasm
// beside the page, built from the same C++ as the floppy tool): what
// `floppy check` says of a floppy on this page's PC, the product command's
// rule, the installed tree held to the prediction, and the batch the PC
// runs.  The module keeps the floppy it judged last; each call here judges
// the floppy it is about first, and the module's calls are synchronous, so
// no two of them interleave.

let loading = null;
let judged = null;  // the image and PC the module judged last, and its answer

// The module's C calls, with texts and bytes in and parsed JSON out.
export function calls(m) {
    const text = (s) => {
        const n = m.lengthBytesUTF8(s) + 1;
        const p = m._malloc(n);
        m.stringToUTF8(s, p, n);
        return p;
    };
    const bytes = (b) => {
        const p = m._malloc(Math.max(b.length, 1));
        m.HEAPU8.set(b, p);
        return p;
    };
    const call = (answers, f, ...args) => {
        const held = [];
        const raw = args.map((a) => {
            if (typeof a === "string") return held[held.push(text(a)) - 1];
            if (a instanceof Uint8Array) return held[held.push(bytes(a)) - 1];
            return a;
        });
        try {
            const r = f(...raw);
            return answers ? JSON.parse(m.UTF8ToString(r)) : undefined;
        } finally {
            held.forEach((p) => m._free(p));
        }
    };
    return {
        floppy: (image, name, pc) => call(true, m._judge_floppy, image, image.length, name, pc),
        run: (command) => call(true, m._judge_run, command),
        tree: (files) => {
            m._judge_tree_begin();
            for (const f of files) call(false, m._judge_tree_add, f.path, f.folder ? 1 : 0, f.bytes, f.bytes.length);
            return call(true, m._judge_tree_end);
        },
        batch: (options, rc = false) => call(true, m._judge_batch, options, rc ? 1 : 0),
    };
}

// The module, loaded once: its script and its compiled code from beside the
// page (nothing from elsewhere, nothing evaluated from text).
export function judgement() {
    if (!loading) {
        loading = (async () => {
            const [{default: factory}, wasm] = await Promise.all([
                import("./judge.mjs"),
                fetch("judge.wasm").then((r) => {
                    if (!r.ok) throw new Error(`judge.wasm could not be loaded (${r.status})`);
                    return r.arrayBuffer();
                }),
            ]);
            return calls(await factory({wasmBinary: new Uint8Array(wasm)}));
        })();
        // A failed load is tried again by the next call.
        loading.catch(() => {
            loading = null;
        });
    }
    return loading;
}

// Tests hand in a module of their own.
export function useJudgement(judge) {
    loading = Promise.resolve(judge);
    judged = null;
}

// The module's judgement of `image` on `pc`, made again only for another
// floppy or PC: a large floppy takes a moment, which the page does not
// spend twice.
function judgeOnce(judge, image, name, pc) {
    if (!judged || judged.image !== image || judged.name !== name || judged.pc !== pc) {
        judged = {image, name, pc, answer: judge.floppy(image, name, pc)};
    }
    return judged.answer;
}

// The PC a page's engine is, as the module names it.
export const pcOf = (engine) => (engine === "dosbox-x" ? "dosbox-x" : "dosbox");

// `floppy check --pc PC` of an image: {ok, exit, report, prediction, ...}.
export async function judgeFloppy(image, name, engine) {
    return judgeOnce(await judgement(), image, name, pcOf(engine));
}

// The product's command on a floppy, by `floppy check --run`'s rule:
// {program, text}, {fault}, or null for none.
export async function productOn(line, image) {
    if (line === null || line === undefined || !String(line).trim()) return null;
    const judge = await judgement();
    const floppy = judgeOnce(judge, image, "the floppy", "dos");
    if (!floppy.ok) return {fault: floppy.why};
    const r = judge.run(String(line));
    if (!r.ok) return {fault: r.why};
    return {program: r.command.split(" ")[0], text: r.command};
}

// The installed tree, as the engine holds it below C:\KESTRANO, judged by
// the prediction for its PC: {complete, text}.
export async function judgeInstalled(ci, image, engine) {
    const child = (node, name) => node && (node.nodes || []).find((n) => n.name.toUpperCase() === name.toUpperCase());
    const top = child(child(await ci.fsTree(), "DRIVE_C"), "KESTRANO");
    const files = [];
    const add = async (node, at, real) => {
        const path = at ? `${at}/${node.name}` : node.name;
        const folder = !!node.nodes;
        files.push({path, folder, bytes: folder ? new Uint8Array(0) : await ci.fsReadFile(`${real}/${node.name}`)});
        // Two levels: the root's files and folders, and what those hold.
        if (folder && !at) for (const inner of node.nodes) await add(inner, path, `${real}/${node.name}`);
    };
    if (top) for (const node of top.nodes || []) await add(node, "", `drive_c/${top.name}`);
    const judge = await judgement();
    const floppy = judgeOnce(judge, image, judged && judged.image === image ? judged.name : "the floppy", pcOf(engine));
    if (!floppy.ok) return {complete: false, text: `INCOMPLETE: ${floppy.why}`};
    const v = judge.tree(files);
    return {complete: v.complete, text: v.text};
}

// The batch, by `floppy batch`'s generator: `options` its NAME=VALUE lines.
export async function batchLines(options, rc = false) {
    const r = (await judgement()).batch(options.join("\n"), rc);
    if (!r.ok) throw new Error(`the batch could not be made: ${r.why}`);
    return r.batch;
}
