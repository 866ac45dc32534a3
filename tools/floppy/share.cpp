// Where the floppy tool finds INSTALL.COM, INTRO.COM, the page and the sample's
// pictures: in an
// installed tree, share/kestrano beside the tool's bin folder (so a tree
// unpacked anywhere works); else in the build tree it was built in.
#include <limits.h>
#include <unistd.h>

#include <string>

#include "tools/floppy/floppy.h"

namespace {

bool Exists(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

std::string ToolFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

SharedFiles FindSharedFiles() {
    SharedFiles s;
    std::string share = ToolFolder() + "/../share/kestrano";
    if (Exists(share + "/INSTALL.COM")) {
        s.installCom = share + "/INSTALL.COM";
        s.introCom = share + "/INTRO.COM";
        s.webDir = share + "/web";
        s.enginesDir = share + "/web/emulators";
        s.engineLicence = share + "/web/ENGINE-LICENSE.txt";
        s.samplePictures = share + "/sample/DATA";
        return s;
    }
    s.installCom = KESTRANO_BUILD_INSTALL_COM;
    s.introCom = KESTRANO_BUILD_INTRO_COM;
    s.webDir = KESTRANO_SOURCE_WEB;
    s.enginesDir = KESTRANO_SOURCE_ENGINES;
    s.engineLicence = KESTRANO_SOURCE_ENGINE_LICENCE;
    s.samplePictures = KESTRANO_SOURCE_SAMPLE_PICTURES;
    return s;
}
