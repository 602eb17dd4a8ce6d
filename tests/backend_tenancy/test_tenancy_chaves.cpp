// Module keys guard reads: an employee reads a module's records over /rest/v1 only with a key whose screens
// show them (an order's receivables, the finance summary's sales...), and the catalogues every screen's pickers
// read stay readable to all.
#include "chaves_da_equipe.h"
#include "company_factory.h"
#include "http_client.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using nlohmann::json;

namespace {

// One row of each guarded table for the company, and its catalogue rows.
void makeRows(const vt::TestCompany& c)
{
    // One statement fills every table, each insert handing its new id to the next through
    // "returning". PostgreSQL runs data-modifying CTEs to completion even when nothing reads them,
    // so the closing "select 1" is enough. $1 is the company and $2 the administrator's membership
    // id, used as the technician of the contract's agenda and as the collector of signatures. The
    // doc step yields two documents, an order and a quote, so documento_assinaturas gets one
    // signature for each and both kinds of key have something to find.
    vt::sqlAsSuperuser(R"SQL(
with e as (select $1::uuid as id),
cli as (insert into public.clientes (empresa_id, nome) select id, 'CLIENTE' from e returning id),
forn as (insert into public.fornecedores (empresa_id, nome) select id, 'FORNECEDOR' from e returning id),
prod as (insert into public.produtos (empresa_id, nome) select id, 'PRODUTO' from e returning id),
serv as (insert into public.servicos (empresa_id, nome) select id, 'SERVICO' from e returning id),
conta as (insert into public.contas (empresa_id, nome) select id, 'CAIXA' from e returning id),
desp as (insert into public.despesas (empresa_id, descricao) select id, 'DESPESA' from e returning id),
dpag as (insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento)
         select e.id, desp.id, 1, '2026-01-01' from e, desp returning id),
com as (insert into public.comissoes_lancadas (empresa_id, operacao_id, inicio, fim, base, liquido_taxa, percentual,
                                               comissao, despesa_id)
        select e.id, gen_random_uuid(), '2026-01-01', '2026-01-31', 'TOTAL', false, 1, 1, desp.id from e, desp
        returning id),
cr as (insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total)
       select id, 'RECEBER', '2026-01-01', 10 from e returning id),
crr as (insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, data_recebimento)
        select e.id, cr.id, 1, '2026-01-01' from e, cr returning id),
comp as (insert into public.compras_produtos (empresa_id, fornecedor_id, data_compra)
         select e.id, forn.id, '2026-01-01' from e, forn returning id),
compi as (insert into public.compras_produtos_itens (compra_id, produto_id, quantidade)
          select comp.id, prod.id, 1 from comp, prod returning id),
venda as (insert into public.vendas_balcao (empresa_id) select id from e returning id),
vendai as (insert into public.venda_balcao_itens (venda_id, tipo, produto_id, quantidade, valor_unitario, valor_total)
           select venda.id, 'PRODUTO', prod.id, 1, 1, 1 from venda, prod returning id),
orc as (insert into public.orcamentos (empresa_id, numero, cliente_id, titulo, validade_ate)
        select e.id, 1, cli.id, 'ORCAMENTO', '2026-12-31' from e, cli returning id),
orci as (insert into public.orcamento_itens (empresa_id, orcamento_id, tipo, item_ref_id, descricao, quantidade,
                                             valor_unitario, valor_total, ordem)
         select e.id, orc.id, 'SERVICO', serv.id, 'S', 1, 1, 1, 0 from e, orc, serv returning id),
ct as (insert into public.contratos (empresa_id, numero, cliente_id, titulo, data_inicio, dia_vencimento,
                                     valor_recorrente)
       select e.id, 1, cli.id, 'CONTRATO', '2026-01-01', 10, 100 from e, cli returning id),
ctm as (insert into public.contrato_modelos (empresa_id, nome, titulo) select id, 'MODELO', 'T' from e returning id),
cts as (insert into public.contrato_servicos (empresa_id, contrato_id) select e.id, ct.id from e, ct returning id),
ctc as (insert into public.contrato_agenda_config (empresa_id, contrato_id, tecnico_id, proxima_visita)
        select e.id, ct.id, $2::uuid, '2026-02-01' from e, ct returning id),
cta as (insert into public.contrato_alertas (empresa_id, contrato_id, tipo, mensagem)
        select e.id, ct.id, 'VENCIMENTO', 'M' from e, ct returning id),
os as (insert into public.ordens_servico (empresa_id, numero_os, cliente_id) select e.id, 0, cli.id from e, cli
       returning id),
oss as (insert into public.ordem_servico_servicos (empresa_id, ordem_servico_id, servico_id, descricao, quantidade,
                                                   valor_unitario, valor_total)
        select e.id, os.id, serv.id, 'S', 1, 1, 1 from e, os, serv returning id),
osp as (insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade,
                                                   valor_unitario, valor_total)
        select e.id, os.id, prod.id, 'P', 1, 1, 1 from e, os, prod returning id),
doc as (select 'ORDEM_SERVICO' as tipo, os.id from os union all select 'ORCAMENTO', orc.id from orc),
sig as (insert into public.documento_assinaturas (empresa_id, tipo_documento, documento_id, nome_assinante,
                                                  cpf_assinante, texto_aceite, assinatura_path, documento_hash,
                                                  arquivo_hash, operacao_id, coletado_por)
        select e.id, doc.tipo, doc.id, 'ASSINANTE', '123.456.789-09', 'ACEITE',
               e.id || '/' || lower(doc.tipo) || '/' || doc.id || '/' || h.op || '.png', h.op, h.op, h.op, $2::uuid
        from e, doc, lateral (select encode(sha256(gen_random_uuid()::text::bytea), 'hex') as op) h
        returning id),
mov as (insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior,
                                               estoque_posterior)
        select e.id, prod.id, 'AJUSTE', 1, 0, 1 from e, prod returning id)
select 1)SQL",
                       {c.id, c.admin.empresaUsuarioId});
}

// Checks the whole grid of keys and tables in both directions: a missing grant fails as "must
// read" and an excess one as "must not read". One company holds an employee per key, and the rows
// are the same for all of them, so the key is what varies between two employees' answers.
TEST(TenancyChaves, EachTableIsReadWithTheKeysOfTheScreensThatShowIt)
{
    // table -> the keys that read it; "*" for every employee.
    const std::map<std::string, std::set<std::string>> readers = {
        {"comissoes_lancadas", {"comissoes"}},
        {"despesas", {"despesas"}},
        {"despesa_pagamentos", {"despesas"}},
        // A receivable of no order: the orders' keys read only their orders' own.
        {"contas_receber", {"contas_receber", "clientes"}},
        {"conta_receber_recebimentos", {"contas_receber"}},
        {"contas",
         {"contas", "contas_receber", "despesas", "resumo_financeiro", "ordens_servico", "agenda", "orcamentos"}},
        {"compras_produtos", {"compras_produtos"}},
        {"compras_produtos_itens", {"compras_produtos"}},
        {"vendas_balcao", {"venda_rapida", "resumo_financeiro"}},
        {"venda_balcao_itens", {"venda_rapida", "resumo_financeiro"}},
        {"orcamentos", {"orcamentos"}},
        {"orcamento_itens", {"orcamentos"}},
        {"contratos", {"contratos"}},
        {"contrato_modelos", {"contratos"}},
        {"contrato_servicos", {"contratos"}},
        {"contrato_agenda_config", {"contratos"}},
        {"contrato_alertas", {"contratos"}},
        {"estoque_movimentos", {"estoque", "produtos"}},
        {"estoque_saldos", {"estoque", "ordens_servico", "agenda", "orcamentos"}},
        // An order of no appointment and no quote, with its lines, and its signature beside a quote's.
        {"ordens_servico", {"ordens_servico", "clientes"}},
        {"ordem_servico_servicos", {"ordens_servico", "clientes"}},
        {"ordem_servico_produtos", {"ordens_servico", "clientes"}},
        {"documento_assinaturas", {"ordens_servico", "clientes", "orcamentos"}},
        {"estoque_relatorio_giro", {"estoque"}},
        // What every screen's pickers read.
        {"clientes", {"*"}},
        {"produtos", {"*"}},
        {"servicos", {"*"}},
        {"fornecedores", {"*"}},
    };
    // A reference to the function's static vector, so it stays valid for the whole test.
    const std::vector<std::string>& keys = vt::chavesDaEquipe();
    vt::CompanyOptions options;
    // Employees are added in key order, and the loop below relies on it: employees[i] holds
    // keys[i]. The empty key becomes an empty permission list, and another key a list of just that
    // one.
    for (const auto& k : keys)
        options.employees.push_back(
            {.perfil = "TECNICO", .permissoes = k.empty() ? std::vector<std::string>{} : std::vector{k}});
    const auto company = vt::createCompany(options);
    // Must follow createCompany, since the rows need the company's id and its administrator's
    // membership id.
    makeRows(company);

    vt::Http http;
    // The test makes 28 table reads for the administrator and 28 for each of the 29 entries, 840
    // in all, so the connection is kept open between them.
    http.keepAlive();
    // True when the holder of the token gets at least one row of the table. Rows a user may not
    // see are expected to be missing from a normal answer, not to cause an error, so "cannot read"
    // means status 200 with an empty array.
    const auto readable = [&](const std::string& token, const std::string& table) {
        // Lines have no company column: the company's own are the only ones its users could see at all.
        const bool lines = table == "compras_produtos_itens" || table == "venda_balcao_itens";
        // The filter keeps the answer to this company's rows. It is left out for the two line
        // tables, where naming a column they do not have would make the request fail.
        const auto r = http.get("/rest/v1/" + table + "?select=*" + (lines ? "" : "&empresa_id=eq." + company.id),
                                vt::userHeaders(token));
        // EXPECT and not ASSERT, because ASSERT returns from the function without a value and so
        // does not compile in a lambda that returns bool. After a bad status the next line still
        // gives an answer: an error body is an object, not an array, and counts as unreadable.
        EXPECT_EQ(r.status, 200) << table << ": " << r.body;
        return r.json.is_array() && !r.json.empty();
    };

    // The administrator goes first to prove that every table in the map has a row to show. Without
    // this, an empty table would satisfy each "must not read" below without testing the key.
    const std::string admin = company.admin.signIn();
    for (const auto& [table, who] : readers)
        EXPECT_TRUE(readable(admin, table)) << "the administrator reads " << table;
    for (size_t i = 0; i < keys.size(); ++i) {
        // One sign-in per employee, its token reused for all the tables.
        const std::string token = company.employees[i].signIn();
        for (const auto& [table, who] : readers) {
            // For example, "clientes" on contas_receber is named in the set, so it must read;
            // "painel" on despesas matches neither itself nor "*", so it must not; the empty key
            // on produtos is let in by "*".
            const bool expected = who.count("*") || who.count(keys[i]);
            // Compared for equality, so a table that opens to a key the map does not name fails
            // just as a closed one does. The test goes on after a mismatch and one run reports
            // every wrong pair.
            EXPECT_EQ(readable(token, table), expected)
                << "key \"" << keys[i] << "\" on " << table << ": " << (expected ? "must read" : "must not read");
        }
    }
}

} // namespace
