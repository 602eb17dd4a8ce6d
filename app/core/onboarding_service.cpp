#include "onboarding_service.h"

#include "backend/supabase_client.h"
#include "platform/clock.h"

namespace {

// Local time without an offset, as the table keeps it.
QString agora()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> OnboardingService::carregar(QString empresaId)
{
    auto query = sb::SupabaseClient::instance()
                     .from(QStringLiteral("empresa_onboarding"))
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("empresa_id"), empresaId)
                     .limit(1);
    co_return co_await query.maybeSingle();
}

QCoro::Task<void> OnboardingService::salvarEtapa(QString empresaId, int etapa)
{
    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), empresaId);
    row.insert(QStringLiteral("etapa_atual"), etapa);
    row.insert(QStringLiteral("concluido"), false);
    row.insert(QStringLiteral("updated_at"), agora());
    auto query = sb::SupabaseClient::instance()
                     .from(QStringLiteral("empresa_onboarding"))
                     .upsert(row, QStringLiteral("empresa_id"));
    co_await query.execute();
}

QCoro::Task<void> OnboardingService::concluir(QString empresaId)
{
    const QString now = agora();
    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), empresaId);
    row.insert(QStringLiteral("etapa_atual"), 4);
    row.insert(QStringLiteral("concluido"), true);
    row.insert(QStringLiteral("concluido_em"), now);
    row.insert(QStringLiteral("updated_at"), now);
    auto query = sb::SupabaseClient::instance()
                     .from(QStringLiteral("empresa_onboarding"))
                     .upsert(row, QStringLiteral("empresa_id"));
    co_await query.execute();
}
