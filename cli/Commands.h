#pragma once

#include "ExitStatus.h"

#include <QStringList>

// Parses the arguments (program name first) and runs the command. Returns the exit status.
int runCommandLine(const QStringList &arguments);
