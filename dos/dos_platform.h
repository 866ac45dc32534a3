// The primitives each platform gives the DOS services layer (dos/dos.cpp).
// Each returns 0 or the DOS error code of its failure; the layer above turns
// them into PendingIoError and record counts.  Names are DOS names.
#pragma once

#include "dos/dos.h"

void SysInit();  // before ProgramMain: memory shrunk, break and critical-error answers set

uint16_t SysOpen(const char* name, uint16_t& handle);    // existing file, read/write (mode 2)
uint16_t SysCreate(const char* name, uint16_t& handle);  // create or truncate, normal attributes
uint16_t SysRead(uint16_t handle, FarPtr buffer, uint16_t bytes, uint16_t& done);
uint16_t SysWrite(uint16_t handle, FarPtr buffer, uint16_t bytes, uint16_t& done);
uint16_t SysClose(uint16_t handle);
uint16_t SysFileSize(uint16_t handle, int32_t& bytes);  // position is kept
bool SysIsDevice(uint16_t handle);                      // the handle reaches a device

uint16_t SysFindFirst(const char* pattern, uint8_t mask, SearchRecord& r);
uint16_t SysFindNext(SearchRecord& r);
uint16_t SysMakeDirectory(const char* name);

uint16_t SysWriteStdout(const char* text, uint16_t length);

// The command tail as DOS keeps it: at most 127 characters, NUL-terminated.
void SysCommandTail(char* out);

uint16_t SysAllocate(uint16_t paragraphs, uint16_t& segment);
uint16_t SysFree(uint16_t segment);
uint16_t SysLargestParagraphs();

void SysTimeOfDay(TimeOfDay& t);

[[noreturn]] void SysExit(uint8_t code);

// ---- Diagnostics --------------------------------------------------------------
// The layer tells the platform the outcome of every DOS operation it makes:
//   SysNote(operation, dosName, result)  after the operation, with the code
//                                        the layer gives it (0: success)
//   SysNoteTaken(code)                   the program took the pending error
//                                        (TakeIoError), 0 or a failure's code
//   SysNoteFatalStop(code)               the fatal stop, once its text is out
// dosName is the name the program gave ("" where the operation has none).
// On the host they keep the last failure for ExplainStop and the fatal stop's
// line on standard error, and write the PCM_TRACE lines; on the pc they are
// empty inline functions and cost nothing.  Both come from sys_note.h in
// dos/pc or dos/host, found through the include path.
enum : uint8_t {
    kOpOpen,
    kOpCreate,
    kOpRead,
    kOpWrite,
    kOpClose,
    kOpSize,
    kOpFindFirst,
    kOpFindNext,
    kOpMakeDirectory,
    kOpOutput,    // standard output
    kOpAllocate,  // a memory block
};

#include "sys_note.h"
