// What the host intro writes of the show: the GIF recording (PCM_RECORD)
// timed by the show's clock, the screens' index, output files that cannot
// be written, and dev/demo.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sstream>

#include "run.h"

namespace {

// One picture of a recording as a viewer would see it: three bytes a pixel, row by row, with the
// time it stands in hundredths of a second, the unit GIF delays use. Width and height are the
// picture's own and may be smaller than the GIF's screen.
struct Frame {
    uint32_t width, height;
    Bytes rgb;
    int delay;
};

// A file that does not open gives no frames and leaves screenW and screenH as the caller set them.
// The checks here are EXPECT because ASSERT needs a function returning void, so the caller has to
// stop on an empty list itself.
std::vector<Frame> ReadGif(const std::string& path, uint32_t& screenW, uint32_t& screenH) {
    std::vector<Frame> frames;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_TRUE(gif) << path;
    if (!gif) return frames;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    screenW = uint32_t(gif->SWidth);
    screenH = uint32_t(gif->SHeight);
    for (int k = 0; k < gif->ImageCount; ++k) {
        const SavedImage& im = gif->SavedImages[k];
        // A picture's own colour table takes precedence over the one shared by the whole GIF.
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        Frame f{uint32_t(im.ImageDesc.Width), uint32_t(im.ImageDesc.Height), {}, 0};
        // Frame keeps no offset, so a picture placed away from the corner has to fail here or it
        // would go unnoticed.
        EXPECT_EQ(im.ImageDesc.Left, 0);
        EXPECT_EQ(im.ImageDesc.Top, 0);
        for (size_t i = 0; i < size_t(f.width) * f.height; ++i) {
            const GifColorType& c = map->Colors[im.RasterBits[i]];
            f.rgb.insert(f.rgb.end(), {c.Red, c.Green, c.Blue});
        }
        GraphicsControlBlock gcb;
        // A picture without a graphics control block keeps the delay of 0 set above.
        if (DGifSavedExtensionToGCB(gif, k, &gcb) == GIF_OK) f.delay = gcb.DelayTime;
        frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &error);
    return frames;
}

RgbImage Png(const std::string& path) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(ReadPng(path, image, error)) << error;
    return image;
}

// A show directory holding the sample DATA.
class Show : public ::testing::Test {
protected:
    // Every test gets its own copy, so one may delete a file of DATA without touching the sample.
    void SetUp() override { fs::copy(SOURCE_DIR "/samples/DATA", dir.path / "DATA"); }
    ProgramResult Intro(std::map<std::string, std::string> env) {
        // emplace leaves a PCM_CLOCK the caller has given, so the virtual clock is only the
        // default.
        env.emplace("PCM_CLOCK", "virtual");
        return RunProgram({INTRO_PROGRAM}, env, dir.path);
    }
    TempDir dir{"show"};
};

TEST_F(Show, RecordingLastsTheShowAndEndsOnTheFinalScreen) {
    // The second clock starts two seconds before midnight, so the twelve-second show runs across
    // the change of day and must still last as long.
    for (const char* clock : {"virtual", "virtual@23:59:58.00"}) {
        std::string screens = dir / "screens", gif = dir / "show.gif";
        // Without this the second pass could read a final.png left by the first.
        fs::remove_all(screens);
        ProgramResult r = Intro({{"PCM_CLOCK", clock}, {"PCM_SCREENS", screens}, {"PCM_RECORD", gif}});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        uint32_t w = 0, h = 0;
        std::vector<Frame> frames = ReadGif(gif, w, h);
        // front() and back() below need a frame, hence ASSERT.
        ASSERT_GE(frames.size(), 3u) << "the logo, the office, the office with the band";
        EXPECT_EQ(w, 640u);
        EXPECT_EQ(h, 480u);
        // In hundredths of a second: 500 + 200 + 500 = 1200, with a tenth of a second allowed
        // either way.
        int total = 0;
        for (const Frame& f : frames) total += f.delay;
        // Pauses of 5, 2 and 5 seconds, each a few readings longer.
        EXPECT_NEAR(total, 1200, 10) << clock;
        EXPECT_EQ(frames.front().width, 320u) << "the logo at mode 13h's own size";
        EXPECT_EQ(frames.front().height, 200u);
        EXPECT_NEAR(frames.front().delay, 500, 5) << "the logo stands through the first pause";
        RgbImage final = Png(screens + "/final.png");
        // With equal widths, equal bytes on the next line also mean equal heights.
        EXPECT_EQ(frames.back().width, final.width);
        EXPECT_TRUE(frames.back().rgb == final.rgb) << "the last frame is final.png";
        for (const Frame& f : frames) EXPECT_GT(f.delay, 0) << "a picture that stood no time is left out";
    }
}

TEST_F(Show, ScreensIndexGivesEachFileItsTimeAndMode) {
    std::string screens = dir / "screens";
    ASSERT_EQ(Intro({{"PCM_SCREENS", screens}}).code, 0);
    std::istringstream index(Slurp(screens + "/screens.txt"));
    std::string name, mode;
    uint32_t at = 0, last = 0, lines = 0;
    std::vector<std::string> names;
    // At the end of the file the read fails before it touches mode, so after the loop mode still
    // holds the last line's value.
    while (index >> name >> at >> mode) {
        ++lines;
        names.push_back(name);
        EXPECT_TRUE(fs::exists(screens + "/" + name)) << name;
        // Two screens may share a time, but time never runs backwards.
        EXPECT_GE(at, last) << name;
        last = at;
        EXPECT_TRUE(mode == "13h" || mode == "12h") << name << " " << mode;
        if (name == "screen-001.png") {
            EXPECT_EQ(mode, "13h");
        }
    }
    // Also guards names.back() against an empty index.
    ASSERT_GT(lines, 3u);
    EXPECT_EQ(names.back(), "final.png");
    EXPECT_EQ(mode, "12h");
    EXPECT_NEAR(last, 1200, 10) << "final.png at the show's end";
    size_t files = 0;
    // screens.txt lies in the same folder, so only the PNG files are counted.
    for (const auto& e : fs::directory_iterator(screens)) files += e.path().extension() == ".png";
    EXPECT_EQ(files, lines) << "one line per PNG file";
}

// An output the model cannot write: one message on standard error, a failed
// run, the program's console bytes unchanged; other outputs still written.
TEST_F(Show, OutputsThatCannotBeWrittenFailTheRun) {
    Spit(dir / "plain", Bytes{1});
    // Two levels are absent, so even the parent of a path given as this folder does not exist.
    std::string missing = (dir.path / "missing" / "deeper").string();
    struct Case {
        const char* what;
        std::string variable, value, says;
    } cases[] = {
        {"screens under a regular file", "PCM_SCREENS", (dir.path / "plain" / "s").string(), "cannot write the screens to"},
        {"screens that are a regular file", "PCM_SCREENS", dir / "plain", "cannot write the screens to"},
        {"screens whose parent is missing", "PCM_SCREENS", missing, "No such file or directory"},
        {"screens on a full disk", "PCM_SCREENS", "/dev/full", "cannot write the screens to /dev/full"},
        {"dump on a full disk", "PCM_VGA_DUMP", "/dev/full", "cannot write the adapter dump to /dev/full: No space left on device"},
        {"dump in a missing folder", "PCM_VGA_DUMP", missing + "/d.bin", "cannot write the adapter dump"},
        {"trace on a full disk", "PCM_TRACE", "/dev/full", "the trace /dev/full could not be written in full"},
        {"trace in a missing folder", "PCM_TRACE", missing + "/t.txt", "cannot write the trace"},
        {"recording on a full disk", "PCM_RECORD", "/dev/full", "cannot write the recording to /dev/full: No space left on device"},
        {"recording in a missing folder", "PCM_RECORD", missing + "/r.gif", "cannot write the recording"},
    };
    // The run with no outputs asked for gives the console bytes each failing run must match.
    ProgramResult good = Intro({});
    ASSERT_EQ(good.code, 0);
    for (const Case& c : cases) {
        std::string dump = dir / "good.bin";
        std::map<std::string, std::string> env{{c.variable, c.value}};
        // A second, writable output beside the failing one shows that one failure does not stop
        // the other. The dump cases have no such companion, since they use the variable
        // themselves.
        if (c.variable != "PCM_VGA_DUMP") env["PCM_VGA_DUMP"] = dump;
        ProgramResult r = Intro(env);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_EQ(r.out, good.out) << c.what;
        // Lines counts newlines, so the single message must also end with one.
        EXPECT_EQ(Lines(r.err), 1) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("pc model: ", 0), 0u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        if (c.variable != "PCM_VGA_DUMP") {
            // 816 + 153600 = 154416 bytes, so a dump cut short fails too.
            EXPECT_EQ(fs::file_size(dump), 816u + 4 * 38400) << c.what;
        }
        // A dump left here would let the next case pass without writing its own. In the dump cases
        // there is nothing to remove, which is no error.
        fs::remove(dump);
    }
    // A run that fails on its own keeps its exit code.
    fs::remove(dir.path / "DATA" / "KESTRANO.APK");
    ProgramResult r = Intro({{"PCM_RECORD", "/dev/full"}});
    // Both failures happen in this run: the 2 must survive, where a failed output alone gives 1,
    // and the recording's message must still appear.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot write the recording"), std::string::npos) << r.err;
}

TEST(Demo, RelativeFolderWritesTheShowAndSaysWhere) {
    TempDir top("demo");
    // "out" is resolved against the working directory, top.path, where the checks below look for
    // it.
    ProgramResult r = RunProgram({SOURCE_DIR "/dev/demo", "out"}, {{"KESTRANO_BUILD", BUILD_DIR}}, top.path);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::string out = (top.path / "out").string();
    EXPECT_TRUE(fs::exists(out + "/screens/final.png"));
    EXPECT_TRUE(fs::exists(out + "/show.gif"));
    EXPECT_TRUE(fs::exists(out + "/c/KESTRANO/DATA/KESTRANO.APK"));
    // The last lines name full paths, final.png last.
    std::istringstream lines(r.out.substr(r.out.find("== written:\n") + 12));
    std::string line, last;
    int n = 0;
    // The stream begins just past the 12 characters of the heading, so every line after it has to
    // be a path.
    while (std::getline(lines, line)) {
        // The prefix is the full path, so a line such as out/show.gif would fail.
        EXPECT_EQ(line.rfind(out + "/", 0), 0u) << line;
        EXPECT_TRUE(fs::exists(line)) << line;
        last = line, ++n;
    }
    EXPECT_EQ(last, out + "/screens/final.png");
    EXPECT_GT(n, 10);
    // A step that fails fails the demo.
    Spit(top.path / "blocked", Bytes{1});
    // The folder asked for is now a regular file, so nothing can be written inside it.
    r = RunProgram({SOURCE_DIR "/dev/demo", "blocked"}, {{"KESTRANO_BUILD", BUILD_DIR}}, top.path);
    EXPECT_EQ(r.code, 1) << r.out;
}

}  // namespace
