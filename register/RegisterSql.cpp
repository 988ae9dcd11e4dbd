#include "RegisterSql.h"

#include <QSqlError>

QString queryError(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

QVariant bindable(const QVariant &value)
{
    // Qt binds a null QString as SQL NULL; a text the program never set is an empty text.
    if (value.userType() == QMetaType::QString && value.toString().isNull())
        return QVariant(QStringLiteral(""));
    return value;
}

Status execBound(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    // A statement without values runs unprepared: PostgreSQL prepares no schema statements.
    if (values.isEmpty())
        return query.exec(sql) ? Status() : Status::failure(queryError(query));
    if (!query.prepare(sql))
        return Status::failure(queryError(query));
    for (const QVariant &value : values)
        query.addBindValue(bindable(value));
    if (!query.exec())
        return Status::failure(queryError(query));
    return {};
}
