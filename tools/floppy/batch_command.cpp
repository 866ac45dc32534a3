// floppy batch: the batch that runs a floppy on a DOSBox engine, or its
// RC.BAT, on standard output.
#include <stdio.h>

#include "tools/floppy/batch.h"
#include "tools/floppy/floppy.h"

namespace {

// A text that goes into a batch line as it is: printable ASCII (a line end
// would start another line, ^Z ends the batch), a tab only in the caller's
// own batch line, and unless it is the caller's own batch line
// (`line`), nothing DOS takes for a redirection, a pipe or a batch variable.
bool PlainLine(const std::string& text, const char* what, bool line = false) {
    for (unsigned char c : text) {
        if ((c < 0x20 && !(line && c == '\t')) || c > 0x7E) {
            Tell("%s refused: a batch line takes printable ASCII only\n", what);
            return false;
        }
        if (!line && (c == '<' || c == '>' || c == '|' || c == '%')) {
            Tell("%s \"%s\" refused: it holds %c, which DOS takes for a redirection, a pipe or a batch variable\n",
                 what, text.c_str(), c);
            return false;
        }
    }
    return true;
}

bool DriveSpec(const std::string& spec, const char* what) {
    bool letter = spec.size() >= 3 && ((spec[0] >= 'A' && spec[0] <= 'Z') || (spec[0] >= 'a' && spec[0] <= 'z'));
    if (!letter || spec[1] != '=') {
        Tell("%s \"%s\" refused: give a drive letter, =, and a path (D=path)\n", what, spec.c_str());
        return false;
    }
    return PlainLine(spec, what, true);
}

}  // namespace

int PrintBatch(BatchPlan plan, const BatchRequest& r) {
    if (plan.flags == "none") plan.flags.clear();
    bool ok = plan.flags.empty() || (plan.flags.size() == 1 && ((plan.flags[0] >= 'A' && plan.flags[0] <= 'Z') ||
                                                                 (plan.flags[0] >= 'a' && plan.flags[0] <= 'z')));
    if (!ok) {
        Tell("--flags \"%s\" refused: give a drive letter, or none\n", plan.flags.c_str());
        return kBadUsage;
    }
    const std::string& d = plan.destination;
    if (d.size() < 3 || d[1] != ':' || d[2] != '\\' || !PlainLine(d, "--destination") || d.back() == '\\') {
        Tell("--destination \"%s\" refused: give a drive and a folder, such as C:\\KESTRANO\n", d.c_str());
        return kBadUsage;
    }
    for (const std::string& m : plan.mounts)
        if (!DriveSpec(m, "--mount")) return kBadUsage;
    for (const std::string& m : plan.images)
        if (!DriveSpec(m, "--imgmount")) return kBadUsage;
    for (const std::string& c : plan.commands)
        if (!PlainLine(c, "--command", true)) return kBadUsage;
    if (!PlainLine(plan.afterIntro, "--after-intro") || !PlainLine(plan.textScreen, "--text-screen"))
        return kBadUsage;
    if (!plan.run.empty()) {
        // The product's command by the kit's one rule: on a floppy, one of
        // the programs INSTALL copies from it.
        std::string line, program, why;
        bool judged;
        if (r.floppy.empty()) {
            judged = JudgeCommandLine(plan.run, line, program, why);
        } else {
            FloppyListing listing;
            if (!ListFloppy(r.floppy, listing)) return kUnreadable;
            judged = JudgeRunCommand(PredictInstall(listing, r.pc), plan.run, line, why);
        }
        if (!judged) {
            Tell("--run \"%s\" refused: %s\n", plan.run.c_str(), why.c_str());
            return kBadInput;
        }
        plan.run = line;
    }
    std::vector<std::string> lines = r.rc ? RcBatchLines(plan.flags.empty() ? "Y" : plan.flags) : BatchLines(plan);
    std::string text = JoinLines(lines, r.autoexec ? "\n" : "\r\n");
    if (fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0) {
        Tell("standard output could not be written\n");
        return kBadInput;
    }
    return kDone;
}
