#pragma once

#include <QString>

// Which first-use tutorials each user has finished or skipped, kept in the preferences per user.
class TutorialService final
{
public:
    TutorialService() = delete;

    static bool shouldShow(const QString& chave);
    static void complete(const QString& chave);
    // "tutorial_v1_<auth user id or sem_usuario>_<key>"
    static QString storageKey(const QString& chave);
};
