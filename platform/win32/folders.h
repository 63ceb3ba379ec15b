// Asks about a folder with a time limit (as posix/folders.cpp does): a share whose server
// stopped answering holds one thread, never the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/win32/backend.h"

namespace platform::win32 {

// A question about one folder, asked in a thread of its own, that may never come back.
template <class Answer>
struct Errand {
    std::mutex mutex;
    std::condition_variable came;
    std::optional<Answer> answer;
    std::exception_ptr failed;  // what the question threw (no memory), thrown to its askers
    const std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
};

// The answer of `ask(deadline)` about the folder `full`, asked in a thread of its own and
// waited on at most `wait` from when it was sent, until `deadline`: a question of several
// steps takes no further step once no one waits for it. While a question of the same kind
// (`Answer`) about the same folder is out, this one waits on it instead of sending another
// thread: however often a stalled folder is looked at, one thread waits on it, and the
// second time costs no second wait. Nothing, the failure recorded, when no answer came in
// time (ERROR_SEM_TIMEOUT: not answering) or no thread could be had.
template <class Answer, class Ask>
std::optional<Answer> ask_in_time(const Text& full, Ask ask, std::chrono::milliseconds wait = answer_limit) {
    struct Register {
        std::mutex mutex;
        std::map<Text, std::shared_ptr<Errand<Answer>>> out;
    };
    static auto& register_ = *new Register;  // never destroyed: a stuck thread may outlive main
    std::shared_ptr<Errand<Answer>> errand;
    {
        const std::lock_guard lock(register_.mutex);
        if (const auto found = register_.out.find(full); found != register_.out.end()) {
            errand = found->second;
        } else {
            errand = std::make_shared<Errand<Answer>>();
            try {
                std::thread([full, errand, ask, deadline = errand->sent + wait] {
                    std::optional<Answer> answer;
                    std::exception_ptr failed;
                    try {
                        answer.emplace(ask(deadline));
                    } catch (...) {
                        failed = std::current_exception();
                    }
                    {
                        const std::lock_guard lock(errand->mutex);
                        errand->answer = std::move(answer);
                        errand->failed = failed;
                        errand->came.notify_all();
                    }
                    const std::lock_guard lock(register_.mutex);
                    register_.out.erase(full);
                }).detach();
            } catch (const std::system_error&) {
                return failed_with(ERROR_NOT_ENOUGH_MEMORY), std::nullopt;
            }
            register_.out.emplace(full, errand);
        }
    }
    std::unique_lock lock(errand->mutex);
    if (!errand->came.wait_until(lock, errand->sent + wait, [&] { return errand->answer || errand->failed; }))
        return failed_with(ERROR_SEM_TIMEOUT), std::nullopt;
    if (errand->failed) std::rethrow_exception(errand->failed);
    return errand->answer;
}

}  // namespace platform::win32
