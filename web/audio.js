// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The PC's sound in the page: the engine's samples played through the
// worklet in sound.js.

import {giveToPc} from "./keyboard.js";
import {element, seen} from "./state.js";

const soundHint = element("sound");

// The engine's samples through an AudioWorklet at the engine's rate.  The
// browser may hold sound back until the page is clicked: "click to start"
// shows on the screen while it does, and the first click or key starts it.
const audio = {context: null, node: null, rate: 0};

function soundState() {
    const s = audio.context ? audio.context.state : null;
    seen.sound.state = s;
    soundHint.hidden = s !== "suspended";
}

export function sound(ci, samples) {
    const s = seen.sound;
    s.samples += samples.length;
    for (let i = 0; i < samples.length; ++i) if (Math.abs(samples[i]) > 1e-4) ++s.loud;
    const rate = ci.soundFrequency();
    if (!rate || !window.AudioContext) return;
    if (!audio.context || audio.rate !== rate) {
        if (audio.context) audio.context.close().catch(() => {});
        let context;
        try {
            context = new AudioContext({sampleRate: rate, latencyHint: "interactive"});
        } catch (e) {
            return;
        }
        Object.assign(audio, {context, node: null, rate});
        context.onstatechange = soundState;
        soundState();
        if (context.audioWorklet) {
            context.audioWorklet.addModule("sound.js").then(() => {
                if (audio.context !== context) return;
                audio.node = new AudioWorkletNode(context, "pc-sound", {numberOfInputs: 0, outputChannelCount: [2]});
                audio.node.connect(context.destination);
            }).catch(() => {});
        }
    }
    if (audio.node) audio.node.port.postMessage(samples.slice());
}

const wake = () => {
    if (audio.context && audio.context.state === "suspended") audio.context.resume().then(soundState, () => {});
};
document.addEventListener("pointerdown", wake, true);
document.addEventListener("keydown", wake, true);
soundHint.addEventListener("click", giveToPc);

// The sound held while the PC is paused, and let go on where it was; a
// context the browser still holds back stays so until the player's click.
let held = false;
export function holdSound(hold) {
    const c = audio.context;
    if (hold) {
        held = !!c && c.state === "running";
        if (held) c.suspend().then(soundState, () => {});
    } else if (held) {
        held = false;
        if (c && c.state === "suspended") c.resume().then(soundState, () => {});
    }
}
