// ExplainStop on the host: the reason a program stops, on standard error.
#include "dos/dos.h"

void ExplainStop(const char*, const char*) {}  // TODO: the last failed DOS operation
