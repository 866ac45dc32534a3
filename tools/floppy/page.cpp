// floppy web: the page that runs a floppy, as a folder ready for any static
// web host and as a zip of the same files.  The page's own files, the
// engines and their licence, the image under its own name, floppy.json,
// which names the image for the page and gives its title (and the product's
// command, "run"), and NAME.jsdos, the bundle other DOS players take: a zip
// of the image and .jsdos/dosbox.conf, whose autoexec installs, shows and
// runs the product.  The image and the engines' files also travel gzipped
// (NAME.gz beside each; floppy.json's "gz" gives their inflated lengths), so
// that the page loads a fraction of their bytes; the raw files stay for the
// download link and for a browser that cannot inflate.
//
// The zip holds the files at its top, index.html first and the rest by path,
// each stamped 1 January 2000 00:00 with mode 644, so the same floppy gives
// the same zip.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/floppy/batch.h"
#include "tools/floppy/floppy.h"

namespace {

namespace fs = std::filesystem;

const char* const kEngines[] = {"emulators.js", "wdosbox.js", "wdosbox.wasm", "wdosbox-x.js", "wdosbox-x.wasm"};
constexpr time_t kStamp = 946684800;

// The image's name in the page: its base name, with characters a URL would
// have to escape made "_", and never one of the page's own names.
std::string PageImageName(const std::string& image, const std::vector<std::string>& pageFiles) {
    std::string name = fs::path(image).filename().string();
    for (char& c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            c = '_';
    std::string lower = name;
    for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    bool clash = name.empty() || name[0] == '.' || lower == "floppy.json" || lower == "engine-license.txt" ||
                 lower == "emulators" || lower == "textscr.com";
    for (const std::string& p : pageFiles) {
        std::string l = p;
        for (char& c : l) c = char(tolower(static_cast<unsigned char>(c)));
        clash = clash || l == lower;
    }
    return clash ? "FLOPPY.IMG" : name;
}

// TEXTSCR.COM, which gives the product the text screen DOS starts with: beside
// INSTALL.COM in an installed tree, else in the real-mode build's
// tools/textscreen beside its install/.
const char kTextScreen[] = "TEXTSCR.COM";
std::string TextScreenCom(const SharedFiles& shared) {
    fs::path beside = fs::path(shared.installCom).parent_path();
    if (fs::exists(beside / kTextScreen)) return (beside / kTextScreen).string();
    return (beside.parent_path() / "tools" / "textscreen" / kTextScreen).string();
}

// The bundle's DOSBox settings: the PC's speed as the page has it, the image
// in the zip mounted as A:, the zip's folder as C:, then what the page does:
// INSTALL, the show, the product on the text screen (TEXTSCR.COM, at the top
// of the zip).
std::string BundleConf(const std::string& imageName, const std::string& run, const std::string& speed) {
    std::string cycles = speed == "auto" || speed == "max" ? speed : "max limit " + speed;
    // The kit's one batch: C: the bundle's own folder, the floppy as A:, no
    // flag drive (nobody reads the flags), and the prompt kept at the end.
    BatchPlan plan;
    plan.flags = "";
    plan.mounts = {"C=."};
    plan.images = {"A=" + imageName};
    plan.run = run;
    plan.textScreen = run.empty() ? "" : std::string("C:\\") + kTextScreen;
    plan.end = BatchPlan::End::kStay;
    return "[dosbox]\nmachine=svga_s3\n[cpu]\ncycles=" + cycles + "\n[autoexec]\n" + JoinLines(BatchLines(plan), "\n");
}

// An engine's script as the page serves it: without the comments that name
// source maps the engines' package does not ship beside them (a browser's
// tools would ask for them and get "not found").
bool CopyScript(const std::string& from, const std::string& to, std::string& why) {
    std::ifstream in(from, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        why = from + ": cannot be read";
        return false;
    }
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 21, "//# sourceMappingURL=") != 0) out.append(text, at, end - at);
        at = end;
    }
    std::ofstream o(to, std::ios::binary | std::ios::trunc);
    o.write(out.data(), static_cast<std::streamsize>(out.size()));
    o.close();
    if (!o) {
        why = to + ": cannot be written";
        return false;
    }
    std::error_code ec;
    fs::permissions(to, fs::perms(0644), ec);
    return true;
}

bool Copy(const std::string& from, const std::string& to, std::string& why) {
    std::error_code ec;
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
        why = from + ": " + ec.message();
        return false;
    }
    fs::permissions(to, fs::perms(0644), ec);
    return true;
}

bool Zip(const std::string& folder, const std::string& zipPath, std::string& why) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        if ((a == "index.html") != (b == "index.html")) return a == "index.html";
        return a < b;
    });
    // Zip stamps are local times: taken in UTC, the stamp is the same anywhere.
    setenv("TZ", "UTC", 1);
    tzset();
    std::string part = zipPath + ".part" + std::to_string(getpid());
    unlink(part.c_str());
    int error = 0;
    zip_t* z = zip_open(part.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!z) {
        why = part + ": the zip cannot be made";
        return false;
    }
    bool ok = true;
    for (const std::string& f : files) {
        zip_source_t* src = zip_source_file(z, (folder + "/" + f).c_str(), 0, -1);
        zip_int64_t i = src ? zip_file_add(z, f.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0) {
            if (src) zip_source_free(src);
            why = f + ": " + zip_strerror(z);
            ok = false;
            break;
        }
        zip_file_set_mtime(z, zip_uint64_t(i), kStamp, 0);
        zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, 0100644u << 16);
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 9);
    }
    if (ok && zip_close(z) != 0) {
        why = zipPath + ": " + zip_strerror(z);
        zip_discard(z);
        ok = false;
    } else if (!ok) {
        zip_discard(z);
    }
    if (ok && rename(part.c_str(), zipPath.c_str()) != 0) {
        why = zipPath + ": " + strerror(errno);
        ok = false;
    }
    if (!ok) unlink(part.c_str());
    return ok;
}

// FILE gzipped into FILE.gz (zlib's gzip wrapper: no name, no time, so the
// same file gives the same bytes).
bool Gzip(const std::string& file, std::string& why) {
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        why = file + ": cannot be read";
        return false;
    }
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        why = file + ": zlib refused to start";
        return false;
    }
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (r != Z_STREAM_END) {
        why = file + ": cannot be gzipped";
        return false;
    }
    std::ofstream o(file + ".gz", std::ios::binary);
    o.write(out.data(), static_cast<std::streamsize>(out.size()));
    o.close();
    if (!o) {
        why = file + ".gz cannot be written";
        return false;
    }
    return true;
}

// What MakePage has judged before it writes anything.
struct PagePlan {
    std::string run, runJson, titleJson;
    std::string touchJson;  // the touch pad's keys, when the maker names them
    std::vector<std::string> pageFiles;
    SharedFiles shared;
    std::string textScreen;   // TEXTSCR.COM, where it is found
    std::string description;  // the floppy, as the listing tells it
    std::string dir;      // OUT-DIR, normalised
    bool existed = false; // an earlier page is to be replaced
};

// The title, the image and the command; false with the exit code in `code`.
bool JudgeInputs(const std::string& image, const PageOptions& o, PagePlan& plan, int& code) {
    FloppyListing listing;
    std::string error;
    if (!JsonLine(o.title, plan.titleJson, error)) {
        Tell("--title: %s", error.c_str());
        code = kBadUsage;
        return false;
    }
    if (!JudgeSpeed(o.speed, error)) {
        Tell("--speed: %s\n", error.c_str());
        code = kBadUsage;
        return false;
    }
    if (o.touchKeys && !JudgeTouchKeys(*o.touchKeys, plan.touchJson, error)) {
        Tell("--touch-keys \"%s\" refused: %s\n", o.touchKeys->c_str(), error.c_str());
        code = kBadUsage;
        return false;
    }
    code = kBadInput;
    if (!ListImage(image, listing, error)) {
        Tell("%s\n", error.c_str());
        return false;
    }
    plan.description = listing.description;
    Prediction p = PredictInstall(listing);
    if (o.run && !JudgeRunCommand(p, *o.run, plan.run, error)) {
        Tell("--run \"%s\" refused: %s\n", o.run->c_str(), error.c_str());
        Tell("no page made\n");
        return false;
    }
    if (o.run && !JsonLine(plan.run, plan.runJson, error)) {
        Tell("--run: %s\n", error.c_str());
        return false;
    }
    if (!p.finishes)
        Tell("warning: %s: INSTALL would not finish on this floppy (%s check %s)\n", image.c_str(), Tool(),
             image.c_str());
    return true;
}

// The page's own files and the engines, where the build or the install keeps them.
bool FindPageFiles(PagePlan& plan) {
    plan.shared = FindSharedFiles();
    std::error_code ec;
    for (auto it = fs::directory_iterator(plan.shared.webDir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->is_regular_file() && name != "CMakeLists.txt" && name != "ENGINE-LICENSE.txt")
            plan.pageFiles.push_back(name);
    }
    std::sort(plan.pageFiles.begin(), plan.pageFiles.end());
    if (std::find(plan.pageFiles.begin(), plan.pageFiles.end(), "index.html") == plan.pageFiles.end()) {
        Tell("the page's files are missing (%s)\n", plan.shared.webDir.c_str());
        return false;
    }
    for (const char* e : kEngines)
        if (access((plan.shared.enginesDir + "/" + e).c_str(), R_OK) != 0) {
            Tell("the page's engine %s is missing in %s: the kit is incomplete; in the sources, npm ci installs it, then "
                 "build again\n",
                 e, plan.shared.enginesDir.c_str());
            return false;
        }
    plan.textScreen = TextScreenCom(plan.shared);
    if (access(plan.textScreen.c_str(), R_OK) != 0) {
        Tell("the page's %s is missing (%s)\n", kTextScreen, plan.textScreen.c_str());
        return false;
    }
    return true;
}

// OUT-DIR: new, empty, or an earlier page (it holds floppy.json).
bool JudgeOutDir(const std::string& outDir, PagePlan& plan) {
    fs::path out = fs::path(outDir).lexically_normal();
    if (out.filename().empty()) out = out.parent_path();
    plan.dir = out.string();
    std::error_code ec;
    auto status = fs::symlink_status(plan.dir, ec);
    plan.existed = fs::exists(status);
    if (plan.existed && (!fs::is_directory(status) ||
                         (!fs::is_empty(plan.dir, ec) && !fs::exists(plan.dir + "/floppy.json")))) {
        Tell("%s: give a new or empty folder, or one %s web made; this one holds other files\n", plan.dir.c_str(),
             Tool());
        return false;
    }
    return true;
}

// The page laid out in `part`: its files, the engines, the image (each of
// the three gzipped beside it too), floppy.json and the bundle.  Returns the
// image's name in the page, or "" with `why`.
std::string LayOut(const std::string& image, const PageOptions& o, const PagePlan& plan, const std::string& part,
                   std::string& why) {
    std::error_code ec;
    fs::remove_all(part, ec);
    bool ok = fs::create_directories(part + "/emulators", ec);
    if (!ok) why = part + ": " + ec.message();
    for (const std::string& f : plan.pageFiles)
        if (ok) ok = Copy(plan.shared.webDir + "/" + f, part + "/" + f, why);
    std::vector<std::string> packed;  // paths in the page that get a .gz beside them
    for (const char* e : kEngines) {
        if (ok) {
            bool script = fs::path(e).extension() == ".js";
            ok = (script ? CopyScript : Copy)(plan.shared.enginesDir + "/" + e, part + "/emulators/" + e, why);
        }
        if (strcmp(e, "emulators.js") != 0) packed.push_back(std::string("emulators/") + e);
    }
    if (ok) ok = Copy(plan.shared.engineLicence, part + "/ENGINE-LICENSE.txt", why);
    if (ok) ok = Copy(plan.textScreen, part + "/" + kTextScreen, why);
    std::string name = PageImageName(image, plan.pageFiles);
    if (ok) ok = Copy(image, part + "/" + name, why);
    packed.insert(packed.begin(), name);
    std::string gz;
    for (const std::string& f : packed) {
        if (!ok) break;
        ok = Gzip(part + "/" + f, why);
        gz += (gz.empty() ? "" : ", ") + std::string("\"") + f + "\": " +
              std::to_string(fs::file_size(part + "/" + f, ec));
    }
    if (ok) {
        uintmax_t bytes = fs::file_size(part + "/" + name, ec);
        std::ofstream json(part + "/floppy.json");
        json << "{\"image\": \"" << name << "\", \"bytes\": " << bytes << ", \"title\": \"" << plan.titleJson
             << "\"";
        if (o.run) json << ", \"run\": \"" << plan.runJson << "\"";
        if (!o.heading) json << ", \"heading\": false";
        if (o.touchKeys) json << ", \"touchKeys\": " << plan.touchJson;
        if (o.touchText) json << ", \"touchText\": true";
        json << ", \"speed\": \"" << o.speed << "\", \"gz\": {" << gz << "}}\n";
        json.close();
        if (!json) ok = false, why = part + "/floppy.json cannot be written";
    }
    // The bundle: its two files laid out beside the page, zipped into it.
    std::string bundle = fs::path(name).stem().string() + ".jsdos";
    if (ok) {
        std::string files = plan.dir + ".bundle" + std::to_string(getpid());
        fs::remove_all(files, ec);
        ok = fs::create_directories(files + "/.jsdos", ec);
        if (!ok) why = files + ": " + ec.message();
        if (ok) ok = Copy(image, files + "/" + name, why);
        if (ok && !plan.run.empty()) ok = Copy(plan.textScreen, files + "/" + kTextScreen, why);
        if (ok) {
            std::ofstream conf(files + "/.jsdos/dosbox.conf");
            conf << BundleConf(name, plan.run, o.speed);
            conf.close();
            if (!conf) ok = false, why = files + "/.jsdos/dosbox.conf cannot be written";
        }
        if (ok) ok = Zip(files, part + "/" + bundle, why);
        fs::remove_all(files, ec);
    }
    if (ok) {
        for (auto it = fs::recursive_directory_iterator(part, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
            utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        fs::permissions(part, fs::perms(0755), ec);
        fs::permissions(part + "/emulators", fs::perms(0755), ec);
    }
    return ok ? name : std::string();
}

// The folder swapped in whole: the earlier page goes only once the new one is made.
bool SwapIn(const PagePlan& plan, const std::string& part, std::string& why) {
    std::error_code ec;
    const std::string& dir = plan.dir;
    if (!plan.existed) {
        fs::rename(part, dir, ec);
        if (ec) why = dir + ": " + ec.message();
        return !ec;
    }
    std::string old = dir + ".old" + std::to_string(getpid());
    fs::remove_all(old, ec);
    fs::rename(dir, old, ec);
    if (ec) {
        why = dir + ": " + ec.message();
        return false;
    }
    fs::rename(part, dir, ec);
    if (ec) {
        why = dir + ": " + ec.message();
        fs::rename(old, dir, ec);
        return false;
    }
    fs::remove_all(old, ec);
    return true;
}

// The names of the PC keys the page knows: web/pc-keys.json's, laid out by
// the build.
const char* const kPcKeyNames[] = {
#include "pc_keys.inc"
};

}  // namespace

bool JudgeTouchKeys(const std::string& given, std::string& json, std::string& why) {
    std::vector<std::string> keys, unknown;
    size_t i = 0;
    while (i < given.size()) {
        if (given[i] == ' ' || given[i] == '\t') {
            ++i;
            continue;
        }
        size_t end = given.find_first_of(" \t", i);
        std::string word = given.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? given.size() : end;
        const char* found = nullptr;
        for (const char* name : kPcKeyNames)
            if (strcasecmp(name, word.c_str()) == 0) found = name;
        if (!found)
            unknown.push_back(word);
        else if (std::find(keys.begin(), keys.end(), found) == keys.end())
            keys.push_back(found);
    }
    if (!unknown.empty()) {
        why = "no such key:";
        for (size_t k = 0; k < unknown.size(); ++k) why += (k ? ", " : " ") + unknown[k];
        why += "; the keys are";
        for (const char* name : kPcKeyNames) why += std::string(" ") + name;
        return false;
    }
    if (keys.empty()) {
        why = "no key is named";
        return false;
    }
    json = "[";
    for (size_t k = 0; k < keys.size(); ++k) json += (k ? ", \"" : "\"") + keys[k] + "\"";
    json += "]";
    return true;
}

bool JudgeSpeed(const std::string& speed, std::string& why) {
    if (speed == "auto" || speed == "max") return true;
    bool digits = !speed.empty() && speed.size() <= 7 &&
                  std::all_of(speed.begin(), speed.end(), [](char c) { return c >= '0' && c <= '9'; });
    long n = digits ? strtol(speed.c_str(), nullptr, 10) : 0;
    if (digits && n >= 200 && n <= 1000000) return true;
    why = "\"" + speed + "\" is no speed: give auto, max, or the cycles a millisecond from 200 to 1000000";
    return false;
}

int MakePage(const std::string& image, const std::string& outDir, const PageOptions& o) {
    PagePlan plan;
    int code = kDone;
    if (!JudgeInputs(image, o, plan, code)) return code;
    if (!FindPageFiles(plan) || !JudgeOutDir(outDir, plan)) return kBadInput;
    std::string part = plan.dir + ".part" + std::to_string(getpid()), why;
    std::string name = LayOut(image, o, plan, part, why);
    if (name.empty() || !SwapIn(plan, part, why)) {
        std::error_code ec;
        fs::remove_all(part, ec);
        Tell("%s\nno page made\n", why.c_str());
        return kBadInput;
    }
    const std::string& dir = plan.dir;
    if (!Zip(dir, dir + ".zip", why)) {
        Tell("%s\nthe page is made in %s; its zip is not\n", why.c_str(), dir.c_str());
        return kBadInput;
    }
    printf("%s/index.html: the page for %s (%s)%s%s\n%s.zip: the same files\n%s/%s.jsdos: the bundle for other DOS "
           "players\n",
           dir.c_str(), name.c_str(), plan.description.c_str(), plan.run.empty() ? "" : ", then ",
           plan.run.c_str(), dir.c_str(), dir.c_str(), fs::path(name).stem().string().c_str());
    return kDone;
}
