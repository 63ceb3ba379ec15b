// Enters a folder with a time limit: a share whose server stopped answering holds one
// thread, never the program.
#include "platform/win32/backend.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::win32 {

namespace {

// A folder opened in a thread of its own, to see whether it answers; the thread may never
// come back. The folder is held open (as entering asks: to traverse it) until the last of
// the thread and those waiting on it lets it go.
struct Opening {
    std::mutex mutex;
    std::condition_variable came;
    bool done = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
    Opening() = default;
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
    ~Opening() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// The openings still out, by full path: however often a stalled folder is entered, one
// thread waits on it. Never destroyed: a stuck thread may outlive main.
struct Openings {
    std::mutex mutex;
    std::map<Text, std::shared_ptr<Opening>> out;
};

Openings& openings() {
    static auto& out = *new Openings;
    return out;
}

// The opening of `full` still out, or a new one; nothing when no thread can be had.
std::shared_ptr<Opening> opening_of(const Text& full) {
    Openings& register_ = openings();
    const std::lock_guard lock(register_.mutex);
    if (const auto found = register_.out.find(full); found != register_.out.end()) return found->second;
    auto opening = std::make_shared<Opening>();
    try {
        std::thread([full, opening] {
            const HANDLE handle = CreateFileW(wide(full), FILE_TRAVERSE | SYNCHRONIZE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            {
                const std::lock_guard lock(opening->mutex);
                opening->handle = handle;
                opening->done = true;
                opening->came.notify_all();
            }
            Openings& register_ = openings();
            const std::lock_guard lock(register_.mutex);
            register_.out.erase(full);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    register_.out.emplace(full, opening);
    return opening;
}

}  // namespace

bool enter_folder(const Text& full, std::chrono::milliseconds wait) {
    const auto opening = opening_of(full);
    if (!opening) return failed_with(ERROR_NOT_ENOUGH_MEMORY);
    {
        // Counted from when the opening was sent: a folder already known not to answer
        // costs no second wait.
        std::unique_lock lock(opening->mutex);
        if (!opening->came.wait_until(lock, opening->sent + wait, [&] { return opening->done; }))
            return failed_with(ERROR_SEM_TIMEOUT);
    }
    // Entered here, never by the opening thread: an entering given up on cannot land
    // later, behind the user's back. The folder answered a moment ago, and is held open
    // meanwhile. Its own errors (missing, no rights, a file) come from here as ever.
    return SetCurrentDirectoryW(wide(full)) || failed_with_last_error();
}

}  // namespace platform::win32
