// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The kept install: C:\KESTRANO as the product left it, compared with the
// record kept in the browser and kept again when it differs, and what the
// page offers of it.

import {kept, putKept} from "./saves.js";
import {element, page, say, seen} from "./state.js";

const keptBox = element("kept");
const confirmBox = element("confirm");
const reinstall = element("reinstall");
const exportSaves = element("export");
const importSaves = element("import");
const importLabel = element("import-label");
const again = element("again");
const storageLine = element("storage");

// C:\KESTRANO of the running PC compared with the kept record, and kept when
// it differs.  `whole`: every file read; else SAVE's files and those whose
// size changed (the product's own files are seldom rewritten in place).
// Returns what the page says of it.
export async function keep(ci, mine, answer, whole) {
    const tree = await answer(ci.fsTree());
    const child = (node, n) => node && (node.nodes || []).find((c) => c.name.toUpperCase() === n);
    const top = child(child(tree, "DRIVE_C"), "KESTRANO");
    if (!top || !top.nodes) return "C:\\KESTRANO is gone: nothing was kept.";
    const old = new Map(page.record ? page.record.files : []);
    const files = [];
    const walk = async (node, real, path) => {
        for (const c of node.nodes) {
            const p = path ? `${path}/${c.name.toUpperCase()}` : c.name.toUpperCase();
            const r = `${real}/${c.name}`;
            if (c.nodes) {
                files.push([p, null]);
                await walk(c, r, p);
                continue;
            }
            const before = old.get(p);
            const fresh = whole || p.startsWith("SAVE/") || !before || before.length !== c.size;
            files.push([p, fresh ? await answer(ci.fsReadFile(r)) : before]);
        }
    };
    await walk(top, "drive_c/KESTRANO", "");
    files.sort((a, b) => (a[0] < b[0] ? -1 : 1));
    const same = page.record && files.length === page.record.files.length && files.every(([p, d], i) => {
        const [q, e] = page.record.files[i];
        return p === q && (d === e || (d && e && d.length === e.length && d.every((b, j) => b === e[j])));
    });
    if (mine !== page.run) return "";
    if (!same) {
        const fresh = {sha: page.floppy.sha, name: page.floppy.name, when: Date.now(), files};
        page.record = fresh;
        const refused = await putKept(fresh);
        if (refused) kept.why = refused;
        showKept(page.record, false);
    }
    return kept.kind === "indexeddb" && !kept.why ? "Its saves are kept in this browser."
        : "Its saves are kept until the page is closed, not after.";
}

// What the page shows of the kept install: the record's time and SAVE's
// files for watchers; the offer to play it or install again; export and
// import of the saves.
export function showKept(r, offer) {
    const k = seen;
    k.kept = r ? {when: r.when, files: r.files.length,
                  save: Object.fromEntries(r.files.filter(([p, d]) => d && p.startsWith("SAVE/"))
                      .map(([p, d]) => [p, d.length]))} : null;
    // Play and install again are offered before a run, never during one
    // (run again stands for play then); the saves' controls only where
    // there are saves.
    keptBox.hidden = !(r && offer);
    again.hidden = !!(r && offer);
    confirmBox.hidden = true;
    reinstall.hidden = false;
    exportSaves.disabled = !r;
    importSaves.disabled = !r;
    exportSaves.hidden = !r;
    importLabel.hidden = !r;
    if (r && offer) {
        const when = new Date(r.when).toLocaleString();
        const n = Object.keys(k.kept.save).length;
        k.stage = "kept";
        again.disabled = false;
        say(`this browser keeps its install (last changed ${when}), with its saves (${n} ` +
            `${n === 1 ? "file" : "files"} in SAVE): play it at once, or install again.`);
    }
}

export function showStorage() {
    const k = seen;
    k.storage = kept.kind;
    storageLine.hidden = !(page.floppy && page.floppy.product);
    storageLine.textContent = kept.kind === "indexeddb" && !kept.why
        ? "Saves are kept in this browser, one install for each floppy; nothing is sent anywhere."
        : `This browser keeps nothing for this page (${kept.why}): the product plays, but saves will not be ` +
          "kept after this visit.";
}
