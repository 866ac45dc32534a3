// The hardware trace: in memory for tests, in the PCM_TRACE file for people.
#include "machine/host/trace.h"

#include <stdio.h>

#include "machine/host/far_ptr.h"
#include "machine/host/settings.h"

namespace {

bool g_keep = false;
std::vector<TraceEvent> g_events;
FILE* g_file = nullptr;
bool g_fileTried = false;
bool g_fileFailed = false;  // could not be opened
uint32_t g_fileMemoryRun = 0;  // writes not yet put in the file

// g_traceMemory (far_ptr.h): whether memory writes are to be reported at all.
void UpdateMemoryFlag() { g_traceMemory = g_keep || g_file != nullptr || !g_fileTried; }

FILE* File() {
    if (!g_fileTried) {
        g_fileTried = true;
        const char* path = Settings().traceFile;
        if (path && *path) {
            g_file = fopen(path, "w");
            if (!g_file) {
                g_fileFailed = true;
                fprintf(stderr, "pc model: cannot write the trace to %s\n", path);
            }
        }
    }
    UpdateMemoryFlag();
    return g_file;
}

// A run of memory writes goes to the file when the next other event comes.
void FlushMemoryRun(FILE* f) {
    if (g_fileMemoryRun) {
        fprintf(f, "mem %u\n", g_fileMemoryRun);
        g_fileMemoryRun = 0;
    }
}

// Out of line, so that a trace that keeps nothing costs its callers two tests.
[[gnu::noinline]] void Keep(const TraceEvent& e) {
    if (!g_keep) return;
    if (e.kind == TraceKind::Memory && !g_events.empty() && g_events.back().kind == TraceKind::Memory) {
        g_events.back().count += e.count;
        return;
    }
    g_events.push_back(e);
}

}  // namespace

bool g_traceMemory = true;

void TraceStart() {
    g_events.clear();
    g_keep = true;
    UpdateMemoryFlag();
}

void TraceStop() {
    g_keep = false;
    UpdateMemoryFlag();
}

const std::vector<TraceEvent>& TraceEvents() { return g_events; }

void TraceOut8(uint16_t port, uint8_t value) {
    Keep(TraceEvent{TraceKind::Out8, port, value, 0, 0, 0, 0, 0});
    if (FILE* f = File()) {
        FlushMemoryRun(f);
        fprintf(f, "out8 %03X %02X\n", port, value);
    }
}

void TraceOut16(uint16_t port, uint16_t value) {
    Keep(TraceEvent{TraceKind::Out16, port, value, 0, 0, 0, 0, 0});
    if (FILE* f = File()) {
        FlushMemoryRun(f);
        fprintf(f, "out16 %03X %04X\n", port, value);
    }
}

void TraceBios(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Keep(TraceEvent{TraceKind::Bios, 0, 0, ax, bx, cx, dx, 0});
    if (FILE* f = File()) {
        FlushMemoryRun(f);
        fprintf(f, "bios ax=%04X bx=%04X cx=%04X dx=%04X\n", ax, bx, cx, dx);
    }
}

void TraceRetrace() {
    Keep(TraceEvent{TraceKind::Retrace, 0, 0, 0, 0, 0, 0, 0});
    if (FILE* f = File()) {
        FlushMemoryRun(f);
        fprintf(f, "retrace\n");
    }
}

void TraceMemoryWrite() { TraceMemoryWrites(1); }

void TraceMemoryWrites(uint32_t count) {
    if (g_keep) Keep(TraceEvent{TraceKind::Memory, 0, 0, 0, 0, 0, 0, count});
    if (g_fileTried && !g_file) return;  // no trace file
    if (File()) g_fileMemoryRun += count;
}

void TraceDosCall(const char* text) {
    if (FILE* f = File()) {
        FlushMemoryRun(f);
        fprintf(f, "dos %s\n", text);
    }
}

bool TraceClose() {
    bool ok = !g_fileFailed;
    if (g_file) {
        FlushMemoryRun(g_file);
        // A full disk shows at the latest when the buffer is written out.
        bool written = !ferror(g_file);
        if (fclose(g_file) != 0) written = false;
        if (!written) {
            fprintf(stderr, "pc model: the trace %s could not be written in full\n", Settings().traceFile);
            ok = false;
        }
        g_file = nullptr;
    }
    g_fileTried = false;
    g_fileFailed = false;
    UpdateMemoryFlag();
    return ok;
}
