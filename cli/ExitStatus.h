#pragma once

#include <QString>

// The command line's exit statuses, shared by every command.
inline constexpr int kExitDelivered = 0;
inline constexpr int kExitNoPdf = 1;
inline constexpr int kExitUsage = 2;

// Writes a usage error to standard error (the message and a one-line hint; the whole usage is for
// --help) and gives its exit status.
int usageError(const QString &message);
