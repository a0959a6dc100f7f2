#pragma once

#include "library/librarymodel.h"

#include <QList>
#include <QString>

namespace fq {

// The library's one versioned schema: the eight models in schema order, version 1.0.0.
struct LibrarySchemaV1
{
    static constexpr int majorVersion = 1;
    static constexpr int minorVersion = 0;
    static constexpr int patchVersion = 0;
    // The version as the store and the bookkeeping record it.
    static QString versionIdentifier() { return QStringLiteral("1.0.0"); }
    static QList<ModelKind> models();

    // The SQL that creates the tables. Foreign keys mirror the delete rules that the model context
    // enforces in memory: the container and owner references cascade, list memberships vanish
    // with either end, and a trip whose route is deleted keeps going without one.
    static const char *creationSql();
};

// The schemas in order and the steps between them: one schema, no steps yet.
struct LibraryMigrationPlan
{
    static QList<QString> schemas() { return {LibrarySchemaV1::versionIdentifier()}; }
    static int stageCount() { return 0; }
};

} // namespace fq
