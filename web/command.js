// SPDX-License-Identifier: MIT (KESTRANO-LICENSE.txt beside the page)
// The product's command, as a link or floppy.json gives it.

// "PROGRAM [ARGS]" as the PC runs it from C:\KESTRANO: {program, text}, the
// program's name upper case; {fault} when it is no DOS program name or its
// arguments hold what the batch would take as more than plain arguments
// (%, <, >, |, quotes, a line break); null when empty.
export function productCommand(line) {
    const t = String(line).trim();
    if (!t) return null;
    const m = /^(\S+)(?:\s+(.*))?$/s.exec(t);
    const program = m[1].toUpperCase(), args = (m[2] || "").trim();
    if (!/^[A-Z0-9_$~!#@-]{1,8}\.(COM|EXE|BAT)$/.test(program)) {
        return {fault: `${m[1]} is no DOS program name (NAME.COM, NAME.EXE or NAME.BAT)`};
    }
    if (args.length > 100 || !/^[A-Za-z0-9 /\\._:=,+!#$@~^()[\]{}'-]*$/.test(args)) {
        return {fault: `the arguments of ${program} are not plain DOS arguments`};
    }
    return {program, text: args ? `${program} ${args}` : program};
}
