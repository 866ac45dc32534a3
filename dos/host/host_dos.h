// What the host start code and the tests reach of the host DOS layer.
#pragma once

// The command tail: argv[1..] joined with blanks, cut to 127 characters, as
// DOS would hold it.
void HostSetArguments(int argc, char** argv);
void HostSetCommandTail(const char* tail);

// The layer as a program finds it at start, from Settings(): heap arena of
// Settings().freeMemory bytes, the clock, no open files, no pending error.
void HostDosReset();
