// The files and folders the program works in: the one plan of every save (save.cpp), the
// host's calls the window waits on, and the folder rule (files.cpp).
//
// Those calls each run on a thread of its own and are waited on at most
// platform::answer_limit: a file or folder on a mount whose server stopped answering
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
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace core {

using Text = std::u16string;

// Replaces the content of the file `name` (or makes it) with `bytes`, all or nothing:
// after a failure, a kill or a power cut the file holds its old bytes or the new ones,
// never a part, and the old bytes are somewhere whole. The file stays the file it was: its
// other names, owner and rights. ok, or cannot_write with the old file as it was and, in
// `why` when given, why the step that failed did. When what failed was making the folder
// that keeps a copy of the old bytes, `unmade_folder`, when given, names that folder.
// The plan over the host's steps (platform.h); its guarantees are numbered in save.cpp.
platform::FileStatus save_file(const platform::Text& name, std::string_view bytes, platform::Failure* why = nullptr,
                               platform::Text* unmade_folder = nullptr);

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

// ---- The folder rule: every change of the working folder goes through these two.

// Makes the folder part of `path` (everything before its last separator) the working
// folder. An empty path, a path without a separator, or a folder that cannot be entered
// leaves the working folder where it is. A folder that does not answer (a network or FUSE
// mount that stopped) is reported, and false comes back: the command must not go on into
// it, since whatever it starts there would wait on it too.
bool enter_folder_of(std::u16string_view path);

// Makes the start folder the working folder again; one that does not answer is reported.
void return_to_start_folder();

}  // namespace core
