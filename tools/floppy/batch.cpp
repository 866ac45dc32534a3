// The batch that runs a floppy on a DOSBox engine, and its RC.BAT.
#include "tools/floppy/batch.h"

namespace {

// "D=path" as the drive letter and the path.
bool SplitDrive(const std::string& given, std::string& letter, std::string& path) {
    // The shortest mapping has three characters, "D=x"; on false, letter and path keep what they
    // held. "A=img/F.IMG" gives "A" and "img/F.IMG", and a second = stays in the path.
    if (given.size() < 3 || given[1] != '=') return false;
    letter = given.substr(0, 1);
    path = given.substr(2);
    return true;
}

std::string Quoted(const std::string& path) {
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

bool IsBatchProgram(const std::string& program) {
    // Without this length check, size() - 4 would wrap round for a short name. The tail is a copy,
    // upper-cased so that go.bat counts as well as GO.BAT.
    if (program.size() < 4) return false;
    std::string tail = program.substr(program.size() - 4);
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return tail == ".BAT";
}

// Collects the batch in two parts: lines, in the order they run, and ends, the blocks that Need's
// jumps lead to. BatchLines puts ends behind a GOTO DONE, so that a run which finds its programs
// does not fall into them. The plan is held by reference and must outlive the Writer.
struct Writer {
    const BatchPlan& plan;
    std::vector<std::string> lines;
    std::vector<std::string> ends;  // the labels of the runs that stop early

    bool Flags() const { return !plan.flags.empty(); }
    std::string Flag(const std::string& file) const { return plan.flags + ":\\" + file; }
    void Go(const std::string& name) {
        if (Flags()) lines.push_back("ECHO x > " + Flag(name + ".GO"));
    }
    // Belongs directly after the program's own line: RC.BAT tests the error level, which another
    // program run in between would replace.
    void Rc(const std::string& name) {
        if (Flags()) lines.push_back("CALL " + Flag("RC.BAT") + " " + name);
    }
    std::string To(const std::string& name) const {
        return plan.capture && Flags() ? " > " + Flag(name + ".TXT") : "";
    }
    // Where a run that finds its program missing goes: a label that writes
    // the sentence into the flag file, then the end.
    void Need(const std::string& path, const std::string& label, const std::string& sentence) {
        // The label is also the flag file's name: with NOINTRO the jump goes to :NOINTRO, and the
        // block there writes NOINTRO.TXT.
        lines.push_back("IF NOT EXIST " + path + " GOTO " + label);
        ends.push_back(":" + label);
        if (Flags()) ends.push_back("ECHO " + sentence + " > " + Flag(label + ".TXT"));
        ends.push_back("GOTO DONE");
    }
    void Commands() {
        int captured = 0;
        for (const std::string& c : plan.commands) {
            if (!c.empty() && c[0] == '@') {
                lines.push_back(c.substr(1));
                continue;
            }
            // Lines with @ take no number: from "@SET X=1", "DIR", "VER" come OUT0 for DIR and
            // OUT1 for VER.
            std::string name = "OUT" + std::to_string(captured++);
            lines.push_back(Flags() ? c + " > " + Flag(name + ".TXT") : c);
            Rc(name);
        }
    }
    void Install() {
        // DOS finds the device NUL in any folder that exists, so this asks whether A: can be read
        // at all, before the next line looks for a file on it.
        Need("A:\\NUL", "NOMOUNT", "A: holds no disk");
        Need("A:\\INSTALL.COM", "NOINST", "the disk in A: holds no INSTALL.COM");
        Go("INSTALL");
        lines.push_back("A:");
        lines.push_back("INSTALL " + plan.destination + To("INSTALL"));
        Rc("INSTALL");
        if (plan.holdAfterInstall) lines.push_back("PAUSE > NUL");
    }
    void EnterDestination() {
        // CD alone leaves the current drive as it is, so C:\KESTRANO takes two lines: "C:", then
        // "CD \KESTRANO".
        lines.push_back(plan.destination.substr(0, 2));
        lines.push_back("CD " + (plan.destination.size() > 2 ? plan.destination.substr(2) : "\\"));
    }
    void Intro() {
        Need(plan.destination + "\\INTRO.COM", "NOINTRO", plan.destination + " holds no INTRO.COM");
        Go("INTRO");
        EnterDestination();
        lines.push_back("INTRO" + To("INTRO"));
        Rc("INTRO");
        if (!plan.afterIntro.empty()) {
            Go("AFTER");
            lines.push_back(plan.afterIntro);
            Rc("AFTER");
        }
    }
    void Product() {
        // Only the program's name is looked for: "GAME.EXE /S" tests for GAME.EXE in the
        // destination, and the arguments come back with plan.run below.
        std::string program = plan.run.substr(0, plan.run.find(' '));
        Need(plan.destination + "\\" + program, "NOPROG", plan.destination + " holds no " + program);
        EnterDestination();
        if (!plan.textScreen.empty()) {
            lines.push_back(plan.textScreen);
            Rc("SCREEN");
        }
        // Written after the text screen program has run, so PRODUCT.GO means that the product
        // itself was about to start.
        Go("PRODUCT");
        // A batch is CALLed, so that this one goes on after it, and keeps
        // its own output: a redirection of CALL is not DOS's to make.
        lines.push_back(IsBatchProgram(program) ? "CALL " + plan.run : plan.run + To("PRODUCT"));
        Rc("PRODUCT");
    }
};

}  // namespace

std::vector<std::string> BatchLines(const BatchPlan& plan) {
    Writer w{plan, {"@ECHO OFF"}, {}};
    std::string letter, path;
    for (const std::string& m : plan.mounts)
        if (SplitDrive(m, letter, path)) w.lines.push_back("MOUNT " + letter + " " + Quoted(path) + " > NUL");
    for (const std::string& m : plan.images)
        if (SplitDrive(m, letter, path))
            w.lines.push_back("IMGMOUNT " + letter + " " + Quoted(path) + " -t floppy > NUL");
    // The order matters: the commands may use the drives mounted above, and they run before
    // INSTALL.
    w.Commands();
    if (plan.install) w.Install();
    if (plan.intro) w.Intro();
    if (!plan.run.empty()) w.Product();
    if (!w.ends.empty()) {
        w.lines.push_back("GOTO DONE");
        w.lines.insert(w.lines.end(), w.ends.begin(), w.ends.end());
        w.lines.push_back(":DONE");
    }
    // This comes after :DONE, so a run that stopped early writes DONE.TXT too; its NO....TXT file
    // is what tells the two apart.
    if (w.Flags()) w.lines.push_back("ECHO x > " + w.Flag("DONE.TXT"));
    if (plan.end == BatchPlan::End::kExit) w.lines.push_back("EXIT");
    if (plan.end == BatchPlan::End::kPause) w.lines.push_back("PAUSE > NUL");
    return w.lines;
}

std::vector<std::string> RcBatchLines(const std::string& flags) {
    // One label per code: DOSBox opens a redirection even where IF is false.
    std::vector<std::string> lines;
    std::string file = " > " + flags + ":\\%1.RC";
    // IF ERRORLEVEL n holds for any code of n or more, hence the count downwards: for code 3 the
    // tests from 255 to 4 fail and the one for 3 jumps to R3. Counting up, the test for 1 would
    // catch them all. Code 0 passes every test and reaches the ECHO 0.
    for (int c = 255; c > 0; --c) lines.push_back("IF ERRORLEVEL " + std::to_string(c) + " GOTO R" + std::to_string(c));
    lines.push_back("ECHO 0" + file);
    lines.push_back("GOTO END");
    for (int c = 255; c > 0; --c) {
        lines.push_back(":R" + std::to_string(c));
        lines.push_back("ECHO " + std::to_string(c) + file);
        lines.push_back("GOTO END");
    }
    lines.push_back(":END");
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const char* end) {
    std::string s;
    // The last line gets its end too, so the text can be followed by more lines as it is.
    for (const std::string& l : lines) s += l + end;
    return s;
}
