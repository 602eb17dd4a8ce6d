/*
 * Remembers finished tutorials as one boolean preference for each user and key; a missing one
 * means the tutorial is still to be shown.
 */
#include "core/tutorial_service.h"

#include "backend/supabase_client.h"
#include "platform/preferences.h"

namespace {

QString usuarioAtual()
{
    if (sb::SupabaseClient::isInitialized()) {
        const auto sessao = sb::SupabaseClient::instance().auth().currentSession();
        if (sessao && !sessao->userId().isEmpty())
            return sessao->userId();
    }
    // Without a session the flags go under this shared name, apart from those of signed-in users.
    return QStringLiteral("sem_usuario");
}

} // namespace

QString TutorialService::storageKey(const QString& chave)
{
    return QStringLiteral("tutorial_v1_") + usuarioAtual() + QLatin1Char('_') + chave;
}

bool TutorialService::shouldShow(const QString& chave)
{
    return !Preferences::instance().getBool(storageKey(chave), false);
}

void TutorialService::complete(const QString& chave)
{
    Preferences::instance().setBool(storageKey(chave), true);
}
