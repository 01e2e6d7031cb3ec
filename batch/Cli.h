// The command line of zeltoedit-batch: reading the arguments, running the command over the drawings,
// messages and the exit status.
#pragma once

#include <QStringList>

#include <cstdio>

namespace batch {

// Exit statuses.
inline constexpr int kExitOk = 0;         // every drawing went well
inline constexpr int kExitFileFailed = 1; // some drawing failed (the others were done)
inline constexpr int kExitUsage = 2;      // the command line or the listing could not be used

// Runs the command that arguments give (arguments[0] is the program). The listing or the diff goes to
// out, messages to err; a progress line is drawn on err while it is a terminal, unless --quiet.
int runCommandLine(const QStringList& arguments, std::FILE* out, std::FILE* err);

} // namespace batch
