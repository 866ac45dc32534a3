// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The engine's settings and the batch the PC runs: install, the show, the
// product, each step leaving a flag file on Y: for the page to follow.  The
// batch is the kit's own (`floppy batch`, in the judgement module).

import {cpuLines} from "./engine.js";
import {batchLines} from "./judge.js";

// RC.BAT NAME: the exit code of the program before it to Y:\NAME.RC.
export async function rcBatch() {
    return new TextEncoder().encode((await batchLines([], true)).replace(/\n/g, "\r\n"));
}

// The engine's settings and batch.  An install run: the floppy (always
// FLOPPY.IMG inside the engine, whatever its own name) is installed and the
// intro runs; a floppy the engine cannot mount, one without INSTALL.COM, or
// an install that leaves no INTRO.COM runs nothing further and says so on Y:.
// Then the product's command, when there is one, from C:\KESTRANO.  A kept
// run: C:\KESTRANO is given as it was kept, and the product runs at once;
// `empty` are its folders that hold nothing (each given with a file that is
// deleted).  The screen is cleared before the first step, so that nothing
// the engine printed at its start is seen; with `textScreen` (Y:\TEXTSCR.COM
// is given) the product starts on the text screen DOS starts with, whatever
// mode and palette the show left.
export async function config(engine, turbo, product, keptRun, empty, textScreen = false, speed = undefined) {
    const cpu = cpuLines(speed, engine, turbo);
    const options = ["mount=C=drive_c", "mount=Y=drive_y", "end=pause"];
    if (keptRun) {
        options.push("no-install=1", "no-intro=1");
        for (const d of empty) options.push(`command=@DEL C:\\KESTRANO\\${d.replace(/\//g, "\\")}\\KEEP$$$$.TMP > NUL`);
    } else {
        options.push("imgmount=A=FLOPPY.IMG", "command=@DEL C:\\KEEP$$$$.TMP > NUL", "command=@CLS");
    }
    if (product) {
        options.push(`run=${product.text}`);
        if (textScreen) options.push("text-screen=Y:\\TEXTSCR.COM");
        else if (keptRun) options.push("text-screen=CLS");
    }
    return `[dosbox]
machine=svga_s3
[cpu]
${cpu}
[autoexec]
${await batchLines(options)}`;
}
