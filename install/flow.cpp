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
RepeatCheck g_repeat;   // the names a pass has found

bool SameText(const char* a, const char* b) {
    uint16_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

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

void StartRepeatCheck(RepeatCheck& c) {
    c.kept[0] = 0;
    c.power = 1;
    c.since = 0;
}

bool FoundAgain(RepeatCheck& c, const char* name) {
    if (c.since > 0 && SameText(c.kept, name)) return true;
    if (c.since == c.power || c.since == 0) {
        uint16_t i = 0;
        for (; name[i] != 0 && i < 12; ++i) c.kept[i] = name[i];
        c.kept[i] = 0;
        if (c.since != 0 && c.power < 0x8000) c.power = static_cast<uint16_t>(c.power * 2);
        c.since = 0;
    }
    ++c.since;
    return false;
}

void CopyPass(const char* source, const char* destination, bool announce) {
    char pattern[kTextMax + 1];
    TextCopy(pattern, source);
    JoinOrStop(pattern, "*.*");
    StopIfSame(source, destination);  // before any file is made
    FindFirst(pattern, kAttrArchive, g_search);  // plain files only
    StartRepeatCheck(g_repeat);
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
            // A device name would open the device, not the file: CON waits
            // for the keyboard, NUL gives nothing and swallows everything.
            if (IsDeviceName(g_search.name)) StopOnFailure("a device, not a file:", from);
            if (FoundAgain(g_repeat, g_search.name)) StopOnFailure("the directory loops, found again:", from);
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
