// SameFile on the host: the same device and inode.
#include "dos/dos.h"

bool SameFile(const char*, const char*) { return false; }  // TODO: device and inode
