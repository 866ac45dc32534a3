// The product's command: "PROGRAM [ARGS]", run from C:\KESTRANO after the
// show by the page, its bundle and dosbox-run.  PROGRAM must be one of the
// files INSTALL copies from the floppy (floppy check's prediction) with a
// DOS program's name; the whole command must be a line DOS's command line
// and a batch file carry as they are.
#include <stdio.h>

#include "tools/floppy/floppy.h"

namespace {

// The longest line COMMAND.COM takes: 127 bytes with the closing CR.
constexpr size_t kCommandMax = 126;

// Compares case as it stands, so callers pass names already in upper case.
bool EndsWith(const std::string& s, const char* tail) {
    std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

// Checks the characters first, then trims, measures and splits the line. "  data\go.com   /x "
// comes out as program DATA\GO.COM and normalised "DATA\GO.COM /x": the arguments keep their case
// and inner blanks. normalised is written only on success, why only on refusal; program may be set
// even when its name is then refused.
bool JudgeCommandLine(const std::string& command, std::string& normalised, std::string& program, std::string& why) {
    // Taken as unsigned, bytes from 80h up exceed 7Eh; as a signed char they would be negative and
    // be reported wrongly. A tab is refused here as 09h.
    for (unsigned char c : command) {
        if (c < 0x20 || c > 0x7E) {
            char code[8];
            snprintf(code, sizeof code, "%02Xh", c);
            why = std::string("it holds the character ") + code +
                  ": a DOS command line takes printable ASCII characters only";
            return false;
        }
        if (c == '<' || c == '>' || c == '|') {
            why = std::string("it holds ") + char(c) + ", which DOS takes as a redirection or a pipe, not an argument";
            return false;
        }
        if (c == '%') {
            why = "it holds %, which a batch file takes as the start of a variable, not an argument";
            return false;
        }
    }
    size_t start = command.find_first_not_of(' ');
    size_t end = command.find_last_not_of(' ');
    if (start == std::string::npos) {
        why = "it is empty: give the program to run, such as KESTRANO.COM";
        return false;
    }
    // The length is taken after trimming, so blanks at the ends do not count: 126 characters pass,
    // 127 are refused. The line put together below is never longer than this one.
    std::string line = command.substr(start, end - start + 1);
    if (line.size() > kCommandMax) {
        why = std::to_string(line.size()) + " characters: a DOS command line holds at most " +
              std::to_string(kCommandMax);
        return false;
    }
    size_t blank = line.find(' ');
    program = UpperAscii(line.substr(0, blank));
    // The line ends in a character that is no blank, so when there is a blank, the search for the
    // first argument finds something.
    std::string args = blank == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', blank));
    std::string name = program.compare(0, 5, "DATA\\") == 0 ? program.substr(5) : program;
    if (!IsShortName(name.c_str()) || !(EndsWith(name, ".COM") || EndsWith(name, ".EXE") || EndsWith(name, ".BAT"))) {
        why = program + " is no DOS program name: NAME.COM, NAME.EXE or NAME.BAT (8.3), or DATA\\ and one";
        return false;
    }
    normalised = args.empty() ? program : program + " " + args;
    return true;
}

bool JudgeRunCommand(const Prediction& p, const std::string& command, std::string& normalised, std::string& why) {
    std::string program, line;
    if (!JudgeCommandLine(command, line, program, why)) return false;
    bool copied = false;
    // Both sides are compared in upper case. The path counts as well: GO.COM does not match a
    // copied DATA\GO.COM.
    for (const std::string& c : p.copies) copied = copied || UpperAscii(c) == program;
    if (!copied) {
        why = program + " is not among the files INSTALL copies from this floppy";
        // The refusal lists the copied files that could be run, so that a mistyped name is easy to
        // put right; with none, the list is left out.
        std::string programs;
        for (const std::string& c : p.copies)
            if (EndsWith(UpperAscii(c), ".COM") || EndsWith(UpperAscii(c), ".EXE") || EndsWith(UpperAscii(c), ".BAT"))
                programs += (programs.empty() ? "" : ", ") + c;
        if (!programs.empty()) why += " (its programs: " + programs + ")";
        return false;
    }
    normalised = line;
    return true;
}

int CheckRunCommand(const std::string& what, const std::string& command) {
    FloppyListing listing;
    if (!ListFloppy(what, listing)) return kUnreadable;
    std::string normalised, why;
    if (!JudgeRunCommand(PredictInstall(listing), command, normalised, why)) {
        Tell("--run \"%s\" refused: %s\n", command.c_str(), why.c_str());
        return kBadInput;
    }
    // Output is buffered, so a full disk or a closed pipe may show only at fflush; testing printf
    // alone would report success for text that was never written.
    if (printf("%s\n", normalised.c_str()) < 0 || fflush(stdout) != 0) {
        Tell("standard output could not be written\n");
        return kBadInput;
    }
    return kDone;
}
