// floppy: builds an install floppy from a product folder, tells what INSTALL
// will do with a floppy, and makes the web page that runs one.
//
//   floppy build PRODUCT-DIR OUT.IMG [--format 360|720|1200|1440|2880] [--label NAME] [--folder DIR]
//   floppy check IMAGE-or-FOLDER [--list | --run "PROGRAM [ARGS]"]
//   floppy web IMAGE OUT-DIR [--run "PROGRAM [ARGS]"]
//
// Exit codes: 0 done (check: INSTALL would finish), 1 bad input or a file
// that cannot be written (check: INSTALL would stop), 2 bad usage.
#include <stdio.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <string>

#include "kestrano_version.h"
#include "tools/floppy/floppy.h"

int CheckFloppy(const std::string& what, bool list) {
    FloppyListing listing;
    std::string error;
    struct stat st;
    bool folder = stat(what.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!(folder ? ListFolder(what, listing, error) : ListImage(what, listing, error))) {
        fprintf(stderr, "floppy: %s\n", error.c_str());
        return kBadInput;
    }
    Prediction p = PredictInstall(listing);
    std::string text;
    if (list) {
        // For scripts: the files INSTALL copies, one a line, and why it
        // would stop on standard error.
        for (const std::string& c : p.copies) text += c + "\n";
        if (!p.finishes)
            fprintf(stderr, "floppy: INSTALL would stop%s%s\n", p.stopStep.empty() ? "" : (" at " + p.stopStep).c_str(),
                    p.stopReason.empty() ? ": there is no INSTALL.COM on the floppy" : (": " + p.stopReason).c_str());
    } else {
        text = DescribePrediction(what, listing, p);
    }
    if (fputs(text.c_str(), stdout) < 0 || fflush(stdout) != 0) {
        fprintf(stderr, "floppy: standard output could not be written\n");
        return kBadInput;
    }
    return p.finishes ? kDone : kBadInput;
}

int main(int argc, char** argv) {
    CLI::App app{"Builds an install floppy from a product folder, tells what INSTALL will do with a floppy, and\n"
                 "makes the web page that runs one.",
                 "floppy"};
    app.set_version_flag("--version", "floppy " KESTRANO_VERSION);
    app.footer("Exit codes: 0 done, 1 bad input or a file that cannot be written, 2 bad usage;\n"
               "check: 0 when INSTALL would finish, 1 when it would stop.");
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
        "What INSTALL will do with a floppy, without running it: every file in the order INSTALL copies\n"
        "it, the dots it prints, what it leaves on the floppy and why, whether it finishes or stops with\n"
        "its usage text and where, whether the intro's five pictures will show, and the bytes the\n"
        "destination needs. An image is read as DOS reads it (a file with the read-only attribute is one\n"
        "INSTALL cannot open); a folder as the host programs' drive A:. Exit code 0 when INSTALL would\n"
        "finish, 1 when it would stop.");
    check->add_option("floppy", what, "a floppy image, or a folder that is a floppy for the host programs")
        ->required();
    bool list = false;
    CLI::Option* listFlag = check->add_flag("--list", list,
                    "print only the files INSTALL copies, one a line in its order (DATA\\NAME for DATA's), and "
                    "why it would stop on standard error");
    std::string run;
    check->add_option("--run", run,
                      "instead: whether \"PROGRAM [ARGS]\" is a product command for this floppy (PROGRAM a .COM, "
                      ".EXE or .BAT that INSTALL copies); prints it as it is run, or the reason and exit code 1")
        ->excludes(listFlag);

    CLI::App* web = app.add_subcommand(
        "web",
        "The web page that runs a floppy: INSTALL C:\\KESTRANO, then the intro, on DOSBox compiled to\n"
        "WebAssembly. OUT-DIR (new, empty, or an earlier page) gets the page, its engines, the image and\n"
        "floppy.json, ready for any static web host; OUT-DIR.zip the same files, index.html at its top.");
    web->add_option("image", image, "the floppy image")->required();
    web->add_option("out-dir", outDir, "the folder to write")->required();
    CLI::Option* webRun = web->add_option(
        "--run", run,
        "\"PROGRAM [ARGS]\": the product's command, run from C:\\KESTRANO after the show (floppy.json's \"run\"); "
        "refused unless PROGRAM is a .COM, .EXE or .BAT that INSTALL copies");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : kBadUsage;
    }
    if (*build) return BuildFloppy(product, image, o);
    if (*check) return check->count("--run") ? CheckRunCommand(what, run) : CheckFloppy(what, list);
    if (*web) return MakePage(image, outDir, webRun->count() ? &run : nullptr);
    return kBadUsage;
}
