#pragma once

#include <QString>

// The application's support and temporary folders (created on first use); tests point them at a temp dir.
class AppPaths final
{
public:
    static QString supportDir();
    static QString tempDir();
    static void setRootForTests(const QString& root); // empty: back to the system folders
};
