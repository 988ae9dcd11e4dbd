#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>

// Where the label register lives: an SQLite file (by default labels.sqlite in the working folder)
// or a lab-wide PostgreSQL database named by a libpq connection URI. No password is ever part of
// a target: libpq takes it from its password or service file.
enum class RegisterEngine { Sqlite, Postgres };

struct RegisterTarget {
    RegisterEngine engine = RegisterEngine::Sqlite;
    QString sqlitePath; // absolute; SQLite only

    // PostgreSQL only: empty / -1 leave the choice to libpq (its defaults and environment).
    QString host;
    int port = -1;
    QString user;
    QString database;
    QStringList options; // further libpq keywords as "key=value", checked to need no quoting

    // The target in words for messages: the file's path, or "postgresql://user@host:port/db".
    QString describe() const;
};

// The register's URL from the first that gives one: the --register option, the environment
// variable ORVELA_REGISTER, the settings key url of the section "Label register". Empty: none
// gives one (the working folder's SQLite file).
QString chooseRegisterUrl(const QString &option, const QString &environment, const QString &settings);

// The settings section and key of the register's URL.
inline constexpr char kRegisterSettingsSection[] = "Label register";
inline constexpr char kRegisterSettingsKey[] = "url";
inline constexpr char kRegisterEnvironmentVariable[] = "ORVELA_REGISTER";
inline constexpr char kDefaultRegisterFile[] = "labels.sqlite";

// The target a URL names: empty for the working folder's labels.sqlite; "sqlite:PATH" for
// another file (relative to the working folder); "postgresql://..." or "postgres://..." (libpq's
// URI form: user, host, port, database, and query parameters such as host=/run/postgresql or
// sslmode=require). Refused, with a line naming it, when the URL carries a password, has another
// scheme, or holds a parameter that is unknown or not plain.
Result<RegisterTarget> parseRegisterUrl(const QString &url, const QString &workingFolder);
