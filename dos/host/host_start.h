// What the host start code and the tests reach of the host DOS layer.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The command tail DOS holds: at most this many characters.
constexpr size_t kCommandTailMax = 127;

// The command tail: argv[1..] joined with blanks, as DOS would hold it.
// A line longer than kCommandTailMax is not one DOS can pass: false, and the
// tail holds its first kCommandTailMax characters (the start code refuses to
// run the program then).  `length` gets the joined line's length.
bool HostSetArguments(int argc, char** argv, size_t* length = nullptr);
void HostSetCommandTail(const char* tail);

// The layer as a program finds it at start, from Settings(): heap arena of
// Settings().freeMemory bytes, the clock, no open files, no pending error.
void HostDosReset();

// The program's name as it starts each line it writes on standard error
// ("install: ..."); "" leaves it out.
void HostSetProgramName(const char* name);

// The text of a DOS error code ("path not found" for 3), as the host's
// lines on standard error give it; "DOS error" for a code without one.
const char* DosErrorText(uint16_t code);
