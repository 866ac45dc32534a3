// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// Running a floppy on the engine chosen, and following the batch through the
// flag files it leaves on Y:: the stages, the exit codes, the check of the
// installed tree, the PC's pictures on the screen.

import {config, rcBatch} from "./batch.js";
import {calm, workerScript} from "./engine.js";
import {checkInstall} from "./installed.js";
import {judgeFloppy} from "./judge.js";
import {floppyKey} from "./saves.js";
import {keep, showKept} from "./kept.js";
import {loadOwn, use} from "./own.js";
import {sound} from "./audio.js";
import {isPaused} from "./pause.js";
import {compileEngine} from "./wasm.js";
import {hash} from "./util.js";
import {element, notice, page, params, say, seen, setRunning} from "./state.js";

const canvas = element("screen");
const context = canvas.getContext("2d");
const again = element("again");
const engineChoice = element("engine");

// TEXTSCR.COM beside the page (floppy web puts it there), which gives the
// product the text screen DOS starts with: fetched once, and taken only
// when it can be a .COM program.
let textScreen = null;
function textScreenCom() {
    if (!textScreen) {
        textScreen = fetch("TEXTSCR.COM").then((r) => (r.ok ? r.arrayBuffer() : null))
            .then((b) => (b && b.byteLength > 0 && b.byteLength <= 0xff00 ? new Uint8Array(b) : null))
            .catch(() => null);
    }
    return textScreen;
}

// The engine refuses a second read of a file while the first is under way
// ("fsGetFile should not be called twice"), and the page may read one twice
// at once: "export saves" keeps SAVE while the watcher keeps it too.  Reads
// of one file under way share one answer.
function shareReads(ci) {
    const reading = new Map();
    const read = ci.fsReadFile.bind(ci);
    ci.fsReadFile = (path) => {
        if (!reading.has(path)) reading.set(path, read(path).finally(() => reading.delete(path)));
        return reading.get(path);
    };
    return ci;
}

// Ends an engine; one that does not answer within 2 s is left behind.
export function switchOff(ci) {
    return Promise.race([ci.exit().catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
}

const MOST_FRAMES = 10000;  // pictures listed for watchers; a long play lists no more

// Nothing the engine draws before the batch's first step is shown: the
// engine's own banner, with its maker's address, stays off the screen.
let showing = false;

function blank() {
    showing = false;
    frozen = false;
    context.fillStyle = "#000";
    context.fillRect(0, 0, canvas.width, canvas.height);
}

// While the page judges the installed tree, the canvas keeps INSTALL's
// last picture: an incomplete install is stopped with its text on the screen.
let frozen = false;

function draw(w, h, rgb, rgba) {
    if (!showing || frozen) return;
    if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
    }
    const picture = context.createImageData(w, h);
    const out = picture.data;
    if (rgba) {
        out.set(rgba.subarray(0, out.length));
        for (let i = 3; i < out.length; i += 4) out[i] = 255;
    } else {
        for (let i = 0, j = 0; i < out.length; i += 4, j += 3) {
            out[i] = rgb[j]; out[i + 1] = rgb[j + 1]; out[i + 2] = rgb[j + 2]; out[i + 3] = 255;
        }
    }
    context.putImageData(picture, 0, 0);
    const rgbOnly = rgb || (() => {
        const x = new Uint8Array(w * h * 3);
        for (let i = 0, j = 0; j < x.length; i += 4, j += 3) {
            x[j] = rgba[i]; x[j + 1] = rgba[i + 1]; x[j + 2] = rgba[i + 2];
        }
        return x;
    })();
    const k = seen;
    const frames = k.frames;
    const h32 = hash(rgbOnly.subarray(0, w * h * 3));
    const last = frames[frames.length - 1];
    if (frames.length < MOST_FRAMES && (!last || last.hash !== h32 || last.width !== w || last.height !== h)) {
        frames.push({width: w, height: h, hash: h32});
        if (!k.times.logo && w === 320 && h === 200 && rgbOnly.some((b) => b !== 0)) k.times.logo = performance.now();
    }
}

// Ends the run that goes on, if any, and makes every callback of it stale.
export async function halt() {
    const mine = ++page.run;
    if (page.running) {
        const old = page.running;
        setRunning(null);
        await switchOff(old);
    }
    return mine;
}

// Runs the floppy in use (the page's own one, fetched on the first run) on
// the engine chosen: installed from the floppy, or with `from` "kept" from
// its kept install.  A run started while another one goes on ends that one.
export async function start(from = "install") {
    again.disabled = true;
    const mine = await halt();
    if (mine !== page.run) return;
    notice(null);
    const k = seen;
    Object.assign(k, {stage: "starting", codes: {}, install: null, frames: [], error: null, run: mine,
                      times: {}});
    const engine = engineChoice.value;
    const name = engine === "dosbox-x" ? "DOSBox-X" : "DOSBox";
    try {
        if (!page.floppy) {
            const chosen = await loadOwn();
            if (mine !== page.run) return;
            chosen.sha = await floppyKey(chosen.image);
            if (mine !== page.run) return;
            if (!page.floppy) use(chosen);
        }
        if (page.floppy.refused) notice(page.floppy.refused);
        const image = page.floppy.image;
        const product = page.floppy.product;
        const keptRun = from === "kept" && page.record && product ? page.record : null;
        showKept(page.record, false);
        Object.assign(k, {floppy: page.floppy.name, bytes: image.length});
        say(`starting ${name}…`);
        const empty = [];
        // What floppy check says of the floppy on this PC, before anything
        // runs: where INSTALL will stop, said plainly.
        const verdict = keptRun ? null : await judgeFloppy(image, page.floppy.name, engine);
        if (mine !== page.run) return;
        k.check = verdict && verdict.ok ? {exit: verdict.exit, report: verdict.report,
                                          finishes: verdict.prediction.finishes,
                                          stop: verdict.prediction.stopReason} : null;
        if (verdict && verdict.ok && !verdict.prediction.finishes) {
            const p = verdict.prediction;
            notice(`${page.floppy.name}: on ${name}, INSTALL will not finish: ` +
                   (p.stopReason ? `it stops at ${p.stopStep} with its usage text: ${p.stopReason}.`
                       : "the floppy holds no INSTALL.COM to run."));
        }
        const files = [{path: "drive_y/RC.BAT", contents: await rcBatch()}];
        if (keptRun) {
            for (const [path, data] of keptRun.files) {
                if (data) {
                    files.push({path: `drive_c/KESTRANO/${path}`, contents: data.slice()});
                } else if (!keptRun.files.some(([p]) => p.startsWith(path + "/"))) {
                    empty.push(path);
                    files.push({path: `drive_c/KESTRANO/${path}/KEEP$$$$.TMP`, contents: new Uint8Array(0)});
                }
            }
        } else {
            files.push({path: "FLOPPY.IMG", contents: image.slice()},
                       {path: "drive_c/KEEP$$$$.TMP", contents: new Uint8Array(0)});
        }
        const screen = product ? await textScreenCom() : null;
        if (mine !== page.run) return;
        if (screen) files.push({path: "drive_y/TEXTSCR.COM", contents: screen.slice()});
        files.unshift(await config(engine, params.get("turbo") === "1", product, !!keptRun, empty, !!screen,
                                   params.get("speed") || page.speed));
        // An engine that traps while it starts never answers: 60 s after its
        // wasm is asked for, the run has failed (and an engine that starts
        // after all is switched off).
        let late = false, timer = 0;
        const timeUp = new Promise((_, fail) => {
            timer = setTimeout(() => {
                late = true;
                fail(new Error(`${name} did not start within 60 s`));
            }, 60000);
        });
        let starting = null, ci;
        try {
            await Promise.race([Promise.all([compileEngine(engine, page.gz), workerScript(emulators, engine, page.gz)]),
                                timeUp]);
            if (mine !== page.run) return;
            starting = engine === "dosbox-x" ? emulators.dosboxXWorker(files) : emulators.dosboxWorker(files);
            ci = await Promise.race([starting, timeUp]);
            // The engine rests while DOS waits; DOSBox-X under turbo has
            // nothing to rest for, and was seen to trap at its start on a
            // loaded machine with its sleeps answered late.
            if (!(engine === "dosbox-x" && params.get("turbo") === "1")) calm(ci);
        } finally {
            clearTimeout(timer);
            if (late && starting) {
                starting.then((engineLate) => switchOff(engineLate), () => {});
            }
        }
        if (mine !== page.run) {
            switchOff(ci);
            return;
        }
        setRunning(shareReads(ci));
        again.disabled = false;
        blank();
        ci.events().onFrame((rgb, rgba) => {
            if (mine === page.run) draw(ci.width(), ci.height(), rgb, rgba);
        });
        ci.events().onSoundPush((samples) => {
            if (mine === page.run) sound(ci, samples);
        });
        // A trap in the engine (a wasm RuntimeError) is told as an error
        // message; the PC's DOS is gone then, though the engine may go on
        // answering and sounding.
        let trap = null;
        ci.events().onMessage((type, ...args) => {
            const text = args.join(" ");
            if (type === "error" && !trap && /RuntimeError|unreachable|null function|signature mismatch|abort/i.test(text)) {
                trap = text.replace(/^\[[^\]]*\]\s*/, "");
            }
        });
        await watch(ci, mine, name, image, keptRun, engine, verdict && verdict.ok ? verdict.prediction : null, () => trap);
    } catch (e) {
        if (mine !== page.run) return;
        if (page.running) {
            switchOff(page.running);
            setRunning(null);
        }
        seen.stage = "failed";
        seen.error = String(e && e.message ? e.message : e);
        say(e && e.unusable ? `${e.message}.` : `the emulator stopped: ${seen.error}`);
    } finally {
        if (mine === page.run) again.disabled = false;
    }
}

// Follows the batch through the files it writes on Y:.
async function watch(ci, mine, name, image, keptRun, engine, prediction, trapped) {
    // An engine that traps can stop answering: after 15 s without an answer
    // the run has failed, and the page does not wait for it for ever.
    // A PC paused while the page is hidden has not stopped: its time does not count.
    const answer = (promise) => {
        let timer;
        const late = new Promise((_, fail) => {
            const wait = () => {
                timer = setTimeout(() => (isPaused() ? wait() : fail(new Error(`${name} stopped answering`))), 15000);
            };
            wait();
        });
        return Promise.race([promise, late]).finally(() => clearTimeout(timer));
    };
    const flags = async () => {
        const tree = await answer(ci.fsTree());
        const y = (tree.nodes || []).find((n) => n.name === "drive_y");
        return new Set(((y && y.nodes) || []).map((n) => n.name));
    };
    const code = async (program) => {
        const text = new TextDecoder().decode(await answer(ci.fsReadFile(`drive_y/${program}.RC`)));
        return parseInt(text.trim(), 10);
    };
    const k = seen;
    const product = page.floppy.product;
    let check = null;     // the installed tree, judged when the product starts
    let keptAt = 0;       // when C:\KESTRANO was last compared with the kept one
    let keeping = false;  // the install is complete: C:\KESTRANO is kept
    let judged = false;   // the tree was judged when INSTALL ended
    let installing = 0;   // ms the PC has run INSTALL, not counting pauses
    // What floppy check allows INSTALL: a minute, and a second for each 10 KB
    // it copies.  An INSTALL that goes past it (one that prints dots for
    // ever on a looping directory) is stopped.
    const allowed = 60000 + (prediction ? prediction.bytes : image.length) / 10;
    const stopHere = async (text) => {
        // The last picture stays on the canvas: INSTALL's own text.
        setRunning(null);
        await switchOff(ci);
        if (mine !== page.run) return;
        say(text);
        k.stage = "done";
    };
    // A PC that never reaches the batch's first step (an engine that
    // stopped inside the shell; the first step comes within a second or two)
    // has failed after 30 s of its own time.
    let beforeFirst = 0, last = performance.now();
    for (;;) {
        if (mine !== page.run) return;
        const now = performance.now();
        if (isPaused()) {
            last = now;
            await new Promise((r) => setTimeout(r, 250));
            continue;
        }
        if (trapped()) throw new Error(`${name} stopped: ${trapped()}`);
        if (!showing) {
            beforeFirst += now - last;
            if (beforeFirst > 30000) throw new Error(`${name} did not begin the batch within 30 s`);
        }
        last = now;
        const files = await flags();
        if (!showing && (files.has("INSTALL.GO") || files.has("INTRO.GO") || files.has("PRODUCT.GO"))) {
            // The batch's first step: the screen is the PC's from now on (a
            // loaded page may first see a later step than INSTALL's).
            showing = true;
            if (!keptRun && k.stage === "starting") {
                k.stage = "install";
                say(`INSTALL C:\\KESTRANO is copying the floppy in A: to the hard disk (${name}).`);
            }
        }
        if (!keptRun && !judged && files.has("INSTALL.RC")) {
            judged = true;
            frozen = true;
            try {
                k.codes.INSTALL = await code("INSTALL");
                check = await checkInstall(ci, image, engine);
                if (mine !== page.run) return;
                k.install = check.text;
                if (!check.complete) {
                    await stopHere(`the install is ${check.text} (INSTALL exit code ${k.codes.INSTALL}). ` +
                                   "The run is stopped here, with INSTALL's own text on the screen.");
                    return;
                }
            } finally {
                frozen = false;
            }
        }
        if (k.stage === "install" && !judged) {
            installing += 100;
            if (installing > allowed) {
                const p = prediction;
                const said = !p ? "" : p.finishes ? ` floppy check says it copies ${p.copies.length} files and ends.`
                    : ` floppy check says it stops at ${p.stopStep}: ${p.stopReason}.`;
                k.install = "INCOMPLETE: INSTALL did not end";
                await stopHere(`INSTALL went on for ${Math.round(installing / 1000)} s, past what the floppy ` +
                               `allows:${said} The PC is stopped.`);
                return;
            }
        }
        if (files.has("DONE.TXT")) {
            let text;
            if (files.has("NOMOUNT.TXT")) {
                k.install = "INCOMPLETE: the PC could not mount the floppy as A:";
                text = `${name} could not mount the floppy as drive A: nothing was installed, and nothing ran.`;
            } else if (files.has("NOINST.TXT")) {
                k.install = "INCOMPLETE: the floppy holds no INSTALL.COM";
                text = "the floppy holds no INSTALL.COM: nothing was installed, and nothing ran.";
            } else if (files.has("PRODUCT.RC")) {
                k.codes.PRODUCT = await code("PRODUCT");
                let kept = "";
                if (keeping) kept = ` ${await keep(ci, mine, answer, true)}`;
                if (mine !== page.run) return;
                text = `${product.program} has ended (exit code ${k.codes.PRODUCT}).${kept}` +
                    (check ? ` The install is ${check.text}.` : "");
            } else if (keptRun) {
                text = `the kept install holds no ${product.program}: nothing ran.`;
            } else {
                k.codes.INSTALL = await code("INSTALL");
                check = await checkInstall(ci, image, engine);
                k.install = check.text;
                if (files.has("NOINTRO.TXT")) {
                    text = `the install is ${check.text} (INSTALL exit code ${k.codes.INSTALL}). ` +
                        "C:\\KESTRANO holds no INTRO.COM: the intro did not run.";
                } else {
                    if (!k.times.showEnd) k.times.showEnd = performance.now();
                    k.codes.INTRO = await code("INTRO");
                    const codes = `INSTALL exit code ${k.codes.INSTALL}, intro exit code ${k.codes.INTRO}`;
                    text = check.complete ? `the show has ended (${codes}); the install is ${check.text}.`
                        : `the install is ${check.text}. The intro ran from C:\\KESTRANO all the same (${codes}).`;
                    if (files.has("NOPROG.TXT")) text += ` C:\\KESTRANO holds no ${product.program}: it did not run.`;
                }
            }
            // The last picture stays on the canvas; the PC is switched off,
            // and then the page is ready to run again.  The batch waits at
            // its end: the engine's last pictures reach the canvas first (two
            // seconds without a new one, eight at most: a loaded machine
            // delivers the engine's frames late).
            for (let quiet = 0, waited = 0, n = k.frames.length; quiet < 2000 && waited < 8000; waited += 100) {
                await new Promise((r) => setTimeout(r, 100));
                if (mine !== page.run) return;
                quiet = k.frames.length === n ? quiet + 100 : 0;
                n = k.frames.length;
            }
            setRunning(null);
            await switchOff(ci);
            if (mine !== page.run) return;
            say(text);
            k.stage = "done";
            return;
        } else if (files.has("PRODUCT.GO")) {
            if (k.stage !== "product") {
                let how = "from the install kept in this browser";
                if (!keptRun) {
                    k.codes.INSTALL = await code("INSTALL");
                    k.codes.INTRO = await code("INTRO");
                    check = await checkInstall(ci, image, engine);
                    k.install = check.text;
                    how = `after the show (INSTALL exit code ${k.codes.INSTALL}, intro exit code ` +
                        `${k.codes.INTRO}; the install is ${check.text})`;
                }
                if (mine !== page.run) return;
                k.stage = "product";
                k.times.showEnd = performance.now();
                say(`${product.program} is running on ${name}, from C:\\KESTRANO, ${how}. ` +
                    "Click the screen, or Tab to it and press Enter, to play.");
                // An incomplete install is played but never kept.
                keeping = !!keptRun || check.complete;
                if (keeping) await keep(ci, mine, answer, !keptRun);
                keptAt = Date.now();
            } else if (keeping && Date.now() - keptAt >= 1000) {
                await keep(ci, mine, answer, false);
                keptAt = Date.now();
            }
        } else if (files.has("INTRO.GO")) {
            if (k.stage !== "intro") {
                k.codes.INSTALL = await code("INSTALL");
                k.stage = "intro";
                say(`the intro is running on ${name}, from C:\\KESTRANO (INSTALL exit code ${k.codes.INSTALL}).`);
            }
        } else if (files.has("INSTALL.GO")) {
            if (k.stage !== "install") {
                k.stage = "install";
                say(`INSTALL C:\\KESTRANO is copying the floppy in A: to the hard disk (${name}).`);
            }
        }
        await new Promise((r) => setTimeout(r, 100));
    }
}
