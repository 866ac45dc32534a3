// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// A page opened as a file: browsers refuse its modules and the engines'
// requests, so this plain script, which they do run, says what to do.
"use strict";
if (location.protocol === "file:") {
    document.getElementById("status").textContent =
        "Open this page through a web server: run tools/serve-web and open the address it prints.";
    if (new URLSearchParams(location.search).get("watch") === "1") window.kestrano = {stage: "failed", run: 0, refused: 0};
}
