#include "core/files.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/messages.h"
#include "core/state.h"
#include "platform/platform.h"

namespace core {

namespace {

// The paths with work still running. Never destroyed: a job stuck in the kernel may
// outlive main, and the program's end must not wait on it.
struct Register {
    std::mutex mutex;
    std::set<Text> running;
};

Register& running() {
    static auto& register_ = *new Register;
    return register_;
}

// What the waiting thread and the job share; the last of the two lets it go.
struct Wait {
    std::mutex mutex;
    std::condition_variable came;
    bool done = false;
    std::exception_ptr failed;
};

Text full(const Text& name) { return platform::absolute_path(name, platform::current_folder()); }

}  // namespace

bool still_running(const Text& path) {
    Register& register_ = running();
    const std::lock_guard lock(register_.mutex);
    return register_.running.contains(path);
}

bool still_running() {
    Register& register_ = running();
    const std::lock_guard lock(register_.mutex);
    return !register_.running.empty();
}

Outcome run_within_limit(const Text& path, std::function<void()> job) {
    Register& register_ = running();
    {
        const std::lock_guard lock(register_.mutex);
        if (!path.empty()) {
            if (register_.running.contains(path)) return Outcome::busy;
            register_.running.insert(path);
        }
    }
    auto wait = std::make_shared<Wait>();
    // Shared, not copied: a thread that cannot be had leaves it to run here.
    auto work = std::make_shared<std::function<void()>>([wait, path, job = std::move(job)]() mutable {
        std::exception_ptr failed;
        try {
            job();
        } catch (...) {
            failed = std::current_exception();
        }
        job = nullptr;  // what it held goes before the path is free again
        if (!path.empty()) {
            Register& register_ = running();
            const std::lock_guard lock(register_.mutex);
            register_.running.erase(path);
        }
        const std::lock_guard lock(wait->mutex);
        wait->done = true;
        wait->failed = failed;
        wait->came.notify_all();
    });
    try {
        std::thread([work] { (*work)(); }).detach();
    } catch (const std::system_error&) {
        (*work)();  // no thread to be had: waited on here, as before there were any
    }
    std::unique_lock lock(wait->mutex);
    if (!wait->came.wait_for(lock, platform::answer_limit, [&] { return wait->done; })) return Outcome::not_answering;
    if (wait->failed) std::rethrow_exception(wait->failed);
    return Outcome::done;
}

std::optional<platform::FileKind> file_kind_within_limit(const Text& name) {
    const Text path = full(name);
    return within_limit(path, [path] { return platform::file_kind(path); }).result;
}

platform::FileRead read_file_within_limit(const Text& name, unsigned long long limit) {
    const Text path = full(name);
    auto read = within_limit(path, [path, limit] { return platform::read_file(path, limit); });
    if (!read.result) return {platform::FileStatus::cannot_open, {platform::Reason::not_answering, 0}, {}};
    return std::move(*read.result);
}

platform::FileStatus save_file_within_limit(const Text& name, std::string bytes, platform::Failure* why,
                                            Text* unmade_folder) {
    const Text path = full(name);
    struct Saved {
        platform::FileStatus status;
        platform::Failure why;  // found on the job's own thread
        Text unmade_folder;
    };
    auto saved = within_limit(path, [path, bytes = std::move(bytes)] {
        Saved saved{};
        saved.status = save_file(path, bytes, &saved.why, &saved.unmade_folder);
        return saved;
    });
    if (!saved.result) saved.result = Saved{platform::FileStatus::cannot_write, {platform::Reason::not_answering, 0}, {}};
    if (why) *why = saved.result->why;
    if (unmade_folder) *unmade_folder = saved.result->unmade_folder;
    return saved.result->status;
}

// ---- The folder rule

namespace {

// A folder that merely cannot be entered (missing, no rights) is left as it is; one that
// does not answer is told, once the host has given up waiting on it.
bool enter(const Text& folder) {
    if (platform::set_current_folder(folder)) return true;
    const platform::Failure why = platform::last_failure();
    if (why.reason != platform::Reason::not_answering) return true;
    show_message(messages::cannot_open_folder(folder, why));
    return false;
}

}  // namespace

bool enter_folder_of(std::u16string_view path) {
    // Characters, not bytes: a Shift_JIS character ending in 0x5C is never a separator.
    const auto last = path.rfind(platform::path_separator());
    if (path.empty() || last == std::u16string_view::npos) return true;
    return enter(Text(path.substr(0, last)));
}

void return_to_start_folder() { enter(state.start_folder); }

}  // namespace core
