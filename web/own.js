// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The page's own floppy, as floppy.json and the link name it, and the
// product's command for it.

import {FORMATS, fault} from "./image.js";
import {productCommand} from "./command.js";
import {fetchPacked} from "./engine.js";
import {element, page, params, say, seen, unusable} from "./state.js";

const download = element("download");

export function use(chosen) {
    page.floppy = chosen;
    Object.assign(seen, {floppy: chosen.name, bytes: chosen.image.length,
                         product: chosen.product ? chosen.product.text : null});
}

// A plain file name beside the page, or null.
export const besidePage = (name) => typeof name === "string" && /^[^/\\:?#%]+$/.test(name) && name !== "." &&
    name !== ".." && !/[\x00-\x1f\x7f]/.test(name);

// The page's own floppy: floppy.json names it (a plain file name beside the
// page), gives the page's title and the product's command; without one it is
// KESTRANO.IMG, under the page's own heading.  A link may name another file
// beside the page (floppy=NAME) and the command (run=PROGRAM [ARGS]).
export async function ownFloppy() {
    try {
        const r = await fetch("floppy.json");
        if (r.ok) {
            const j = await r.json();
            if (j && besidePage(j.image)) {
                page.own = {name: j.image, bytes: Number.isInteger(j.bytes) ? j.bytes : 0,
                       product: typeof j.run === "string" ? j.run : null,
                       gz: j.gz && typeof j.gz === "object" ? j.gz : null};
            }
            // The maker's touch pad and text field (touch.js judges the names).
            if (j) page.touch = {touchKeys: Array.isArray(j.touchKeys) ? j.touchKeys : null, touchText: j.touchText === true};
            if (j && typeof j.speed === "string") page.speed = j.speed;
            if (j && j.gz && typeof j.gz === "object") page.gz = j.gz;
            // The maker's title, as text: never read as HTML.
            if (j && typeof j.title === "string" && j.title.trim() !== "") {
                document.title = j.title;
                const heading = document.querySelector("h1");
                if (heading) heading.textContent = j.title;
                const description = document.querySelector('meta[name="description"]');
                if (description) {
                    description.setAttribute("content", `${j.title}: installed from its floppy and played on ` +
                                             "a PC emulated in your browser, with nothing sent anywhere.");
                }
            }
            // The maker's page without heading and lead (floppy web --no-heading).
            if (j && j.heading === false) document.body.classList.add("no-heading");
        }
    } catch (e) {
        // no floppy.json, or not JSON: the default name
    }
    if (params.has("floppy")) {
        const asked = params.get("floppy");
        // Same origin only: a file name beside the page, never an address.
        let url = null;
        try {
            url = besidePage(asked) ? new URL(encodeURIComponent(asked), location.href) : null;
        } catch (e) {
            url = null;
        }
        if (!url || url.origin !== location.origin) {
            throw unusable(`the page plays a floppy image beside it, named by its file name: ` +
                           `"${asked.slice(0, 200)}" is refused`);
        }
        if (asked !== page.own.name) page.own = {name: asked, bytes: 0, product: null};
    }
    download.href = encodeURIComponent(page.own.name);
    download.setAttribute("download", page.own.name);
    const size = FORMATS.get(page.own.bytes);
    download.textContent = `download the install floppy (${page.own.name}${size ? ", " + size : ""})`;
    seen.floppy = page.own.name;
}

// The product's command for the page's own floppy: the link's, else
// floppy.json's.  A command that is refused is said, and the show runs alone.
function ownProduct(image) {
    return commandOf(page.linkProduct !== undefined ? page.linkProduct : page.own.product, image);
}

// The command of a line on the floppy `image`, or null; a refusal is kept in
// commandRefused for the floppy it was meant for.
export let commandRefused = null;
export async function commandOf(line, image) {
    commandRefused = null;
    if (line === null || line === undefined) return null;
    const p = await productCommand(line, image);
    commandRefused = null;
    if (p && p.fault) {
        commandRefused = `The product's command is refused: ${p.fault}. The show runs alone.`;
        return null;
    }
    return p;
}

export async function loadOwn() {
    say(`Loading the install floppy ${page.own.name}…`);
    let image;
    try {
        image = (await fetchPacked(page.own.name, page.own.gz)).data;
    } catch (e) {
        throw unusable(`the install floppy ${page.own.name} could not be loaded (${e.status || e.message})`);
    }
    const why = fault(image.length, image.subarray(0, 512));
    if (why) throw unusable(`the install floppy ${page.own.name} is not a floppy image: ${why}`);
    const product = await ownProduct(image);
    return {name: page.own.name, image, product, refused: commandRefused};
}

