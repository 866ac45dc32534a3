// Which files the page takes for a floppy image, and the files it finds on
// one for the check of the installed tree.
import {test} from "node:test";
import assert from "node:assert/strict";
import {fault} from "../../web/image.js";
import {checkInstall, floppyFiles} from "../../web/installed.js";
import {bytes, fat12} from "./fat12.mjs";

const patched = (image, at, values) => {
    const copy = image.slice();
    copy.set(values, at);
    return copy;
};

test("fault: refusals name the reason; a sound image has none", () => {
    const {image} = fat12({files: [{name: "INSTALL.COM", data: bytes(10)}]});
    const big = new Uint8Array(2949120);
    big.set(image.subarray(0, 512));
    big[13] = 1; big[19] = 5760 & 0xff; big[20] = 5760 >> 8;  // 2.88 MB of one-sector clusters
    const cases = [
        [0, new Uint8Array(0), "the file is empty"],
        [368640, Uint8Array.of(0x89, 0x50, 0x4e, 0x47), "it is a PNG picture"],
        [368640, Uint8Array.of(0x50, 0x4b, 0x03, 0x04), "it is a zip archive"],
        [368641, image, "it holds 368,641 bytes"],
        [368640, new Uint8Array(512), "boot sector mark 55AAh"],
        [368640, patched(image, 11, [0, 4]), "sectors of 1,024 bytes"],
        [368640, patched(image, 13, [3]), "clusters of 3 sectors, not a power of two"],
        [368640, patched(image, 13, [0]), "clusters of 0 sectors"],
        [368640, patched(image, 16, [3]), "3 FATs, not 1 or 2"],
        [368640, patched(image, 14, [0, 0]), "reserves no sector"],
        [368640, patched(image, 22, [0, 0]), "no FAT or no root directory"],
        [368640, patched(image, 19, [0xa0, 0x05]), "gives 1,440 sectors (737,280 bytes)"],
        [368640, patched(image, 17, [0xff, 0xff]), "leave no room for files"],
        [2949120, big, "it is not FAT12"],
    ];
    for (const [size, head, why] of cases) {
        const got = fault(size, head.subarray(0, 512));
        assert.ok(got && got.includes(why.replace("1,024", "1024")), `${why}: ${got}`);
    }
    assert.equal(fault(image.length, image.subarray(0, 512)), null);
    // A head shorter than a sector is judged without reading past it.
    assert.match(fault(368640, Uint8Array.of(0xeb, 0x3c)), /55AAh/);
});

test("floppyFiles: plain files of the root and DATA, each read whole or said to be short", () => {
    const readme = bytes(1500, 3), office = bytes(3000, 7);
    const built = fat12({
        files: [{name: "INSTALL.COM", data: bytes(700)}, {name: "HIDDEN.SYS", data: bytes(5), attr: 0x02},
                {name: "EMPTY.TXT", data: new Uint8Array(0)}, {name: "README.TXT", data: readme}],
        data: [{name: "OFFICE.APK", data: office}, {name: "LOGO.APK", data: bytes(20)}],
    });
    const files = floppyFiles(built.image);
    assert.deepEqual(files.map((f) => f.path),
                     ["INSTALL.COM", "EMPTY.TXT", "README.TXT", "DATA/OFFICE.APK", "DATA/LOGO.APK"]);
    assert.deepEqual(files[2].data, readme);
    assert.deepEqual(files[3].data, office);
    // A chain that ends after its first cluster, and one that loops on itself.
    built.setFat(built.start["DATA/OFFICE.APK"], 0xfff);
    built.setFat(built.start["README.TXT"] + 1, built.start["README.TXT"]);
    const damaged = floppyFiles(built.image);
    assert.equal(damaged[3].fault, "cannot be read whole from the floppy");
    assert.deepEqual(damaged[2].data, readme);  // two clusters: the loop is past its end
    // A DATA folder whose chain loops is read as far as the disk's clusters go, never for ever.
    const looped = fat12({data: [{name: "LOGO.APK", data: bytes(20)}]});
    const dataStart = looped.start["DATA/LOGO.APK"] - 1;
    looped.setFat(dataStart, dataStart);
    assert.deepEqual(floppyFiles(looped.image).map((f) => f.path), ["DATA/LOGO.APK"]);
});

// The engine's file system as its command interface gives it.
function engine(tree) {
    const node = (name, v) => (v instanceof Uint8Array ? {name, size: v.length}
        : {name, nodes: Object.entries(v).map(([n, c]) => node(n, c))});
    const at = (path) => path.split("/").reduce((v, p) => v && v[p], tree);
    return {fsTree: async () => node("", tree), fsReadFile: async (path) => at(path)};
}

test("checkInstall: complete only with every file's bytes and SAVE", async () => {
    const install = bytes(700), office = bytes(3000, 7);
    const {image} = fat12({files: [{name: "INSTALL.COM", data: install}], data: [{name: "OFFICE.APK", data: office}]});
    const tree = (kestrano) => ({drive_c: {kestrano}});
    const cases = [
        [{"install.com": install, data: {"Office.apk": office}, SAVE: {}}, true, "complete: 2 files"],
        [{"INSTALL.COM": install, DATA: {"OFFICE.APK": office}}, false, "SAVE missing"],
        [{"INSTALL.COM": install, DATA: {}, SAVE: {}}, false, "DATA\\OFFICE.APK missing"],
        [{"INSTALL.COM": install.subarray(1), DATA: {"OFFICE.APK": office}, SAVE: {}}, false, "INSTALL.COM differs"],
        [{"INSTALL.COM": {}, DATA: {"OFFICE.APK": office}, SAVE: {}}, false, "INSTALL.COM missing"],
    ];
    for (const [kestrano, complete, text] of cases) {
        const got = await checkInstall(engine(tree(kestrano)), image);
        assert.equal(got.complete, complete, got.text);
        assert.ok(got.text.includes(text), got.text);
    }
    const none = await checkInstall(engine({drive_c: {}}), fat12().image);
    assert.match(none.text, /^INCOMPLETE: the floppy holds no files, SAVE missing/);
});
