// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// Floppy images: which files are one, judged by their size and boot sector.

import {count, le16, le32} from "./util.js";

// The DOS floppy formats, by image size.
export const FORMATS = new Map([[368640, "360 KB"], [737280, "720 KB"], [1228800, "1.2 MB"],
                         [1474560, "1.44 MB"], [2949120, "2.88 MB"]]);
// Files often taken for a floppy by mistake, by their first bytes.
const KINDS = [
    [[0x89, 0x50, 0x4e, 0x47], "a PNG picture"], [[0x47, 0x49, 0x46, 0x38], "a GIF picture"],
    [[0xff, 0xd8, 0xff], "a JPEG picture"], [[0x50, 0x4b, 0x03, 0x04], "a zip archive"],
    [[0x1f, 0x8b], "a gzip archive"], [[0x25, 0x50, 0x44, 0x46], "a PDF document"],
];

// The FAT layout its boot sector gives, in sectors of 512 bytes.
export function layout(boot) {
    const perCluster = boot[13], fats = boot[16], perFat = le16(boot, 22);
    const rootEntries = le16(boot, 17), reserved = le16(boot, 14);
    const total = le16(boot, 19) || le32(boot, 32);
    const rootStart = reserved + fats * perFat;
    const dataStart = rootStart + Math.ceil(rootEntries * 32 / 512);
    return {sector: le16(boot, 11), perCluster, fats, perFat, rootEntries, reserved, total,
            rootStart, dataStart, clusters: Math.floor((total - dataStart) / perCluster)};
}

// Why a file of `size` bytes that begins with `head` (its first 512 bytes or
// fewer) is no floppy image this PC can take, or null when it is one.
export function fault(size, head) {
    if (size === 0) return "the file is empty";
    for (const [magic, kind] of KINDS) {
        if (head.length >= magic.length && magic.every((m, i) => head[i] === m)) return `it is ${kind}`;
    }
    if (!FORMATS.has(size)) {
        return `it holds ${count(size)} bytes, and a floppy image holds ${count(368640)} (360 KB), ` +
            `${count(737280)} (720 KB), ${count(1228800)} (1.2 MB), ${count(1474560)} (1.44 MB) ` +
            `or ${count(2949120)} (2.88 MB)`;
    }
    if (head[510] !== 0x55 || head[511] !== 0xaa) {
        return "its first sector does not end in the boot sector mark 55AAh";
    }
    const f = layout(head);
    if (f.sector !== 512) return `its boot sector gives sectors of ${f.sector} bytes, not 512`;
    if (f.perCluster === 0 || (f.perCluster & (f.perCluster - 1)) !== 0) {
        return `its boot sector gives clusters of ${f.perCluster} sectors, not a power of two`;
    }
    if (f.fats !== 1 && f.fats !== 2) return `its boot sector gives ${f.fats} FATs, not 1 or 2`;
    if (f.reserved === 0) return "its boot sector reserves no sector for itself";
    if (f.perFat === 0 || f.rootEntries === 0) return "its boot sector gives no FAT or no root directory";
    if (f.total * 512 !== size) {
        return `its boot sector gives ${count(f.total)} sectors (${count(f.total * 512)} bytes), ` +
            `and the file holds ${count(size)} bytes`;
    }
    if (f.dataStart >= f.total || f.clusters < 1) return "its FATs and root directory leave no room for files";
    if (f.clusters >= 4085) return `it has ${count(f.clusters)} clusters: it is not FAT12`;
    if (f.perFat * 512 * 2 < (f.clusters + 2) * 3) return `its FAT is too short for its ${count(f.clusters)} clusters`;
    return null;
}
