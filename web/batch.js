// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The engine's settings and the batch the PC runs: install, the show, the
// product, each step leaving a flag file on Y: for the page to follow.

import {cpuLines} from "./engine.js";

export function rcBatch() {
    // RC.BAT NAME: the exit code of the program before it to Y:\NAME.RC, one
    // label per code (a redirection is opened even where IF is false).
    const lines = [];
    for (let c = 255; c > 0; --c) lines.push(`IF ERRORLEVEL ${c} GOTO R${c}`);
    lines.push("ECHO 0 > Y:\\%1.RC", "GOTO END");
    for (let c = 255; c > 0; --c) lines.push(`:R${c}`, `ECHO ${c} > Y:\\%1.RC`, "GOTO END");
    lines.push(":END");
    return new TextEncoder().encode(lines.join("\r\n") + "\r\n");
}

// The engine's settings and batch.  An install run: the floppy (always
// FLOPPY.IMG inside the engine, whatever its own name) is installed and the
// intro runs; a floppy the engine cannot mount, one without INSTALL.COM, or
// an install that leaves no INTRO.COM runs nothing further and says so on Y:
// (with GOTO: a redirection after IF is opened even where IF is false).  Then
// the product's command, when there is one, from C:\KESTRANO.  A kept run:
// C:\KESTRANO is given as it was kept, and the product runs at once; `empty`
// are its folders that hold nothing (each given with a file that is deleted).
// The screen is cleared before the first step, so that nothing the engine
// printed at its start is seen; with `textScreen` (Y:\TEXTSCR.COM is given)
// the product starts on the text screen DOS starts with, whatever mode and
// palette the show left.
export function config(engine, turbo, product, keptRun, empty, textScreen = false, speed = undefined) {
    const cpu = cpuLines(speed, engine, turbo);
    const play = product ? [
        `IF NOT EXIST C:\\KESTRANO\\${product.program} GOTO NOPROG`,
        "C:",
        "CD \\KESTRANO",
    ].concat(textScreen ? ["Y:\\TEXTSCR.COM"] : keptRun ? ["CLS"] : [], [
        "ECHO x > Y:\\PRODUCT.GO",
        `CALL ${product.text}`,
        "CALL Y:\\RC.BAT PRODUCT",
        "GOTO DONE",
        ":NOPROG",
        "ECHO x > Y:\\NOPROG.TXT",
        "GOTO DONE",
    ]) : ["GOTO DONE"];
    const steps = keptRun ? empty.map((d) => `DEL C:\\KESTRANO\\${d.replace(/\//g, "\\")}\\KEEP$$$$.TMP > NUL`) : [
        "DEL C:\\KEEP$$$$.TMP > NUL",
        "IMGMOUNT A FLOPPY.IMG -t floppy > NUL",
        "IF NOT EXIST A:\\NUL GOTO NOMOUNT",
        "IF NOT EXIST A:\\INSTALL.COM GOTO NOINST",
        "CLS",
        "ECHO x > Y:\\INSTALL.GO",
        "A:",
        "INSTALL C:\\KESTRANO",
        "CALL Y:\\RC.BAT INSTALL",
        "IF NOT EXIST C:\\KESTRANO\\INTRO.COM GOTO NOINTRO",
        "ECHO x > Y:\\INTRO.GO",
        "C:",
        "CD \\KESTRANO",
        "INTRO",
        "CALL Y:\\RC.BAT INTRO",
    ];
    const ends = keptRun ? [] : [
        ":NOMOUNT",
        "ECHO x > Y:\\NOMOUNT.TXT",
        "GOTO DONE",
        ":NOINST",
        "ECHO x > Y:\\NOINST.TXT",
        "GOTO DONE",
        ":NOINTRO",
        "ECHO x > Y:\\NOINTRO.TXT",
    ];
    return `[dosbox]
machine=svga_s3
[cpu]
${cpu}
[autoexec]
@ECHO OFF
MOUNT C drive_c > NUL
MOUNT Y drive_y > NUL
${steps.concat(play, ends).join("\n")}
:DONE
ECHO x > Y:\\DONE.TXT
PAUSE > NUL
`;
}
