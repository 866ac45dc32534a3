// The installer's flow pieces: the usage block, the copy passes and the
// choice of the source drive.
#include "dos/dos.h"
#include "install/copy_pass.h"
#include "install/install.h"

namespace {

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

namespace {

// INSTALL's own action: copy, a dot each, and any stop ends in the usage text.
struct InstallCopy {
    bool Join(char* dst, const char* tail) {
        JoinOrStop(dst, tail);
        return true;
    }
    bool Same(const char* a, const char* b) { return SameFile(a, b); }
    void Announce() {
        WriteText("Installing : ");
        CheckIo(kSiteAnnounce);
    }
    bool Copy(const char* from, const char* to) { return CopyFile(from, to); }
    void Dot() {
        WriteChar('.');
        CheckIo(kSiteDot);
    }
    [[noreturn]] void Stop(PassStop why, const char* path) {
        switch (why) {
            case PassStop::kSame: StopOnFailure("same file", path);
            case PassStop::kDevice: StopOnFailure("a device, not a file:", path);
            case PassStop::kLoop: StopOnFailure("the directory loops, found again:", path);
            case PassStop::kCopy: StopOnFailure("copy", path);
            default: StopOnFailure("find", path);
        }
    }
};

}  // namespace

void CopyPass(const char* source, const char* destination, bool announce) {
    InstallCopy act;
    RunCopyPass(source, destination, announce, act, g_search, g_repeat);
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
