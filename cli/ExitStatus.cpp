/*
 * Lets a command report a usage error and return its status in one statement.
 */
#include "ExitStatus.h"

#include <cstdio>

int usageError(const QString &message)
{
    std::fprintf(stderr, "orvela-cli: %s\nTry 'orvela-cli --help'.\n", qUtf8Printable(message));
    return kExitUsage;
}
