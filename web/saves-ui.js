// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The kept install's controls: play it, install again (asked first), and
// the saves exported as a zip or imported from one.

import {dropBeforeImport, dropKept, getBeforeImport, keepBeforeImport, kept, putKept, readSavesZip, savesZip,
        SAVES_MOST, withSaves} from "./saves.js";
import {keep, showKept, showStorage} from "./kept.js";
import {halt, start} from "./run.js";
import {count} from "./util.js";
import {element, notice, page, seen} from "./state.js";

const playKept = element("play");
const reinstall = element("reinstall");
const confirmBox = element("confirm");
const exportSaves = element("export");
const importSaves = element("import");
const undoImport = element("undo-import");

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
// is offered with them.  A file that is no such zip, or one whose entries
// are not what it declares, is refused with the reason, and the kept saves
// stay as they were.  The saves it replaces are kept, and "bring back the
// saves before the import" puts them back.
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
        const before = page.record;
        const aside = await keepBeforeImport(before);
        const fresh = withSaves(before, save);
        page.record = fresh;
        const refused = await putKept(fresh);
        if (refused) kept.why = refused;
        showStorage();
        k.imported = (k.imported || 0) + 1;
        notice(aside ? `The saves before the import are kept for this visit only (${aside}).` : null);
        showKept(page.record, true);
        undoImport.hidden = false;
    } catch (e) {
        ++k.refused;
        notice(`${file.name} is no zip of saves: ${e && e.message ? e.message : e}. The kept saves are as they were.`);
    }
});

// The offer to bring back the saves an import replaced, when there are some
// for this floppy.
export async function offerUndo(floppy) {
    const before = floppy && floppy.sha ? await getBeforeImport(floppy.sha) : null;
    if (page.floppy === floppy) undoImport.hidden = !before;
}

undoImport.addEventListener("click", async () => {
    const into = page.floppy;
    if (!into || !page.record) return;
    const before = await getBeforeImport(into.sha);
    if (page.floppy !== into) return;
    if (!before) {
        undoImport.hidden = true;
        return;
    }
    await halt();
    if (page.floppy !== into || !page.record) return;
    page.record = withSaves(page.record, before.files);
    const refused = await putKept(page.record);
    if (refused) kept.why = refused;
    try {
        await dropBeforeImport(into.sha);
    } catch (e) {
        // kept aside still: offered again, and bringing it back again changes nothing
    }
    undoImport.hidden = true;
    seen.undone = (seen.undone || 0) + 1;
    notice(null);
    showStorage();
    showKept(page.record, true);
});
