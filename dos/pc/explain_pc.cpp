// ExplainStop on the pc: nothing.  A DOS program says what the system says.
#include "dos/dos.h"

void ExplainStop(const char*, const char*) {}
