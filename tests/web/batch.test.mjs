// The product's command as the page takes it, and the batch the PC runs:
// both by the kit's own judgement module (web/judge.js), on a small floppy.
import {test as plainTest, before} from "node:test";
import assert from "node:assert/strict";
import {productCommand} from "../../web/command.js";
import {config, rcBatch} from "../../web/batch.js";
import {bytes, fat12} from "./fat12.mjs";
import {loadJudgement, skip} from "./judge_module.mjs";

const test = (name, body) => plainTest(name, {skip}, body);
before(loadJudgement);

// A floppy with a product in the root and one in DATA.
const {image} = fat12({files: [{name: "INSTALL.COM", data: bytes(70)}, {name: "GAME.EXE", data: bytes(30)},
                               {name: "PLAY.BAT", data: bytes(10)}],
                       data: [{name: "TOOL.COM", data: bytes(20)}]});

test("productCommand: a program INSTALL copies, as floppy check --run takes it, or the reason", async () => {
    const cases = [
        ["", null],
        ["   ", null],
        ["game.exe", {program: "GAME.EXE", text: "GAME.EXE"}],
        ["  Play.bat  /fast  level=2 ", {program: "PLAY.BAT", text: "PLAY.BAT /fast  level=2"}],
        ["data\\tool.com", {program: "DATA\\TOOL.COM", text: "DATA\\TOOL.COM"}],
        ['GAME.EXE "a b"', {program: "GAME.EXE", text: 'GAME.EXE "a b"'}],
        ["GAME", "is no DOS program name"],
        ["TOOLONGNAME.COM", "is no DOS program name"],
        ["..\\GAME.COM", "is no DOS program name"],
        ["OTHER.COM", "not among the files INSTALL copies"],
        ["GAME.EXE >C:\\OUT", "redirection"],
        ["GAME.EXE %PATH%", "variable"],
        ["GAME.EXE a|b", "pipe"],
        ["GAME.EXE\r\nDEL *.*", "printable ASCII"],
        ["GAME.EXE " + "x".repeat(130), "at most 126"],
    ];
    for (const [line, want] of cases) {
        const got = await productCommand(line, image);
        if (typeof want === "string") assert.ok(got && got.fault && got.fault.includes(want), `${line}: ${JSON.stringify(got)}`);
        else assert.deepEqual(got, want, line);
    }
});

// The batch's lines after [autoexec].
const batch = (text) => text.slice(text.indexOf("[autoexec]\n") + 11).split("\n").filter((l) => l);

test("config: every GOTO lands on a label, and each step leaves its flag before it runs", async () => {
    const product = await productCommand("GAME.EXE -x", image);
    const variants = [
        ["install and product", await config("dosbox", false, product, false, [])],
        ["the show alone", await config("dosbox-x", true, null, false, [])],
        ["kept", await config("dosbox", false, product, true, ["SAVE", "SAVE/OLD"])],
    ];
    for (const [label, text] of variants) {
        const lines = batch(text);
        const labels = new Set(lines.filter((l) => l.startsWith(":")).map((l) => l.slice(1)));
        for (const l of lines) {
            const m = /GOTO (\S+)$/.exec(l);
            if (m) assert.ok(labels.has(m[1]), `${label}: ${l} has no label`);
        }
        assert.equal(lines[lines.length - 1], "PAUSE > NUL", label);
        assert.ok(lines.indexOf("ECHO x > Y:\\DONE.TXT") === lines.indexOf(":DONE") + 1, label);
    }
    const [install, show, kept] = variants.map(([, t]) => batch(t));
    const at = (lines, l) => lines.indexOf(l);
    assert.ok(at(install, "ECHO x > Y:\\INSTALL.GO") < at(install, "INSTALL C:\\KESTRANO"));
    assert.ok(at(install, "ECHO x > Y:\\INTRO.GO") < at(install, "INTRO"));
    assert.ok(at(install, "ECHO x > Y:\\PRODUCT.GO") < at(install, "GAME.EXE -x"));
    assert.equal(at(show, "GAME.EXE -x"), -1);
    // A kept run installs nothing and runs no show; its empty folders lose their place-holders.
    assert.equal(at(kept, "INSTALL C:\\KESTRANO"), -1);
    assert.equal(at(kept, "INTRO"), -1);
    assert.ok(kept.includes("DEL C:\\KESTRANO\\SAVE\\OLD\\KEEP$$$$.TMP > NUL"));
    assert.match(variants[1][1], /turbo=true/);
    assert.doesNotMatch(variants[0][1], /turbo/);
});

test("config: the screen cleared before INSTALL, and TEXTSCR.COM just before the product when given", async () => {
    const product = await productCommand("GAME.EXE", image);
    const install = batch(await config("dosbox", false, product, false, [], true));
    assert.ok(install.indexOf("CLS") < install.indexOf("ECHO x > Y:\\INSTALL.GO"));
    const go = install.indexOf("ECHO x > Y:\\PRODUCT.GO");
    assert.deepEqual(install.slice(go - 2, go + 2),
                     ["Y:\\TEXTSCR.COM", "CALL Y:\\RC.BAT SCREEN", "ECHO x > Y:\\PRODUCT.GO", "GAME.EXE"]);
    // Without it: nothing in its place after the show; a kept run, which
    // shows nothing first, clears the screen.
    const plain = batch(await config("dosbox", false, product, false, []));
    assert.ok(!plain.some((l) => l.includes("TEXTSCR")));
    assert.equal(plain.filter((l) => l === "CLS").length, 1);
    const kept = batch(await config("dosbox", false, product, true, []));
    assert.equal(kept[kept.indexOf("ECHO x > Y:\\PRODUCT.GO") - 2], "CLS");
    assert.ok(!batch(await config("dosbox", false, null, false, [], true)).some((l) => l.includes("TEXTSCR")));
});

test("rcBatch: each exit code written from a label of its own", async () => {
    const lines = new TextDecoder().decode(await rcBatch()).split("\r\n");
    for (const c of [1, 2, 254, 255]) {
        const i = lines.indexOf(`:R${c}`);
        assert.deepEqual(lines.slice(i, i + 3), [`:R${c}`, `ECHO ${c} > Y:\\%1.RC`, "GOTO END"]);
    }
    // Higher codes are tried first: IF ERRORLEVEL n holds for every code from n up.
    assert.equal(lines[0], "IF ERRORLEVEL 255 GOTO R255");
    assert.ok(lines.includes("ECHO 0 > Y:\\%1.RC"));
});
