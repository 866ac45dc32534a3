// Why a host program stops: one line on standard error, beside the DOS
// program's own output, which stays byte for byte what DOS would show.
//
//   intro: open DATA\KESTRANO.APK: path not found (3)           fatal stop
//   install: copy A:\X: create C:\KESTRANO\X: access denied (5)  ExplainStop
//
// The failure a line names is the first of its run: a later failure while
// the error is still pending is most often its consequence (a read of a file
// whose open failed is 103), so it does not replace it.  A failure while no
// error is pending (the program took the last one) starts a new run; a file,
// search or directory operation that succeeds while none is pending, and
// ExplainStop, end it.  A search that finds no more files (18) is the normal
// end of a search, neither failure nor success, and a failed search does not
// replace a failure held.  A code the program put in the pending error itself
// (a copy found short) belongs to no operation: when no failure is held, the
// code the program took last is what a line names.
//
// Every noted operation is also a line of the PCM_TRACE file:
//   dos open DATA\OFFICE.APK = 0
#include <stdio.h>
#include <string.h>

#include "dos/dos.h"
#include "dos/dos_platform.h"
#include "dos/host/host_start.h"
#include "machine/host/dos_hooks.h"
#include "machine/host/settings.h"

namespace {

struct Failure {
    bool held;
    uint8_t operation;
    uint16_t code;
    char name[160];
};

Failure g_failure;
uint16_t g_taken;  // the last failure's code the program took, while its run lasts
char g_program[64];

const char* OperationText(uint8_t operation) {
    switch (operation) {
        case kOpOpen: return "open";
        case kOpCreate: return "create";
        case kOpRead: return "read";
        case kOpWrite: return "write";
        case kOpClose: return "close";
        case kOpSize: return "size";
        case kOpFindFirst: return "find";
        case kOpFindNext: return "find next";
        case kOpMakeDirectory: return "make directory";
        case kOpOutput: return "write to standard output";
        case kOpAllocate: return "allocate";
    }
    return "DOS call";
}

// Joins the non-empty parts with `separator`.
void Append(char* line, size_t size, const char* separator, const char* part) {
    if (part == nullptr || part[0] == 0) return;
    size_t n = strlen(line);
    snprintf(line + n, size - n, "%s%s", n ? separator : "", part);
}

// "<program>: <step> <name>: <operation> <DOS name>: <error text> (<code>)",
// empty parts left out.
void WriteReason(const char* step, const char* name, const Failure* failure, uint16_t code) {
    char line[1200] = "";
    char part[600] = "";
    Append(line, sizeof line, "", g_program);
    Append(part, sizeof part, " ", step);
    Append(part, sizeof part, " ", name);
    Append(line, sizeof line, ": ", part);
    if (failure != nullptr) {
        part[0] = 0;
        Append(part, sizeof part, " ", OperationText(failure->operation));
        Append(part, sizeof part, " ", failure->name);
        Append(line, sizeof line, ": ", part);
        code = failure->code;
    }
    if (code != 0) {
        snprintf(part, sizeof part, "%s (%u)", DosErrorText(code), code);
        Append(line, sizeof line, ": ", part);
    }
    if (line[0] != 0) fprintf(stderr, "%s\n", line);
}

}  // namespace

const char* DosErrorText(uint16_t code) {
    switch (code) {
        case kErrInvalidFunction: return "invalid function";
        case kErrFileNotFound: return "file not found";
        case kErrPathNotFound: return "path not found";
        case kErrTooManyOpenFiles: return "too many open files";
        case kErrAccessDenied: return "access denied";
        case kErrInvalidHandle: return "invalid handle";
        case kErrBlocksDestroyed: return "memory control blocks destroyed";
        case kErrInsufficientMemory: return "insufficient memory";
        case kErrInvalidBlockAddress: return "invalid memory block address";
        case kErrInvalidAccess: return "invalid access code";
        case kErrInvalidDrive: return "invalid drive";
        case kErrCurrentDirectory: return "attempt to remove the current directory";
        case kErrNotSameDevice: return "not the same device";
        case kErrNoMoreFiles: return "no more files";
        case kErrFileExists: return "file exists";
        case kErrCannotMake: return "cannot make directory entry";
        case kErrShortRead: return "short read";
        case kErrShortWrite: return "short write";
        case kErrNoFileName: return "handle without a name";
        case kErrFileNotOpen: return "file not open";
        case kErrWriteProtected: return "write-protected";
        case kErrUnknownUnit: return "unknown unit";
        case kErrDriveNotReady: return "drive not ready";
        case kErrUnknownCommand: return "unknown command";
        case kErrDataError: return "data error";
        case kErrBadRequestLength: return "bad request structure length";
        case kErrSeekError: return "seek error";
        case kErrUnknownMedia: return "unknown media type";
        case kErrSectorNotFound: return "sector not found";
        case kErrOutOfPaper: return "printer out of paper";
        case kErrWriteFault: return "write fault";
        case kErrReadFault: return "read fault";
        case kErrGeneralFailure: return "general failure";
        case kErrOutOfMemory: return "out of memory";
    }
    return "DOS error";
}

void HostSetProgramName(const char* name) { snprintf(g_program, sizeof g_program, "%s", name); }

void SysNote(uint8_t operation, const char* dosName, uint16_t result) {
    if (dosName == nullptr) dosName = "";
    if (Settings().traceFile != nullptr) {
        char line[400];
        snprintf(line, sizeof line, "%s%s%s = %u", OperationText(operation), dosName[0] ? " " : "", dosName,
                 result);
        TraceDosCall(line);
    }
    bool search = operation == kOpFindFirst || operation == kOpFindNext;
    if (search && result == kErrNoMoreFiles) return;
    if (result == 0) {
        // Console output and memory are no part of a run of file operations.
        bool files = operation != kOpOutput && operation != kOpAllocate;
        if (files && PendingIoError == 0) {
            g_failure.held = false;
            g_taken = 0;
        }
        return;
    }
    // A failure while no error is pending starts a new run (the program has
    // taken the one before); a search's failure never replaces one held,
    // since a search leaves the pending error alone.
    if (g_failure.held && (search || PendingIoError != 0)) return;
    g_failure.held = true;
    g_failure.operation = operation;
    g_failure.code = result;
    snprintf(g_failure.name, sizeof g_failure.name, "%s", dosName);
}

void SysNoteTaken(uint16_t code) {
    if (code != 0) g_taken = code;
}

void SysNoteFatalStop(uint8_t code) {
    WriteReason(nullptr, nullptr, g_failure.held ? &g_failure : nullptr, code);
    g_failure.held = false;
}

void ExplainStop(const char* step, const char* name) {
    WriteReason(step, name, g_failure.held ? &g_failure : nullptr, g_taken);
    g_failure.held = false;
    g_taken = 0;
}
