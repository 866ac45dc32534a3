// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// Kept installs: C:\KESTRANO as the product left it, SAVE with it, kept in
// the browser's IndexedDB, one record per floppy by the SHA-256 of its image.
// Nothing is sent anywhere.  Where the browser keeps nothing (a private
// window, storage refused, a page not served from a secure address), the
// records last as long as the page does.
//
// A record: {sha, name, when (ms since 1970, its last change), files: [[path,
// bytes or null for a folder], ...]}, paths as "DATA/OFFICE.APK", upper case,
// relative to C:\KESTRANO.
import {hash} from "./util.js";
import {readZip} from "./savezip.js";

const KEPT_DB = "kestrano", KEPT_STORE = "installs";

const kept = {
    kind: "none",   // "indexeddb", or "none": kept for this visit only
    why: null,      // why nothing is kept across visits
    db: null,
    memory: new Map(),
};

// Opens the browser's store; a browser that refuses it, or does not answer
// within 3 s, keeps records for this visit only.
async function openKept() {
    try {
        if (!window.crypto || !crypto.subtle) throw new Error("the page is not served from a secure address");
        if (!window.indexedDB) throw new Error("the browser has no IndexedDB");
        kept.db = await new Promise((done, fail) => {
            const request = indexedDB.open(KEPT_DB, 1);
            request.onupgradeneeded = () => request.result.createObjectStore(KEPT_STORE, {keyPath: "sha"});
            request.onsuccess = () => done(request.result);
            request.onerror = () => fail(request.error || new Error("storage refused"));
            request.onblocked = () => fail(new Error("the store is held by another page"));
            setTimeout(() => fail(new Error("the browser's store did not answer")), 3000);
        });
        // A first write tells a store that takes nothing from one that does.
        await keptRequest("readwrite", (s) => s.put({sha: "-", name: "-", when: 0, files: []}));
        await keptRequest("readwrite", (s) => s.delete("-"));
        kept.kind = "indexeddb";
    } catch (e) {
        kept.db = null;
        kept.kind = "none";
        kept.why = e && e.message ? e.message : String(e);
    }
    return kept.kind;
}

function keptRequest(mode, act) {
    return new Promise((done, fail) => {
        const t = kept.db.transaction(KEPT_STORE, mode);
        const r = act(t.objectStore(KEPT_STORE));
        t.oncomplete = () => done(r.result);
        t.onerror = t.onabort = () => fail(t.error || new Error("the browser's store refused the change"));
    });
}

// The image's key: its SHA-256 in hex (or, with no crypto.subtle, a key of
// this visit only).
async function floppyKey(image) {
    if (window.crypto && crypto.subtle) {
        const d = new Uint8Array(await crypto.subtle.digest("SHA-256", image));
        return Array.from(d, (b) => b.toString(16).padStart(2, "0")).join("");
    }
    return `visit-${image.length}-${hash(image)}`;
}

async function getKept(sha) {
    if (kept.db) {
        try {
            return (await keptRequest("readonly", (s) => s.get(sha))) || null;
        } catch (e) {
            return kept.memory.get(sha) || null;
        }
    }
    return kept.memory.get(sha) || null;
}

// Keeps a record; a store that refuses it (full, taken away) leaves it kept
// for this visit, and the refusal is returned.
async function putKept(record) {
    kept.memory.set(record.sha, record);
    if (!kept.db) return null;
    try {
        await keptRequest("readwrite", (s) => s.put(record));
        return null;
    } catch (e) {
        return e && e.message ? e.message : String(e);
    }
}

async function dropKept(sha) {
    kept.memory.delete(sha);
    if (kept.db) await keptRequest("readwrite", (s) => s.delete(sha));
}

// ---- SAVE as a zip -----------------------------------------------------------

// The zip of a record's SAVE folder: SAVE/ and what it holds, by path.
function savesZip(record) {
    const top = {};
    for (const [path, data] of record.files) {
        if (!/^SAVE(\/|$)/.test(path)) continue;
        const parts = path.split("/");
        let node = top;
        parts.forEach((p, i) => {
            if (i === parts.length - 1 && data) node[p] = data;
            else node = node[p] = node[p] || {};
        });
    }
    if (!top.SAVE) top.SAVE = {};
    return fflate.zipSync(top, {level: 6});
}

const DOS_NAME = /^[A-Z0-9_$~!#%&'()@^{}-]{1,8}(\.[A-Z0-9_$~!#%&'()@^{}-]{1,3})?$/;
const SAVES_MOST = 16 * 1024 * 1024;  // bytes of saves a zip may unpack to

// The SAVE folder a zip of saves holds, as [[path, bytes or null], ...]; a
// file that is no such zip throws, with the reason.  Every entry must inflate
// to the length the zip declares, with its CRC-32 (savezip.js), and all of
// them together to at most SAVES_MOST bytes.  Read as DOS would take the
// names: "SAVE/" first (any case), then DOS names (8.3, upper case).
function readSavesZip(bytes) {
    if (bytes.length < 22 || bytes[0] !== 0x50 || bytes[1] !== 0x4b) throw new Error("it is no zip file");
    const files = readZip(bytes, {most: SAVES_MOST, entries: 4096});
    const out = new Map();
    for (const {name, data} of files) {
        const folder = name.endsWith("/");
        const parts = name.replace(/\/$/, "").split("/");
        if (parts[0].toUpperCase() !== "SAVE") throw new Error(`${name} lies outside its SAVE folder`);
        const dos = parts.map((p) => p.toUpperCase());
        if (dos.slice(1).some((p) => !DOS_NAME.test(p))) throw new Error(`${name} is no DOS file name`);
        const path = dos.join("/");
        if (out.has(path)) throw new Error(`${name} is in it twice`);
        out.set(path, folder ? null : data);
    }
    if (!out.size) throw new Error("it holds no SAVE folder");
    if (out.get("SAVE")) throw new Error("its SAVE is a file, not a folder");
    // Folders a file lies in are folders, never files.
    for (const path of Array.from(out.keys())) {
        const parts = path.split("/");
        for (let i = 1; i < parts.length; ++i) {
            const up = parts.slice(0, i).join("/");
            if (out.get(up)) throw new Error(`${up} is both a file and a folder`);
            if (!out.has(up)) out.set(up, null);
        }
    }
    return Array.from(out.entries()).sort((a, b) => (a[0] < b[0] ? -1 : 1));
}

const isSave = (path) => /^SAVE(\/|$)/.test(path);

// The record with SAVE as `save` holds it ([[path, bytes or null], ...]),
// the rest of C:\KESTRANO as it was; dated now.
function withSaves(record, save) {
    return {sha: record.sha, name: record.name, when: Date.now(),
            files: record.files.filter(([p]) => !isSave(p)).concat(save.filter(([p]) => isSave(p)))
                .sort((a, b) => (a[0] < b[0] ? -1 : 1))};
}

// The saves an import replaced: SAVE of the record as it was, kept beside it
// under a key of its own until they are brought back or a later import
// replaces them.  A store that refuses it leaves it kept for this visit, and
// the refusal is returned.
const beforeImport = (sha) => `${sha}/before-import`;

function keepBeforeImport(record) {
    return putKept({sha: beforeImport(record.sha), name: record.name, when: record.when,
                    files: record.files.filter(([p]) => isSave(p))});
}

const getBeforeImport = (sha) => getKept(beforeImport(sha));
const dropBeforeImport = (sha) => dropKept(beforeImport(sha));

export {SAVES_MOST, dropBeforeImport, dropKept, floppyKey, getBeforeImport, getKept, keepBeforeImport, kept, openKept,
        putKept, readSavesZip, savesZip, withSaves};
