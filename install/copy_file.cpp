// CopyFile: the bytes of one file into a new file, as one unchecked group.
//
// Below 65000 bytes, and when the largest free block is strictly larger than
// the file, the copy is one read and one write through a block of exactly
// the file's size, freed before either file is closed.  Else it goes through
// the 512-byte piece buffer until a read delivers fewer than 512 bytes.
// Every step runs whatever failed before it; PendingIoError, read once at
// the end, and the count of bytes the reads delivered give the result.  A
// read that ends early without an error (a damaged disk whose directory
// entry still gives the full size) leaves a short file: the count, held
// against the size taken at the open, makes that copy a failure too.  A
// source that DOS opens as a device is no file: the copy fails before its
// destination is made.
#include "dos/dos.h"
#include "install/install.h"

namespace {

constexpr int32_t kOneBlockLimit = 65000;
constexpr uint16_t kPieceSize = 512;

uint8_t g_piece[kPieceSize];  // CopyFile's piece buffer
FileHandle g_sourceFile;
FileHandle g_destinationFile;

}  // namespace

bool CopyFile(const char* source, const char* destination) {
    BindFile(g_sourceFile, source);
    BindFile(g_destinationFile, destination);
    OpenExisting(g_sourceFile, 1);
    // A name a device driver holds opens the device: no file to copy, and
    // nothing is created for it.
    if (IsDevice(g_sourceFile)) {
        CloseFile(g_sourceFile);
        TakeIoError();
        return false;
    }
    int32_t size = FileSize(g_sourceFile);
    CreateFile(g_destinationFile, 1);

    // A size below 0 cannot come from a file; it takes the piece loop, which
    // allocates nothing.
    uint32_t delivered = 0;
    if (size >= 0 && size < kOneBlockLimit && LargestFreeBlock() > size) {
        uint16_t bytes = static_cast<uint16_t>(size);
        FarPtr block = AllocBlock(bytes);
        delivered = ReadUpTo(g_sourceFile, block, bytes);
        WriteRecords(g_destinationFile, block, bytes);  // whole, whatever arrived
        FreeBlock(block);
    } else {
        uint16_t count;
        do {
            count = ReadUpTo(g_sourceFile, NearToFar(g_piece), kPieceSize);
            WriteRecords(g_destinationFile, NearToFar(g_piece), count);
            delivered += count;
        } while (count == kPieceSize);
    }

    CloseFile(g_destinationFile);
    CloseFile(g_sourceFile);
    bool failed = TakeIoError() != 0;
    return !failed && delivered == static_cast<uint32_t>(size);
}
