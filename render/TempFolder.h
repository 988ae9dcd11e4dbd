#pragma once

#include <QString>

// The temporary image folder, which holds the page images of one run, and the one way to clear and
// remove it: never following a symbolic link. A link standing in the folder's place stops the run
// with a message and nothing behind it is touched; links inside the folder are removed as links.
// Mkdir and Rmdir throw std::runtime_error naming the folder.

// Folder of the page images of one run, relative to the working folder (".\tmp" on Windows).
QString tmp_path();

// Makes path an empty folder: an existing folder is removed with everything in it and made
// again; a missing one is made with any missing parent folders. A link or anything else that is
// no folder in its place is an error.
void Mkdir(const QString &path);

// Removes the folder path with everything in it. A link in its place is an error; nothing to do
// when there is none, or when something else than a folder stands there (it is left alone).
void Rmdir(const QString &path);

// Removes the temporary folder with the pages in it, never through a link. Never throws: a
// folder that will not go, or a link in its place, stays.
void removeTemporaryFolder();
