/*
 * Formats engine log lines with a millisecond timestamp and level, writes them to standard output
 * under one mutex, and records whether an ERROR or FATAL line was written. Log flushes each line;
 * LogBulk leaves flushing to the stdio buffer or a later flush.
 */
#include "log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tessellor {
namespace {

std::mutex g_mutex;
std::atomic<bool> g_debug{false};
std::atomic<bool> g_errorLogged{false};

const char* LevelName(Level level)
{
    switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Fatal: return "FATAL";
    }
    return "INFO";
}

// Formatting the date costs a localtime call; within one second it is the same text.
void AppendTimestamp(std::string& out)
{
    // The static cache is touched only from Write while g_mutex is held, which keeps it consistent
    // across threads.
    static time_t cachedSecond = -1;
    static char cachedText[32];
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cachedSecond) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        strftime(cachedText, sizeof cachedText, "%Y-%m-%d %H:%M:%S", &local);
        cachedSecond = now.tv_sec;
    }
    char millis[24];
    std::snprintf(millis, sizeof millis, ".%03ld", now.tv_nsec / 1000000L);
    out += cachedText;
    out += millis;
}

void Write(Level level, const char* id, const std::string& message, bool flush)
{
    if (level == Level::Debug && !g_debug)
        return;
    if (level == Level::Error || level == Level::Fatal)
        g_errorLogged = true;
    std::string line;
    line.reserve(48 + message.size());
    // The lock covers the timestamp as well as the write, so concurrent lines come out whole and
    // in timestamp order.
    std::lock_guard<std::mutex> lock(g_mutex);
    AppendTimestamp(line);
    line += ' ';
    line += LevelName(level);
    line += ' ';
    line += id;
    line += ' ';
    // Bytes below 0x20 and 0x7F become '?'; bytes from 0x80 up pass unchanged.
    for (char c : message)
        line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (flush)
        std::fflush(stdout);
}

}  // namespace

void SetDebugOutput(bool on) { g_debug = on; }

void Log(Level level, const char* id, const std::string& message) { Write(level, id, message, true); }

void LogBulk(Level level, const char* id, const std::string& message) { Write(level, id, message, false); }

bool ErrorWasLogged() { return g_errorLogged; }

std::string OneLine(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

void FlushOutput()
{
    // Same mutex as Write, so a flush never runs while another thread is writing its line.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::fflush(stdout);
}

}  // namespace tessellor
