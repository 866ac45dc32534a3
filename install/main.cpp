// INSTALL <destination>: the installer's main sequence.
//
// The destination is made first, then the install disk is looked for in A:
// or B:; the plain files of the disk's root are copied into the destination,
// those of its DATA directory into the destination's DATA, and last an empty
// SAVE directory is made.  The console shows "Installing : ", one "." per
// file and a line end.  Every failure the installer detects ends in the
// usage block and exit code 0; only a failed console write of the progress
// line ends through the fatal stop.
#include "dos/dos.h"
#include "install/install.h"

namespace {

const char kDefaultDestination[] = "C:\\KESTRANO";

// The values the installer keeps for its whole run.
char g_destination[kTextMax + 1];
char g_argument[kArgMax + 1];
char g_source[kTextMax + 1];
char g_sourceData[kTextMax + 1];  // A:\DATA\ or B:\DATA\ (the disk's DATA directory)
char g_installRoot[kTextMax + 1];

// MakePath, or the usage block when a level could not be made.
void MakePathOrStop(const char* path) {
    if (!MakePath(path)) StopOnFailure("make directory", path);
}

}  // namespace

void ProgramMain() {
    if (ArgCount() != 1) ShowUsageAndStop();

    TextCopy(g_destination, kDefaultDestination);
    ArgString(1, g_argument);
    if (TextLength(g_argument) < 4) {
        g_destination[0] = g_argument[0];  // the drive, taken as it is
    } else if (!TextCopy(g_destination, g_argument)) {
        ShowUsageAndStop();
    }

    MakePathOrStop(g_destination);
    if (!ChooseSourceDrive(g_source)) StopOnFailure("no disk in A: or B:", "");

    if (!TextEndsWith(g_destination, '\\')) JoinOrStop(g_destination, "\\");
    // Nor may the root's files go over the disk's own DATA files (INSTALL
    // A:\DATA): each pass checks only its own two directories.
    TextCopy(g_sourceData, g_source);
    JoinOrStop(g_sourceData, "DATA\\");
    if (SameFile(g_sourceData, g_destination)) StopOnFailure("same file", g_destination);
    CopyPass(g_source, g_destination, true);

    TextCopy(g_installRoot, g_destination);
    JoinOrStop(g_destination, "DATA");
    MakePathOrStop(g_destination);
    JoinOrStop(g_destination, "\\");
    CopyPass(g_sourceData, g_destination, false);

    WriteLineEnd();
    CheckIo(kSiteLineEnd);

    JoinOrStop(g_installRoot, "SAVE");
    MakePathOrStop(g_installRoot);
    EndProgram(0);
}
