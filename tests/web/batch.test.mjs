// The product's command as the page takes it, and the batch the PC runs.
import {test} from "node:test";
import assert from "node:assert/strict";
import {productCommand} from "../../web/command.js";
import {config, rcBatch} from "../../web/batch.js";

test("productCommand: a DOS program with plain arguments, or the reason it is refused", () => {
    const cases = [
        ["", null],
        ["   ", null],
        ["game.exe", {program: "GAME.EXE", text: "GAME.EXE"}],
        ["  Play.bat  /fast  level=2 ", {program: "PLAY.BAT", text: "PLAY.BAT /fast  level=2"}],
        ["GAME", "is no DOS program name"],
        ["TOOLONGNAME.COM", "is no DOS program name"],
        ["..\\GAME.COM", "is no DOS program name"],
        ["GAME.COM >C:\\OUT", "not plain DOS arguments"],
        ["GAME.COM %PATH%", "not plain DOS arguments"],
        ["GAME.COM a|b", "not plain DOS arguments"],
        ["GAME.COM \"x\"", "not plain DOS arguments"],
        ["GAME.COM\r\nDEL *.*", "not plain DOS arguments"],
        ["GAME.COM " + "x".repeat(101), "not plain DOS arguments"],
    ];
    for (const [line, want] of cases) {
        const got = productCommand(line);
        if (typeof want === "string") assert.ok(got && got.fault && got.fault.includes(want), `${line}: ${JSON.stringify(got)}`);
        else assert.deepEqual(got, want, line);
    }
});

// The batch's lines after [autoexec].
const batch = (text) => text.slice(text.indexOf("[autoexec]\n") + 11).split("\n").filter((l) => l);

test("config: every GOTO lands on a label, and each step leaves its flag before it runs", () => {
    const product = productCommand("GAME.EXE -x");
    const variants = [
        ["install and product", config("dosbox", false, product, false, [])],
        ["the show alone", config("dosbox-x", true, null, false, [])],
        ["kept", config("dosbox", false, product, true, ["SAVE", "SAVE/OLD"])],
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
    assert.ok(at(install, "ECHO x > Y:\\PRODUCT.GO") < at(install, "CALL GAME.EXE -x"));
    assert.equal(at(show, "CALL GAME.EXE -x"), -1);
    // A kept run installs nothing and runs no show; its empty folders lose their place-holders.
    assert.equal(at(kept, "INSTALL C:\\KESTRANO"), -1);
    assert.equal(at(kept, "INTRO"), -1);
    assert.ok(kept.includes("DEL C:\\KESTRANO\\SAVE\\OLD\\KEEP$$$$.TMP > NUL"));
    assert.match(variants[1][1], /turbo=true/);
    assert.doesNotMatch(variants[0][1], /turbo/);
});

test("rcBatch: each exit code written from a label of its own", () => {
    const lines = new TextDecoder().decode(rcBatch()).split("\r\n");
    for (const c of [1, 2, 254, 255]) {
        const i = lines.indexOf(`:R${c}`);
        assert.deepEqual(lines.slice(i, i + 3), [`:R${c}`, `ECHO ${c} > Y:\\%1.RC`, "GOTO END"]);
    }
    // Higher codes are tried first: IF ERRORLEVEL n holds for every code from n up.
    assert.equal(lines[0], "IF ERRORLEVEL 255 GOTO R255");
    assert.ok(lines.includes("ECHO 0 > Y:\\%1.RC"));
});
