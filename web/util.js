// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// Small helpers the page's modules share: little-endian reads, numbers as
// the page writes them, and the FNV-1a hash of a run of bytes.

export const le16 = (b, i) => b[i] | (b[i + 1] << 8);
export const le32 = (b, i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16)) + b[i + 3] * 0x1000000;
export const count = (n) => n.toLocaleString("en-US");

export function hash(rgb) {
    let h = 0x811c9dc5;
    for (let i = 0; i < rgb.length; ++i) h = Math.imul(h ^ rgb[i], 0x01000193) >>> 0;
    return h;
}
