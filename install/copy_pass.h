// The copy pass itself: the plain files of one directory gone through in
// search order, each judged and handed on.  What is done with each file, and
// with a stop, is the caller's: INSTALL copies and stops with its usage text;
// the floppy tool's prediction reads each file and notes why the pass would
// end.  The caller is a template parameter, resolved when compiled, so the
// pass costs INSTALL.COM nothing over a pass written for it alone.
//
// An action provides:
//   bool Join(char* dst, const char* tail)    TextJoin, or stop: never cut
//   bool Same(const char* a, const char* b)   a and b are one file
//   void Announce()                           the first file was found
//   bool Copy(const char* from, const char* to)
//   void Dot()                                one file copied
//   void Stop(PassStop why, const char* path)
// Stop may end the program; when it returns, so does the pass (false).
#pragma once

#include "dos/dos.h"
#include "install/install.h"

// Why a pass ends before "no more files", with the path INSTALL names in
// its stop text.  The name the search gave, where there is one, is in the
// pass's search record.
enum class PassStop : uint8_t {
    kSame,    // path: the destination (or file) that is the source
    kFind,    // path: the pattern.  The first search found no plain file
              // (SearchStatus not 0, nothing announced), or it gave a name
              // that is no 8.3 name (SearchStatus 0), or the search ended on
              // SearchStatus in the middle of the pass
    kDevice,  // path: the source file; the name found is a device name
    kLoop,    // path: the source file; the name found came again
    kCopy,    // path: the source file; it could not be copied
};

constexpr uint16_t kNoMoreFiles = 18;  // the one status that ends a pass well

// True when the pass ended on "no more files".  `search` and `repeat` are
// the caller's (INSTALL keeps one of each for both passes).  A path that
// would outgrow its buffer is the action's Join to refuse.
template <class Action>
bool RunCopyPass(const char* source, const char* destination, bool announce, Action& act, SearchRecord& search,
                 RepeatCheck& repeat) {
    char pattern[kTextMax + 1];
    TextCopy(pattern, source);
    if (!act.Join(pattern, "*.*")) return false;
    // A copy whose destination is its source would create the file over
    // itself, emptying it, before reading it: checked before any file is made.
    if (act.Same(source, destination)) {
        act.Stop(PassStop::kSame, destination);
        return false;
    }
    FindFirst(pattern, kAttrArchive, search);  // plain files only
    StartRepeatCheck(repeat);
    if (SearchStatus == 0) {
        if (announce) act.Announce();
        char from[kTextMax + 1];
        char to[kTextMax + 1];
        do {
            // The found name goes into both paths; one that is not a plain
            // 8.3 name (a separator, "..", a drive) is refused before it can.
            if (!IsShortName(search.name)) break;
            TextCopy(from, source);
            if (!act.Join(from, search.name)) return false;
            // A device name would open the device, not the file: CON waits
            // for the keyboard, NUL gives nothing and swallows everything.
            if (IsDeviceName(search.name)) {
                act.Stop(PassStop::kDevice, from);
                return false;
            }
            if (FoundAgain(repeat, search.name)) {
                act.Stop(PassStop::kLoop, from);
                return false;
            }
            TextCopy(to, destination);
            if (!act.Join(to, search.name)) return false;
            // The same file under another spelling: a link, "..", two
            // drives on one disk.
            if (act.Same(from, to)) {
                act.Stop(PassStop::kSame, to);
                return false;
            }
            // A name longer than the file layer keeps is not cut by it
            // either: such a copy fails.
            if (!act.Copy(from, to)) {
                act.Stop(PassStop::kCopy, from);
                return false;
            }
            act.Dot();
            FindNext(search);
        } while (SearchStatus == 0);
        // Only "no more files" ends a pass: a search that fails in its
        // middle (the disk's directory can no longer be read) would leave
        // the rest of the files uncopied.
        if (SearchStatus == kNoMoreFiles) return true;
    }
    act.Stop(PassStop::kFind, pattern);
    return false;
}
