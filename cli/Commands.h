#pragma once

#include <QStringList>

inline constexpr int kExitDelivered = 0;
inline constexpr int kExitNoPdf = 1;
inline constexpr int kExitUsage = 2;

// Parses the arguments (program name first) and runs the command. Returns the exit status.
int runCommandLine(const QStringList &arguments);
