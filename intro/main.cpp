// The picture intro (placeholder until the show lands).
#include "dos/dos.h"

void ProgramMain() {}
