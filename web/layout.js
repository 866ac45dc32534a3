// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The screen's size: in a view too narrow to have the bar beside the screen,
// the bar and the lines under it go below it, and the screen takes what is
// left of the view's height (style.css reads the height as --side).

import {element} from "./state.js";

const stage = element("stage");
const side = stage.querySelector(".side");
const beside = matchMedia("(min-aspect-ratio: 3 / 2)");

function fit() {
    const h = beside.matches ? 0 : Math.ceil(side.getBoundingClientRect().height);
    stage.style.setProperty("--side", `${h}px`);
}

new ResizeObserver(fit).observe(side);
beside.addEventListener("change", fit);
fit();
