// Stands in for the compiler in tests: appends one line to a record file naming the
// folder it was started in and the arguments the C runtime gave it, says so on its
// standard output, then ends.
// The record file is named by MAVO_STAND_IN_RECORD, else it lies beside the program.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t buffer[32768];
    std::wstring record_file;
    if (GetEnvironmentVariableW(L"MAVO_STAND_IN_RECORD", buffer, 32768) > 0) {
        record_file = buffer;
    } else {
        GetModuleFileNameW(nullptr, buffer, 32768);
        record_file = std::wstring(buffer) + L".record";
    }
    GetCurrentDirectoryW(32768, buffer);
    // Fields apart by U+001F, one launch a line: no path or argument holds either.
    std::wstring line = buffer;
    for (int i = 0; i < argc; ++i) line += L'\x1f' + std::wstring(argv[i]);
    line += L'\n';
    const std::string bytes = utf8(line);
    HANDLE file = CreateFileW(record_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // As a compiler's messages would, to show where they appear.
    const char said[] = "mavo stand-in ran\r\n";
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), said, sizeof said - 1, &written, nullptr);
    return 0;
}
