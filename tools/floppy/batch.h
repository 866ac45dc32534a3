// The batch that runs a floppy on a DOSBox engine: INSTALL from A:, the show
// from the destination, then the product's command, each looked for before it
// runs, with flag files on a drive of their own that tell the caller how far
// the run went: the batch of DOSBox on the command line, of the page's
// engines, of a .jsdos bundle and of the test drivers.
//
// On the flag drive (`flags`), NAME one of INSTALL, INTRO, AFTER, PRODUCT:
//   NAME.GO      written just before the program starts
//   NAME.RC      its exit code, a number and a line end (by RC.BAT)
//   NAME.TXT     its standard output, with `capture` (a .BAT product keeps its
//                own: CALL is not redirected)
//   NOMOUNT.TXT  A: holds no disk            NOINST.TXT  A: holds no INSTALL.COM
//   NOINTRO.TXT  the destination holds no INTRO.COM
//   NOPROG.TXT   the destination holds no product program
//                (each holds the sentence that says so; the run ends there)
//   OUTi.TXT, OUTi.RC   a captured command's output and exit code
//   DONE.TXT     the batch reached its end
// DOSBox opens a redirection even where its IF is false, so every flag is
// written from a label of its own, and exit codes through RC.BAT's labels.
#pragma once

#include <string>
#include <vector>

struct BatchPlan {
    std::string flags = "Y";  // the flag drive's letter; "" for no flags at all
    std::string destination = "C:\\KESTRANO";
    // Drives the batch mounts itself, first: "D=path", a folder for MOUNT,
    // then images for IMGMOUNT ("A=FLOPPY.IMG"), each as a floppy.
    std::vector<std::string> mounts, images;
    // Lines first, in order: one that starts with "@" is a batch line as it
    // is; any other is a command run with its output in OUTi.TXT and its
    // exit code in OUTi.RC (i counting these from 0).
    std::vector<std::string> commands;
    bool install = true;     // INSTALL destination, from A:
    bool intro = true;       // the show, from the destination
    std::string afterIntro;  // a command run after the show (AFTER)
    std::string textScreen;  // a program that clears to a text screen before the product
    std::string run;         // the product's command, as JudgeRunCommand gives it
    bool capture = false;    // INSTALL's, the show's and the product's output to the flag drive
    // After INSTALL (its exit code written), wait for a key before going on,
    // its prompt unseen: the caller judges the installed tree first, with
    // INSTALL's text still on the screen, and then sends a key or ends the run.
    bool holdAfterInstall = false;
    enum class End { kExit, kPause, kStay } end = End::kExit;
};

// The batch's lines, without line ends.
std::vector<std::string> BatchLines(const BatchPlan& plan);
// RC.BAT NAME: the exit code of the program before it into FLAG:\NAME.RC.
std::vector<std::string> RcBatchLines(const std::string& flags);
// Lines joined, each with `end` ("\r\n" for a batch file, "\n" for a
// configuration's [autoexec]).
std::string JoinLines(const std::vector<std::string>& lines, const char* end);
