// The picture intro: black palettes, then the show; exit code 0, and the
// screen keeps what the show left on it.  Without a VGA it says so in one
// line and ends at once with kExitNoVga (docs/pcs.md).
#include "dos/dos.h"
#include "intro/intro.h"
#include "intro/vga/display.h"

void ProgramMain() {
    if (!HasVga()) {
        WriteText("The picture show needs a VGA.");
        WriteLineEnd();
        EndProgram(kExitNoVga);
    }
    PrepareBlackPalettes();
    ShowIntro();
}
