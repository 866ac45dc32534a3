// KESTRANO.COM: the sample product of the install floppy.  Run from the
// installed folder (C:\KESTRANO), it shows what it is and the key last
// pressed, sounds a short tone through the PC speaker on every key but Esc,
// and keeps a save file; Esc ends it with exit code 0.
//
// The save file, SAVE\KESTRANO.SAV, is one 16-byte record, little-endian:
//
//   offset  bytes  what
//      0      4    "KSAV"
//      4      4    runs: the starts of the program, this one included
//      8      4    keys: every key taken, in all runs (Esc included)
//     12      2    the last key: scan code (high byte) and character (low
//                  byte) as the BIOS gives them; 0 before the first key
//     14      2    0
//
// It is read at start and written at start and after every key.  A missing
// file starts from zero.  A file of another size or without the mark is kept
// as SAVE\KESTRANO.BAD; that, or a file that cannot be read, is said on the
// screen and the run starts afresh.  A save that cannot be written is said on
// the screen too; the program goes on.
#include "dos/dos.h"
#include "product/product.h"

namespace {

struct SaveRecord {
    char mark[4];
    uint32_t runs;
    uint32_t keys;
    uint16_t lastKey;
    uint16_t zero;
} __attribute__((packed));
static_assert(sizeof(SaveRecord) == 16, "the save file's record");

const char kSaveName[] = "SAVE\\KESTRANO.SAV";
const char kDamagedName[] = "SAVE\\KESTRANO.BAD";  // a damaged save, kept
constexpr uint8_t kToneTicks = 4;  // about 0.22 s

// Colours: attribute bytes of the colour text mode.
constexpr uint8_t kTitle = 0x1F, kText = 0x07, kValue = 0x0E, kNote = 0x0B;

// Rows of the screen.
constexpr uint8_t kRowKey = 8, kRowKeys = 9, kRowRuns = 10, kRowSave = 11, kRowNote = 12, kRowArgs = 13,
                  kRowEnd = 16;
constexpr uint8_t kValueColumn = 16;

SaveRecord g_save;
uint32_t g_keysThisRun;
char g_line[kColumns + 1];
char g_arg[kArgMax + 1];

// ---- Texts ------------------------------------------------------------------------
struct Line {
    char* at;
    char* end;
};

// A new line, empty: a row with nothing added shows blanks, not the row before.
Line Begin() {
    g_line[0] = 0;
    return Line{g_line, g_line + kColumns};
}

void Add(Line& l, const char* s) {
    while (*s != 0 && l.at < l.end) *l.at++ = *s++;
    *l.at = 0;
}

void AddNumber(Line& l, uint32_t n) {
    char digits[11];
    uint8_t i = 0;
    do {
        digits[i++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    char s[11];
    for (uint8_t j = 0; j < i; ++j) s[j] = digits[i - 1 - j];
    s[i] = 0;
    Add(l, s);
}

void AddHex(Line& l, uint8_t v) {
    const char hex[] = "0123456789ABCDEF";
    char s[4] = {hex[v >> 4], hex[v & 0x0F], 'h', 0};
    Add(l, s);
}

// ---- Key names --------------------------------------------------------------------
struct NamedKey {
    uint8_t scan;
    const char* name;
};

// Keys without a character of their own, by scan code (enhanced BIOS codes).
const NamedKey kNamed[] = {
    {0x01, "Esc"},        {0x0E, "Backspace"},  {0x0F, "Tab"},        {0x1C, "Enter"},
    {0x39, "Space"},      {0x47, "Home"},       {0x48, "Up"},         {0x49, "Page Up"},
    {0x4B, "Left"},       {0x4C, "Centre"},     {0x4D, "Right"},      {0x4F, "End"},
    {0x50, "Down"},       {0x51, "Page Down"},  {0x52, "Insert"},     {0x53, "Delete"},
    {0x85, "F11"},        {0x86, "F12"},        {0x87, "Shift+F11"},  {0x88, "Shift+F12"},
    {0x89, "Ctrl+F11"},   {0x8A, "Ctrl+F12"},   {0x8B, "Alt+F11"},    {0x8C, "Alt+F12"},
    {0x73, "Ctrl+Left"},  {0x74, "Ctrl+Right"}, {0x8D, "Ctrl+Up"},    {0x91, "Ctrl+Down"},
    {0x98, "Alt+Up"},     {0xA0, "Alt+Down"},   {0x9B, "Alt+Left"},   {0x9D, "Alt+Right"},
    {0xE0, "keypad Enter"},
};

// Letters by scan code, for Alt with a letter (no character then).
const char kLetterRow1[] = "QWERTYUIOP";  // scan 10h..19h
const char kLetterRow2[] = "ASDFGHJKL";   // 1Eh..26h
const char kLetterRow3[] = "ZXCVBNM";     // 2Ch..32h

char AltLetter(uint8_t scan) {
    if (scan >= 0x10 && scan <= 0x19) return kLetterRow1[scan - 0x10];
    if (scan >= 0x1E && scan <= 0x26) return kLetterRow2[scan - 0x1E];
    if (scan >= 0x2C && scan <= 0x32) return kLetterRow3[scan - 0x2C];
    return 0;
}

void AddKeyName(Line& l, uint16_t key) {
    uint8_t scan = static_cast<uint8_t>(key >> 8), ch = static_cast<uint8_t>(key);
    if (key == 0) return Add(l, "none yet");
    if (ch > 0x20 && ch < 0x7F) {
        char s[2] = {static_cast<char>(ch), 0};
        return Add(l, s);
    }
    if (ch >= 1 && ch <= 26 && scan != 0x0E && scan != 0x0F && scan != 0x1C && scan != 0xE0) {
        char s[7] = {'C', 't', 'r', 'l', '+', static_cast<char>('A' + ch - 1), 0};
        return Add(l, s);
    }
    if (ch == 0 || ch == 0xE0) {
        if (scan >= 0x3B && scan <= 0x44) {  // F1..F10
            Add(l, "F");
            return AddNumber(l, scan - 0x3B + 1u);
        }
        const char* prefix[] = {"Shift+F", "Ctrl+F", "Alt+F"};
        if (scan >= 0x54 && scan <= 0x71) {  // Shift, Ctrl, Alt with F1..F10
            Add(l, prefix[(scan - 0x54) / 10]);
            return AddNumber(l, (scan - 0x54) % 10 + 1u);
        }
        if (char letter = AltLetter(scan)) {
            char s[6] = {'A', 'l', 't', '+', letter, 0};
            return Add(l, s);
        }
    }
    for (const NamedKey& k : kNamed)
        if (k.scan == scan) return Add(l, k.name);
    Add(l, "a key");
}

// A tone for each key: the scan code picks one of two octaves' steps.
uint16_t ToneFor(uint16_t key) { return static_cast<uint16_t>(262 + (key >> 8) % 24 * 22); }

// ---- Save file ----------------------------------------------------------------------
enum SaveState : uint8_t { kNoSave, kSaveRead, kSaveDamaged, kSaveUnreadable };

uint16_t g_readError;  // kSaveUnreadable: the DOS error
uint16_t g_asideError;  // kSaveDamaged: the DOS error of keeping it aside

SaveState ReadSave() {
    FileHandle f;
    BindFile(f, kSaveName);
    OpenExisting(f, 1);
    uint16_t error = TakeIoError();
    if (error == kErrFileNotFound) return kNoSave;
    int32_t size = 0;
    if (error == 0) {
        size = FileSize(f);
        if (size == sizeof(SaveRecord)) ReadRecords(f, NearToFar(&g_save), sizeof(SaveRecord));
        CloseFile(f);
        error = TakeIoError();
    }
    if (error != 0) {
        g_readError = error;
        g_save = SaveRecord{};
        return kSaveUnreadable;
    }
    if (size == sizeof(SaveRecord) && g_save.mark[0] == 'K' && g_save.mark[1] == 'S' && g_save.mark[2] == 'A' &&
        g_save.mark[3] == 'V')
        return kSaveRead;
    g_save = SaveRecord{};
    g_asideError = SetAside(kSaveName, kDamagedName);
    return kSaveDamaged;
}

// 0, or the DOS error of the write.
uint16_t WriteSave() {
    g_save.mark[0] = 'K', g_save.mark[1] = 'S', g_save.mark[2] = 'A', g_save.mark[3] = 'V';
    g_save.zero = 0;
    FileHandle f;
    BindFile(f, kSaveName);
    CreateFile(f, sizeof(SaveRecord));
    // The reason is the create's (no SAVE folder: 3), not the write's after it.
    if (uint16_t error = TakeIoError()) return error;
    WriteRecords(f, NearToFar(&g_save), 1);
    CloseFile(f);
    return TakeIoError();
}

// ---- Screen -------------------------------------------------------------------------
// The label, and the line made last as its value.
void ShowValue(uint8_t row, const char* label, uint8_t colour) {
    PutText(row, 2, label, kText);
    PutText(row, kValueColumn, g_line, colour, static_cast<uint8_t>(kColumns - kValueColumn));
}

void ShowState(uint16_t saveError, SaveState state) {
    Line l = Begin();
    AddKeyName(l, g_save.lastKey);
    if (g_save.lastKey != 0) {
        Add(l, "  (scan code ");
        AddHex(l, static_cast<uint8_t>(g_save.lastKey >> 8));
        Add(l, ", character ");
        AddHex(l, static_cast<uint8_t>(g_save.lastKey));
        Add(l, ")");
    }
    ShowValue(kRowKey, "Last key", kValue);

    l = Begin();
    AddNumber(l, g_keysThisRun);
    Add(l, " this run, ");
    AddNumber(l, g_save.keys);
    Add(l, " in all");
    ShowValue(kRowKeys, "Keys", kValue);

    l = Begin();
    AddNumber(l, g_save.runs);
    ShowValue(kRowRuns, "Runs", kValue);

    l = Begin();
    if (saveError != 0) {
        Add(l, "not written (DOS error ");
        AddNumber(l, saveError);
        Add(l, "): nothing is kept");
    } else {
        Add(l, state == kNoSave ? "saved (the first run)" : "saved");
    }
    ShowValue(kRowSave, "Save file", saveError != 0 ? kNote : kValue);

    // How the run began, when its save was not read.
    l = Begin();
    if (state == kSaveDamaged && g_asideError == 0) Add(l, "the save was damaged: kept as SAVE\\KESTRANO.BAD");
    if (state == kSaveDamaged && g_asideError != 0) {
        Add(l, "the save was damaged, and not kept (DOS error ");
        AddNumber(l, g_asideError);
        Add(l, ")");
    }
    if (state == kSaveUnreadable) {
        Add(l, "the save could not be read (DOS error ");
        AddNumber(l, g_readError);
        Add(l, ")");
    }
    if (state >= kSaveDamaged) Add(l, "; started afresh");
    ShowValue(kRowNote, "", kNote);
}

void ShowFrame() {
    TextMode();
    CursorShown(false);
    PutText(0, 0, "  KESTRANO - the sample product of the install floppy", kTitle, kColumns);
    PutText(2, 2, "A small DOS program that INSTALL copies into the product's folder. It shows", kText);
    PutText(3, 2, "the key last pressed, sounds a short tone through the PC speaker on each key,", kText);
    PutText(4, 2, "and keeps a count of its runs and keys in SAVE\\KESTRANO.SAV.", kText);
    Line l = Begin();
    uint16_t n = ArgCount();
    if (n == 0) Add(l, "none");
    for (uint16_t i = 1; i <= n; ++i) {
        ArgString(i, g_arg);
        if (i > 1) Add(l, " ");
        Add(l, g_arg);
    }
    ShowValue(kRowArgs, "Arguments", kValue);
    PutText(kRowEnd, 2, "Press keys to try them; Esc ends the program.", kNote);
}

}  // namespace

void ProgramMain() {
    GuardBreak();
    SaveState state = ReadSave();
    ++g_save.runs;
    uint16_t saveError = WriteSave();
    ShowFrame();
    ShowState(saveError, state);

    bool sounding = false;
    uint32_t toneStart = 0;
    for (;;) {
        if (sounding) {
            uint32_t now = BiosTicks();
            // A count that went back (midnight) ends the tone as well.
            if (now < toneStart || now - toneStart >= kToneTicks) {
                ToneOff();
                sounding = false;
            }
        }
        if (!ReadyKey()) {
            Idle();
            continue;
        }
        uint16_t key = TakeKey();
        ++g_keysThisRun;
        ++g_save.keys;
        g_save.lastKey = key;
        bool end = (key >> 8) == 0x01;
        if (end) {
            ToneOff();
        } else {
            ToneOn(ToneFor(key));
            sounding = true;
            toneStart = BiosTicks();
        }
        saveError = WriteSave();
        ShowState(saveError, state);
        if (end) break;
    }
    ToneOff();
    CursorAt(kRowEnd + 2, 0);
    CursorShown(true);
    EndProgram(0);
}
