// floppy batch: the batch that runs a floppy on a DOSBox engine, or its
// RC.BAT, on standard output.
#include <stdio.h>

#include "tools/floppy/batch.h"
#include "tools/floppy/floppy.h"

int PrintBatch(BatchPlan plan, const BatchRequest& r) {
    Prediction p;
    if (!r.floppy.empty()) {
        FloppyListing listing;
        if (!ListFloppy(r.floppy, listing)) return kUnreadable;
        p = PredictInstall(listing, r.pc);
    }
    std::string why;
    int code = JudgeBatchPlan(plan, r.floppy.empty() ? nullptr : &p, why);
    if (code != kDone) {
        Tell("%s\n", why.c_str());
        return code;
    }
    std::vector<std::string> lines = r.rc ? RcBatchLines(plan.flags.empty() ? "Y" : plan.flags) : BatchLines(plan);
    std::string text = JoinLines(lines, r.autoexec ? "\n" : "\r\n");
    if (fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0) {
        Tell("standard output could not be written\n");
        return kBadInput;
    }
    return kDone;
}
