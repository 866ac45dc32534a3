// floppy: builds an install floppy from a product folder, tells what INSTALL
// will do with a floppy, and makes the web page that runs one.
//
//   floppy build PRODUCT-DIR OUT.IMG [--format 360|720|1200|1440|2880] [--label NAME] [--folder DIR]
//   floppy check IMAGE-or-FOLDER [--list] [--pc dos|dosbox|dosbox-x] [--extract DIR] | [--run "PROGRAM [ARGS]"]
//   floppy web IMAGE OUT-DIR [--title TEXT] [--run "PROGRAM [ARGS]"] [--speed auto|max|N] [--no-heading]
//
// Exit codes: 0 done (check: INSTALL would finish), 1 bad input or a file
// that cannot be written (check: INSTALL would stop), 2 bad usage, 3 (check)
// no floppy image, or one that cannot be read.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>

#include <CLI/CLI.hpp>
#include <string>

#include "kestrano_version.h"
#include "tools/command_line.h"
#include "tools/floppy/floppy.h"

namespace {

// What one PC's INSTALL does, in a line: "finishes (8 dots)" or "stops at the
// second pass after 3 dots: ...".
std::string Outcome(const Prediction& p) {
    std::string dots = std::to_string(p.copies.size()) + (p.copies.size() == 1 ? " dot" : " dots");
    if (p.finishes) return "finishes (" + dots + ")";
    if (p.stopReason.empty()) return "would copy " + dots + ", but there is no INSTALL.COM to run";
    return "stops at " + p.stopStep + " after " + dots + ": " + p.stopReason;
}

bool SameOutcome(const Prediction& a, const Prediction& b) {
    return a.finishes == b.finishes && a.copies == b.copies && a.stopReason == b.stopReason;
}

}  // namespace

namespace {

// The files INSTALL copies, as the PC reads them, into a new or empty folder.
bool Extract(const Prediction& p, const std::string& dir, std::string& why) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode) || !std::filesystem::is_empty(dir)) {
            why = dir + " is not a new or empty folder";
            return false;
        }
    } else if (mkdir(dir.c_str(), 0755) != 0) {
        why = dir + ": " + strerror(errno);
        return false;
    }
    for (size_t i = 0; i < p.copies.size(); ++i) {
        std::string name = p.copies[i];
        std::string path = dir + "/" + name;
        if (name.compare(0, 5, "DATA\\") == 0) {
            mkdir((dir + "/DATA").c_str(), 0755);
            path = dir + "/DATA/" + name.substr(5);
        }
        FILE* f = fopen(path.c_str(), "wb");
        bool ok = f && fwrite(p.contents[i].data(), 1, p.contents[i].size(), f) == p.contents[i].size();
        if (f && fclose(f) != 0) ok = false;
        if (!ok) {
            why = path + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

bool ListFloppy(const std::string& what, FloppyListing& listing) {
    std::string error;
    struct stat st;
    bool folder = stat(what.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!(folder ? ListFolder(what, listing, error) : ListImage(what, listing, error))) {
        Tell("%s\n", error.c_str());
        return false;
    }
    return true;
}

int CheckFloppy(const std::string& what, bool list, const std::string& pcName, const std::string& extract) {
    FloppyListing listing;
    if (!ListFloppy(what, listing)) return kUnreadable;
    // The host programs read a floppy as a DOS kernel does; DOSBox 0.74 and
    // DOSBox-X read some floppies otherwise (an image's raw names, marked
    // folders, entries without clusters).  Each is predicted; the report
    // follows the PC asked for, a DOS kernel by default.
    const Pc pcs[] = {Pc::kDos, Pc::kDosBox, Pc::kDosBoxX};
    Prediction each[3];
    int chosen = pcName == "dosbox" ? 1 : pcName == "dosbox-x" ? 2 : 0;
    // A folder is read alike on every PC: one prediction serves all three.
    for (int i = 0; i < 3; ++i) {
        bool keep = !extract.empty() && (i == chosen || !listing.image);
        each[i] = listing.image || i == 0 ? PredictInstall(listing, pcs[i], keep) : each[0];
    }
    const Prediction& p = each[chosen];
    bool all = true;
    for (const Prediction& x : each) all &= x.finishes;
    std::string text;
    if (list) {
        // For scripts: the files INSTALL copies on that PC, one a line, and
        // why it would stop on standard error.
        for (const std::string& c : p.copies) text += c + "\n";
        if (!p.finishes)
            Tell("INSTALL would stop%s%s\n", p.stopStep.empty() ? "" : (" at " + p.stopStep).c_str(),
                    p.stopReason.empty() ? ": there is no INSTALL.COM on the floppy" : (": " + p.stopReason).c_str());
    } else {
        text = DescribePrediction(what, listing, p);
        std::string differ;
        for (int i = 0; i < 3; ++i)
            if (i != chosen && !SameOutcome(each[i], p))
                differ += std::string("  on ") + PcName(pcs[i]) + ", INSTALL " + Outcome(each[i]) + "\n";
        if (!differ.empty())
            text += std::string("\nThe PCs read this floppy differently (the report above is for ") + PcName(pcs[chosen]) +
                    ", which the host programs follow):\n" + differ;
    }
    if (!extract.empty()) {
        std::string why;
        if (!Extract(p, extract, why)) {
            Tell("%s\n", why.c_str());
            return kBadInput;
        }
    }
    if (fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0) {
        Tell("standard output could not be written\n");
        return kBadInput;
    }
    if (list) return p.finishes ? kDone : kBadInput;
    return all ? kDone : kBadInput;
}

int main(int argc, char** argv) {
    std::string name = CalledName(argc, argv, "floppy");
    SetTool(name);
    CLI::App app{"Builds an install floppy from a product folder, tells what INSTALL will do with a floppy, and\n"
                 "makes the web page that runs one."};
    SetUpCommandLine(app, name, KESTRANO_VERSION);
    app.footer("Exit codes: 0 done, 1 bad input or a file that cannot be written, 2 bad usage;\n"
               "check: 0 when INSTALL would finish, 1 when it would stop, 3 when the file is no floppy image or\n"
               "cannot be read.");
    app.require_subcommand(1);

    std::string product, image, what, outDir;
    BuildOptions o;
    CLI::App* build = app.add_subcommand(
        "build",
        "A product folder to an install floppy image.\n"
        "The plain files of PRODUCT-DIR go into the floppy's root, those of PRODUCT-DIR/DATA into DATA,\n"
        "with the build's INSTALL.COM and INTRO.COM in the root; names are written in upper case. Order\n"
        "on the floppy, which is the order INSTALL copies in: the product's root files by name,\n"
        "INSTALL.COM, INTRO.COM, then DATA's files by name. Every stamp is 2000-01-01 00:00 and the\n"
        "serial 4B45-5354: the same product gives the same bytes. The image is written whole or not\n"
        "at all. Refused, with the file and the reason: a name that is no DOS 8.3 name or two that\n"
        "become one, a product file named INSTALL.COM or INTRO.COM, a folder other than DATA or inside\n"
        "DATA, no DATA or an empty one, more root entries or bytes than the format holds, a link, a\n"
        "device, a file that cannot be read. A warning, and the floppy made: DATA without one of the\n"
        "intro's five picture files, or one the intro would not show.");
    build->add_option("product", product, "the product folder: plain files, and DATA with plain files")->required();
    build->add_option("image", image, "the image file to write")->required();
    build->add_option("--format", o.kb, "360, 720, 1200, 1440 (default) or 2880: the floppy's size in KB")
        ->check(CLI::IsMember({360, 720, 1200, 1440, 2880}));
    build->add_option("--label", o.label, "the volume label, up to 11 characters (default KESTRANO)");
    build->add_option("--folder", o.folder,
                      "also lay the floppy's files into this new or empty folder (for the host programs' "
                      "PCM_DRIVE_A)");

    CLI::App* check = app.add_subcommand(
        "check",
        "What INSTALL will do with a floppy, without running it.\n"
        "Every file in the order INSTALL copies it, the dots it prints, what it leaves on the floppy and\n"
        "why, whether it finishes or stops with its usage text and where, whether the intro's five\n"
        "pictures will show, and the bytes the destination needs. An image is read as a DOS kernel reads\n"
        "it, from its boot sector, FAT and raw directory entries (a file with the read-only attribute is\n"
        "one INSTALL cannot open); a folder as the host programs' drive A:. Where DOSBox 0.74 or DOSBox-X\n"
        "would read the floppy otherwise, the report says what INSTALL does there. Exit code 0 when\n"
        "INSTALL would finish on every one of them, 1 when it would stop on one, 3 when the file is\n"
        "no floppy image or cannot be read.");
    check->add_option("floppy", what, "a floppy image, or a folder that is a floppy for the host programs")
        ->required();
    bool list = false;
    CLI::Option* listFlag = check->add_flag("--list", list,
                    "print only the files INSTALL copies, one a line in its order (DATA\\NAME for DATA's), and "
                    "why it would stop on standard error");
    std::string pc = "dos";
    check->add_option("--pc", pc,
                      "the PC to predict for: dos (a DOS kernel, as the host programs read a floppy; the default), "
                      "dosbox (DOSBox 0.74) or dosbox-x; with --list the exit code is that PC's")
        ->check(CLI::IsMember({"dos", "dosbox", "dosbox-x"}));
    std::string extract;
    check->add_option("--extract", extract,
                      "also write the files INSTALL copies, as that PC reads them off the floppy, into this new "
                      "or empty folder (DATA's into DIR/DATA), for scripts that compare an install with them");

    std::string run;
    check->add_option("--run", run,
                      "instead: whether \"PROGRAM [ARGS]\" is a product command for this floppy (PROGRAM a .COM, "
                      ".EXE or .BAT that INSTALL copies); prints it as it is run, or the reason and exit code 1")
        ->excludes(listFlag);

    CLI::App* web = app.add_subcommand(
        "web",
        "The web page that runs a floppy, for any static web host.\n"
        "The page runs INSTALL C:\\KESTRANO, then the intro, on DOSBox compiled to WebAssembly. OUT-DIR\n"
        "(new, empty, or an earlier page) gets the page, its engines, the image and floppy.json, ready\n"
        "for any static web host; OUT-DIR.zip the same files, index.html at its top. OUT-DIR/NAME.jsdos\n"
        "is the bundle for other DOS players: the image and its DOSBox settings.");
    web->add_option("image", image, "the floppy image")->required();
    web->add_option("out-dir", outDir, "the folder to write")->required();
    std::string title = "KESTRANO install floppy";
    web->add_option("--title", title,
                    "the page's title and heading (default \"KESTRANO install floppy\"), shown as text");
    CLI::Option* webRun = web->add_option(
        "--run", run,
        "\"PROGRAM [ARGS]\": the product's command, run from C:\\KESTRANO after the show (floppy.json's \"run\"); "
        "refused unless PROGRAM is a .COM, .EXE or .BAT that INSTALL copies");
    std::string speed = "20000";
    web->add_option("--speed", speed,
                    "the PC's speed: N, the most emulated cycles a millisecond (200 to 1000000; default 20000, "
                    "about a 486; fewer where the browser cannot give them), auto (the engine's judgement: 3000 for DOS programs), or max (as fast as the "
                    "browser goes: a core kept busy)")
        ->check([](const std::string& v) {
            std::string why;
            return JudgeSpeed(v, why) ? std::string() : why;
        });
    bool noHeading = false;
    web->add_flag("--no-heading", noHeading,
                  "the page without its heading and lead text, for a game site's frame: the title stays the "
                  "page's title (floppy.json's \"heading\": false)");

    AddHelpAll(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : kBadUsage;
    }
    if (*build) return BuildFloppy(product, image, o);
    if (*check) return check->count("--run") ? CheckRunCommand(what, run) : CheckFloppy(what, list, pc, extract);
    if (*web) {
        PageOptions o;
        o.title = title;
        o.run = webRun->count() ? &run : nullptr;
        o.speed = speed;
        o.heading = !noHeading;
        return MakePage(image, outDir, o);
    }
    return kBadUsage;
}
