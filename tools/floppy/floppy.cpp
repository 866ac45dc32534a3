// floppy: builds an install floppy from a product folder, tells what INSTALL
// will do with a floppy, and makes the web page that runs one.
//
//   floppy build PRODUCT-DIR OUT.IMG [--format 360|720|1200|1440|2880] [--label NAME] [--folder DIR]
//                [--allow-broken-show]
//   floppy check IMAGE-or-FOLDER [--list] [--pc dos|dosbox|dosbox-x] [--extract DIR] | [--run "PROGRAM [ARGS]"]
//   floppy web IMAGE OUT-DIR [--title TEXT] [--run "PROGRAM [ARGS]"] [--speed auto|max|N] [--no-heading] [--touch-keys "KEYS"] [--touch-text]
//   floppy serve DIR [--port N]
//   floppy new DIR
//   floppy batch [--rc] [--run "PROGRAM [ARGS]"] [...]: the batch that runs a floppy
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
#include "tools/floppy/batch.h"
#include "tools/floppy/floppy.h"

namespace {

// The files INSTALL copies, as the PC reads them, into a new or empty folder.
bool Extract(const Prediction& p, const std::string& dir, std::string& why) {
    // An existing folder must be empty, so that the result holds the copied files and nothing
    // else. A new one is made with a single mkdir, so its parent must already exist. If a later
    // write fails, the files written up to then stay.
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
    // copies and contents run in step: contents[i] holds the bytes of the file named by copies[i].
    for (size_t i = 0; i < p.copies.size(); ++i) {
        std::string name = p.copies[i];
        std::string path = dir + "/" + name;
        // INSTALL's names have a DOS backslash, which would be an ordinary character in a file
        // name here. "DATA\A.PIC" therefore becomes DIR/DATA/A.PIC, the five characters of the
        // prefix cut off.
        if (name.compare(0, 5, "DATA\\") == 0) {
            // The result is not looked at: from the second DATA file on, the folder is there
            // already and mkdir fails. If it could not be made at all, the fopen below fails and
            // gives the reason.
            mkdir((dir + "/DATA").c_str(), 0755);
            path = dir + "/DATA/" + name.substr(5);
        }
        FILE* f = fopen(path.c_str(), "wb");
        bool ok = f && fwrite(p.contents[i].data(), 1, p.contents[i].size(), f) == p.contents[i].size();
        // fwrite may leave bytes in the buffer, so a full disk can show up only when fclose writes
        // them out.
        if (f && fclose(f) != 0) ok = false;
        if (!ok) {
            why = path + ": " + strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

// Takes a folder or an image. A path that stat cannot find goes to ListImage, whose error then
// tells the reason. The error is printed here, so callers only return kUnreadable.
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

// Lists the floppy, judges it, then answers in one of three ways: the bare list for scripts, the
// verdict on an installed tree, or the report. The list and the report wait in text until any
// extraction has succeeded, so a failed one leaves standard output empty. An empty extract or
// installed means that the option was not given.
int CheckFloppy(const std::string& what, bool list, const std::string& pcName, const std::string& extract,
                const std::string& installed) {
    FloppyListing listing;
    if (!ListFloppy(what, listing)) return kUnreadable;
    // Any other name falls to kDos; main's option check lets through only the three names.
    Pc pc = pcName == "dosbox" ? Pc::kDosBox : pcName == "dosbox-x" ? Pc::kDosBoxX : Pc::kDos;
    CheckVerdict v;
    // The fourth argument is true just for --extract and --installed, the two that work with the
    // bytes of the files and not only their names.
    JudgeFloppy(what, listing, pc, !extract.empty() || !installed.empty(), v);
    const Prediction& p = v.Chosen();
    std::string text;
    if (list) {
        // For scripts: the files INSTALL copies on that PC, one a line, and
        // why it would stop on standard error.
        for (const std::string& c : p.copies) text += c + "\n";
        // The strings joined here are temporaries that live until the call to Tell ends, so their
        // c_str() must not be kept beyond it. With a step S and a reason R the line reads "INSTALL
        // would stop at S: R".
        if (!p.finishes)
            Tell("INSTALL would stop%s%s\n", p.stopStep.empty() ? "" : (" at " + p.stopStep).c_str(),
                    p.stopReason.empty() ? ": there is no INSTALL.COM on the floppy" : (": " + p.stopReason).c_str());
    } else if (installed.empty()) {
        text = v.report;
    }
    // A question of its own: it prints the one verdict and returns, past the extraction and the
    // report below.
    if (!installed.empty()) {
        std::vector<TreeFile> tree;
        std::string why;
        if (!ReadInstalledTree(installed, tree, why)) {
            Tell("%s\n", why.c_str());
            return kBadInput;
        }
        TreeVerdict t = JudgeTree(p, tree);
        if (fputs((t.text + "\n").c_str(), stdout) < 0 || fflush(stdout) != 0) {
            Tell("standard output could not be written\n");
            return kBadInput;
        }
        return t.complete ? kDone : kBadInput;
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
    // A list answers for the PC chosen with --pc, the report for all the PCs judged. Where INSTALL
    // finishes on DOS but stops on DOSBox, "--list --pc dos" gives 0 and the plain check gives 1.
    if (list) return p.finishes ? kDone : kBadInput;
    return v.allFinish ? kDone : kBadInput;
}

// Declares the subcommands with the variables their options fill, parses once, then hands over to
// the function of the subcommand that was given. CLI11 keeps references to these variables and
// writes them during parse, so they must be declared at this level and not in a block that ends
// before it.
int main(int argc, char** argv) {
    std::string name = CalledName(argc, argv, "floppy");
    SetTool(name);
    CLI::App app{"Builds an install floppy from a product folder, tells what INSTALL will do with a floppy, and\n"
                 "makes the web page that runs one."};
    SetUpCommandLine(app, name, KESTRANO_VERSION);
    app.footer("Exit codes: 0 done, 1 bad input or a file that cannot be written, 2 bad usage;\n"
               "check: 0 when INSTALL would finish, 1 when it would stop, 3 when the file is no floppy image or\n"
               "cannot be read.");
    // Exactly one subcommand: none at all is a parse error and ends with the code for bad usage.
    app.require_subcommand(1);

    // Some of these serve two subcommands: image is filled by build and by web. They cannot
    // collide, as one run takes one subcommand.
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
        "device, a file that cannot be read, and a show that would fail: DATA without one of the\n"
        "intro's five picture files, or with one the intro would not show (a drawing copied in under\n"
        "its name is told as such, with the command that packs it). A product that does not fit is told\n"
        "the --format that holds it.");
    // Positional arguments are filled in the order they are added here, so swapping this line with
    // the next would swap PRODUCT-DIR and OUT.IMG on the command line.
    build->add_option("product", product, "the product folder: plain files, and DATA with plain files")->required();
    build->add_option("image", image, "the image file to write")->required();
    // Without the option, o.kb keeps the value BuildOptions gives it. A size outside the list,
    // such as 1000, fails in parse, before BuildFloppy is called.
    build->add_option("--format", o.kb, "360, 720, 1200, 1440 (default) or 2880: the floppy's size in KB")
        ->check(CLI::IsMember({360, 720, 1200, 1440, 2880}));
    build->add_option("--label", o.label, "the volume label, up to 11 characters (default KESTRANO)");
    build->add_option("--folder", o.folder,
                      "also lay the floppy's files into this new or empty folder (for the host programs' "
                      "PCM_DRIVE_A)");
    build->add_flag("--allow-broken-show", o.allowBrokenShow,
                    "make the floppy though the intro's show would fail (a picture or palette missing or one it "
                    "would not show): a warning each instead");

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
    // The option is kept because --installed and --run below name it as one they cannot be
    // combined with.
    CLI::Option* listFlag = check->add_flag("--list", list,
                    "print only the files INSTALL copies, one a line in its order (DATA\\NAME for DATA's), and "
                    "why it would stop on standard error");
    // The starting value is the default: parse leaves it alone when --pc is not given.
    std::string pc = "dos";
    // IsMember compares the exact text, so "DOSBox" is refused and CheckFloppy sees only the three
    // spellings it knows.
    check->add_option("--pc", pc,
                      "the PC to predict for: dos (a DOS kernel, as the host programs read a floppy; the default), "
                      "dosbox (DOSBox 0.74) or dosbox-x; with --list the exit code is that PC's")
        ->check(CLI::IsMember({"dos", "dosbox", "dosbox-x"}));
    std::string extract;
    check->add_option("--extract", extract,
                      "also write the files INSTALL copies, as that PC reads them off the floppy, into this new "
                      "or empty folder (DATA's into DIR/DATA), for scripts that compare an install with them");

    std::string installed;
    // --list and --installed both decide what goes to standard output and what the exit code
    // means, so giving both is a parse error, whichever comes first.
    check->add_option("--installed", installed,
                      "instead: whether this folder holds the whole install of the floppy on that PC (every file "
                      "INSTALL copies, with its bytes, and SAVE): prints complete, or INCOMPLETE and what is "
                      "missing, short or different, exit code 1")
        ->excludes(listFlag);
    // Shared by check --run and web --run. Whether the option was given is asked of the parser
    // further down, not read from this string, as an empty command may have been given too.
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
    // The option is kept for its count: MakePage is told of no command by a null pointer, which an
    // empty string could not say apart from a command given as "".
    CLI::Option* webRun = web->add_option(
        "--run", run,
        "\"PROGRAM [ARGS]\": the product's command, run from C:\\KESTRANO after the show (floppy.json's \"run\"); "
        "refused unless PROGRAM is a .COM, .EXE or .BAT that INSTALL copies");
    // Held as text, since auto and max are allowed beside numbers.
    std::string speed = "20000";
    // A CLI11 check returns an empty string to accept a value and a message to refuse it, so
    // JudgeSpeed's reason becomes the parse error the user reads.
    web->add_option("--speed", speed,
                    "the PC's speed: N, the most emulated cycles a millisecond (200 to 1000000; default 20000, "
                    "about a 486; fewer where the browser cannot give them), auto (the engine's judgement: 3000 for DOS programs), or max (as fast as the "
                    "browser goes: a core kept busy)")
        ->check([](const std::string& v) {
            std::string why;
            return JudgeSpeed(v, why) ? std::string() : why;
        });
    // The flag says no while PageOptions says yes, so it is turned round when the page's options
    // are filled in.
    bool noHeading = false;
    web->add_flag("--no-heading", noHeading,
                  "the page without its heading and lead text, for a game site's frame: the title stays the "
                  "page's title (floppy.json's \"heading\": false)");
    std::string touchKeys;
    // Kept for its count, as with --run: a null pointer leaves the choice of keys to MakePage.
    CLI::Option* webTouchKeys = web->add_option(
        "--touch-keys", touchKeys,
        "\"KEY KEY ...\": the keys of the page's touch pad and game pad, the first four on the d-pad (default "
        "\"Up Down Left Right Space Enter Esc\"); floppy.json's \"touchKeys\"");
    bool touchText = false;
    web->add_flag("--touch-text", touchText,
                  "the page offers the phone's own keyboard for typing text into the PC (floppy.json's \"touchText\")");

    CLI::App* serve = app.add_subcommand(
        "serve",
        "A page folder served on this machine, for a browser here.\n"
        "Serves DIR (a folder floppy web made: one without index.html is refused) at\n"
        "http://127.0.0.1:PORT/ and prints that address; only this machine reaches it. Only DIR's own\n"
        "files are served: a path with .. or a hidden name, and a link that leads outside DIR, are\n"
        "refused, and no folder is listed. Bodies are compressed where the browser accepts it. Ctrl+C\n"
        "ends it, with exit code 0. A port in use: the reason, exit code 1.");
    std::string serveDir;
    serve->add_option("dir", serveDir, "the folder to serve (floppy web's OUT-DIR)")->required();
    int port = 8080;
    // Both ends of the range are allowed: 65535 passes, 65536 is refused in parse.
    serve->add_option("--port", port, "the port on 127.0.0.1 (default 8080); 0 takes any free one")
        ->check(CLI::Range(0, 65535));

    CLI::App* make = app.add_subcommand(
        "new",
        "A product folder to start from.\n"
        "DIR (new or empty) gets README.TXT, the install steps for the maker to finish, and DATA with the\n"
        "sample's five pictures for the intro; it builds as it is. The maker's program and files go\n"
        "beside README.TXT, the maker's pictures into DATA (picture pack). No program of the sample is\n"
        "put in. A folder that holds files is refused and left as it is.");
    std::string newDir;
    make->add_option("dir", newDir, "the product folder to make")->required();

    // Most batch options write straight into the plan, so whatever is not given keeps the default
    // from BatchPlan. Three fields cannot be filled that way, install, intro and end, and are set
    // from variables of their own after parse.
    BatchPlan plan;
    BatchRequest batchRequest;
    CLI::App* batch = app.add_subcommand(
        "batch",
        "The batch that runs a floppy on a DOSBox engine, on standard output.\n"
        "INSTALL C:\\KESTRANO from A:, the intro from C:\\KESTRANO, then the product's command, each looked\n"
        "for before it runs, with flag files on the flag drive (Y: by default) that tell how far the run\n"
        "went: NAME.GO before each program, NAME.RC its exit code (through RC.BAT, which --rc prints),\n"
        "NOMOUNT.TXT, NOINST.TXT, NOINTRO.TXT or NOPROG.TXT where one is missing, DONE.TXT at the end.");
    batch->add_flag("--rc", batchRequest.rc, "print RC.BAT instead, the batch that writes an exit code to FLAG:\\NAME.RC");
    batch->add_flag("--autoexec", batchRequest.autoexec,
                    "end the lines for a configuration's [autoexec] (LF), not for a batch file (CR LF)");
    // The word none is stored as it is; JudgeBatchPlan turns it into the empty string that the
    // batch writer takes for no flags, and refuses anything else that is not a single letter.
    batch->add_option("--flags", plan.flags, "the flag drive's letter (default Y), or none for no flag files");
    batch->add_option("--destination", plan.destination, "where INSTALL installs (default C:\\KESTRANO)");
    // May be repeated: "--mount C=a --mount D=b" gives two entries, and the batch mounts them in
    // that order, ahead of the images.
    batch->add_option("--mount", plan.mounts, "D=PATH: a folder the batch mounts as drive D first")->take_all();
    batch->add_option("--imgmount", plan.images, "A=IMAGE: an image the batch mounts as a floppy")->take_all();
    // The order given is kept, and it decides the i of OUTi, so moving one command renumbers the
    // files of those after it.
    batch->add_option("--command", plan.commands,
                      "a command run before the install, its output in FLAG:\\OUTi.TXT and its exit code in OUTi.RC; "
                      "one that starts with @ is a batch line as it is")
        ->take_all();
    // BatchPlan has both steps on by default, and a flag can only switch something on, so these
    // two are stored the other way round and negated after parse.
    bool noInstall = false, noIntro = false;
    batch->add_flag("--no-install", noInstall, "leave out INSTALL");
    batch->add_flag("--no-intro", noIntro, "leave out the intro");
    batch->add_option("--after-intro", plan.afterIntro, "a command run after the intro (its exit code in AFTER.RC)");
    batch->add_option("--text-screen", plan.textScreen, "a program run before the product's command to give it a text screen");
    batch->add_option("--run", plan.run, "\"PROGRAM [ARGS]\": the product's command, run from the destination last");
    // Without it, --run is judged by its form alone. With it, the floppy is read even when there
    // is no --run, and one that cannot be read ends the command with the code for that.
    batch->add_option("--floppy", batchRequest.floppy,
                      "judge --run on this floppy: PROGRAM must be one INSTALL copies from it");
    // Matters only together with --floppy, as it picks the PC whose prediction --run is judged by.
    std::string batchPc = "dos";
    batch->add_option("--pc", batchPc, "the PC --floppy is read for: dos (default), dosbox or dosbox-x")
        ->check(CLI::IsMember({"dos", "dosbox", "dosbox-x"}));
    // The pause comes after INSTALL.RC is written, so a caller can wait for that file, look at the
    // tree and then send the key. With --no-install there is no pause.
    batch->add_flag("--hold-after-install", plan.holdAfterInstall,
                    "after INSTALL, wait for a key (its prompt unseen) before the intro, so that the caller can "
                    "judge the installed tree with INSTALL's text still on the screen");
    batch->add_flag("--capture", plan.capture, "INSTALL's, the intro's and the product's output to FLAG:\\NAME.TXT");
    // Kept as text for the option check, and turned into the enum after parse.
    std::string batchEnd = "exit";
    batch->add_option("--end", batchEnd,
                      "how the batch ends: exit (DOSBox closes; the default), pause (waits for a key, for the "
                      "engines of the page) or stay (at the DOS prompt)")
        ->check(CLI::IsMember({"exit", "pause", "stay"}));

    AddHelpAll(app);
    // CLI11 reports --help and --version by an exception as well, so the catch is the ordinary way
    // out for them too.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error and returns 0 for help and version. Its other codes
        // are numbers of its own, such as 105 for a value that fails its check; they are folded
        // into the one code for bad usage that the footer promises.
        int code = app.exit(e);
        return code == 0 ? 0 : kBadUsage;
    }
    // A subcommand converts to true once it has been parsed, and only one can be.
    if (*build) return BuildFloppy(product, image, o);
    // Asks whether --run was given, not whether it holds text: an empty command is judged and
    // refused with its reason, where a test of the string would run the ordinary check instead.
    if (*check) return check->count("--run") ? CheckRunCommand(what, run) : CheckFloppy(what, list, pc, extract, installed);
    if (*batch) {
        // From here on the plan is complete. PrintBatch takes it by value, so what the judging
        // changes in it, such as the normalised command, stays in its copy.
        plan.install = !noInstall;
        plan.intro = !noIntro;
        // Exit is the last case and so also the default; the option check lets no other word get
        // here.
        plan.end = batchEnd == "pause" ? BatchPlan::End::kPause
                   : batchEnd == "stay" ? BatchPlan::End::kStay : BatchPlan::End::kExit;
        batchRequest.pc = batchPc == "dosbox" ? Pc::kDosBox : batchPc == "dosbox-x" ? Pc::kDosBoxX : Pc::kDos;
        return PrintBatch(plan, batchRequest);
    }
    if (*serve) return ServeFolder(serveDir, port);
    if (*make) return NewProduct(newDir);
    if (*web) {
        // This o hides the BuildOptions of the same name within the block. Its run and touchKeys
        // point at variables of main, which outlive the call to MakePage.
        PageOptions o;
        o.title = title;
        o.run = webRun->count() ? &run : nullptr;
        o.speed = speed;
        o.heading = !noHeading;
        o.touchKeys = webTouchKeys->count() ? &touchKeys : nullptr;
        o.touchText = touchText;
        return MakePage(image, outDir, o);
    }
    // Not reached while each subcommand has its branch above, since parse insists on one. A
    // subcommand added without a branch would end here as bad usage.
    return kBadUsage;
}
