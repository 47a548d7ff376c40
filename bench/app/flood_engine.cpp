// An engine for the whole-application benchmarks (bench/app/run.sh), installed as the
// application's engine. Without arguments it answers the version probe; "init" succeeds
// at once; "backup" prints as fast as it can, as the engine's logger does, one write per
// line:
//   FLOOD_MODE=lines (default)  FLOOD_LINES lines (default 1,000,000): seven in ten
//                               UPLOAD_PROGRESS, two PACK_END, one in no format, and a
//                               standard-error line every thousand
//   FLOOD_MODE=endless-line     FLOOD_BYTES bytes (default 100 MiB) with no newline at all
// FLOOD_REPORT names a file that gets "<start> <end>" in CLOCK_MONOTONIC seconds: from
// the first byte to the last write's return, which waits whenever the reader is slower.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

double Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long long Setting(const char* name, long long fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoll(value) : fallback;
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            std::exit(3);
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void FloodLines(long long lines)
{
    char line[256];
    for (long long i = 0; i < lines; ++i) {
        const int second = static_cast<int>(i / 1000 % 60), minute = static_cast<int>(i / 60000 % 60);
        const int millis = static_cast<int>(i % 1000);
        int size;
        switch (i % 10) {
        case 7:
        case 8:
            size = std::snprintf(line, sizeof line, "2024-03-20 09:%02d:%02d.%03d INFO PACK_END Packed file %lld of the backup\n",
                                 minute, second, millis, i);
            break;
        case 9:
            size = std::snprintf(line, sizeof line, "Storage set to /srv/backups/store-%lld\n", i);
            break;
        default:
            size = std::snprintf(line, sizeof line,
                                 "2024-03-20 09:%02d:%02d.%03d INFO UPLOAD_PROGRESS chunk %lld size 4194304, 2.31MB/s "
                                 "00:05:10 %lld.%lld%%\n",
                                 minute, second, millis, i, i * 100 / lines, i % 10);
        }
        WriteAll(1, line, static_cast<size_t>(size));
        if (i % 1000 == 0) {
            size = std::snprintf(line, sizeof line, "warning: slow storage answer %lld\n", i);
            WriteAll(2, line, static_cast<size_t>(size));
        }
    }
}

void FloodEndlessLine(long long bytes)
{
    const std::string block(65536, 'x');
    for (long long left = bytes; left > 0; left -= static_cast<long long>(block.size()))
        WriteAll(1, block.data(), static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size()))));
}

}  // namespace

int main(int argc, char** argv)
{
    std::string command;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-' && (command.empty()))
            command = argv[i];
    if (command.empty()) {
        std::printf("NAME:\n   tessellor - flood engine of the benchmarks\n\nVERSION:\n   2.1.3\n");
        return 0;
    }
    if (command != "backup")
        return 0;

    const double start = Now();
    const char* mode = std::getenv("FLOOD_MODE");
    if (mode && std::strcmp(mode, "endless-line") == 0)
        FloodEndlessLine(Setting("FLOOD_BYTES", 100LL << 20));
    else
        FloodLines(Setting("FLOOD_LINES", 1000000));
    const double end = Now();
    if (const char* report = std::getenv("FLOOD_REPORT"); report && *report) {
        if (std::FILE* file = std::fopen(report, "w")) {
            std::fprintf(file, "%.6f %.6f\n", start, end);
            std::fclose(file);
        }
    }
    return 0;
}
