#include "resumo_financeiro_service.h"

#include "backend/supabase_client.h"
#include "core/data_br.h"
#include "core/leituras.h"
#include "financeiro_service.h"

#include <QTimeZone>

namespace {

// The company's zone, in which the ledger dates a quick sale.
QCoro::Task<QJsonArray> fusoHorario()
{
    const QJsonValue nome = co_await sb::SupabaseClient::instance().rpc(QStringLiteral("fuso_horario_local"));
    co_return QJsonArray{nome};
}

} // namespace

namespace ResumoFinanceiroService {

QCoro::Task<Resumo> lerResumo(QString empresa, std::optional<FinanceiroRegras::Intervalo> faixa)
{
    auto& sb = sb::SupabaseClient::instance();
    // Only the period is read, two days more each side: the merge finds the entry of a sale near an end, and
    // a sale is placed on its day in the company's zone, as the ledger places it, whatever the device's zone.
    // The columns the page shows, filters and adds up, and the source that pairs a quick sale with its entry;
    // the rows' own ids only made the answer longer.
    auto lancamentos = sb.from(QStringLiteral("lancamentos_financeiros"))
                           .select(QStringLiteral("tipo, origem, origem_id, descricao, cliente_id, fornecedor_id, "
                                                  "conta_id, forma_pagamento_id, valor, valor_pago, status, "
                                                  "data_lancamento"))
                           .eq(QStringLiteral("empresa_id"), empresa)
                           .eq(QStringLiteral("ativo"), true);
    auto vendas = sb.from(QStringLiteral("vendas_balcao"))
                      .select(QStringLiteral("id, cliente_id, vendedor_id, forma_pagamento_id, valor_total, "
                                             "observacao, data_venda, ativo"))
                      .eq(QStringLiteral("empresa_id"), empresa)
                      .eq(QStringLiteral("ativo"), true);
    if (faixa) {
        lancamentos.gte(QStringLiteral("data_lancamento"), DataBr::iso(faixa->inicio.addDays(-2)))
            .lte(QStringLiteral("data_lancamento"), DataBr::iso(faixa->fim.addDays(2)));
        const QTimeZone utc = QTimeZone::utc();
        vendas.gte(QStringLiteral("data_venda"), faixa->inicio.addDays(-2).startOfDay(utc).toString(Qt::ISODate))
            .lt(QStringLiteral("data_venda"), faixa->fim.addDays(3).startOfDay(utc).toString(Qt::ISODate));
    }
    Resumo r;
    QJsonArray fuso;
    Leituras::Lote lote;
    lote.ler(r.lancamentos, lancamentos.order(QStringLiteral("data_lancamento"), false, false)
                                .order(QStringLiteral("created_at"), false, false)
                                .execute());
    lote.ler(r.clientes, FinanceiroService::ativosPorNome(QStringLiteral("clientes"), empresa));
    lote.ler(r.fornecedores, FinanceiroService::ativosPorNome(QStringLiteral("fornecedores"), empresa));
    lote.ler(r.contas, FinanceiroService::ativosPorNome(QStringLiteral("contas"), empresa));
    lote.ler(r.formasPagamento, FinanceiroService::ativosPorNome(
                                    QStringLiteral("formas_pagamento"), empresa,
                                    QStringLiteral("id, nome, taxa_percentual, taxa_fixa, descontar_taxa_financeiro")));
    lote.ler(r.vendas, vendas.order(QStringLiteral("data_venda"), false, false).execute());
    lote.ler(fuso, fusoHorario());
    co_await lote.todas();
    r.fusoHorario = fuso.isEmpty() ? QJsonValue() : fuso.first();
    co_return r;
}

QCoro::Task<void> sincronizarLancamentos(QString empresaId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_empresa_id"), empresaId);
    co_await sb::SupabaseClient::instance().rpc(QStringLiteral("sync_lancamentos_financeiros_empresa"), params);
}

} // namespace ResumoFinanceiroService
