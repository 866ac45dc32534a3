// The floppy tool's parts: the floppy formats, running mtools and dosfstools,
// what a floppy holds (an image through mtools, a host folder through the
// host DOS layer), what INSTALL will do with it, building one from a product
// folder, and the web page for one.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "dos/dos.h"

using Bytes = std::vector<uint8_t>;

// A text with its ASCII letters in upper case (DOS names, the rest as it is).
inline std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// ---- Formats ------------------------------------------------------------------
// The floppy formats DOS formats, by their size in KB.  The root directory's
// entries include the volume label and every folder.
struct FloppyFormat {
    uint32_t kb;
    const char* name;        // "1.44 MB 3.5-inch"
    uint32_t sectors;        // of 512 bytes
    uint16_t sectorsPerCluster;
    uint16_t rootEntries;
    uint16_t sectorsPerFat;
    uint8_t media;
    uint16_t sectorsPerTrack;
};
extern const FloppyFormat kFloppyFormats[5];
const FloppyFormat* FormatByKb(uint32_t kb);
const FloppyFormat* FormatBySize(uint64_t bytes);
inline uint32_t ClusterBytes(const FloppyFormat& f) { return 512u * f.sectorsPerCluster; }
// Clusters for file data: what the FATs, the root directory and the boot
// sector leave of the disk.
uint32_t DataClusters(const FloppyFormat& f);
// Clusters a file (or a folder's entries) of `bytes` takes.
inline uint64_t ClustersFor(const FloppyFormat& f, uint64_t bytes) {
    return (bytes + ClusterBytes(f) - 1) / ClusterBytes(f);
}


// ---- Commands underneath ---------------------------------------------------------
struct ToolResult {
    int code = -1;  // exit code; -1 when it could not be started or was killed
    std::string out, err;
};
// Runs argv[0] (looked up in PATH, /usr/sbin and /sbin) with argv, no shell,
// the mtools settings of the floppy tools (no long names, no geometry check,
// UTC, a fixed date), standard input empty.
ToolResult RunTool(const std::vector<std::string>& argv);

// ---- What a floppy holds ------------------------------------------------------------
// Attributes: the DOS layer's kAttr* (dos/dos.h).

struct FloppyEntry {
    std::string name;  // 8.3, as the directory holds it
    uint8_t attributes = 0;
    int64_t size = 0;
    bool Directory() const { return attributes & kAttrDirectory; }
    // What INSTALL's search (mask 20h) yields: plain, read-only and archive files.
    bool Plain() const { return !(attributes & (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory)); }
};

struct FloppyListing {
    std::string description;  // "a 1.44 MB 3.5-inch floppy image, label KESTRANO"
    std::string path;         // what drive A: is mapped to
    bool image = false;
    std::vector<FloppyEntry> root;  // in the order a directory search meets them
    bool haveData = false;          // the root holds a folder DATA
    std::vector<FloppyEntry> data;  // its entries, without "." and ".."
    bool dataLoops = false;         // DATA's search yields a name again
    bool rootFull = false;          // an image whose every root entry is in use
    uint64_t imageBytes = 0;        // an image's size
    std::vector<std::string> notes;  // what the raw directory entries show that a search does not
};

// Both are read by the host DOS layer as the host programs' drive A: (its
// names, attributes and order), which stays mapped for PredictInstall.
// An image file: false with `error` when it is no floppy image or cannot be
// read.
bool ListImage(const std::string& image, FloppyListing& out, std::string& error);
// A host folder.  False with `error` when it cannot be read.
bool ListFolder(const std::string& folder, FloppyListing& out, std::string& error);
// Maps drive A: to the listing's floppy again.
void MapFloppy(const FloppyListing& listing);

// An image, or a folder (a host drive A:), whichever `what` is; false after
// the reason on standard error.
bool ListFloppy(const std::string& what, FloppyListing& out);

// ---- What INSTALL will do ------------------------------------------------------------
// The PCs whose INSTALL a prediction is for: a DOS kernel (which the host
// programs follow), DOSBox 0.74, and DOSBox-X (the page's second engine).
// They read some floppies differently (dos/host/fat_image.h).
enum class Pc { kDos, kDosBox, kDosBoxX };
const char* PcName(Pc pc);

struct Prediction {
    bool finishes = false;
    std::vector<std::string> copies;  // "README.TXT", "DATA\\KESTRANO.APK", in order
    std::vector<int64_t> sizes;       // of each copy
    std::vector<Bytes> contents;      // of each copy, when asked for (keepContents)
    uint64_t bytes = 0;                // of the files copied
    std::string stopStep;              // where it stops, when it does
    std::string stopReason;
    bool announced = false;            // "Installing : " written
    std::vector<std::string> leftOut;  // "NAME: why"
    std::vector<std::string> warnings;
    std::vector<std::string> pictures;  // one line per intro file
    bool picturesShow = false;          // all five will show
};
// INSTALL's two passes gone through on drive A: as INSTALL goes through
// them, with the same DOS layer and the same judgements (a name that is no
// 8.3 name or a device's, a name found again, a file that cannot be opened
// and read whole), on the PC's reading of the floppy.
Prediction PredictInstall(const FloppyListing& listing, Pc pc = Pc::kDos, bool keepContents = false);
// The report `floppy check` prints.
std::string DescribePrediction(const std::string& what, const FloppyListing& listing, const Prediction& p);

// floppy check's whole judgement of a floppy: INSTALL predicted on each PC,
// the report for the one asked for (with what the others do otherwise), and
// whether INSTALL finishes on every PC.  `keep`: the chosen PC's prediction
// keeps the files' bytes (for --extract and the installed-tree check).
struct CheckVerdict {
    Prediction each[3];  // a DOS kernel, DOSBox 0.74, DOSBox-X
    int chosen = 0;
    std::string report;
    bool allFinish = false;
    const Prediction& Chosen() const { return each[chosen]; }
};
void JudgeFloppy(const std::string& what, const FloppyListing& listing, Pc pc, bool keep, CheckVerdict& v);

// ---- The installed tree --------------------------------------------------------
// One entry of a destination after an install: its path below the
// destination ("README.TXT", "DATA\\X.APK"; / is taken for \\, letters in
// any case), and a file's bytes.
struct TreeFile {
    std::string path;
    bool folder = false;
    Bytes bytes;
};
struct TreeVerdict {
    bool complete = false;
    std::vector<std::string> missing, shortFiles, differing;  // DOS paths
    std::string text;  // "complete: ..." or "INCOMPLETE: ..."
};
// Whether `tree` holds every file prediction `p` copies (made with its
// bytes kept), each whole and the same, and a SAVE folder; a prediction that
// stops makes the install incomplete, with its reason.
TreeVerdict JudgeTree(const Prediction& p, const std::vector<TreeFile>& tree);
// A host folder's files and folders, two levels deep, as a TreeFile list.
bool ReadInstalledTree(const std::string& folder, std::vector<TreeFile>& tree, std::string& why);

// ---- The product's command ------------------------------------------------------
// Whether `command` ("PROGRAM [ARGS]", run from the installed folder) names a
// DOS program (.COM, .EXE, .BAT) that INSTALL copies by prediction `p`, and is
// a line a DOS command line and a batch file carry as they are (printable
// ASCII, no redirection, pipe or %, at most 126 characters).  True with the
// command as it is run (PROGRAM upper case, blanks around it dropped), else
// false with the reason.
bool JudgeRunCommand(const Prediction& p, const std::string& command, std::string& normalised, std::string& why);
// The part of that rule that needs no floppy: the line and PROGRAM's name.
// True with the command as it is run and PROGRAM (upper case, DATA\ kept).
bool JudgeCommandLine(const std::string& command, std::string& normalised, std::string& program, std::string& why);
// floppy check --run: the command as it is run on standard output, exit 0; or
// the reason on standard error, exit 1.
int CheckRunCommand(const std::string& what, const std::string& command);

// ---- Shared files ---------------------------------------------------------------
// INSTALL.COM, INTRO.COM and the page's template: from the installed tree
// beside the tool (../share/kestrano), or from the build tree.
struct SharedFiles {
    std::string installCom, introCom;
    std::string webDir;      // index.html, kestrano.js, style.css
    std::string enginesDir;  // emulators.js, wdosbox*.js, wdosbox*.wasm
    std::string engineLicence;
    std::string samplePictures;  // the sample's DATA: the intro's five files (floppy new)
};
SharedFiles FindSharedFiles();

// ---- Texts for floppy.json ----------------------------------------------------------
// `text` as the contents of a JSON string: " and \ escaped, the rest as it is.
// False with `why` when it is no one line of well-formed UTF-8 (a control
// character, a malformed or overlong sequence, a surrogate) or only blanks:
// the page shows it as text, and the text must be the one given.
bool JsonLine(const std::string& text, std::string& json, std::string& why);

// ---- Commands ---------------------------------------------------------------------
struct BuildOptions {
    uint32_t kb = 1440;
    std::string label = "KESTRANO";
    std::string folder;  // also lay the floppy's files into this new folder
    bool allowBrokenShow = false;  // make the floppy though the intro's show would fail (a warning each)
};
int BuildFloppy(const std::string& product, const std::string& image, const BuildOptions& o);
// floppy serve: DIR on 127.0.0.1:port (0: any free port) until Ctrl+C.
int ServeFolder(const std::string& dir, int port);
// floppy new: a product folder to start from.
int NewProduct(const std::string& dir);
int CheckFloppy(const std::string& what, bool list, const std::string& pc, const std::string& extract,
                const std::string& installed);
struct PageOptions {
    std::string title = "KESTRANO install floppy";  // the page's title and heading
    const std::string* run = nullptr;  // the product's command (floppy web --run), or null
    // The PC's speed: the most emulated cycles a millisecond (200 to 1000000;
    // fewer where the browser cannot give them),
    // "auto" (the engines' own judgement: 3000 for real-mode programs, at
    // which the page never shows the intro's logo screen), or "max" (as fast
    // as the browser goes, a core kept busy).
    std::string speed = "20000";
    // False for a page without heading and lead (floppy web --no-heading),
    // the screen alone at its top.
    bool heading = true;
    // The keys of the page's touch pad (floppy web --touch-keys), or null for
    // the page's own; touchText: the page offers the phone's keyboard for
    // typing text (--touch-text).
    const std::string* touchKeys = nullptr;
    bool touchText = false;
};
int MakePage(const std::string& image, const std::string& outDir, const PageOptions& o);
// Whether `speed` is one floppy web takes (PageOptions::speed), with the reason.
bool JudgeSpeed(const std::string& speed, std::string& why);
// The keys named in `given` (names apart by blanks, matched without regard to
// case, each once) as a JSON array of the key table's names (web/pc-keys.json,
// the page's own table); false with the reason, naming the valid keys.
bool JudgeTouchKeys(const std::string& given, std::string& json, std::string& why);

// floppy batch: the batch (or with `rc` its RC.BAT) on standard output,
// lines ended for a batch file, or with `autoexec` for a configuration's
// [autoexec].  A product command is judged on `floppy` when one is given.
struct BatchPlan;
struct BatchRequest {
    bool rc = false;
    bool autoexec = false;
    std::string floppy;
    Pc pc = Pc::kDos;
};
int PrintBatch(BatchPlan plan, const BatchRequest& r);
// Whether a plan makes a sound batch: every text a batch line carries as it
// is, the product's command by JudgeRunCommand on `onFloppy` (or, with none,
// by JudgeCommandLine), normalised in `plan`.  kDone, else kBadUsage or
// kBadInput (the command) with `why`.
int JudgeBatchPlan(BatchPlan& plan, const Prediction* onFloppy, std::string& why);

// Exit codes.  check: kDone when INSTALL would finish on every PC, kBadInput
// when it would stop on one, kUnreadable when the file is no floppy image or
// cannot be read.
constexpr int kDone = 0, kBadInput = 1, kBadUsage = 2, kUnreadable = 3;

// The name the tool was called by (floppy, kestrano-floppy), and a message
// on standard error with that name before each of its lines.
void SetTool(const std::string& name);
const char* Tool();
void Tell(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The picture command beside this one (kestrano-picture, or the build tree's
// picture), for the commands a message gives.
std::string PictureTool();
// A word as a shell takes it, quoted when it needs to be.
std::string ShellWord(const std::string& s);
