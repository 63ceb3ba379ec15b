// Real temporary folders, bytes on disk and an unprivileged helper for the POSIX tests.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files.h"
#include "text/codec.h"
#include "platform/platform.h"

extern char** environ;

namespace mavo_test {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with all it holds. Others may enter it, so the
// unprivileged helper below can work in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = "/tmp/mavo-posix-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
        fs::permissions(path_, fs::perms(0755));
    }
    ~TempFolder() {
        // A test may leave a folder without rights; give them back so it can go.
        std::error_code error;
        for (auto& entry : fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, error)) {
            if (entry.is_directory(error) && !entry.is_symlink(error)) fs::permissions(entry.path(), fs::perms(0755), error);
        }
        fs::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline platform::Text text_of(const fs::path& path) {
    return text::decode(path.string(), "UTF-8");
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline bool running_as_root() { return ::geteuid() == 0; }

// Runs `body` in a child as `uid`, with a cache folder of that user's own (where a save
// written in place keeps its old bytes), removed afterwards. Gives back body's result.
inline int in_child_as(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& body) {
    char pattern[] = "/tmp/mavo-test-cache-XXXXXX";
    const char* cache = ::mkdtemp(pattern);
    if (!cache || ::chown(cache, uid, gid) != 0) return 253;
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_CACHE_HOME", cache, 1);
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ignored;
    fs::remove_all(cache, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

// Runs `body` without root's right to write anything: in a child that has become
// nobody when we are root, else right here. Gives back body's result (0..255).
inline int as_unprivileged(const std::function<int()>& body) {
    if (!running_as_root()) return body();
    return in_child_as(65534, 65534, {}, body);
}

// Runs `body` in a child that has become `uid` with primary group `gid` and the
// supplementary `groups`; needs root. Gives back body's result (0..255).
inline int as_user(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<int()>& body) {
    return in_child_as(uid, gid, groups, body);
}

// Sets (or with nullptr, removes) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1); else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Compiles the locale ja_JP.EUC-JP into `folder` (for LOCPATH), so a test can run under a
// locale whose character set is not UTF-8. False where localedef or its sources are missing.
inline bool build_eucjp_locale(const fs::path& folder) {
    const std::string out = (folder / "ja_JP.EUC-JP").string();
    const char* argv[] = {"localedef", "-i", "ja_JP", "-f", "EUC-JP", out.c_str(), nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return fs::exists(folder / "ja_JP.EUC-JP" / "LC_CTYPE");
}

// Keeps the working folder of the test process as it was.
class KeepWorkingFolder {
public:
    KeepWorkingFolder() : saved_(fs::current_path()) {}
    ~KeepWorkingFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// A file as an open takes it: its bytes, the character set the core's rule gives them on
// this host, and their text.
struct TextRead {
    platform::FileStatus status = platform::FileStatus::ok;
    platform::Text text;
    std::string charset;
};

inline TextRead read_text(const platform::Text& name) {
    platform::FileRead read = platform::read_file(name);
    if (read.status != platform::FileStatus::ok) return {read.status, {}, {}};
    TextRead result;
    result.charset = text::source_charset(read.bytes.view(), platform::default_charset());
    result.text = text::decode(std::move(read.bytes), result.charset);
    return result;
}

// The pieces encoded in `charset` and put in place of the file's content. A text the
// charset cannot hold is a fault of the test.
inline platform::FileStatus write_text(const platform::Text& name, std::initializer_list<std::u16string_view> pieces,
                                       const std::string& charset = "CP932") {
    std::string bytes;
    for (std::u16string_view piece : pieces)
        if (!text::encode(piece, charset, bytes)) throw std::invalid_argument("unencodable test text");
    return core::save_file(name, bytes);
}

}  // namespace mavo_test
