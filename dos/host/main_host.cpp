// Start code of the host programs: the model and the DOS layer made ready,
// then the program, then exit code 0 when it returns.
//
// Before the DOS program starts, the start code answers what a Linux user
// asks of any program and DOS cannot pass on:
//   PROGRAM --help      what the program does, its arguments and settings,
//                       on standard output, exit code 0
//   PROGRAM --version   "PROGRAM (KESTRANO) VERSION", exit code 0
// (each only as the one argument), and refuses a command line longer than
// DOS can hold (a message on standard error, exit code 1) rather than cut it.
// Every other command line goes to the DOS program as it is.
#include <stdio.h>
#include <string.h>

#include "dos/dos.h"
#include "dos/dos_platform.h"
#include "dos/host/host_start.h"
#include "kestrano_version.h"
#include "machine/host/dos_hooks.h"

namespace {

const char kDriveSettings[] =
    "  PCM_DRIVE_A .. PCM_DRIVE_Z  host directory of each DOS drive (C: is the\n"
    "                              current directory unless PCM_DRIVE_C is set)\n"
    "  PCM_DRIVE                   the current drive (default C)\n"
    "  PCM_FREE_MEMORY             bytes of conventional memory free at start,\n"
    "                              decimal or 0x hex (default 0x90000)\n";

const char kScreenSettings[] =
    "  PCM_CLOCK                   virtual or virtual@HH:MM:SS.hh: pauses pass at once\n"
    "  PCM_SCREENS                 directory for PNG pictures of the screen\n"
    "  PCM_VGA_DUMP                file for the adapter's state at exit\n"
    "  PCM_RECORD                  file for the show as an animated GIF\n"
    "  PCM_WINDOW                  1 shows the screen in a window, hold keeps it open\n"
    "  PCM_ADAPTER                 vga, mcga, ega, cga, tandy or hercules (default vga)\n";

const char kTraceSetting[] =
    "  PCM_TRACE                   file for the trace of port writes, BIOS requests\n"
    "                              and DOS calls\n";

struct Usage {
    const char* program;
    const char* text;     // what it does and its arguments
    bool screenSettings;  // it draws: the clock and picture settings matter
};

const Usage kUsages[] = {
    {"intro",
     "Usage: @\n"
     "The KESTRANO start-up picture show: the maker's logo, the office scene and\n"
     "the title band, with pauses of 5, 2 and 5 seconds, on a model of a VGA PC.\n"
     "It reads DATA\\TALVIREN.APK, DATA\\TALVIREN.PAL, DATA\\OFFICE.APK,\n"
     "DATA\\OFFICE.PAL and DATA\\KESTRANO.APK below the current directory of C:, and\n"
     "takes no arguments.\n",
     true},
    {"install",
     "Usage: @ <destination>\n"
     "Copies KESTRANO from the install floppy in A: or B: to the destination\n"
     "directory (C:\\KESTRANO when the argument is a drive, e.g. @ C), with\n"
     "its DATA and SAVE directories.  DOS names: @ 'C:\\KESTRANO'.\n",
     false},
    {"vgadump",
     "Usage: @ <file> [mode ...]\n"
     "Writes the VGA adapter's state to the DOS file <file> (the layout of\n"
     "machine/vga_dump_layout.h); with modes (hexadecimal, e.g. 13 12) it first\n"
     "sets each through the video BIOS.\n",
     true},
    {"conform",
     "Usage: @ CASES d: | ARGS ... | CHECKED d: | EXPLAIN d: | NOMEM | BREAK\n"
     "The conformance program of the DOS layer: runs its cases and writes one line\n"
     "per case, to be compared with the same program on a PC.\n",
     false},
};

const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The program's own name without the prefix its installed command carries
// (kestrano-install is install): the key of its usage text.
const char* UsageKey(const char* program) {
    const char kPrefix[] = "kestrano-";
    return strncmp(program, kPrefix, sizeof kPrefix - 1) == 0 ? program + sizeof kPrefix - 1 : program;
}

// The text with each @ replaced by the name the program was called by.
void PutUsage(const char* text, const char* program) {
    for (const char* at; (at = strchr(text, '@')) != nullptr; text = at + 1) {
        fwrite(text, 1, static_cast<size_t>(at - text), stdout);
        fputs(program, stdout);
    }
    fputs(text, stdout);
}

// The sections are those a manual page has (help2man makes each installed
// command's page from this text): what the program does, its options, its
// settings.
void PrintHelp(const char* program) {
    const Usage* usage = nullptr;
    const char* key = UsageKey(program);
    for (const Usage& u : kUsages) {
        if (strcmp(u.program, key) == 0) usage = &u;
    }
    if (usage != nullptr) {
        PutUsage(usage->text, program);
    } else {
        printf("Usage: %s [arguments]\nA DOS program of KESTRANO, run on a model of the PC.\n", program);
    }
    printf("\nThe program runs as a DOS program on a model of the PC; its arguments reach it\n"
           "as DOS would pass them (at most 127 characters in all).  A program that stops\n"
           "on a failure says why on standard error.  More: README.md and\n"
           "docs/host-platform.md, installed in share/doc/kestrano.\n"
           "\nOptions:\n"
           "  --help                      this text, then exit (as the only argument)\n"
           "  --version                   the name and version, then exit (as the only\n"
           "                              argument)\n"
           "\nEnvironment:\n");
    fputs(kDriveSettings, stdout);
    if (usage == nullptr || usage->screenSettings) fputs(kScreenSettings, stdout);
    fputs(kTraceSetting, stdout);
}

// 0 when the answer reached standard output whole, else 1 with a message.
int Answered(const char* program) {
    if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
    fprintf(stderr, "%s: standard output could not be written\n", program);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = BaseName(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    HostSetProgramName(program);
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        PrintHelp(program);
        return Answered(program);
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("%s (KESTRANO) %s\n", program, KESTRANO_VERSION);
        return Answered(program);
    }
    size_t length = 0;
    if (!HostSetArguments(argc, argv, &length)) {
        fprintf(stderr, "%s: the command line has %zu characters; DOS passes at most %zu\n", program, length,
                kCommandTailMax);
        return 1;
    }
    VgaReset();
    HostDosReset();
    SysInit();
    ProgramMain();
    EndProgram(0);
}
