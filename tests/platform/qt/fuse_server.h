// The stalled FUSE server (tests/tools/stalled_fuse) mounted for a test, and taken down after:
// what the Qt tests of a mount that stops answering share.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/posix/backend.h"

extern char** environ;

namespace qt_tests {

class FuseServer {
public:
    FuseServer() = default;
    FuseServer(const FuseServer&) = delete;
    FuseServer& operator=(const FuseServer&) = delete;
    ~FuseServer() { stop(); }

    // Mounts the server at `point` with `options` before it; false when it could not be
    // started or the system refused the mount within 5 s.
    bool start(const std::filesystem::path& point, std::vector<std::string> options) {
        point_ = point;
        options.insert(options.begin(), MAVO_STALLED_FUSE);
        options.push_back(point.string());
        std::vector<char*> argv;
        for (std::string& option : options) argv.push_back(option.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, MAVO_STALLED_FUSE, nullptr, nullptr, argv.data(), environ) != 0) return false;
        for (int i = 0; i < 100 && !mounted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return mounted();
    }

    bool mounted() const {
        const auto points = platform::posix::mount_points();
        return std::find(points.begin(), points.end(), point_.string()) != points.end();
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::umount2(point_.c_str(), MNT_DETACH);
        pid_ = 0;
    }

private:
    std::filesystem::path point_;
    pid_t pid_ = 0;
};

}  // namespace qt_tests
