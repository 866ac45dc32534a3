// The page's judgement module of the build tree (KESTRANO_BUILD, build/host
// by default), loaded under Node as the page loads it, with its calls as
// the page makes them (web/judge.js); null where the build made none.
import fs from "node:fs";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";
import {calls, useJudgement} from "../../web/judge.js";

const here = path.dirname(fileURLToPath(import.meta.url));
export const build = path.resolve(process.env.KESTRANO_BUILD || path.join(here, "..", "..", "build", "host"));
export const moduleDir = path.join(build, "web-judge");
export const built = fs.existsSync(path.join(moduleDir, "judge.wasm"));
export const skip = !built && "the build made no judgement module";

let loaded = null;
export async function loadJudgement() {
    if (!built) return null;
    if (!loaded) {
        loaded = (async () => {
            const {default: factory} = await import(pathToFileURL(path.join(moduleDir, "judge.mjs")));
            const judge = calls(await factory({wasmBinary: fs.readFileSync(path.join(moduleDir, "judge.wasm"))}));
            useJudgement(judge);
            return judge;
        })();
    }
    return loaded;
}
