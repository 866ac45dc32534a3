// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The files a floppy holds, and the check of the tree INSTALL left on C:.

import {layout} from "./image.js";
import {le16, le32} from "./util.js";

// The plain files (neither hidden, system, a directory nor the label) of the
// floppy's root and of its DATA directory: [{path, data}], or {path, fault}
// for one that cannot be read whole.  `image` is a floppy fault() took.
export function floppyFiles(image) {
    const f = layout(image);
    const clusterBytes = f.perCluster * 512;
    const next = (n) => {
        const v = le16(image, f.reserved * 512 + Math.floor(n * 3 / 2));
        return n & 1 ? v >> 4 : v & 0xfff;
    };
    // The bytes of a cluster chain, as far as it goes (to its end mark, a free
    // or bad cluster, one outside the disk, or round a loop) or to `limit`.
    const chain = (first, limit) => {
        const parts = [];
        let n = first;
        while (n >= 2 && n < f.clusters + 2 && parts.length < f.clusters && parts.length * clusterBytes < limit) {
            const at = (f.dataStart + (n - 2) * f.perCluster) * 512;
            parts.push(image.subarray(at, at + clusterBytes));
            n = next(n);
        }
        const out = new Uint8Array(parts.length * clusterBytes);
        parts.forEach((p, i) => out.set(p, i * clusterBytes));
        return out;
    };
    const entries = (dir) => {
        const out = [];
        for (let i = 0; i + 32 <= dir.length && dir[i] !== 0; i += 32) {
            const attr = dir[i + 11];
            if (dir[i] === 0xe5 || (attr & 0x0f) === 0x0f || (attr & 0x08)) continue;
            const bytes = Array.from(dir.subarray(i, i + 11));
            if (bytes[0] === 0x05) bytes[0] = 0xe5;
            const text = String.fromCharCode(...bytes);
            const base = text.slice(0, 8).trimEnd(), ext = text.slice(8).trimEnd();
            out.push({name: ext ? `${base}.${ext}` : base, attr, start: le16(dir, i + 26), size: le32(dir, i + 28)});
        }
        return out;
    };
    const files = (list, folder) => list.filter((e) => (e.attr & 0x16) === 0).map((e) => {
        const path = folder + e.name;
        if (e.size === 0) return {path, data: new Uint8Array(0)};
        const data = chain(e.start, e.size);
        if (data.length < e.size) return {path, fault: "cannot be read whole from the floppy"};
        return {path, data: data.subarray(0, e.size)};
    });
    const rootAt = f.rootStart * 512;
    const root = entries(image.subarray(rootAt, rootAt + f.rootEntries * 32));
    const data = root.find((e) => e.name === "DATA" && (e.attr & 0x10));
    return files(root, "").concat(data ? files(entries(chain(data.start, Infinity)), "DATA/") : []);
}

// Whether C:\KESTRANO holds every plain file of the floppy's root and DATA
// with the same bytes, and SAVE: the installer's exit code is 0 even when it
// stops, so the tree is the truth.
export async function checkInstall(ci, image) {
    const child = (node, name) => node && (node.nodes || []).find((n) => n.name.toUpperCase() === name.toUpperCase());
    const top = child(child(await ci.fsTree(), "DRIVE_C"), "KESTRANO");
    const wanted = floppyFiles(image);
    const wrong = [];
    for (const w of wanted) {
        const parts = w.path.split("/");
        let node = top;
        const real = ["drive_c", top ? top.name : "KESTRANO"];
        for (const p of parts) {
            node = child(node, p);
            if (node) real.push(node.name);
        }
        const dos = w.path.replace("/", "\\");
        if (w.fault) {
            wrong.push(`${dos} ${w.fault}`);
        } else if (!node || node.nodes) {
            wrong.push(`${dos} missing`);
        } else {
            const got = await ci.fsReadFile(real.join("/"));
            if (got.length !== w.data.length || got.some((b, i) => b !== w.data[i])) wrong.push(`${dos} differs`);
        }
    }
    const save = child(top, "SAVE");
    if (!save || !save.nodes) wrong.push("SAVE missing");
    if (!wanted.length) wrong.unshift("the floppy holds no files");
    if (wrong.length) return {complete: false, text: "INCOMPLETE: " + wrong.join(", ")};
    return {complete: true, text: `complete: ${wanted.length} files as on the floppy, and SAVE`};
}
