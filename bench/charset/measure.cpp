// What the source charset rule (text/charset) decides for each file of the corpus that
// bench/charset/make-corpus builds, and for each line of its texts taken as a file of
// its own. bench/charset/measure builds it against two versions of the rule and
// compares them.
//
//     charset_measure FOLDER [HOST]
//
// HOST is the host's character set the rule serves (UTF-8 unless given; CP932 for
// Japanese Windows).
// Prints "file PATH CHARSET" for each row of FOLDER/corpus.tsv, "lines NAME CHARSET COUNT"
// for the lines of each file in FOLDER/lines, and "time SECONDS" for all the files.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "text/codec.h"

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: charset_measure FOLDER [HOST]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string host = argc == 3 ? argv[2] : "UTF-8";
    std::ifstream corpus(folder / "corpus.tsv");
    if (!corpus) {
        std::fprintf(stderr, "charset_measure: no %s\n", (folder / "corpus.tsv").c_str());
        return 1;
    }
    double seconds = 0;
    std::string row;
    while (std::getline(corpus, row)) {
        const std::string path = row.substr(0, row.find('\t'));
        const std::string bytes = read_all(folder / path);
        const auto start = std::chrono::steady_clock::now();
        const std::string charset = text::source_charset(bytes, host);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "file\t" << path << '\t' << charset << '\n';
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder / "lines")) {
        const std::string bytes = read_all(entry.path());
        std::map<std::string, long> decided;
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t end = bytes.find('\n', at);
            if (end == std::string::npos) end = bytes.size();
            ++decided[text::source_charset(std::string_view(bytes).substr(at, end - at), host)];
            at = end + 1;
        }
        for (const auto& [charset, count] : decided)
            std::cout << "lines\t" << entry.path().filename().string() << '\t' << charset << '\t' << count << '\n';
    }
    std::cout << "time\t" << seconds << '\n';
    return 0;
}
