/*
 * Turns the text of a register URL into a RegisterTarget or a refusal that says why.
 * chooseRegisterUrl picks the text from its three sources, and parseRegisterUrl then resolves an
 * SQLite path itself or hands a PostgreSQL URI to parsePostgres. describe goes the other way, from
 * a target back to words. Nothing here opens a file or a connection.
 */
#include "RegisterTarget.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// libpq keywords a URI may add besides host, port, user and dbname. Their values reach the
// connection string unquoted, so only plain ones are taken.
const QStringList &allowedOptions()
{
    // Matched with case, so "sslmode" is taken and "SSLMODE" is refused as unknown.
    static const QStringList keys{
        QStringLiteral("sslmode"),         QStringLiteral("sslrootcert"),     QStringLiteral("sslcert"),
        QStringLiteral("sslkey"),          QStringLiteral("sslcrl"),          QStringLiteral("connect_timeout"),
        QStringLiteral("application_name"), QStringLiteral("target_session_attrs"), QStringLiteral("passfile"),
        QStringLiteral("service"),         QStringLiteral("gssencmode"),      QStringLiteral("channel_binding"),
        QStringLiteral("hostaddr"),        QStringLiteral("keepalives"),      QStringLiteral("keepalives_idle"),
        QStringLiteral("keepalives_interval"), QStringLiteral("keepalives_count"), QStringLiteral("tcp_user_timeout")};
    return keys;
}

// Spaces, quotes and backslashes have a meaning in a libpq connection string and are outside this
// set: "verify-full" passes, "a b" does not.
bool plainValue(const QString &value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@+,-]*$"));
    return plain.match(value).hasMatch();
}

// Both texts go into one arg call. With two chained calls, a URL holding "%2Frun" would have its
// "%2" taken for the second placeholder and replaced by the reason.
Result<RegisterTarget> refused(const QString &url, const QString &why)
{
    return Result<RegisterTarget>::failure(QStringLiteral("The label register URL \"%1\" is refused: %2").arg(url, why));
}

// The URL with its password, if any, blotted out: the messages never repeat one.
QString shown(const QUrl &url, const QString &given)
{
    QUrlQuery query(url);
    if (url.password().isEmpty() && !query.hasQueryItem(QStringLiteral("password")))
        return given;
    QUrl copy = url;
    if (!url.password().isEmpty())
        copy.setPassword(QStringLiteral("***"));
    // A repeated password parameter is removed in all its places, and one starred item is added at
    // the end.
    if (query.hasQueryItem(QStringLiteral("password"))) {
        query.removeAllQueryItems(QStringLiteral("password"));
        query.addQueryItem(QStringLiteral("password"), QStringLiteral("***"));
        copy.setQuery(query);
    }
    return copy.toString();
}

Result<RegisterTarget> parsePostgres(const QString &given)
{
    const QUrl url(given, QUrl::StrictMode);
    const QString name = shown(url, given);
    if (!url.isValid())
        return refused(name, url.errorString());
    if (!url.password().isEmpty())
        return refused(name, QStringLiteral("it carries a password; put the password into libpq's password file "
                                            "(~/.pgpass) or service file instead"));
    RegisterTarget target;
    target.engine = RegisterEngine::Postgres;
    target.user = url.userName(QUrl::FullyDecoded);
    target.host = url.host(QUrl::FullyDecoded);
    target.port = url.port(-1);
    target.database = url.path(QUrl::FullyDecoded);
    // The path "/labels" names the database "labels"; just one slash is dropped.
    if (target.database.startsWith(QLatin1Char('/')))
        target.database.remove(0, 1);
    // Decoded before the checks, so "%2Frun" becomes "/run" and a "%20" is judged as the space it
    // stands for.
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items) {
        if (key == QLatin1String("password"))
            return refused(name, QStringLiteral("it carries a password; put the password into libpq's password file "
                                                "(~/.pgpass) or service file instead"));
        if (key == QLatin1String("host")) {
            target.host = value;
        } else if (key == QLatin1String("user")) {
            target.user = value;
        } else if (key == QLatin1String("dbname")) {
            target.database = value;
        } else if (key == QLatin1String("port")) {
            // Text such as "5432x" clears ok; 0 and 70000 are numbers but fall outside 1 to 65535.
            bool ok = false;
            target.port = value.toInt(&ok);
            if (!ok || target.port <= 0 || target.port > 65535)
                return refused(name, QStringLiteral("the port \"%1\" is not a port number").arg(value));
        } else if (allowedOptions().contains(key)) {
            if (!plainValue(value))
                return refused(name, QStringLiteral("the value of %1 holds a character other than letters, digits "
                                                    "and _ . / : @ + , -").arg(key));
            target.options << key + QLatin1Char('=') + value;
        } else {
            return refused(name, QStringLiteral("the parameter \"%1\" is not one the register knows").arg(key));
        }
    }
    // Tested after the loop because dbname in the query may supply a database that the path lacks.
    if (target.database.isEmpty())
        return refused(name, QStringLiteral("it names no database"));
    return target;
}

} // namespace

QString RegisterTarget::describe() const
{
    if (engine == RegisterEngine::Sqlite)
        return QDir::toNativeSeparators(sqlitePath);
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    text += host.startsWith(QLatin1Char('/')) ? QString() : host;
    if (port > 0)
        text += QLatin1Char(':') + QString::number(port);
    text += QLatin1Char('/') + database;
    if (host.startsWith(QLatin1Char('/')))
        text += QStringLiteral("?host=") + host;
    return text;
}

// A source holding just blanks counts as not given, and the next one is tried. The result is
// trimmed, which parseRegisterUrl relies on: it tests for an empty text without trimming.
QString chooseRegisterUrl(const QString &option, const QString &environment, const QString &settings)
{
    for (const QString &url : {option, environment, settings}) {
        if (!url.trimmed().isEmpty())
            return url.trimmed();
    }
    return QString();
}

Result<RegisterTarget> parseRegisterUrl(const QString &url, const QString &workingFolder)
{
    const QDir folder(workingFolder);
    RegisterTarget target;
    if (url.isEmpty()) {
        target.sqlitePath = folder.absoluteFilePath(QLatin1String(kDefaultRegisterFile));
        return target;
    }
    if (url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        QString path = url.mid(int(qstrlen("sqlite:")));
        if (path.startsWith(QLatin1String("//")))
            path.remove(0, 2); // sqlite:///abs/path
        if (path.isEmpty())
            return refused(url, QStringLiteral("it names no file"));
        target.sqlitePath = QDir::cleanPath(folder.absoluteFilePath(path));
        return target;
    }
    if (url.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return parsePostgres(url);
    return refused(url, QStringLiteral("it is neither sqlite:FILE nor postgresql://..."));
}
