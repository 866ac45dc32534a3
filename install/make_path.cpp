// MakePath: makes sure every directory level of a path exists, making the
// missing ones from the shortest to the longest.
//
// For C:\GAMES\X the levels are C:, C:\GAMES and C:\GAMES\X.  A drive alone
// (C:) is never searched for or made.  A path that begins with "\" starts
// with the empty level, the root of the current drive: like a drive alone,
// it always exists and is skipped.  Each other level gets one search (mask
// 10h: directories and plain files) and, if the search does not find it,
// one make; a failed make makes the result false but the walk goes on.
#include "dos/dos.h"
#include "install/install.h"

namespace {

constexpr uint8_t kDirectoriesAndFiles = kAttrDirectory;

// The working path may need one more character than a path holds: its
// closing separator.
constexpr uint16_t kWorkMax = kTextMax + 1;

}  // namespace

bool MakePath(const char* path) {
    bool result = true;
    SearchRecord search;  // MakePath's own; the caller's is left alone

    uint16_t length = TextLength(path);
    if (length > kTextMax) return false;  // not a path this installer builds

    FindFirst(path, kDirectoriesAndFiles, search);
    if (SearchStatus == 0) return true;
    TakeIoError();  // whatever was pending is not this walk's concern

    // Working path: the path with a closing separator.  Scan copy: the same,
    // with each separator already handled overwritten by "/".
    char working[kWorkMax + 1];
    char scan[kWorkMax + 1];
    for (uint16_t i = 0; i <= length; ++i) working[i] = path[i];
    if (length == 0 || working[length - 1] != '\\') {
        working[length] = '\\';
        working[++length] = 0;
    }
    uint16_t levelEnd = length - 1;
    for (uint16_t i = 0; i <= length; ++i) scan[i] = working[i];

    char level[kWorkMax + 1];
    for (;;) {
        uint16_t at = 0;
        while (scan[at] != '\\') ++at;  // the closing separator bounds this

        for (uint16_t i = 0; i < at; ++i) level[i] = working[i];
        level[at] = 0;

        bool driveAlone = at > 0 && level[at - 1] == ':';
        bool rootAlone = at == 0;
        if (!driveAlone && !rootAlone) {
            FindFirst(level, kDirectoriesAndFiles, search);
            if (SearchStatus != 0) {
                MakeDirectory(level);
                if (TakeIoError() != 0) result = false;
            }
        }

        scan[at] = '/';
        if (at == levelEnd) break;
    }
    return result;
}
