// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// A hidden page pauses its PC, and goes on where it was when it is shown
// again, its sound with it: the PC's clock stands still meanwhile (the
// show's pauses last as long as they would have), and the tab rests.

import {holdSound} from "./audio.js";
import {changes, page, seen} from "./state.js";

let paused = null;  // the engine paused while the page was hidden

export const isPaused = () => paused !== null && paused === page.running;

function follow() {
    const ci = page.running;
    if (document.hidden && ci && paused !== ci) {
        ci.pause();
        paused = ci;
        holdSound(true);
        seen.paused = true;
        seen.pauses = (seen.pauses || 0) + 1;
    } else if (!document.hidden && paused) {
        // An engine switched off meanwhile is not woken.
        if (paused === ci) ci.resume();
        paused = null;
        holdSound(false);
        seen.paused = false;
    }
}

document.addEventListener("visibilitychange", follow);
// A PC started while the page is hidden (a run that follows another) rests too.
changes.addEventListener("running", follow);
