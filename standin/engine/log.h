#pragma once

#include <string>

namespace tessellor {

enum class Level { Debug, Info, Warn, Error, Fatal };

// Every line the engine prints has the form
//   YYYY-MM-DD HH:MM:SS.fff LEVEL IDENTIFIER message
// on standard output, which is what the application parses. Messages are kept on one
// line: control characters (a file name may hold a line break) are shown as '?'.
void SetDebugOutput(bool on);

// Prints one line and flushes standard output, so a reader sees it at once.
void Log(Level level, const char* id, const std::string& message);

// For long listings: the line goes to the output buffer, flushed when it fills up or on
// the next Log() call. Keeps one million lines from costing one million writes.
void LogBulk(Level level, const char* id, const std::string& message);

inline void Debug(const char* id, const std::string& m) { Log(Level::Debug, id, m); }
inline void Info(const char* id, const std::string& m) { Log(Level::Info, id, m); }
inline void Warn(const char* id, const std::string& m) { Log(Level::Warn, id, m); }
inline void Error(const char* id, const std::string& m) { Log(Level::Error, id, m); }

// True once an ERROR or FATAL line has been printed.
bool ErrorWasLogged();

// One-line form of a text: control bytes replaced by '?'.
std::string OneLine(const std::string& text);

void FlushOutput();

}  // namespace tessellor
