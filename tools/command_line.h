// What the command lines of the picture and floppy tools share: the name a
// tool goes by, which is the one it was called by (kestrano-floppy when
// installed, floppy in the build tree), and help that lists each subcommand
// on one line, as git and apt do, with the subcommand's whole text in its own
// --help and in --help-all.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <sstream>
#include <string>

// The last part of argv[0]; `built` when there is none.
inline std::string CalledName(int argc, char** argv, const char* built) {
    std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return name.empty() ? built : name;
}

// A subcommand's description is its first line, a summary, then its whole
// text: the tool's --help shows the summary; the subcommand's --help, and
// the tool's --help-all (from which the manual page is made), the whole.
class SubcommandLines : public CLI::Formatter {
  public:
    std::string make_subcommand(const CLI::App* sub) const override {
        std::string summary = sub->get_description();
        summary.erase(std::min(summary.find('\n'), summary.size()));
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), summary, column_width_);
        return out.str();
    }
    // --help-all: each subcommand with its whole description.
    std::string make_expanded(const CLI::App* sub) const override { return Formatter::make_subcommand(sub); }
};

// The tool's name, version line and help of the kind above; set before any
// subcommand is added, as a subcommand takes its parent's formatter.
inline void SetUpCommandLine(CLI::App& app, const std::string& name, const char* version) {
    app.name(name);
    app.formatter(std::make_shared<SubcommandLines>());
    app.set_version_flag("--version", name + " (KESTRANO) " + version);
}

// --help-all, on the tool alone: set once every subcommand is added.
inline void AddHelpAll(CLI::App& app) {
    app.set_help_all_flag("--help-all", "Print this help with each command's whole text and exit");
}
