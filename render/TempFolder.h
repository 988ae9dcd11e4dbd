#pragma once

#include <QString>

// Clearing and removing the temporary image folder without ever following a symbolic link: a
// link standing in the folder's place stops the run with a message and nothing behind it is
// touched; links inside the folder are removed as links. Failures are thrown as
// std::runtime_error naming the folder.

// Makes path an empty folder: an existing folder is removed with everything in it and made
// again; a missing one is made with any missing parent folders. A link or anything else that is
// no folder in its place is an error.
void makeEmptyFolder(const QString &path);

// Removes the folder path with everything in it. A link in its place is an error; nothing to do
// when there is none, or when something else than a folder stands there (it is left alone).
void removeFolderTree(const QString &path);
