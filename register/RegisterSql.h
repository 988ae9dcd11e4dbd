#pragma once

#include "core/Result.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// Runs sql on query with values bound to its placeholders in order (never spliced into the text).
// Failed with the database's own words.
Status execBound(QSqlQuery &query, const QString &sql, const QVariantList &values = {});

// The value as it is bound: a null text becomes an empty one (Qt would bind SQL NULL).
QVariant bindable(const QVariant &value);

// The database's words for the last failure of query.
QString queryError(const QSqlQuery &query);
