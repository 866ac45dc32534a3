// The kit's judgement for the web page, compiled to WebAssembly: what
// `floppy check` says of a floppy, the product command's rule, the installed
// tree held to the prediction, and the batch that runs a floppy.  A plain C
// interface: bytes and texts in, JSON text out (NUL-ended, the module's own
// until the next call).  The image goes into the module's memory file
// system and is read by the same host DOS layer as the floppy tool reads it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tools/floppy/batch.h"
#include "tools/floppy/floppy.h"

namespace {

constexpr const char* kImagePath = "/floppy.img";

std::string g_out;  // the last answer
bool g_have = false;  // a floppy was judged
FloppyListing g_listing;
CheckVerdict g_verdict;
std::vector<TreeFile> g_tree;

// A JSON string: ", \ and control characters escaped; a byte from 80h up
// (a raw name's) as the character of that number, so the text stays valid
// whatever the floppy holds.
std::string Json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char u[8];
            snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string Json(const std::vector<std::string>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + Json(v[i]);
    return out + "]";
}

const char* Answer(const std::string& json) {
    g_out = json;
    return g_out.c_str();
}

const char* Refusal(const std::string& why) { return Answer("{\"ok\":false,\"why\":" + Json(why) + "}"); }

Pc PcByName(const char* name) {
    std::string n = name ? name : "";
    return n == "dosbox" ? Pc::kDosBox : n == "dosbox-x" ? Pc::kDosBoxX : Pc::kDos;
}

std::string PredictionJson(const Prediction& p) {
    std::string copies = "[";
    for (size_t i = 0; i < p.copies.size(); ++i)
        copies += std::string(i ? "," : "") + "{\"name\":" + Json(p.copies[i]) +
                  ",\"size\":" + std::to_string(p.sizes[i]) + "}";
    copies += "]";
    return "{\"finishes\":" + std::string(p.finishes ? "true" : "false") + ",\"copies\":" + copies +
           ",\"bytes\":" + std::to_string(p.bytes) + ",\"stopStep\":" + Json(p.stopStep) +
           ",\"stopReason\":" + Json(p.stopReason) + ",\"announced\":" + (p.announced ? "true" : "false") +
           ",\"leftOut\":" + Json(p.leftOut) + ",\"warnings\":" + Json(p.warnings) +
           ",\"pictures\":" + Json(p.pictures) + ",\"picturesShow\":" + (p.picturesShow ? "true" : "false") + "}";
}

// Reads "NAME=VALUE" lines: the options of `floppy batch` without their
// dashes; flags (capture, hold-after-install, no-install, no-intro) take 1.
bool PlanFromLines(const char* text, BatchPlan& plan, std::string& why) {
    std::string all = text ? text : "";
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            why = "\"" + line + "\" is no NAME=VALUE";
            return false;
        }
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "flags") plan.flags = value;
        else if (key == "destination") plan.destination = value;
        else if (key == "mount") plan.mounts.push_back(value);
        else if (key == "imgmount") plan.images.push_back(value);
        else if (key == "command") plan.commands.push_back(value);
        else if (key == "no-install") plan.install = value != "1";
        else if (key == "no-intro") plan.intro = value != "1";
        else if (key == "after-intro") plan.afterIntro = value;
        else if (key == "text-screen") plan.textScreen = value;
        else if (key == "run") plan.run = value;
        else if (key == "capture") plan.capture = value == "1";
        else if (key == "hold-after-install") plan.holdAfterInstall = value == "1";
        else if (key == "end" && (value == "exit" || value == "pause" || value == "stay"))
            plan.end = value == "pause" ? BatchPlan::End::kPause
                       : value == "stay"  ? BatchPlan::End::kStay
                                          : BatchPlan::End::kExit;
        else {
            why = "\"" + line + "\" is no option of the batch";
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

// `floppy check --pc PC` of an image: its report and exit code, and each
// PC's prediction.  The floppy is kept for judge_run, judge_tree and
// judge_batch.
const char* judge_floppy(const uint8_t* image, uint32_t size, const char* name, const char* pc) {
    g_have = false;
    // A new file each time: the DOS layer keeps an image's volume while the
    // file's identity (inode, size, time) stays, and an overwritten file in
    // the module's memory keeps its inode.
    unlink(kImagePath);
    FILE* f = fopen(kImagePath, "wb");
    bool written = f && fwrite(image, 1, size, f) == size;
    if (f && fclose(f) != 0) written = false;
    if (!written) return Refusal("the image could not be held");
    std::string error;
    g_listing = FloppyListing{};
    if (!ListImage(kImagePath, g_listing, error)) {
        // The report names the image as the user gave it.
        size_t at = error.find(kImagePath);
        if (at != std::string::npos) error.replace(at, strlen(kImagePath), name ? name : "the floppy");
        return Answer("{\"ok\":false,\"exit\":" + std::to_string(kUnreadable) + ",\"why\":" + Json(error) + "}");
    }
    JudgeFloppy(name ? name : "the floppy", g_listing, PcByName(pc), true, g_verdict);
    g_have = true;
    std::string each = "{";
    const char* names[] = {"dos", "dosbox", "dosbox-x"};
    for (int i = 0; i < 3; ++i)
        each += std::string(i ? "," : "") + Json(names[i]) + ":" + PredictionJson(g_verdict.each[i]);
    each += "}";
    return Answer("{\"ok\":true,\"exit\":" + std::to_string(g_verdict.allFinish ? kDone : kBadInput) +
                  ",\"pc\":" + Json(names[g_verdict.chosen]) + ",\"report\":" + Json(g_verdict.report) +
                  ",\"notes\":" + Json(g_listing.notes) + ",\"dataLoops\":" + (g_listing.dataLoops ? "true" : "false") +
                  ",\"prediction\":" + PredictionJson(g_verdict.Chosen()) + ",\"each\":" + each + "}");
}

// `floppy check --run COMMAND` on the floppy last judged (its DOS kernel
// prediction, as check --run takes it): the command as it is run, or why not.
const char* judge_run(const char* command) {
    if (!g_have) return Refusal("no floppy has been judged");
    std::string normalised, why;
    if (!JudgeRunCommand(g_verdict.each[0], command ? command : "", normalised, why)) return Refusal(why);
    return Answer("{\"ok\":true,\"command\":" + Json(normalised) + "}");
}

// The installed tree, one entry a call, then the verdict on the floppy last
// judged for its PC (`floppy check --pc PC --installed DIR`).
void judge_tree_begin() { g_tree.clear(); }
void judge_tree_add(const char* path, int folder, const uint8_t* bytes, uint32_t size) {
    TreeFile f;
    f.path = path ? path : "";
    f.folder = folder != 0;
    if (bytes && size) f.bytes.assign(bytes, bytes + size);
    g_tree.push_back(std::move(f));
}
const char* judge_tree_end() {
    if (!g_have) return Refusal("no floppy has been judged");
    TreeVerdict v = JudgeTree(g_verdict.Chosen(), g_tree);
    g_tree.clear();
    return Answer("{\"ok\":true,\"complete\":" + std::string(v.complete ? "true" : "false") +
                  ",\"text\":" + Json(v.text) + ",\"missing\":" + Json(v.missing) + ",\"short\":" +
                  Json(v.shortFiles) + ",\"differs\":" + Json(v.differing) + "}");
}

// `floppy batch` with these options (NAME=VALUE lines); a product command
// is judged on the floppy last judged, when there is one.
const char* judge_batch(const char* options, int rc) {
    BatchPlan plan;
    std::string why;
    if (!PlanFromLines(options, plan, why)) return Refusal(why);
    if (JudgeBatchPlan(plan, g_have ? &g_verdict.each[0] : nullptr, why) != kDone) return Refusal(why);
    std::vector<std::string> lines = rc ? RcBatchLines(plan.flags.empty() ? "Y" : plan.flags) : BatchLines(plan);
    return Answer("{\"ok\":true,\"batch\":" + Json(JoinLines(lines, "\n")) + "}");
}

}  // extern "C"
