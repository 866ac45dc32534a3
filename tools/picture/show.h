// picture show: the whole show's five DATA files from three pictures at once,
// the office scene and the title band fitted together.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "tools/picture/load.h"

struct ShowRequest {
    std::string dataDir;
    std::string logo, office, band;  // the picture files
    std::string resize = "cover", border;
    bool dither = false;
};

// Adds the `show` subcommand with its options, filled into `request`.
CLI::App* AddShowCommand(CLI::App& app, ShowRequest& request);

// Carries it out; messages on standard error begin with `name` ("picture").
// Exit codes as the tool's: 0 done, 1 bad input or a file that cannot be
// written (nothing written then), 2 bad usage.
int RunShow(const ShowRequest& request, const std::string& name);
