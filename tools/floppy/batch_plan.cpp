// Whether a batch plan makes a sound batch: what `floppy batch` and the
// page's module refuse before a line is written.
#include "tools/floppy/batch.h"
#include "tools/floppy/floppy.h"

namespace {

// A text that goes into a batch line as it is: printable ASCII (a line end
// would start another line, ^Z ends the batch), a tab only in the caller's
// own batch line, and unless it is the caller's own batch line
// (`line`), nothing DOS takes for a redirection, a pipe or a batch variable.
bool PlainLine(const std::string& text, const char* what, std::string& why, bool line = false) {
    for (unsigned char c : text) {
        if ((c < 0x20 && !(line && c == '\t')) || c > 0x7E) {
            why = std::string(what) + " refused: a batch line takes printable ASCII only";
            return false;
        }
        if (!line && (c == '<' || c == '>' || c == '|' || c == '%')) {
            why = std::string(what) + " \"" + text + "\" refused: it holds " + char(c) +
                  ", which DOS takes for a redirection, a pipe or a batch variable";
            return false;
        }
    }
    return true;
}

bool DriveMapping(const std::string& mapping, const char* what, std::string& why) {
    bool letter = mapping.size() >= 3 && ((mapping[0] >= 'A' && mapping[0] <= 'Z') || (mapping[0] >= 'a' && mapping[0] <= 'z'));
    if (!letter || mapping[1] != '=') {
        why = std::string(what) + " \"" + mapping + "\" refused: give a drive letter, =, and a path (D=path)";
        return false;
    }
    return PlainLine(mapping, what, why, true);
}

}  // namespace

int JudgeBatchPlan(BatchPlan& plan, const Prediction* onFloppy, std::string& why) {
    if (plan.flags == "none") plan.flags.clear();
    bool ok = plan.flags.empty() || (plan.flags.size() == 1 && ((plan.flags[0] >= 'A' && plan.flags[0] <= 'Z') ||
                                                                 (plan.flags[0] >= 'a' && plan.flags[0] <= 'z')));
    if (!ok) {
        why = "--flags \"" + plan.flags + "\" refused: give a drive letter, or none";
        return kBadUsage;
    }
    const std::string& d = plan.destination;
    if (!PlainLine(d, "--destination", why)) return kBadUsage;
    if (d.size() < 3 || d[1] != ':' || d[2] != '\\' || d.back() == '\\') {
        why = "--destination \"" + d + "\" refused: give a drive and a folder, such as C:\\KESTRANO";
        return kBadUsage;
    }
    for (const std::string& m : plan.mounts)
        if (!DriveMapping(m, "--mount", why)) return kBadUsage;
    for (const std::string& m : plan.images)
        if (!DriveMapping(m, "--imgmount", why)) return kBadUsage;
    for (const std::string& c : plan.commands)
        if (!PlainLine(c, "--command", why, true)) return kBadUsage;
    if (!PlainLine(plan.afterIntro, "--after-intro", why) || !PlainLine(plan.textScreen, "--text-screen", why))
        return kBadUsage;
    if (!plan.run.empty()) {
        // The product's command by the kit's one rule: on a floppy, one of
        // the programs INSTALL copies from it.
        std::string line, program, reason;
        bool judged = onFloppy ? JudgeRunCommand(*onFloppy, plan.run, line, reason)
                               : JudgeCommandLine(plan.run, line, program, reason);
        if (!judged) {
            why = "--run \"" + plan.run + "\" refused: " + reason;
            return kBadInput;
        }
        plan.run = line;
    }
    return kDone;
}
