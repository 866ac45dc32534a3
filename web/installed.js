// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The check of the tree INSTALL left on C:, by the kit's own judgement: every
// file INSTALL copies from the floppy on this PC, with the bytes it reads
// off it, and SAVE.  The installer's exit code is 0 even when it stops, so
// the tree is the truth.

export {judgeInstalled as checkInstall} from "./judge.js";
