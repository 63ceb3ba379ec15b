// load_source and write_source on generated Shift_JIS sources of 1, 10 and 100 MB, next
// to iconv converting the same bytes in one call: the floor neither can go below. Then a
// save that keeps codes on every line: 100,000 lines holding ㈱ at its less usual code
// FA 58, every line changed, against a save of the same text that keeps none.
// After the timings, a table gives each operation's time against that floor, and the
// peak memory of a fresh process that loads (and saves) each file once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/source_file.h"
#include "text/codec.h"
#include "platform/platform.h"

extern char** environ;

// The core reports failures through the message box; here a failure ends the run.
void platform::show_message(const Text& caption, const Text& text) {
    std::string bytes;
    text::encode(caption + u": " + text, "UTF-8", bytes);
    std::fprintf(stderr, "mavo_bench: %s\n", bytes.c_str());
    std::abort();
}

// No window shows the wait cursor here.
platform::Busy::Busy() = default;
platform::Busy::~Busy() = default;

namespace {

namespace fs = std::filesystem;

constexpr int sizes_mb[] = {1, 10, 100};
const char* const charset = "CP932";

fs::path folder;                         // removed at the end
std::map<int, fs::path> sources;         // size in MB -> file
std::map<int, std::size_t> source_bytes;
std::map<int, std::size_t> source_units;  // UTF-16 units the file decodes to

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// C++-like lines with Japanese comments, CR LF, and characters whose second byte is 5C.
std::string generate(std::size_t at_least) {
    std::u16string block;
    for (int i = 0; block.size() < 32768; ++i) {
        const std::u16string n(u"0123456789"[i % 10], 1);
        block += u"// ソース表示の能力を確かめる: 表 能 ソ 十 予 構 申 (" + n + u")\r\n";
        block += u"static int value_" + n + u" = " + n + u"; /* 半角ｶﾀｶﾅ と ～ ① の行 */\r\n";
        block += u"    if (value_" + n + u" > 0) { std::puts(\"表を読み込みました\\n\"); }\r\n";
        block += u"\r\n";
    }
    std::string bytes;
    if (!text::encode(block, charset, bytes)) std::abort();
    std::string file;
    file.reserve(at_least + bytes.size());
    while (file.size() < at_least) file += bytes;
    return file;
}

void BM_iconv_floor(benchmark::State& state) {
    const std::string bytes = read_all(sources.at(state.range(0)));
    iconv_t cd = iconv_open("UTF-16LE", charset);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A fresh buffer each time, as any decoder needs one.
        std::unique_ptr<char16_t[]> out(new char16_t[bytes.size() + 16]);
        char* in = const_cast<char*>(bytes.data());
        std::size_t in_left = bytes.size();
        char* next = reinterpret_cast<char*>(out.get());
        std::size_t out_left = (bytes.size() + 16) * sizeof(char16_t);
        if (iconv(cd, &in, &in_left, &next, &out_left) == static_cast<std::size_t>(-1)) std::abort();
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_load_source(benchmark::State& state) {
    const platform::Text path = text::decode(sources.at(state.range(0)).string(), "UTF-8");
    for (auto _ : state) {
        std::optional<platform::Text> text = core::load_source(path);
        benchmark::DoNotOptimize(text->data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source_bytes.at(state.range(0))));
}

void BM_write_source(benchmark::State& state) {
    const int mb = static_cast<int>(state.range(0));
    // Saved back as it was read: code page 932, the character set the core's rule gives it.
    core::SourceEncoding encoding;
    const platform::Text text = *core::load_source(text::decode(sources.at(mb).string(), "UTF-8"), &encoding);
    const platform::Text out = text::decode((folder / ("out_" + std::to_string(mb) + ".cpp")).string(), "UTF-8");
    // One save first, so every timed one replaces a file as a save from the editor does.
    core::write_source(out, text, encoding);
    for (auto _ : state) {
        if (!core::write_source(out, text, encoding)) std::abort();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source_bytes.at(mb)));
}

// The save's conversion alone, as write_source makes its bytes: the part of a save that is
// this program's; the rest is the disk's (the write, and the flushes that make the file
// survive a power cut).
void BM_encode_source(benchmark::State& state) {
    const int mb = static_cast<int>(state.range(0));
    core::SourceEncoding encoding;
    const platform::Text text = *core::load_source(text::decode(sources.at(mb).string(), "UTF-8"), &encoding);
    for (auto _ : state) {
        std::string bytes;
        bytes.reserve(text.size() * 2 + 2);
        if (!encoding.duplicates.encode(text, encoding.charset, bytes) || !text::encode(u"\r\n", encoding.charset, bytes))
            std::abort();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source_bytes.at(mb)));
}

// A 100 MB source in `charset` (index into the list below): C++ lines with Japanese
// comments that every one of them holds, half-width katakana included.
const char* const charset_of_source[] = {"CP932", "UTF-8", "EUC-JP"};

const std::string& source_in(int index) {
    static std::map<int, std::string> made;
    std::string& file = made[index];
    if (file.empty()) {
        std::u16string block;
        for (int i = 0; block.size() < 32768; ++i) {
            const std::u16string n(u"0123456789"[i % 10], 1);
            block += u"// ソース表示の能力を確かめる: 表 能 ソ 十 予 構 申 (" + n + u")\r\n";
            block += u"static int value_" + n + u" = " + n + u"; /* 半角ｶﾀｶﾅ の行 */\r\n";
            block += u"    if (value_" + n + u" > 0) { std::puts(\"表を読み込みました\\n\"); }\r\n\r\n";
        }
        std::string bytes;
        if (!text::encode(block, charset_of_source[index], bytes)) std::abort();
        file.reserve((std::size_t{100} << 20) + bytes.size());
        while (file.size() < std::size_t{100} << 20) file += bytes;
    }
    return file;
}

// The rule that picks a source's character set on a UTF-8 host: it reads the whole file
// on every open.
void BM_source_charset(benchmark::State& state) {
    const std::string& bytes = source_in(static_cast<int>(state.range(0)));
    state.SetLabel(charset_of_source[state.range(0)]);
    for (auto _ : state) {
        if (text::source_charset(bytes, "UTF-8") != charset_of_source[state.range(0)]) std::abort();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// 100,000 lines, each with ㈱ at FA 58 (its usual code is 87 8A) and a number of its own.
constexpr int kept_lines = 100000;

struct KeptCodes {
    core::SourceEncoding encoding;  // as the file was read: the codes of every line kept
    platform::Text changed;         // every line changed, after its ㈱
};

const KeptCodes& kept_codes() {
    static const KeptCodes kept = [] {
        std::string bytes;
        for (int i = 0; i < kept_lines; ++i) {
            std::string line;
            const std::u16string number = text::decode(std::to_string(1000000 + i), "UTF-8");
            if (!text::encode(u" 株式会社 第" + number + u"号\r\n", charset, line)) std::abort();
            bytes += "\xFA\x58" + line;
        }
        const fs::path file = folder / "kept_codes.cpp";
        std::ofstream(file, std::ios::binary) << bytes;
        KeptCodes k;
        k.changed = *core::load_source(text::decode(file.string(), "UTF-8"), &k.encoding);
        if (k.encoding.duplicates.empty()) std::abort();
        // 号 becomes 番 on every line: no line of the new text is a line of the old one.
        for (char16_t& unit : k.changed)
            if (unit == u'号') unit = u'番';
        return k;
    }();
    return kept;
}

// The save's conversion with the codes of every line kept (`keep`), or of the same text
// with none.
void BM_encode_kept_codes(benchmark::State& state, bool keep) {
    const KeptCodes& k = kept_codes();
    const text::DuplicateCodes none;
    const text::DuplicateCodes& duplicates = keep ? k.encoding.duplicates : none;
    for (auto _ : state) {
        std::string bytes;
        bytes.reserve(k.changed.size() * 2 + 2);
        if (!duplicates.encode(k.changed, charset, bytes)) std::abort();
        // Every ㈱ kept its code: FA 58 leads each line.
        if (keep && bytes.compare(0, 2, "\xFA\x58") != 0) std::abort();
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_write_kept_codes(benchmark::State& state, bool keep) {
    const KeptCodes& k = kept_codes();
    const core::SourceEncoding plain{charset, {}};
    const core::SourceEncoding& encoding = keep ? k.encoding : plain;
    const platform::Text out = text::decode((folder / "kept_codes_out.cpp").string(), "UTF-8");
    core::write_source(out, k.changed, encoding);
    for (auto _ : state) {
        if (!core::write_source(out, k.changed, encoding)) std::abort();
    }
}

void register_benchmarks() {
    benchmark::RegisterBenchmark("source_charset_100MB", BM_source_charset)
        ->DenseRange(0, 2)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    for (auto* b : {benchmark::RegisterBenchmark("iconv_floor", BM_iconv_floor),
                    benchmark::RegisterBenchmark("load_source", BM_load_source),
                    benchmark::RegisterBenchmark("encode_source", BM_encode_source),
                    benchmark::RegisterBenchmark("write_source", BM_write_source)}) {
        for (int mb : sizes_mb) b->Arg(mb);
        // The best of the repetitions is the figure least disturbed by other work on
        // the machine; the summary compares those.
        b->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
        b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    for (auto* b : {benchmark::RegisterBenchmark("encode_kept_codes", BM_encode_kept_codes, true),
                    benchmark::RegisterBenchmark("encode_no_codes", BM_encode_kept_codes, false),
                    benchmark::RegisterBenchmark("write_kept_codes", BM_write_kept_codes, true),
                    benchmark::RegisterBenchmark("write_no_codes", BM_write_kept_codes, false)}) {
        b->Arg(kept_lines)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
        b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
}

// Keeps the best time of each benchmark for the summary table.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "min")
                best_ms[run.run_name.function_name][std::stoi(run.run_name.args)] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<int, double>> best_ms;
};

// Peak resident memory, in bytes, of a fresh copy of this program that does `what`
// ("none", "load", "save": load then save) with the file of `mb` megabytes. The child
// reads its own high-water mark: the one wait4 gives keeps the parent's across exec.
long peak_of_child(const std::string& what, int mb) {
    const std::string file = sources.at(mb).string();
    const std::string out = (folder / "peak_out.cpp").string();
    std::vector<std::string> words = {"mavo_bench", "--peak", what, file, out};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t pid;
    const int error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; error == 0 && (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
    close(pipe_ends[0]);
    if (error != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::atol(answer.c_str()) * 1024L;
}

// Prints this process's peak resident memory in kB (VmHWM).
void print_own_peak() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) std::printf("%ld\n", std::atol(line.c_str() + 6));
    }
}

int peak_child(const std::string& what, const std::string& file, const std::string& out) {
    if (what != "none") {
        core::SourceEncoding encoding;
        std::optional<platform::Text> text = core::load_source(text::decode(file, "UTF-8"), &encoding);
        if (!text) return 1;
        if (what == "save" && !core::write_source(text::decode(out, "UTF-8"), *text, encoding)) return 1;
    }
    print_own_peak();
    return 0;
}

void print_summary(const Reporter& reporter) {
    const auto& m = reporter.best_ms;
    std::printf("\nbest of the repetitions; x: against iconv alone; save: the conversion alone, then with the\n"
                "write and its flushes\n%-6s %11s %11s %11s %11s %8s %8s %8s %10s %10s\n", "size", "iconv ms", "load ms",
                "convert ms", "save ms", "load/x", "conv/x", "save/x", "load MB/s", "save MB/s");
    for (int mb : sizes_mb) {
        if (!m.count("iconv_floor") || !m.at("iconv_floor").count(mb)) continue;
        const double floor = m.at("iconv_floor").at(mb);
        const double load = m.count("load_source") ? m.at("load_source").at(mb) : 0;
        const double save = m.count("write_source") ? m.at("write_source").at(mb) : 0;
        const double convert = m.count("encode_source") ? m.at("encode_source").at(mb) : 0;
        const double megabytes = source_bytes.at(mb) / 1e6;
        std::printf("%3d MB %11.1f %11.1f %11.1f %11.1f %7.2fx %7.2fx %7.2fx %10.0f %10.0f\n", mb, floor, load, convert,
                    save, load / floor, convert / floor, save / floor, megabytes / (load / 1e3), megabytes / (save / 1e3));
    }

    if (m.count("write_kept_codes") && m.count("write_no_codes")) {
        const auto best = [&](const char* name) { return m.at(name).at(kept_lines); };
        std::printf("\n%d lines of ㈱ at FA 58, every line changed, against the same text keeping no codes\n"
                    "%-12s %12s %12s %8s\n", kept_lines, "", "codes kept", "none kept", "x");
        if (m.count("encode_kept_codes") && m.count("encode_no_codes"))
            std::printf("%-12s %9.1f ms %9.1f ms %7.2fx\n", "convert", best("encode_kept_codes"),
                        best("encode_no_codes"), best("encode_kept_codes") / best("encode_no_codes"));
        std::printf("%-12s %9.1f ms %9.1f ms %7.2fx\n", "save", best("write_kept_codes"), best("write_no_codes"),
                    best("write_kept_codes") / best("write_no_codes"));
    }

    const long base = peak_of_child("none", sizes_mb[0]);
    std::printf("\npeak memory of a fresh process (start-up alone: %.1f MB), against the file's UTF-16 size\n",
                base / 1e6);
    std::printf("%-6s %11s %14s %9s %14s %9s\n", "size", "UTF-16 MB", "load peak MB", "x UTF-16",
                "+save peak MB", "x UTF-16");
    for (int mb : sizes_mb) {
        const double utf16 = source_units.at(mb) * 2.0;
        const long load = peak_of_child("load", mb) - base;
        const long save = peak_of_child("save", mb) - base;
        std::printf("%3d MB %11.1f %14.1f %8.2fx %14.1f %8.2fx\n", mb, utf16 / 1e6, load / 1e6, load / utf16,
                    save / 1e6, save / utf16);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--peak") return peak_child(argv[2], argv[3], argv[4]);

    // Repetitions of the three benchmarks interleave, so a burst of other work on the
    // machine does not land on one of them alone. A flag on the command line overrides.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Every buffer of a megabyte or more comes fresh from the system and goes back when
    // freed, as on the first load of a file; otherwise glibc keeps the freed buffers of
    // the smaller sizes (below 32 MB) and they look cheaper per byte than a real load.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    char pattern[] = "/tmp/mavo-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
    for (int mb : sizes_mb) {
        const std::string bytes = generate(static_cast<std::size_t>(mb) << 20);
        sources[mb] = folder / ("source_" + std::to_string(mb) + ".cpp");
        std::ofstream(sources[mb], std::ios::binary) << bytes;
        source_bytes[mb] = bytes.size();
        source_units[mb] = text::decode(bytes, charset).size();
    }
    register_benchmarks();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    benchmark::Shutdown();

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
