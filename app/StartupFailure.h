#pragma once

#include <QString>

// A start-up that fails leaves no window and no status log. The operator still learns why: one
// line on standard error (for whoever started the program from a terminal) and, when the
// platform shows windows to a person, the same line in a message box (for whoever started it
// from the desktop, where standard error goes nowhere).

// True where no graphical display is named, so that the toolkit's default platform would abort
// (Linux: neither DISPLAY nor WAYLAND_DISPLAY nor a chosen QT_QPA_PLATFORM).
bool graphicalDisplayMissing();

// "Barcode Generator cannot start: " and the first line of reason.
QString startupFailureLine(const QString &reason);

// Whether the running platform puts windows on a screen that a person sees: not so for
// "offscreen" or "minimal", which the tests and headless runs use.
bool platformShowsWindows();

// Writes the line to standard error and, where platformShowsWindows(), shows the message box.
// Needs the application object.
void reportStartupFailure(const QString &reason);

// The message box: titled "ZOLANTE", the line as its text; returns when it is closed.
void showStartupFailureBox(const QString &line);
