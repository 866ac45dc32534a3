// The installer's flow pieces: the usage block, the copy passes and the
// choice of the source drive.
#include "dos/dos.h"
#include "install/install.h"

namespace {

constexpr uint16_t kNoMoreFiles = 18;  // the one status that ends a pass well

// A copy whose destination is its source would create the file over
// itself, emptying it, before reading it.
void StopIfSame(const char* source, const char* destination) {
    if (SameFile(source, destination)) StopOnFailure("same file", destination);
}

SearchRecord g_search;  // one record for both copy passes

}  // namespace

void ShowUsageAndStop() {
    // Not checked: a failed line leaves the rest unwritten (console writes
    // do nothing while an error is pending) and the exit code stays 0.
    WriteLineEnd();
    WriteText("Install error !");
    WriteLineEnd();
    WriteText("Usage : INSTALL <destination>");
    WriteLineEnd();
    WriteText(" Examples:");
    WriteLineEnd();
    WriteText("   INSTALL C");
    WriteLineEnd();
    WriteText("   INSTALL C:\\KESTRANO");
    WriteLineEnd();
    EndProgram(0);
}

void StopOnFailure(const char* step, const char* name) {
    ExplainStop(step, name);
    ShowUsageAndStop();
}

void CopyPass(const char* source, const char* destination, bool announce) {
    char pattern[kTextMax + 1];
    TextCopy(pattern, source);
    JoinOrStop(pattern, "*.*");
    StopIfSame(source, destination);  // before any file is made
    FindFirst(pattern, kAttrArchive, g_search);  // plain files only
    if (SearchStatus == 0) {
        if (announce) {
            WriteText("Installing : ");
            CheckIo(kSiteAnnounce);
        }
        char from[kTextMax + 1];
        char to[kTextMax + 1];
        do {
            // The found name goes into both paths; one that is not a plain
            // 8.3 name (a separator, "..", a drive) is refused before it can.
            if (!IsShortName(g_search.name)) break;
            TextCopy(from, source);
            JoinOrStop(from, g_search.name);
            TextCopy(to, destination);
            JoinOrStop(to, g_search.name);
            // The same file under another spelling: a link, "..", two
            // drives on one disk.
            StopIfSame(from, to);
            // A name longer than the file layer keeps is not cut by it
            // either: such a copy fails, and the usage block follows.
            if (!CopyFile(from, to)) StopOnFailure("copy", from);
            WriteChar('.');
            CheckIo(kSiteDot);
            FindNext(g_search);
        } while (SearchStatus == 0);
        // Only "no more files" ends a pass: a search that fails in its
        // middle (the disk's directory can no longer be read) would leave
        // the rest of the files uncopied.
        if (SearchStatus == kNoMoreFiles) return;
    }
    StopOnFailure("find", pattern);
}

bool ChooseSourceDrive(char* source) {
    if (ProbeDrive(0) != 0) ProbeDrive(1);  // its result is not used
    if (ProbeDrive(0) == 0) {
        TextCopy(source, "A:\\");
        return true;
    }
    if (ProbeDrive(1) == 0) {
        TextCopy(source, "B:\\");
        return true;
    }
    return false;
}

void JoinOrStop(char* dst, const char* tail) {
    if (!TextJoin(dst, tail)) StopOnFailure("too long", dst);
}
