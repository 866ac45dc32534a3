// SameFile on the pc: the canonical names DOS gives (int 21h AH=60h).
#include "dos/dos.h"

bool SameFile(const char*, const char*) { return false; }  // TODO: AH=60h
