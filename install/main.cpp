// The installer (placeholder until the copy lands).
#include "dos/dos.h"

void ProgramMain() {
    WriteText("Installing : ");
    WriteLineEnd();
}
