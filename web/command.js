// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The product's command, as a link or floppy.json gives it, judged by the
// kit's own rule on the floppy it is for (`floppy check --run`).

export {productOn as productCommand} from "./judge.js";
