#pragma once

#include <QUrl>

#include <functional>

class QObject;

// Opens a local file or folder with the desktop's program for it, and says afterwards whether
// anything opened it: done(opened) is called once, on context's thread, unless context is gone
// by then.
//
// On Linux the desktop's opener xdg-open is run and its exit status heard: it fails when no
// program handles the file's type (no PDF viewer, no web browser for the manual).
// QDesktopServices::openUrl only says whether it could start such a launcher, which is true
// whenever xdg-open is installed. Without xdg-open, and on other systems, QDesktopServices
// answers, and its answer is then the truth.
void openWithDesktop(const QUrl &url, QObject *context, std::function<void(bool opened)> done);
