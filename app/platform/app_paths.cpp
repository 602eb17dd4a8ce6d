/*
 * Resolves the support and temporary folders, from the system's standard locations or from a test
 * root that overrides both, and creates the folder on each call.
 */
#include "app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString& testRoot()
{
    static QString root;
    return root;
}

QString ensured(const QString& dir)
{
    QDir().mkpath(dir);
    return dir;
}

} // namespace

QString AppPaths::supportDir()
{
    // The root is read on every call, so an override takes effect at once.
    if (!testRoot().isEmpty())
        return ensured(testRoot() + QStringLiteral("/support"));
    return ensured(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

QString AppPaths::tempDir()
{
    if (!testRoot().isEmpty())
        return ensured(testRoot() + QStringLiteral("/temp"));
    return ensured(QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/vantiro"));
}

void AppPaths::setRootForTests(const QString& root)
{
    testRoot() = root;
}
