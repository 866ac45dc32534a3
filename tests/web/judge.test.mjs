// The page's judgement module (build/host/web-judge) says what the floppy
// tool says: `floppy check --pc PC` of every hand-made floppy of the
// reference tests, `floppy check --run` of a table of commands, `floppy
// check --installed` of installed trees, and `floppy batch`.
//
//   node --test tests/web/judge.test.mjs   (KESTRANO_BUILD: the build tree,
//                                           build/host by default)
// Skipped where the build made no module (no emscripten): the build says so.
import {test as plainTest, before} from "node:test";
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {build, loadJudgement, moduleDir, skip} from "./judge_module.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const floppyTool = path.join(build, "tools", "floppy", "floppy");

let judge;     // the module's calls, as the page makes them (web/judge.js)
let fixtures;  // what the floppy tool said (judge_fixtures.py)
let work;

// A host folder as the page hands the engine's tree over: paths below it,
// folders, and each file's bytes.
function treeOf(dir) {
    const files = [];
    for (const e of fs.readdirSync(dir, {withFileTypes: true})) {
        const full = path.join(dir, e.name);
        files.push({path: e.name, folder: e.isDirectory(), bytes: e.isDirectory() ? new Uint8Array() : fs.readFileSync(full)});
        if (e.isDirectory())
            for (const i of fs.readdirSync(full, {withFileTypes: true}))
                files.push({path: `${e.name}/${i.name}`, folder: i.isDirectory(),
                            bytes: i.isDirectory() ? new Uint8Array() : fs.readFileSync(path.join(full, i.name))});
    }
    return files;
}

const test = (name, body) => plainTest(name, {skip}, body);

before(async () => {
    if (skip) return;
    work = fs.mkdtempSync(path.join(os.tmpdir(), "judge-test-"));
    execFileSync("python3", [path.join(here, "judge_fixtures.py"), build, work], {stdio: "inherit"});
    fixtures = JSON.parse(fs.readFileSync(path.join(work, "fixtures.json"), "utf8"));
    judge = await loadJudgement();
});

test("every hand-made floppy: the report and exit code of floppy check, on each PC", () => {
    assert.ok(fixtures.floppies.length > 20);
    for (const f of fixtures.floppies) {
        const image = new Uint8Array(fs.readFileSync(path.join(work, f.image)));
        for (const [pc, want] of Object.entries(f.check)) {
            const got = judge.floppy(image, f.image, pc);
            assert.equal(got.ok, true, `${f.name} on ${pc}: ${got.why}`);
            assert.equal(got.exit, want.exit, `${f.name} on ${pc}`);
            // The tool's bytes are Latin-1 here, the module's JSON escapes a
            // raw name's bytes as characters of their number: the same text.
            assert.equal(got.report, want.report, `${f.name} on ${pc}`);
        }
    }
});

test("what the page warns of before it runs anything", () => {
    const byName = (part) => fixtures.floppies.find((f) => f.name.includes(part));
    const judged = (f, pc) => judge.floppy(new Uint8Array(fs.readFileSync(path.join(work, f.image))), f.image, pc);
    for (const pc of ["dosbox", "dosbox-x"]) {
        const loop = judged(byName("loops"), pc).prediction;
        assert.equal(loop.finishes, false);
        assert.match(loop.stopReason, /loops back/);
        const nul = judged(byName("NUL.TXT"), pc).prediction;
        assert.match(nul.stopReason, /DOS device name/);
    }
    const notImage = judge.floppy(new Uint8Array(100), "x.img", "dosbox");
    assert.equal(notImage.ok, false);
    assert.equal(notImage.exit, 3);
    assert.match(notImage.why, /x\.img/);
});

test("the product's command: floppy check --run's verdict", () => {
    let current;
    for (const r of fixtures.runs) {
        if (current !== r.image) {
            current = r.image;
            judge.floppy(new Uint8Array(fs.readFileSync(path.join(work, r.image))), r.image, "dos");
        }
        const got = judge.run(r.command);
        assert.equal(got.ok, r.exit === 0, `${r.image} ${r.command}: ${got.why}`);
        if (got.ok) assert.equal(got.command, r.normalised);
        else assert.equal(got.why, r.why);
    }
});

test("the installed tree: floppy check --installed's verdict", () => {
    for (const t of fixtures.trees) {
        judge.floppy(new Uint8Array(fs.readFileSync(path.join(work, t.image))), t.image, t.pc);
        const got = judge.tree(treeOf(t.tree));
        assert.equal(got.ok, true);
        assert.equal(got.complete, t.exit === 0, t.text);
        assert.equal(got.text, t.text);
    }
});

test("the batch: floppy batch's lines and refusals", () => {
    judge.floppy(new Uint8Array(fs.readFileSync(path.join(work, "PRODUCT.IMG"))), "PRODUCT.IMG", "dos");
    const cases = [
        [["--run", "data\\game.exe", "--text-screen", "Y:\\TEXTSCR.COM", "--end", "pause",
          "--mount", "C=drive_c", "--mount", "Y=drive_y", "--imgmount", "A=FLOPPY.IMG"],
         "run=data\\game.exe\ntext-screen=Y:\\TEXTSCR.COM\nend=pause\nmount=C=drive_c\nmount=Y=drive_y\nimgmount=A=FLOPPY.IMG"],
        [["--flags", "none", "--end", "stay", "--run", "G&ME.EXE x", "--hold-after-install"],
         "flags=none\nend=stay\nrun=G&ME.EXE x\nhold-after-install=1"],
        [["--no-install", "--no-intro", "--command", "@DEL C:\\KEEP$$$$.TMP > NUL", "--command", "VER"],
         "no-install=1\nno-intro=1\ncommand=@DEL C:\\KEEP$$$$.TMP > NUL\ncommand=VER"],
    ];
    for (const [args, options] of cases) {
        const want = execFileSync(floppyTool, ["batch", "--autoexec", "--floppy", path.join(work, "PRODUCT.IMG"), ...args],
                                  {encoding: "latin1"});
        const got = judge.batch(options);
        assert.equal(got.ok, true, got.why);
        assert.equal(got.batch, want, options);
    }
    const rc = execFileSync(floppyTool, ["batch", "--rc", "--autoexec"], {encoding: "latin1"});
    assert.equal(judge.batch("", true).batch, rc);
    for (const [options, why] of [["run=KESTRANO.COM", /not among the files INSTALL copies/],
                                  ["run=G&ME.EXE > NUL", /redirection/], ["destination=C:\\K\nDEL *.*", /no NAME=VALUE/],
                                  ["flags=YZ", /drive letter/], ["colour=red", /no option/]]) {
        const got = judge.batch(options);
        assert.equal(got.ok, false, options);
        assert.match(got.why, why);
    }
});

test("the module evaluates no code and loads nothing from outside", () => {
    const js = fs.readFileSync(path.join(moduleDir, "judge.mjs"), "utf8");
    assert.doesNotMatch(js, /\beval\s*\(|new Function\s*\(/);
    assert.doesNotMatch(js, /https?:\/\//);
    const size = fs.statSync(path.join(moduleDir, "judge.wasm")).size;
    assert.ok(size > 0);
});
