// Running mtools and dosfstools: argv as given, never through a shell.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/floppy/floppy.h"

// Runs one external program to its end and hands back its exit code, standard output and standard
// error as a ToolResult. Lookup turns the program name into a path. RunTool then builds the
// environment, starts the child with two pipes, drains both until they close and only then waits
// for the exit status. Failures to find or start the program come back as text in err.
extern char** environ;

namespace {

// A name with a slash is taken as it is, unchecked; an empty result means nothing executable was
// found.
std::string Lookup(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    path += ":/usr/sbin:/sbin";  // mkfs.fat lives there, often off a user's PATH
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        // Empty PATH entries are skipped, so "/usr/bin::/bin" never searches the current folder.
        if (!dir.empty()) {
            std::string candidate = dir + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

}  // namespace

// Needs at least one element in argv, since argv[0] is read at once.
ToolResult RunTool(const std::vector<std::string>& argv) {
    ToolResult r;
    std::string program = Lookup(argv[0]);
    if (program.empty()) {
        r.err = argv[0] + " was not found (the packages mtools and dosfstools provide it)";
        return r;
    }
    // The mtools settings: 8.3 names only, no geometry check against a drive
    // table, and every stamp they make taken from SOURCE_DATE_EPOCH in UTC.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // Inherited values are left out so that the ones added below are the only ones the child
        // sees.
        if (strncmp(*e, "MTOOLS", 6) == 0 || strncmp(*e, "TZ=", 3) == 0 || strncmp(*e, "SOURCE_DATE_EPOCH=", 18) == 0)
            continue;
        env.push_back(*e);
    }
    env.insert(env.end(), {"MTOOLS_SKIP_CHECK=1", "MTOOLS_NO_VFAT=1", "MTOOLSRC=/dev/null", "TZ=UTC",
                           "SOURCE_DATE_EPOCH=946684800"});
    // These pointers lead into the strings of argv and env, so neither may change until the spawn
    // is done.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of the child, save the copies dup2 makes as its
    // descriptors 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0) return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]), close(out[1]);
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or the reads below would never see end of file.
    close(out[1]);
    close(err[1]);
    // posix_spawn returns the error number itself, hence strerror(spawned) and not errno.
    if (spawned != 0) {
        close(out[0]), close(err[0]);
        r.err = program + " could not be started: " + strerror(spawned);
        return r;
    }
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other, full one.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so a finished pipe drops out while the other
                // goes on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; a child killed by a signal gives -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
