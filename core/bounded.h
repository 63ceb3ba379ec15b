// The host's calls the window waits on, each run on a thread of its own and waited on at
// most platform::answer_limit: a file or folder on a mount whose server stopped answering
// (NFS, sshfs, a FUSE mount) can hold the thread, never the window.
//
// A job given up on runs on, detached: it owns copies of all it touches, so it may end
// after the program's windows are gone, and nothing waits for it at the end. While a job on
// a path is still running, any other on the same path is refused at once, as not answering:
// one thread waits on a file that stopped answering, however often it is asked for, and a
// save given up on that completes when the server comes back can never land over a newer
// save of the same file (none could start meanwhile). It writes the text it was given, all
// or nothing, as any save does.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace core {

using Text = std::u16string;

enum class Outcome {
    done,
    not_answering,  // the limit passed; the job runs on by itself
    busy,           // a job on the same path is still running: this one was not started
};

// Runs `job` on a thread of its own and waits for it at most platform::answer_limit.
// `path` (a full path; empty: none) is what it works on, kept in the register of paths
// with work still running until the job has ended. An exception the job throws in time
// is thrown here.
Outcome run_within_limit(const Text& path, std::function<void()> job);

// Whether a job on `path` (on anything, without one) is still running: given up on, or not
// yet ended.
bool still_running(const Text& path);
bool still_running();

// The result of `job()` when it came within the limit; nothing, and why not, otherwise.
template <class Result>
struct WithinLimit {
    Outcome outcome = Outcome::done;
    std::optional<Result> result;
};

template <class Job>
auto within_limit(const Text& path, Job job) {
    using Result = decltype(job());
    // Shared: a job given up on still has somewhere to put its result.
    auto result = std::make_shared<std::optional<Result>>();
    const Outcome outcome = run_within_limit(path, [job = std::move(job), result]() mutable { result->emplace(job()); });
    WithinLimit<Result> answer{outcome, {}};
    if (outcome == Outcome::done) answer.result = std::move(*result);
    return answer;
}

// The host's calls, within the limit. A relative name is taken in the working folder of the
// moment the call is made, not of the moment a late job gets to it.

// What `name` is; nothing when it did not answer in time.
std::optional<platform::FileKind> file_kind_within_limit(const Text& name);

// platform::read_file; a file that did not answer in time cannot be opened (not_answering).
platform::FileRead read_file_within_limit(const Text& name, unsigned long long limit);

// core::save_file of `bytes`, which the job takes; a file that did not answer in time (or
// whose last save is still running) cannot be written (not_answering), and its save goes
// on by itself.
platform::FileStatus save_file_within_limit(const Text& name, std::string bytes, platform::Failure* why,
                                            Text* unmade_folder = nullptr);

// The path every launch is kept under (a NUL, which no path holds): one launch at a time,
// as the launchers keep their records for one thread.
inline const Text launches{u'\0'};

}  // namespace core
