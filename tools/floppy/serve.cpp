// floppy serve: a page folder over HTTP on 127.0.0.1, for a browser on this
// machine (the page loads its engines with fetch, which browsers refuse for
// file:// pages).
//
// Only files inside the folder are served: a path with a ".." or a hidden
// name is refused, and a name that leads outside the folder through a link
// is refused as well.  No folder is listed.  Text, scripts and JSON are
// compressed by the HTTP library (brotli, gzip or deflate, as the browser
// accepts); the engines' WebAssembly and the floppy images, which it leaves
// as they are, are compressed here with zlib (gzip or deflate), once each.
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tools/floppy/floppy.h"

namespace {

// Types by a name's ending (compared in lower case: KESTRANO.IMG).
struct MediaType {
    const char* extension;
    const char* type;
    bool compressHere;  // one the HTTP library does not compress, but which shrinks well
};
const MediaType kMediaTypes[] = {
    {".html", "text/html; charset=utf-8", false},
    {".htm", "text/html; charset=utf-8", false},
    {".js", "text/javascript; charset=utf-8", false},
    {".mjs", "text/javascript; charset=utf-8", false},
    {".css", "text/css; charset=utf-8", false},
    {".json", "application/json", false},
    {".txt", "text/plain; charset=utf-8", false},
    {".svg", "image/svg+xml", false},
    {".wasm", "application/wasm", true},
    {".img", "application/octet-stream", true},
    {".ima", "application/octet-stream", true},
    {".zip", "application/zip", false},
    {".jsdos", "application/zip", false},
    {".gz", "application/gzip", false},
    {".png", "image/png", false},
    {".gif", "image/gif", false},
    {".jpg", "image/jpeg", false},
    {".jpeg", "image/jpeg", false},
    {".ico", "image/x-icon", false},
};
const MediaType kOther{"", "application/octet-stream", false};

const MediaType& TypeOf(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    for (const MediaType& t : kMediaTypes) {
        size_t n = strlen(t.extension);
        if (lower.size() > n && lower.compare(lower.size() - n, n, t.extension) == 0) return t;
    }
    return kOther;
}

// Whether the request's Accept-Encoding takes `coding` (a q of 0 refuses it).
bool Accepts(const httplib::Request& req, const std::string& coding) {
    std::string list = req.get_header_value("Accept-Encoding");
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(at, end - at);
        at = end + 1;
        size_t semi = item.find(';');
        std::string name = item.substr(0, semi), params = semi == std::string::npos ? "" : item.substr(semi + 1);
        auto trim = [](std::string& s) {
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t") + 1);
        };
        trim(name), trim(params);
        for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
        if (name != coding && name != "*") continue;
        if (params.compare(0, 2, "q=") == 0 && strtod(params.c_str() + 2, nullptr) <= 0) return false;
        return true;
    }
    return false;
}

// `data` compressed: gzip, or deflate (zlib's format, as HTTP names it);
// false when zlib fails.
bool Compress(const std::string& data, bool gzip, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&z, data.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// A file's compressed bodies, kept while the file stays as it was.
struct Compressed {
    time_t mtime = 0;
    long mtimeNs = 0;
    off_t size = -1;
    std::string body;
};

// Every body is read whole into memory: a page's largest file is an engine
// of some 8 MB, its bundle or zip a little more.
constexpr uint64_t kLargest = 256ull << 20;

class PageServer {
public:
    explicit PageServer(std::string root) : root_(std::move(root)) {}

    void Answer(const httplib::Request& req, httplib::Response& res) {
        std::string path;
        int status = Resolve(req.path, path);
        if (status == 301) {
            res.set_redirect(req.path + "/", 301);
            return;
        }
        if (status != 200) {
            res.status = status;
            res.set_content(status == 403 ? "403: outside the served folder\n" : "404: no such file\n",
                            "text/plain; charset=utf-8");
            return;
        }
        std::string body;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) > kLargest) {
            res.status = 413;
            res.set_content("413: larger than a page's file is served\n", "text/plain; charset=utf-8");
            return;
        }
        if (!ReadFile(path, body, st)) {
            res.status = 404;
            res.set_content("404: no such file\n", "text/plain; charset=utf-8");
            return;
        }
        const MediaType& type = TypeOf(path);
        // Every load takes the files as they are now (a page made again).
        res.set_header("Cache-Control", "no-store");
        if (type.compressHere && !req.has_header("Range")) {
            res.set_header("Vary", "Accept-Encoding");
            for (bool gzip : {true, false}) {
                if (!Accepts(req, gzip ? "gzip" : "deflate")) continue;
                std::string packed;
                if (CompressedBody(path, st, body, gzip, packed)) {
                    res.set_header("Content-Encoding", gzip ? "gzip" : "deflate");
                    res.set_content(packed, type.type);
                    return;
                }
            }
        }
        res.set_content(body, type.type);
    }

private:
    // The file a request's path names, inside the root: 200 with `out`, 301
    // for a folder named without its closing "/", 403 for a name that leads
    // outside, 404 for anything else.
    int Resolve(const std::string& urlPath, std::string& out) {
        if (urlPath.empty() || urlPath[0] != '/') return 404;
        std::string rel;
        size_t at = 1;
        while (at <= urlPath.size()) {
            size_t end = urlPath.find('/', at);
            if (end == std::string::npos) end = urlPath.size();
            std::string part = urlPath.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") return 403;
            if (part[0] == '.' || part.find('\0') != std::string::npos) return 404;
            rel += "/" + part;
        }
        char resolved[PATH_MAX];
        if (!realpath((root_ + rel).c_str(), resolved)) return 404;
        std::string real = resolved;
        if (real != root_ && real.compare(0, root_.size() + 1, root_ + "/") != 0) return 403;
        struct stat st;
        if (stat(real.c_str(), &st) != 0) return 404;
        if (S_ISDIR(st.st_mode)) {
            if (urlPath.back() != '/') return 301;
            if (!realpath((real + "/index.html").c_str(), resolved)) return 404;
            real = resolved;
            if (real.compare(0, root_.size() + 1, root_ + "/") != 0) return 403;
            if (stat(real.c_str(), &st) != 0) return 404;
        }
        if (!S_ISREG(st.st_mode)) return 404;
        out = real;
        return 200;
    }

    static bool ReadFile(const std::string& path, std::string& body, struct stat& st) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return false;
        bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kLargest;
        if (ok) {
            body.resize(size_t(st.st_size));
            ok = fread(body.data(), 1, body.size(), f) == body.size();
        }
        fclose(f);
        return ok;
    }

    bool CompressedBody(const std::string& path, const struct stat& st, const std::string& body, bool gzip,
                        std::string& out) {
        std::string key = (gzip ? "gzip:" : "deflate:") + path;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = cache_.find(key);
            if (it != cache_.end() && it->second.size == st.st_size && it->second.mtime == st.st_mtim.tv_sec &&
                it->second.mtimeNs == st.st_mtim.tv_nsec) {
                out = it->second.body;
                return true;
            }
        }
        if (!Compress(body, gzip, out)) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        cache_[key] = Compressed{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, out};
        return true;
    }

    std::string root_;  // canonical, without a closing "/"
    std::mutex mutex_;
    std::map<std::string, Compressed> cache_;
};

}  // namespace

int ServeFolder(const std::string& dir, int port) {
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(dir.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        Tell("%s: not a folder\n", dir.c_str());
        return kBadInput;
    }
    std::string root = resolved;
    // A page folder only: a folder of other files (a home, the whole disk)
    // is not put on the network by a slip of the hand.
    if (access((root + "/index.html").c_str(), R_OK) != 0) {
        Tell("%s holds no index.html, so it is no page folder and is not served; `%s web IMAGE %s` makes the page "
             "for a floppy\n",
             dir.c_str(), Tool(), ShellWord(dir).c_str());
        return kBadInput;
    }

    // Ctrl+C and kill end the server from a thread of their own, which waits
    // for them; every other thread has them blocked.
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGINT);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGHUP);
    sigaddset(&ends, SIGUSR1);  // the server ended by itself: the waiter ends too
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    signal(SIGPIPE, SIG_IGN);

    PageServer pages(root);
    httplib::Server server;
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) { pages.Answer(req, res); });
    // SO_REUSEADDR alone: the library's default, SO_REUSEPORT, would let a
    // second server share a port in use, each answering some requests.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int bound = port;
    if (port == 0) {
        bound = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        bound = -1;
    }
    if (bound <= 0) {
        Tell("127.0.0.1:%d cannot be listened on: the port is in use or not one this user may take; give another "
             "with --port, or --port 0 for any free one\n",
             port);
        return kBadInput;
    }
    printf("http://127.0.0.1:%d/ serves %s; Ctrl+C ends it\n", bound, dir.c_str());
    fflush(stdout);

    std::atomic<bool> bySignal{false}, listenEnded{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&ends, &sig);
        if (sig == SIGUSR1) return;
        bySignal = true;
        // A signal before the server runs: it is stopped as soon as it does.
        while (!listenEnded && !server.is_running()) usleep(10000);
        server.stop();
    });
    bool listened = server.listen_after_bind();
    listenEnded = true;
    if (!bySignal) pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    if (bySignal) return kDone;
    if (!listened) {
        Tell("the server on 127.0.0.1:%d stopped: %s\n", bound, strerror(errno));
        return kBadInput;
    }
    return kDone;
}
