// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The kept install's controls: play it, install again (asked first), and
// the saves exported as a zip or imported from one.

import {dropKept, kept, putKept, readSavesZip, savesZip, SAVES_MOST} from "./saves.js";
import {keep, showKept, showStorage} from "./kept.js";
import {halt, start} from "./run.js";
import {count} from "./util.js";
import {element, notice, page, seen} from "./state.js";

const playKept = element("play");
const reinstall = element("reinstall");
const confirmBox = element("confirm");
const exportSaves = element("export");
const importSaves = element("import");

playKept.addEventListener("click", () => start("kept"));
reinstall.addEventListener("click", () => {
    confirmBox.hidden = false;
    reinstall.hidden = true;
    document.getElementById("reinstall-no").focus();
});
document.getElementById("reinstall-no").addEventListener("click", () => {
    confirmBox.hidden = true;
    reinstall.hidden = false;
});
document.getElementById("reinstall-yes").addEventListener("click", async () => {
    const gone = page.floppy;
    await halt();
    if (page.floppy !== gone) return;
    try {
        await dropKept(gone.sha);
    } catch (e) {
        notice(`The kept install could not be thrown away: ${e && e.message ? e.message : e}`);
        return;
    }
    page.record = null;
    showKept(null, false);
    start();
});

const saveName = () => `${page.floppy.name.replace(/\.[^.]*$/, "").replace(/[^A-Za-z0-9_-]/g, "_") || "FLOPPY"}-SAVE.zip`;

exportSaves.addEventListener("click", async () => {
    const k = seen;
    if (page.running && k.stage === "product") {
        try {
            const ci = page.running;
            await keep(ci, page.run, (p) => p, false);
        } catch (e) {
            // the kept record as it stands
        }
    }
    if (!page.record) return;
    const zip = savesZip(page.record);
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([zip], {type: "application/zip"}));
    link.download = saveName();
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    k.exported = (k.exported || 0) + 1;
});

// A zip of saves put back in place of the kept ones (the run that goes on is
// ended first, so that it does not write over them); then the kept install
// is offered with them.  A file that is no such zip is refused, and the kept
// saves stay as they were.
importSaves.addEventListener("change", async () => {
    const file = importSaves.files[0];
    importSaves.value = "";
    const k = seen;
    if (!file || !page.floppy || !page.record) return;
    const into = page.floppy;
    try {
        if (file.size > 2 * SAVES_MOST) throw new Error(`it holds ${count(file.size)} bytes`);
        const save = readSavesZip(new Uint8Array(await file.arrayBuffer()));
        if (page.floppy !== into) return;
        await halt();
        if (page.floppy !== into || !page.record) return;
        const fresh = {sha: into.sha, name: into.name, when: Date.now(),
                       files: page.record.files.filter(([p]) => !/^SAVE(\/|$)/.test(p)).concat(save)
                           .sort((a, b) => (a[0] < b[0] ? -1 : 1))};
        page.record = fresh;
        const refused = await putKept(fresh);
        if (refused) kept.why = refused;
        showStorage();
        k.imported = (k.imported || 0) + 1;
        notice(null);
        showKept(page.record, true);
    } catch (e) {
        ++k.refused;
        notice(`${file.name} is no zip of saves: ${e && e.message ? e.message : e}. The kept saves are as they were.`);
    }
});
