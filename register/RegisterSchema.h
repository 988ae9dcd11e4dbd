#pragma once

#include "RegisterTarget.h"
#include "core/Result.h"

class QSqlDatabase;

// The register's tables, at the version this program writes. Each later version adds one step
// to the migrations in RegisterSchema.cpp; a register is brought up step by step.
inline constexpr int kRegisterSchemaVersion = 2;

// The schema version the database holds; 0 when it holds no register yet. Only reads.
Result<int> storedSchemaVersion(QSqlDatabase &db, RegisterEngine engine);

// Brings the tables from version from up to kRegisterSchemaVersion, inside the caller's write
// transaction.
Status migrateSchema(QSqlDatabase &db, RegisterEngine engine, int from);
