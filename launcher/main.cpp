// barcode-generator: starts Barcode Generator in the user's working folder. The program works in
// its current folder; an installation keeps the data files apart, so this launcher makes the
// user's folder, fills it with the installation's data files (the first time, and again after an
// update), changes into it and starts the window there. The desktop entry and a terminal user
// both call it; its arguments go on to the window's program.
#include "StartupFailure.h"
#include "core/WorkingFolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <optional>
#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// The user's working folder, ready; or why it is not.
struct Prepared {
    QString folder;
    QString program;
    std::optional<QString> failure;
};

Prepared prepareFolder()
{
    Prepared prepared;
    prepared.folder = WorkingFolder::userFolder();
    if (const QString ignored = WorkingFolder::ignoredDataHome(); !ignored.isEmpty())
        std::fprintf(stderr, "barcode-generator: %s\n", qUtf8Printable(ignored));
    prepared.program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("OrvelaApp"));
    const QString data = WorkingFolder::dataFolderOfProgram();
    try {
        if (data.isEmpty())
            throw std::runtime_error("the installation's data files are missing beside "
                                     + QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString());
        WorkingFolder::prepare(prepared.folder, data);
    } catch (const std::exception &e) {
        prepared.failure = QString::fromUtf8(e.what());
    }
    return prepared;
}

// Runs the window's program in folder in place of this process; returns only when it cannot.
QString startWindow(const Prepared &prepared, int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // Windows has no exec(): the window's program starts on its own and this launcher ends.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (QProcess::startDetached(prepared.program + QStringLiteral(".exe"), arguments, prepared.folder))
        std::exit(0);
    return QStringLiteral("the program \"%1\" could not be started").arg(QDir::toNativeSeparators(prepared.program));
#else
    if (!QDir::setCurrent(prepared.folder))
        return QStringLiteral("cannot change into the folder \"%1\"").arg(prepared.folder);
    const QByteArray program = QFile::encodeName(prepared.program);
    std::vector<char *> arguments{const_cast<char *>(program.constData())};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv(program.constData(), arguments.data());
    return QStringLiteral("the program \"%1\" could not be started: %2")
        .arg(prepared.program, QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    Prepared prepared;
    {
        QCoreApplication core(argc, argv);
        prepared = prepareFolder();
        if (!prepared.failure)
            prepared.failure = startWindow(prepared, argc, argv);
    }
    if (graphicalDisplayMissing()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(startupFailureLine(*prepared.failure)));
        return 1;
    }
    // Started from the desktop, the operator sees why in a message box as well.
    QApplication gui(argc, argv);
    reportStartupFailure(*prepared.failure);
    return 1;
}
