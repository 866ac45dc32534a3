// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The PC's sound in the page's audio graph: an AudioWorklet processor that
// plays the mono samples the engine delivers, in the order they came.  Up to
// half a second waits; beyond that the oldest are dropped, so that sound held
// back by the browser does not come late once it starts.
"use strict";

class PcSound extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.waiting = 0;
        this.at = 0;  // how far into queue[0] playing has got
        this.port.onmessage = (e) => {
            this.queue.push(e.data);
            this.waiting += e.data.length;
            while (this.waiting - this.at > sampleRate / 2 && this.queue.length > 1) {
                this.waiting -= this.queue.shift().length;
                this.at = 0;
            }
        };
    }

    process(inputs, outputs) {
        const channels = outputs[0];
        const out = channels[0];
        let i = 0;
        while (i < out.length && this.queue.length) {
            const block = this.queue[0];
            const n = Math.min(out.length - i, block.length - this.at);
            out.set(block.subarray(this.at, this.at + n), i);
            i += n;
            this.at += n;
            if (this.at === block.length) {
                this.waiting -= block.length;
                this.queue.shift();
                this.at = 0;
            }
        }
        out.fill(0, i);
        for (let c = 1; c < channels.length; ++c) channels[c].set(out);
        return true;
    }
}

registerProcessor("pc-sound", PcSound);
