// picture show DATA-DIR --logo A --office B --band C: the five files the
// intro reads from DATA, made from three pictures of any format and size.
// Each picture is read and fitted to its kind's size by the loader; a picture
// whose own colours and packed bytes fit is packed as it is, any other is
// fitted.  The office scene and the title band are fitted as a pair, judged
// on the two screens the viewer sees (FitOfficeAndBand).  Every file is
// checked by the intro's own judgement and written beside its final name
// first; only when all five are written are they renamed into place, so a
// failure leaves DATA-DIR as it was.
#include "tools/picture/show.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/picture/figures.h"
#include "tools/picture/fit.h"
#include "tools/picture/judge.h"
#include "tools/picture/pack.h"

namespace {

constexpr int kBadInput = 1;
constexpr int kBadUsage = 2;

std::string gName = "picture";

struct Failure {
    std::string text;
    int code = kBadInput;
};
[[noreturn]] void Fail(const std::string& text) { throw Failure{text, kBadInput}; }
[[noreturn]] void Refuse(const std::string& text) { throw Failure{text, kBadUsage}; }

void Report(const std::string& text) { fprintf(stderr, "%s: %s\n", gName.c_str(), text.c_str()); }
void Warn(const std::string& text) { fprintf(stderr, "%s: warning: %s\n", gName.c_str(), text.c_str()); }

// The picture file as the kind's image, with what the loader did to it.
RgbImage Load(const std::string& path, Kind kind, const LoadSettings& settings) {
    LoadedPicture loaded;
    std::string error;
    if (!LoadPicture(path, kind, settings, loaded, error)) Fail(error);
    if (!loaded.report.empty()) Report(path + ": " + loaded.report);
    const RgbImage& image = loaded.image;
    if (image.translucent) {
        Warn(path + ": transparency dropped: " + std::to_string(image.translucent) +
             " pixels are not opaque (the first at (" + std::to_string(image.firstTranslucentX) + ", " +
             std::to_string(image.firstTranslucentY) + ")); they are taken as shown over black");
    }
    return std::move(loaded.image);
}

// The logo or the office scene in its own colours, when they are few enough
// (a palette picture keeps its colour numbers); found false when they are not.
Fitted OwnColours(Kind kind, const RgbImage& image, const std::string& path) {
    const KindInfo& k = Info(kind);
    Bytes pixels, palette;
    if (!KeptColourNumbers(image, k.colours, pixels, palette)) {
        Indexing report;
        std::string error;
        if (!IndexColours(image, k.colours, pixels, palette, error, &report)) return {};
        if (report.merged)
            Warn(path + ": " + std::to_string(report.merged) + " 8-bit colours fall on a DAC colour another one has (" +
                 report.mergedExample + "); the picture keeps " + std::to_string(report.distinct));
    }
    return AsItIs(kind, image, pixels, palette);
}

void ReportFitted(const std::string& path, Kind kind, const FitOutcome& outcome) {
    const Fitted& f = outcome.Written();
    Report(path + ": fitted: " + Figures(kind, f) +
           (outcome.simpleWritten ? " (the simple way's picture, which looks better)" : ""));
    Report(path + ": the fit's picture: " + f.how);
}

// The logo: as it is when it fits, else fitted.
Fitted Logo(const RgbImage& image, const std::string& path, const FitSettings& settings) {
    Fitted own = OwnColours(Kind::Logo, image, path);
    if (own.found) {
        Report(path + ": fits as it is: " + Figures(Kind::Logo, own));
        return own;
    }
    FitOutcome outcome;
    std::string error;
    if (!FitDrawing(Kind::Logo, image, {}, settings, outcome, error)) Fail(path + ": " + error);
    ReportFitted(path, Kind::Logo, outcome);
    return outcome.Written();
}

// The office scene and the band: an office that fits as it is stays so, its
// unused colour numbers given the band's colours, and the band is packed in
// its colours (fitted when it has others); else the pair is fitted.
void OfficeAndBand(const RgbImage& office, const std::string& officePath, const RgbImage& band,
                   const std::string& bandPath, const FitSettings& settings, Fitted& officeOut, Fitted& bandOut) {
    Fitted own = OwnColours(Kind::Office, office, officePath);
    if (own.found) {
        Report(officePath + ": fits as it is: " + Figures(Kind::Office, own));
        own.palette = WithBandColours(own.palette, own.pixels, band, settings);
        officeOut = own;
        Bytes pixels;
        std::string error;
        if (MapToPalette(band, own.palette, 16, "the office's colours", pixels, error)) {
            bandOut = AsItIs(Kind::Band, band, pixels, own.palette);
            Report(bandPath + ": in the office's colours as it is: " + Figures(Kind::Band, bandOut));
            return;
        }
        FitOutcome outcome;
        if (!FitDrawing(Kind::Band, band, own.palette, settings, outcome, error)) Fail(bandPath + ": " + error);
        ReportFitted(bandPath, Kind::Band, outcome);
        bandOut = outcome.Written();
        return;
    }
    FitOutcome officeFit, bandFit;
    PairChoice choice;
    std::string error;
    if (!FitOfficeAndBand(office, band, settings, officeFit, bandFit, error, &choice)) Fail(officePath + ": " + error);
    ReportFitted(officePath, Kind::Office, officeFit);
    Report(bandPath + ": in the office's colours: " + Figures(Kind::Band, bandFit.Written()));
    Report(bandPath + ": the fit's picture: " + bandFit.Written().how);
    Report("the office scene and the band: " + DescribeChoice(choice));
    officeOut = officeFit.Written();
    bandOut = bandFit.Written();
}

// The file of packed codes as the intro reads it: the logo padded to its
// fixed 8755 bytes.
Bytes FileOfCodes(Kind kind, const Bytes& codes) {
    Bytes file = PictureFile(codes);
    if (kind == Kind::Logo) file.resize(kLogoFileBytes, 0);
    return file;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// DATA-DIR as the outputs need it: a directory, no input among the files to
// be replaced, and no other spelling of their names beside them (DOS names
// ignore case: the intro could open that one instead).
void CheckDataDir(const std::string& dir, const std::vector<std::string>& inputs) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) Fail(dir + ": no such directory");
    if (!S_ISDIR(st.st_mode)) Fail(dir + " is not a directory");
    for (int i = 0; i < kIntroFiles; ++i) {
        std::string out = dir + "/" + kIntroFile[i].name;
        for (const std::string& in : inputs)
            if (SameFile(in, out)) Refuse(in + " is one of the files show writes; copy it elsewhere first");
        // A file kept from writing stays (its permission bits, as DOS's
        // read-only attribute, whoever runs the tool).
        struct stat o;
        if (lstat(out.c_str(), &o) == 0 && S_ISREG(o.st_mode) && !(o.st_mode & S_IWUSR))
            Fail(out + " is read-only; nothing in " + dir + " was changed");
    }
    DIR* d = opendir(dir.c_str());
    if (!d) Fail(dir + ": cannot be read");
    std::string clash;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        for (int i = 0; i < kIntroFiles; ++i)
            if (name != kIntroFile[i].name && Upper(name) == kIntroFile[i].name) clash = name;
    }
    closedir(d);
    if (!clash.empty())
        Fail(dir + "/" + clash + " has the name of " + Upper(clash) +
             " in other letters, and DOS would take either; remove or rename it");
}

// The five files into `dir`, all or none: each written to a temporary name
// beside its own, then the files that were there kept under another name
// while the new ones are renamed into place, and put back if one fails.
void WriteAll(const std::string& dir, const Bytes (&data)[kIntroFiles]) {
    std::string tag = "." + std::to_string(getpid());
    std::vector<std::string> finals, temps, kept;
    for (int i = 0; i < kIntroFiles; ++i) {
        finals.push_back(dir + "/" + kIntroFile[i].name);
        temps.push_back(dir + "/." + kIntroFile[i].name + tag + ".new");
        kept.push_back(dir + "/." + kIntroFile[i].name + tag + ".old");
    }
    auto removeAll = [](const std::vector<std::string>& paths) {
        for (const std::string& p : paths) unlink(p.c_str());
    };
    for (int i = 0; i < kIntroFiles; ++i) {
        std::string error;
        if (!WriteFile(temps[i], data[i], error)) {
            removeAll(temps);
            Fail(error + "; nothing in " + dir + " was changed");
        }
    }
    bool had[kIntroFiles] = {};
    for (int i = 0; i < kIntroFiles; ++i) {
        struct stat st;
        if (lstat(finals[i].c_str(), &st) != 0) continue;
        if (link(finals[i].c_str(), kept[i].c_str()) != 0) {
            for (int j = 0; j < i; ++j)
                if (had[j]) unlink(kept[j].c_str());
            removeAll(temps);
            Fail(finals[i] + ": cannot be replaced (" + strerror(errno) + "); nothing in " + dir + " was changed");
        }
        had[i] = true;
    }
    for (int i = 0; i < kIntroFiles; ++i) {
        if (rename(temps[i].c_str(), finals[i].c_str()) == 0) continue;
        std::string why = strerror(errno);
        for (int j = 0; j < i; ++j) {
            if (had[j])
                rename(kept[j].c_str(), finals[j].c_str());
            else
                unlink(finals[j].c_str());
        }
        for (int j = i; j < kIntroFiles; ++j)
            if (had[j]) unlink(kept[j].c_str());
        removeAll(temps);
        Fail(finals[i] + ": cannot be written (" + why + "); the files in " + dir + " are as they were");
    }
    for (int i = 0; i < kIntroFiles; ++i)
        if (had[i]) unlink(kept[i].c_str());
}

int Show(ShowRequest r) {
    // "DATA/" names its files DATA/OFFICE.APK, not DATA//OFFICE.APK
    while (r.dataDir.size() > 1 && r.dataDir.back() == '/') r.dataDir.pop_back();
    LoadSettings load;
    if (!ResizeByName(r.resize, load.resize)) Refuse("--resize " + r.resize + ": cover, contain or exact");
    if (!r.border.empty()) {
        if (load.resize != Resize::Contain) Refuse("--border goes with --resize contain");
        if (!ColourByName(r.border, load.border))
            Refuse("--border " + r.border + ": a colour is given as #RRGGBB, e.g. #000080");
    }
    CheckDataDir(r.dataDir, {r.logo, r.office, r.band});
    FitSettings settings;
    settings.ditherOnly = r.dither;

    // Every picture is read before anything is fitted: a missing one is told at once.
    RgbImage logo = Load(r.logo, Kind::Logo, load);
    RgbImage office = Load(r.office, Kind::Office, load);
    RgbImage band = Load(r.band, Kind::Band, load);

    Fitted logoFit = Logo(logo, r.logo, settings);
    Fitted officeFit, bandFit;
    OfficeAndBand(office, r.office, band, r.band, settings, officeFit, bandFit);

    // In the order of kIntroFile.
    Bytes data[kIntroFiles] = {FileOfCodes(Kind::Logo, logoFit.codes), logoFit.palette,
                               FileOfCodes(Kind::Office, officeFit.codes), officeFit.palette,
                               FileOfCodes(Kind::Band, bandFit.codes)};
    for (int i = 0; i < kIntroFiles; ++i) {
        std::vector<std::string> faults = JudgeIntroFile(i, data[i]);
        if (!faults.empty())
            Fail(std::string(kIntroFile[i].name) + ": " + kIntroFile[i].what + " would not fit the intro: " +
                 faults.front() + "; nothing was written");
    }
    WriteAll(r.dataDir, data);
    Report("wrote " + r.dataDir + "/TALVIREN.APK, TALVIREN.PAL, OFFICE.APK, OFFICE.PAL and KESTRANO.APK");
    return 0;
}

}  // namespace

CLI::App* AddShowCommand(CLI::App& app, ShowRequest& r) {
    CLI::App* show = app.add_subcommand(
        "show", "The whole show at once: the five DATA files from three pictures.\n"
                "  show DATA-DIR --logo A --office B --band C\n"
                "Writes TALVIREN.APK, TALVIREN.PAL, OFFICE.APK, OFFICE.PAL and KESTRANO.APK into DATA-DIR. "
                "Each picture is read as pack reads it (any format, fitted to its kind's size by --resize); one "
                "whose own colours and packed bytes fit is packed as it is, any other fitted as pack --fit fits "
                "it. The office scene and the band are fitted together, in colours chosen over both, and also "
                "the office alone with the band in its colours; the pair fitted together is written only when "
                "its final screen (the band over the office) looks better than the other's and its office "
                "screen loses no more, in dB to the eye, than the final screen gains. One report "
                "on standard error says what was done to each picture and which pair was taken. Nothing is "
                "written unless all five files can be.");
    show->add_option("data-dir", r.dataDir, "the directory to write the five files into (DATA of a product folder)")
        ->required();
    show->add_option("--logo", r.logo, "the logo's picture (320 x 200, 256 colours)")->required();
    show->add_option("--office", r.office, "the office scene's picture (640 x 480, 16 colours)")->required();
    show->add_option("--band", r.band, "the title band's picture (640 x 82, the office's colours)")->required();
    show->add_option("--resize", r.resize,
                     "how a picture of another size is fitted to its kind's, as for pack: cover (the default), "
                     "contain or exact");
    show->add_option("--border", r.border, "with --resize contain: the border's colour as #RRGGBB (default black)");
    show->add_flag("--dither", r.dither, "fitted pictures are dithered only (as pack --fit --dither)");
    return show;
}

int RunShow(const ShowRequest& request, const std::string& name) {
    gName = name;
    try {
        return Show(request);
    } catch (const Failure& f) {
        Report(f.text);
        return f.code;
    }
}
