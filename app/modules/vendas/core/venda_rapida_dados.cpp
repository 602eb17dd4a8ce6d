/*
 * Loads the data of the quick-sale screen from the backend and converts it to and from the JSON
 * copy kept on the device. A single table pairs each list with its key, and both directions of the
 * conversion walk it, so they cannot drift apart. The backend read starts one query per list and
 * waits for the whole batch before handing the result over.
 */
#include "venda_rapida_dados.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/leituras.h"
#include "vendas_regras.h"

#include <utility>

namespace {

// Each list beside its key in the device copy.
const std::pair<const char*, QJsonArray VendaRapidaDados::*> kListas[] = {
    {"produtos", &VendaRapidaDados::produtos},
    {"clientes", &VendaRapidaDados::clientes},
    {"formas_pagamento", &VendaRapidaDados::formasPagamento},
    {"servicos", &VendaRapidaDados::servicos},
    {"vendas", &VendaRapidaDados::vendas},
};

// Common base of the list queries: rows of one company that are active, in the given order. The
// chained calls change q itself, and callers may add to the returned query, as the sales do with
// their limit, before executing it.
sb::QueryBuilder ativos(const QString& tabela, const QString& colunas, const QString& empresaId, const QString& ordem,
                        bool asc)
{
    auto q = sb::SupabaseClient::instance().from(tabela);
    q.select(colunas)
        .eq(QStringLiteral("empresa_id"), empresaId)
        .eq(QStringLiteral("ativo"), true)
        .order(ordem, asc, false);
    return q;
}

} // namespace

const QString VendaRapidaDados::kCopia = QStringLiteral("venda_rapida");

// The user record is an object, not a list, so it is written apart from the table; a new list only
// needs an entry there.
QJsonObject VendaRapidaDados::paraCache() const
{
    QJsonObject o;
    o.insert(QStringLiteral("empresa_usuario"), empresaUsuario);
    for (const auto& [chave, lista] : kListas)
        o.insert(QLatin1String(chave), this->*lista);
    return o;
}

// A missing key or a value of another type becomes an empty object or list, so an older copy still
// loads.
VendaRapidaDados VendaRapidaDados::deCache(const QJsonObject& cache)
{
    VendaRapidaDados d;
    d.empresaUsuario = cache.value(QStringLiteral("empresa_usuario")).toObject();
    for (const auto& [chave, lista] : kListas)
        d.*lista = cache.value(QLatin1String(chave)).toArray();
    return d;
}

// The id is normalised to text, since it may arrive as a number or a string.
QCoro::Task<QString> VendaRapidaDados::empresaDoUsuario()
{
    AuthService auth;
    const auto registro = co_await auth.getEmpresaUsuarioLogado();
    co_return registro ? VendasRegras::idTexto(registro->value(QStringLiteral("empresa_id"))) : QString();
}

// The company id is taken by value so that it lives in the coroutine's frame across the waits.
QCoro::Task<VendaRapidaDados> VendaRapidaDados::ler(QString empresa)
{
    VendaRapidaDados d;
    AuthService auth;
    // A user with no record gives an empty object, and the lists are still read.
    d.empresaUsuario = (co_await auth.getEmpresaUsuarioLogado()).value_or(QJsonObject());
    Leituras::Lote lote;
    lote.ler(d.produtos, ativos(QStringLiteral("produtos"),
                                QStringLiteral("id, nome, codigo_interno, unidade, preco_venda, estoque_atual, ativo"),
                                empresa, QStringLiteral("nome"), true)
                             .execute());
    lote.ler(d.clientes, ativos(QStringLiteral("clientes"), QStringLiteral("id, nome, telefone, ativo"), empresa,
                                QStringLiteral("nome"), true)
                             .execute());
    lote.ler(d.formasPagamento, ativos(QStringLiteral("formas_pagamento"), QStringLiteral("id, nome"), empresa,
                                       QStringLiteral("nome"), true)
                                    .execute());
    lote.ler(d.servicos, ativos(QStringLiteral("servicos"), QStringLiteral("id, nome, valor_padrao, ativo"), empresa,
                                QStringLiteral("nome"), true)
                             .execute());
    // Newest first, so the limit keeps the 100 latest active sales; ascending order would keep the
    // oldest.
    lote.ler(d.vendas, ativos(QStringLiteral("vendas_balcao"),
                              QStringLiteral("id,cliente_id,vendedor_id,forma_pagamento_id,valor_total,observacao,"
                                             "data_venda,ativo,estoque_estornado,venda_balcao_itens(id,produto_id,"
                                             "servico_id,quantidade,valor_unitario,valor_total)"),
                              empresa, QStringLiteral("data_venda"), false)
                           .limit(100)
                           .execute());
    // The lists of d are filled by the batch, so d must not be returned before this wait ends.
    co_await lote.todas();
    co_return d;
}
