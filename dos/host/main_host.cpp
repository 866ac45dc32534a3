// Start code of the host programs: the model and the DOS layer made ready,
// then the program, then exit code 0 when it returns.
#include "dos/dos.h"
#include "dos/dos_platform.h"
#include "dos/host/host_dos.h"
#include "machine/host/pc_model.h"

int main(int argc, char** argv) {
    HostSetArguments(argc, argv);
    VgaReset();
    HostDosReset();
    SysInit();
    ProgramMain();
    EndProgram(0);
}
