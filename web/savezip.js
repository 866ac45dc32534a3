// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// Reading a zip a player brings, without trusting it: the central directory
// is read first, every entry is inflated against a byte budget (a few bytes
// that claim little and inflate to hundreds of megabytes are stopped within
// a few megabytes), and an entry is taken only when it inflates to exactly
// the length the zip declares and its CRC-32 is the one the zip gives.  Any
// fault refuses the whole zip, with the reason; nothing is half taken.
//
// The inflater is fflate's streaming Inflate (fflate.js beside the page, or
// the npm package under Node), found as globalThis.fflate.

// The CRC-32 of zip files (the reflected polynomial EDB88320h).
const CRC_TABLE = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        t[n] = c >>> 0;
    }
    return t;
})();

export function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

const u16 = (b, i) => b[i] | (b[i + 1] << 8);
const u32 = (b, i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16)) + b[i + 3] * 0x1000000;

// Compressed bytes given to the inflater at a time: one push inflates to at
// most about a thousand times this, so a bomb is stopped with a few MB made.
const STEP = 4096;

// The bytes of one deflated entry, exactly `size` of them, or a throw: more
// than `size` stops the inflater at once.
function inflateExactly(deflated, size, name) {
    const zlib = globalThis.fflate;
    if (!zlib || !zlib.Inflate) throw new Error("the zip reader (fflate.js) is missing");
    const out = new Uint8Array(size);
    let made = 0, ended = false;
    const inflater = new zlib.Inflate((chunk, final) => {
        if (made + chunk.length > size) {
            throw new Error(`${name} inflates to more than the ${size.toLocaleString("en-US")} bytes the zip declares`);
        }
        out.set(chunk, made);
        made += chunk.length;
        if (final) ended = true;
    });
    try {
        for (let at = 0; at < deflated.length && !ended; at += STEP) {
            const end = Math.min(at + STEP, deflated.length);
            inflater.push(deflated.subarray(at, end), end === deflated.length);
        }
        if (!deflated.length) inflater.push(new Uint8Array(0), true);
    } catch (e) {
        const why = e && e.message ? e.message : String(e);
        if (why.startsWith(name)) throw e;
        throw new Error(`${name} cannot be inflated (${why})`);
    }
    if (made !== size) {
        throw new Error(`${name} inflates to ${made.toLocaleString("en-US")} bytes, and the zip declares ` +
                        `${size.toLocaleString("en-US")}`);
    }
    return out;
}

// The entries of a zip, in the central directory's order: [{name, data}],
// data a Uint8Array (empty for a folder, whose name ends in "/").  `most`:
// the bytes all entries may inflate to together; `entries`: how many it may
// hold.  Throws an Error whose message says why the zip is refused.
export function readZip(bytes, {most = 16 * 1024 * 1024, entries: mostEntries = 4096} = {}) {
    if (!(bytes instanceof Uint8Array)) bytes = new Uint8Array(bytes);
    // The end record: 22 bytes and a comment of up to 65535 at the end.
    let end = -1;
    for (let i = bytes.length - 22; i >= 0 && i >= bytes.length - 22 - 65535; --i) {
        if (u32(bytes, i) === 0x06054b50 && i + 22 + u16(bytes, i + 20) === bytes.length) {
            end = i;
            break;
        }
    }
    if (end < 0) throw new Error("it is no zip file (it has no end record)");
    const count = u16(bytes, end + 10), dirSize = u32(bytes, end + 12), dirAt = u32(bytes, end + 16);
    if (u16(bytes, end + 4) !== 0 || u16(bytes, end + 6) !== 0 || u16(bytes, end + 8) !== count) {
        throw new Error("it is one part of a zip split over several files");
    }
    if (count === 0xffff || dirSize === 0xffffffff || dirAt === 0xffffffff) {
        throw new Error("it is a zip64 file, larger than saves ever are");
    }
    if (count > mostEntries) throw new Error(`it holds more than ${mostEntries} entries`);
    if (dirAt + dirSize > end) throw new Error("its central directory lies outside the file");

    // The central directory, whole, before any byte is inflated.
    const listed = [];
    let total = 0;
    for (let i = 0, at = dirAt; i < count; ++i) {
        if (at + 46 > dirAt + dirSize || u32(bytes, at) !== 0x02014b50) {
            throw new Error("its central directory is damaged");
        }
        const flags = u16(bytes, at + 8), method = u16(bytes, at + 10);
        const crc = u32(bytes, at + 16), packed = u32(bytes, at + 20), size = u32(bytes, at + 24);
        const nameLength = u16(bytes, at + 28), extra = u16(bytes, at + 30), comment = u16(bytes, at + 32);
        const local = u32(bytes, at + 42);
        if (at + 46 + nameLength > dirAt + dirSize) throw new Error("its central directory is damaged");
        const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength));
        if (flags & 1) throw new Error(`${name} is encrypted`);
        if (method !== 0 && method !== 8) throw new Error(`${name} is packed in a way this page does not read (${method})`);
        if (packed === 0xffffffff || size === 0xffffffff || local === 0xffffffff) {
            throw new Error(`${name} is a zip64 entry, larger than saves ever are`);
        }
        total += size;
        if (total > most) throw new Error(`it unpacks to more than ${most.toLocaleString("en-US")} bytes`);
        listed.push({name, method, crc, packed, size, local});
        at += 46 + nameLength + extra + comment;
    }

    return listed.map((e) => {
        const at = e.local;
        if (at + 30 > dirAt || u32(bytes, at) !== 0x04034b50) throw new Error(`${e.name}: its local header is damaged`);
        const from = at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28);
        if (from + e.packed > dirAt) throw new Error(`${e.name}: its packed bytes lie outside the file`);
        const packed = bytes.subarray(from, from + e.packed);
        let data;
        if (e.method === 0) {
            if (e.packed !== e.size) {
                throw new Error(`${e.name} is stored with ${e.packed} bytes, and the zip declares ${e.size}`);
            }
            data = packed.slice();
        } else {
            data = inflateExactly(packed, e.size, e.name);
        }
        if (crc32(data) !== e.crc) throw new Error(`${e.name} is damaged (its CRC-32 is not the one the zip gives)`);
        return {name: e.name, data};
    });
}
