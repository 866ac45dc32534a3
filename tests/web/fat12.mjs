// A small FAT12 floppy image for the page's unit tests: 360 KB (2 sectors a
// cluster, 112 root entries, 2 FATs of 2 sectors), files in its root and in
// DATA laid out one after another.

const SECTOR = 512, PER_CLUSTER = 2, ROOT_ENTRIES = 112, PER_FAT = 2, TOTAL = 720;
const ROOT_AT = (1 + 2 * PER_FAT) * SECTOR;
const DATA_AT = ROOT_AT + ROOT_ENTRIES * 32;
const CLUSTER = PER_CLUSTER * SECTOR;

// files: [{name: "README.TXT", data: Uint8Array, attr?}], data: the same for
// DATA (omitted: no DATA folder).  Returns {image, start}: start maps
// "NAME" or "DATA/NAME" to its first cluster.
export function fat12({files = [], data = null} = {}) {
    const image = new Uint8Array(TOTAL * SECTOR);
    const put16 = (at, v) => { image[at] = v & 0xff; image[at + 1] = v >> 8; };
    const put32 = (at, v) => { put16(at, v & 0xffff); put16(at + 2, v >>> 16); };
    put16(11, SECTOR); image[13] = PER_CLUSTER; put16(14, 1); image[16] = 2; put16(17, ROOT_ENTRIES);
    put16(19, TOTAL); image[21] = 0xfd; put16(22, PER_FAT); image[510] = 0x55; image[511] = 0xaa;
    let next = 2;
    const start = {};
    const setFat = (n, v) => {
        for (const fat of [SECTOR, SECTOR + PER_FAT * SECTOR]) {
            const at = fat + Math.floor(n * 3 / 2);
            const old = image[at] | (image[at + 1] << 8);
            put16(at, n & 1 ? (old & 0x000f) | (v << 4) : (old & 0xf000) | v);
        }
    };
    setFat(0, 0xffd); setFat(1, 0xfff);
    const store = (bytes) => {
        const n = Math.max(1, Math.ceil(bytes.length / CLUSTER));
        const first = next;
        for (let i = 0; i < n; ++i) setFat(first + i, i === n - 1 ? 0xfff : first + i + 1);
        image.set(bytes, DATA_AT + (first - 2) * CLUSTER);
        next += n;
        return first;
    };
    const entry = (dirAt, i, name, attr, first, size) => {
        const [base, ext = ""] = name.split(".");
        const at = dirAt + i * 32;
        for (let j = 0; j < 11; ++j) image[at + j] = 0x20;
        for (let j = 0; j < base.length; ++j) image[at + j] = base.charCodeAt(j);
        for (let j = 0; j < ext.length; ++j) image[at + 8 + j] = ext.charCodeAt(j);
        image[at + 11] = attr;
        put16(at + 26, first);
        put32(at + 28, size);
    };
    files.forEach((f, i) => {
        start[f.name] = f.data.length ? store(f.data) : 0;
        entry(ROOT_AT, i, f.name, f.attr || 0, start[f.name], f.data.length);
    });
    if (data) {
        const dir = new Uint8Array(CLUSTER);
        const first = store(dir);
        entry(ROOT_AT, files.length, "DATA", 0x10, first, 0);
        const dirAt = DATA_AT + (first - 2) * CLUSTER;
        data.forEach((f, i) => {
            start["DATA/" + f.name] = f.data.length ? store(f.data) : 0;
            entry(dirAt, i, f.name, f.attr || 0, start["DATA/" + f.name], f.data.length);
        });
    }
    return {image, start, setFat};
}

export const bytes = (n, seed = 1) => Uint8Array.from({length: n}, (_, i) => (i * 31 + seed) & 0xff);
