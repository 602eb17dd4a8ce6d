/*
 * Stores a company's set-up progress through the shared Supabase client and answers two readiness
 * questions from other tables. Both writers upsert on `empresa_id`, so neither needs an earlier
 * read to know whether the row exists. The readiness checks neither read nor change the progress
 * row, so the caller has to combine the two.
 */
#include "onboarding_service.h"

#include "backend/supabase_client.h"
#include "core/fuso_empresa.h"

#include <QJsonArray>

namespace {

// The company's local time without an offset, as the table keeps it.
QString agora()
{
    return FusoEmpresa::agoraTexto();
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> OnboardingService::carregar(QString empresaId)
{
    // A company with no row yet gives an empty optional rather than a failure.
    auto query = sb::SupabaseClient::instance()
                     .from(QStringLiteral("empresa_onboarding"))
                     .select(QStringLiteral("*"))
                     .eq(QStringLiteral("empresa_id"), empresaId)
                     .limit(1);
    co_return co_await query.maybeSingle();
}

// Also reopens a finished wizard, since `concluido` is written as false whatever the row held
// before.
QCoro::Task<void> OnboardingService::salvarEtapa(QString empresaId, int etapa)
{
    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), empresaId);
    row.insert(QStringLiteral("etapa_atual"), etapa);
    row.insert(QStringLiteral("concluido"), false);
    row.insert(QStringLiteral("updated_at"), agora());
    // The second argument is the conflict column: PostgreSQL needs a unique constraint on it to
    // update the existing row.
    auto query = sb::SupabaseClient::instance()
                     .from(QStringLiteral("empresa_onboarding"))
                     .upsert(row, QStringLiteral("empresa_id"));
    co_await query.execute();
}

QCoro::Task<void> OnboardingService::concluir(QString empresaId)
{
    // Read once so that `concluido_em` and `updated_at` hold the same instant.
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

QCoro::Task<bool> OnboardingService::empresaEstaPronta(QString empresaId)
{
    auto query = sb::SupabaseClient::instance()
                     .from(QStringLiteral("empresas"))
                     .select(QStringLiteral("razao_social"))
                     .eq(QStringLiteral("id"), empresaId);
    const QJsonObject row = co_await query.single();
    const QJsonValue razao = row.value(QStringLiteral("razao_social"));
    // A null name or one of blanks only counts as missing: "  " trims to empty and gives false.
    co_return razao.isString() && !razao.toString().trimmed().isEmpty();
}

QCoro::Task<bool> OnboardingService::primeiroFuncionarioConfigurado(QString empresaId)
{
    auto& client = sb::SupabaseClient::instance();
    // In SQL a null `perfil` does not pass `neq` either, so such users are left out.
    const QJsonArray usuarios = co_await client.from(QStringLiteral("empresa_usuarios"))
                                    .select(QStringLiteral("id"))
                                    .eq(QStringLiteral("empresa_id"), empresaId)
                                    .neq(QStringLiteral("perfil"), QStringLiteral("ADMIN"))
                                    .eq(QStringLiteral("ativo"), true)
                                    .execute();
    // One request per user, in turn, ending at the first with a permission: if the second of three
    // has one, two are made here. With no users the answer is false.
    for (const QJsonValue& u : usuarios) {
        const QJsonArray permissoes =
            co_await client.from(QStringLiteral("empresa_usuario_permissoes"))
                .select(QStringLiteral("id"))
                .eq(QStringLiteral("empresa_usuario_id"), u.toObject().value(QStringLiteral("id")).toString())
                .limit(1)
                .execute();
        if (!permissoes.isEmpty())
            co_return true;
    }
    co_return false;
}
