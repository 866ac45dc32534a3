// The picture intro: black palettes, then the show; exit code 0, and the
// screen keeps what the show left on it.
#include "dos/dos.h"
#include "intro/intro.h"

void ProgramMain() {
    PrepareBlackPalettes();
    ShowIntro();
}
