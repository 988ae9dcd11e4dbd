#pragma once

// Qt's own warning "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ..." is written by the
// toolkit whenever a session has no runtime folder (a service, a container, su): Qt then uses a
// private folder of its own, and nothing goes wrong. The command line drops exactly that warning
// so that standard error holds only what orvela-cli says; every other message of Qt passes to
// its usual handler.
void dropRuntimeFolderWarning();
