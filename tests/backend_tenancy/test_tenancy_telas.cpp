// Each module key, screen by screen: an employee holding only that key (a TECNICO with one permission row, as
// the team screen makes them) sends every read its screens send, and those of the pages they open from another
// module (the order from an appointment, the order a quote became, the customer's history), and gets exactly the
// rows the administrator gets; then one save of the screen goes through. A read in a module's sources that no
// key's list below sends fails the last test, so a new read cannot be left out.
#include "company_factory.h"
#include "http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using nlohmann::json;

namespace {

// The company's rows every screen below reads: an appointment with the order made from it, a quote with the
// order it became, a plain order, their lines, receivables and signatures, and one row of each other module.
struct Linhas
{
    // Name to id, as text. The names are the column aliases of the query in makeRows plus a few
    // added by hand, and they are what a placeholder such as "{os_agenda}" refers to, so an alias
    // and the paths that use it must be renamed together.
    std::map<std::string, std::string> ids;
    // An unknown name throws, so a misspelt placeholder stops the test instead of sending a filter
    // with an empty id, whose answer could look like a refusal.
    const std::string& operator[](const std::string& k) const { return ids.at(k); }
};

// Builds the rows in one superuser statement, each insert handing its id on to the inserts that
// need it, so either all the rows exist or none do. PostgreSQL runs an insert in a WITH part to
// the end even when the final select does not mention it, which is why parts such as "mov" and
// "banc" still take effect. The technician passed in gets the sole appointment; the administrator
// is recorded as the collector of the signatures.
Linhas makeRows(const vt::TestCompany& c, const std::string& tecnico)
{
    // The part "todas" joins the three orders, so each gets one service line, one product line,
    // one receivable and one signature. The extra null in the receivables gives a fourth one that
    // belongs to no order, and the quote adds a fourth signature. The final select takes each id
    // through a scalar subquery, which fails on more than one row: that is why "receber" is
    // narrowed to the receivable without an order, and why a part read there must insert a single
    // row.
    const json r = vt::sqlAsSuperuser(R"SQL(
with e as (select $1::uuid as id),
cli as (insert into public.clientes (empresa_id, nome) select id, 'CLIENTE' from e returning id),
forn as (insert into public.fornecedores (empresa_id, nome) select id, 'FORNECEDOR' from e returning id),
prod as (insert into public.produtos (empresa_id, nome, estoque_atual, preco_venda) select id, 'PRODUTO', 50, 10
         from e returning id),
serv as (insert into public.servicos (empresa_id, nome) select id, 'SERVICO' from e returning id),
conta as (insert into public.contas (empresa_id, nome) select id, 'CAIXA' from e returning id),
forma as (insert into public.formas_pagamento (empresa_id, nome) select id, 'PIX' from e returning id),
cpr as (insert into public.categorias_produto (empresa_id, nome) select id, 'CATEGORIA' from e returning id),
cse as (insert into public.categorias_servico (empresa_id, nome) select id, 'CATEGORIA' from e returning id),
cde as (insert into public.categorias_despesa (empresa_id, nome) select id, 'CATEGORIA' from e returning id),
-- The appointment is the agenda employee's own: an employee sees only their own without "agenda_todos".
ag as (insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, data_agendada, titulo)
       select e.id, cli.id, $3::uuid, '2026-03-02', 'VISITA' from e, cli returning id),
os as (insert into public.ordens_servico (empresa_id, numero_os, cliente_id, tipo_recebimento, valor_final)
       select e.id, 0, cli.id, 'A_PRAZO', 10 from e, cli returning id),
osag as (insert into public.ordens_servico (empresa_id, numero_os, cliente_id, agendamento_id, tipo_recebimento,
                                         valor_final)
         select e.id, 0, cli.id, ag.id, 'A_PRAZO', 10 from e, cli, ag returning id),
osorc as (insert into public.ordens_servico (empresa_id, numero_os, cliente_id, tipo_recebimento, valor_final)
          select e.id, 0, cli.id, 'A_PRAZO', 10 from e, cli returning id),
todas as (select id from os union all select id from osag union all select id from osorc),
oss as (insert into public.ordem_servico_servicos (empresa_id, ordem_servico_id, servico_id, descricao, quantidade,
                                                   valor_unitario, valor_total)
        select e.id, todas.id, serv.id, 'S', 1, 1, 1 from e, todas, serv returning id),
osp as (insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade,
                                                   valor_unitario, valor_total)
        select e.id, todas.id, prod.id, 'P', 1, 1, 1 from e, todas, prod returning id),
orc as (insert into public.orcamentos (empresa_id, numero, cliente_id, titulo, validade_ate, status, ordem_servico_id)
        select e.id, 1, cli.id, 'ORCAMENTO', '2026-12-31', 'CONVERTIDO', osorc.id from e, cli, osorc returning id),
orci as (insert into public.orcamento_itens (empresa_id, orcamento_id, tipo, item_ref_id, descricao, quantidade,
                                             valor_unitario, valor_total, ordem)
         select e.id, orc.id, 'SERVICO', serv.id, 'S', 1, 1, 1, 0 from e, orc, serv returning id),
cr as (insert into public.contas_receber (empresa_id, cliente_id, ordem_servico_id, descricao, vencimento, valor_total)
       select e.id, cli.id, x.ordem, 'RECEBER', '2026-04-01', 10
       from e, cli, (select id as ordem from todas union all select null) x returning id, ordem_servico_id),
doc as (select 'ORDEM_SERVICO' as tipo, id from todas union all select 'ORCAMENTO', orc.id from orc),
sig as (insert into public.documento_assinaturas (empresa_id, tipo_documento, documento_id, nome_assinante,
                                                  cpf_assinante, texto_aceite, assinatura_path, documento_hash,
                                                  arquivo_hash, operacao_id, coletado_por)
        select e.id, doc.tipo, doc.id, 'ASSINANTE', '123.456.789-09', 'ACEITE',
               e.id || '/' || lower(doc.tipo) || '/' || doc.id || '/' || h.op || '.png', h.op, h.op, h.op, $2::uuid
        from e, doc, lateral (select encode(sha256(gen_random_uuid()::text::bytea), 'hex') as op) h
        returning id),
desp as (insert into public.despesas (empresa_id, descricao) select id, 'DESPESA' from e returning id),
venda as (insert into public.vendas_balcao (empresa_id) select id from e returning id),
vendai as (insert into public.venda_balcao_itens (venda_id, tipo, produto_id, quantidade, valor_unitario, valor_total)
           select venda.id, 'PRODUTO', prod.id, 1, 1, 1 from venda, prod returning id),
comp as (insert into public.compras_produtos (empresa_id, fornecedor_id, data_compra)
         select e.id, forn.id, '2026-01-01' from e, forn returning id),
compi as (insert into public.compras_produtos_itens (compra_id, produto_id, quantidade)
          select comp.id, prod.id, 1 from comp, prod returning id),
ct as (insert into public.contratos (empresa_id, numero, cliente_id, titulo, data_inicio, dia_vencimento,
                                     valor_recorrente)
       select e.id, 1, cli.id, 'CONTRATO', '2026-01-01', 10, 100 from e, cli returning id),
ctm as (insert into public.contrato_modelos (empresa_id, nome, titulo) select id, 'MODELO', 'T' from e returning id),
mov as (insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior,
                                               estoque_posterior)
        select e.id, prod.id, 'AJUSTE', 1, 0, 1 from e, prod returning id),
banc as (insert into public.ordens_servico_bancada (empresa_id, numero_os, cliente_id, equipamento)
         select e.id, 0, cli.id, 'CELULAR' from e, cli returning id)
select (select id from cli)::text as cliente, (select id from prod)::text as produto,
       (select id from serv)::text as servico, (select id from ag)::text as agendamento, (select id from os)::text as os,
       (select id from osag)::text as os_agenda, (select id from osorc)::text as os_orcamento,
       (select id from orc)::text as orcamento, (select id from venda)::text as venda,
       (select id from comp)::text as compra, (select id from ct)::text as contrato,
       (select id from forn)::text as fornecedor,
       (select id from cr where ordem_servico_id is null)::text as receber, (select id from conta)::text as conta)SQL",
                                      {c.id, c.admin.empresaUsuarioId, tecnico});
    Linhas l;
    // A subquery without a row yields null, and reading null as a string throws, so a fixture row
    // that was not created stops the setup here and not in a later comparison.
    for (const auto& [k, v] : r.at(0).items())
        l.ids[k] = v.get<std::string>();
    l.ids["empresa"] = c.id;
    return l;
}

// "{x}" in a path is the fixture's id named x.
std::string comIds(std::string path, const Linhas& l)
{
    // Only lowercase letters and underscores between braces count as a placeholder. The braces of
    // a JSON body are left alone because a quote follows them: in {"empresa_id":"{empresa}"} just
    // the inner {empresa} matches.
    static const std::regex marca(R"(\{([a-z_]+)\})");
    std::smatch m;
    // Replaces the first placeholder and searches again from the start, since the match points
    // into the string that has just changed. The loop ends because the ids put in hold no braces.
    while (std::regex_search(path, m, marca))
        path.replace(m.position(), m.length(), l[m[1].str()]);
    return path;
}

// A read as the screen sends it, under /rest/v1; "?" first when the company may have no such row, "@" when the
// employee reads only their own rows (appointments: all of them with the extra key "agenda_todos").
using Leitura = std::string;

// One save of the screen: method, path and body (ids as in the reads).
struct Gravacao
{
    // An empty method means the screen has no save to try. Otherwise "PATCH" is sent as a patch
    // and any other value as a post.
    std::string metodo;
    std::string caminho;
    // JSON text, parsed only after the placeholders are filled in. Each placeholder stands inside
    // quotes, so that the id lands as a JSON string.
    std::string corpo;
};

struct Tela
{
    std::string chave;
    // Each read keeps the form of optional mark, table name, "?" and query; the test of the
    // modules' sources cuts the table name out of that form.
    std::vector<Leitura> leituras;
    Gravacao gravacao;
};

// The order page's lists, as it loads them opened from another module on one order (no order list).
std::vector<Leitura> paginaDaOrdem(const std::string& ordem)
{
    // The argument is the name of a fixture id and not an id itself: "os_agenda" gives the text
    // "ordens_servico?select=*&id=eq.{os_agenda}", which comIds fills in when the read is sent.
    // The lists before it ask for the whole company and do not depend on the order. The two
    // configuration tables carry "?" because makeRows creates no row in them.
    return {
        "clientes?select=*&empresa_id=eq.{empresa}&ativo=eq.true&order=nome.asc",
        "empresa_usuarios?select=id,nome,status,ativo&empresa_id=eq.{empresa}&ativo=eq.true&status=eq.ATIVO",
        "@agendamentos?select=id,data_agendada,titulo&empresa_id=eq.{empresa}&ativo=eq.true",
        "formas_pagamento?select=id,nome&empresa_id=eq.{empresa}&ativo=eq.true",
        "contas?select=id,nome&empresa_id=eq.{empresa}&ativo=eq.true",
        "produtos?select=id,nome,codigo_interno,unidade,estoque_atual,preco_venda,custo&empresa_id=eq.{empresa}"
        "&ativo=eq.true",
        "servicos?select=id,nome,valor_padrao&empresa_id=eq.{empresa}&ativo=eq.true",
        // What stock can still give, shown by the product picker.
        "estoque_saldos?select=produto_id,disponivel&empresa_id=eq.{empresa}",
        "?empresa_os_config?select=*&empresa_id=eq.{empresa}",
        "?empresa_documento_config?select=*&empresa_id=eq.{empresa}",
        "empresas?select=*&id=eq.{empresa}",
        // The order the page opens on: the order, its lines, instalments and signature.
        "ordens_servico?select=*&id=eq.{" + ordem + "}",
        "ordem_servico_servicos?select=*&ordem_servico_id=eq.{" + ordem + "}",
        "ordem_servico_produtos?select=*&ordem_servico_id=eq.{" + ordem + "}",
        "contas_receber?select=vencimento&ordem_servico_id=eq.{" + ordem + "}&ativo=eq.true&order=vencimento.asc",
        "documento_assinaturas?select=*&empresa_id=eq.{empresa}&tipo_documento=eq.ORDEM_SERVICO"
        "&documento_id=eq.{" +
            ordem + "}&valida=eq.true",
    };
}

// What stock can still give: the order page's check of a new order.
const char* const kSaldosDaOrdemNova = "estoque_saldos?select=produto_id,nome,disponivel&produto_id=in.({produto})";

std::vector<Leitura> mais(std::vector<Leitura> a, const std::vector<Leitura>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string novaOrdem(const std::string& extra)
{
    // The extra text is spliced in behind the last field of p_ordem, so it must be empty or begin
    // with a comma, as in ,"agendamento_id":"{agendamento}". The one unit asked for is small
    // against the 50 the fixture's product is stocked with, so the stock check does not get in the
    // way of the save.
    return R"({"p_operacao_id":"{op}","p_ordem":{"empresa_id":"{empresa}","cliente_id":"{cliente}",)"
           R"("status":"ABERTA","tipo_recebimento":"A_VISTA")" +
           extra + R"(},"p_produtos":[{"produto_id":"{produto}","descricao":"P","quantidade":1,"valor_unitario":10}]})";
}

// The position in this list matters: SetUpTestSuite creates one employee per entry in the same
// order, and the tests go from a key to its employee by that index. The list is built once, on the
// first call, and later calls return the same vector, so iterators from separate calls may be
// compared and subtracted.
const std::vector<Tela>& telas()
{
    // An entry is the key, its reads and one save; an empty last element means no save. The save
    // of "agenda" passes an appointment, which ties the new order to it, and that of "orcamentos"
    // passes the id of an existing order, which makes it an edit. Where a body holds "{op}", the
    // test fills in a new uuid for that save.
    static const std::vector<Tela> t = {
        {"ordens_servico",
         mais({"ordens_servico?select=*&empresa_id=eq.{empresa}&order=created_at.desc",
               "ordem_servico_servicos?select=*&empresa_id=eq.{empresa}",
               "ordem_servico_produtos?select=*&empresa_id=eq.{empresa}",
               "contas_receber?select=ordem_servico_id,vencimento,status,valor_recebido,ativo&empresa_id=eq.{empresa}"
               "&ativo=eq.true&ordem_servico_id=not.is.null",
               kSaldosDaOrdemNova},
              paginaDaOrdem("os")),
         {"POST", "rpc/salvar_ordem_servico", novaOrdem("")}},
        {"agenda",
         mais({"@agendamentos?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
               "clientes?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
               "empresa_usuarios?select=id,nome,status,ativo,cor_agenda&empresa_id=eq.{empresa}&ativo=eq.true",
               "servicos?select=id,nome&empresa_id=eq.{empresa}&ativo=eq.true",
               "?agendamento_lembretes?select=*&empresa_id=eq.{empresa}",
               "?agenda_configuracoes?select=*&empresa_id=eq.{empresa}", kSaldosDaOrdemNova},
              paginaDaOrdem("os_agenda")),
         // The order made from the appointment, its product counted against stock.
         {"POST", "rpc/salvar_ordem_servico", novaOrdem(R"(,"agendamento_id":"{agendamento}")")}},
        {"orcamentos",
         mais({"orcamentos?select=*&empresa_id=eq.{empresa}", "orcamento_itens?select=*&orcamento_id=eq.{orcamento}",
               "clientes?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
               "empresa_usuarios?select=id,nome&empresa_id=eq.{empresa}",
               "formas_pagamento?select=id,nome&empresa_id=eq.{empresa}&ativo=eq.true",
               "produtos?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
               "servicos?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
               "documento_assinaturas?select=*&tipo_documento=eq.ORCAMENTO&documento_id=eq.{orcamento}",
               // The conversion reads stock first.
               kSaldosDaOrdemNova},
              paginaDaOrdem("os_orcamento")),
         // The converted order finished on the page the conversion opened.
         {"POST", "rpc/salvar_ordem_servico",
          R"({"p_operacao_id":"{op}","p_ordem":{"id":"{os_orcamento}","empresa_id":"{empresa}",)"
          R"("cliente_id":"{cliente}","conta_id":"{conta}","status":"EM_ANDAMENTO","tipo_recebimento":"A_VISTA"},)"
          R"("p_servicos":[{"servico_id":"{servico}","descricao":"S","quantidade":1,"valor_unitario":1}]})"}},
        {"clientes",
         {"clientes?select=*&empresa_id=eq.{empresa}&order=nome.asc",
          // The customer's history.
          "ordens_servico?select=*&cliente_id=eq.{cliente}&empresa_id=eq.{empresa}&order=created_at.desc",
          "contas_receber?select=*&cliente_id=eq.{cliente}&empresa_id=eq.{empresa}",
          "ordem_servico_servicos?select=*&ordem_servico_id=eq.{os}",
          "ordem_servico_produtos?select=*&ordem_servico_id=eq.{os}"},
         {"POST", "clientes", R"({"empresa_id":"{empresa}","nome":"NOVO CLIENTE"})"}},
        {"os_bancada",
         {"ordens_servico_bancada?select=*&empresa_id=eq.{empresa}",
          "clientes?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
          "empresa_usuarios?select=id,nome&empresa_id=eq.{empresa}"},
         {"POST", "ordens_servico_bancada",
          R"({"empresa_id":"{empresa}","numero_os":0,"cliente_id":"{cliente}","equipamento":"NOTEBOOK"})"}},
        {"venda_rapida",
         {"vendas_balcao?select=*&empresa_id=eq.{empresa}", "venda_balcao_itens?select=*&venda_id=eq.{venda}",
          "clientes?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
          "formas_pagamento?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
          "produtos?select=*&empresa_id=eq.{empresa}&ativo=eq.true",
          "servicos?select=*&empresa_id=eq.{empresa}&ativo=eq.true", "empresas?select=*&id=eq.{empresa}"},
         {"POST", "rpc/registrar_venda_rapida_configuravel",
          R"({"p_empresa_id":"{empresa}","p_cliente_id":null,"p_vendedor_id":null,"p_forma_pagamento_id":null,)"
          R"("p_observacao":"","p_operacao_id":"{op}","p_itens":[{"tipo":"SERVICO","servico_id":"{servico}",)"
          R"("quantidade":1,"valor_unitario":5}]})"}},
        {"resumo_financeiro",
         {"?lancamentos_financeiros?select=*&empresa_id=eq.{empresa}", "vendas_balcao?select=*&empresa_id=eq.{empresa}",
          "clientes?select=id,nome&empresa_id=eq.{empresa}", "contas?select=id,nome&empresa_id=eq.{empresa}",
          "formas_pagamento?select=id,nome&empresa_id=eq.{empresa}",
          "fornecedores?select=id,nome&empresa_id=eq.{empresa}"},
         {"POST", "rpc/sync_lancamentos_financeiros_empresa", R"({"p_empresa_id":"{empresa}"})"}},
        {"contas",
         {"contas?select=*&empresa_id=eq.{empresa}"},
         {"POST", "contas", R"({"empresa_id":"{empresa}","nome":"BANCO"})"}},
        {"contas_receber",
         {"contas_receber?select=*&empresa_id=eq.{empresa}", "clientes?select=id,nome&empresa_id=eq.{empresa}",
          "contas?select=id,nome&empresa_id=eq.{empresa}"},
         {"POST", "rpc/registrar_recebimento_conta_receber",
          R"({"p_conta_receber_id":"{receber}","p_valor_recebido":4,"p_data_recebimento":"2026-04-01",)"
          R"("p_conta_id":"{conta}","p_operacao_id":"{op}"})"}},
        {"despesas",
         {"despesas?select=*&empresa_id=eq.{empresa}", "categorias_despesa?select=*&empresa_id=eq.{empresa}",
          "contas?select=id,nome&empresa_id=eq.{empresa}", "formas_pagamento?select=id,nome&empresa_id=eq.{empresa}",
          "fornecedores?select=id,nome&empresa_id=eq.{empresa}"},
         {"POST", "rpc/salvar_despesa",
          R"({"p_operacao_id":"{op}","p_despesa":{"descricao":"LUZ","valor_total":30,"valor_pago":0,)"
          R"("status":"PENDENTE","vencimento":"2026-05-05","data_despesa":"2026-05-01"}})"}},
        {"categorias_despesas",
         {"categorias_despesa?select=*&empresa_id=eq.{empresa}"},
         {"POST", "categorias_despesa", R"({"empresa_id":"{empresa}","nome":"ALUGUEL"})"}},
        {"formas_pagamento",
         {"formas_pagamento?select=*&empresa_id=eq.{empresa}"},
         {"POST", "formas_pagamento", R"({"empresa_id":"{empresa}","nome":"BOLETO"})"}},
        {"contratos",
         {"contratos?select=*&empresa_id=eq.{empresa}", "contrato_modelos?select=*&empresa_id=eq.{empresa}",
          "?contrato_agenda_config?select=*&empresa_id=eq.{empresa}",
          "?contrato_alertas?select=*&empresa_id=eq.{empresa}", "clientes?select=*&empresa_id=eq.{empresa}",
          "servicos?select=*&empresa_id=eq.{empresa}", "empresa_usuarios?select=id,nome&empresa_id=eq.{empresa}",
          "empresas?select=*&id=eq.{empresa}"},
         {"POST", "contrato_modelos", R"({"empresa_id":"{empresa}","nome":"MODELO 2","titulo":"T"})"}},
        {"indicadores",
         {"clientes?select=id,nome&empresa_id=eq.{empresa}", "produtos?select=id,nome&empresa_id=eq.{empresa}",
          "servicos?select=id,nome&empresa_id=eq.{empresa}", "empresa_usuarios?select=id,nome&empresa_id=eq.{empresa}",
          "?dashboard_configuracoes?select=*&empresa_id=eq.{empresa}"},
         {"POST", "rpc/indicadores_empresa",
          R"({"p_empresa_id":"{empresa}","p_inicio":"2026-01-01","p_fim":"2026-12-31"})"}},
        {"comissoes",
         {"empresa_usuarios?select=id,nome&empresa_id=eq.{empresa}"},
         {"POST", "rpc/calcular_comissao_funcionario",
          R"({"p_empresa_id":"{empresa}","p_funcionario_id":"{admin}","p_inicio":"2026-01-01","p_fim":"2026-12-31",)"
          R"("p_percentual":10})"}},
        {"compras_produtos",
         {"compras_produtos?select=*&empresa_id=eq.{empresa}", "compras_produtos_itens?select=*&compra_id=eq.{compra}",
          "fornecedores?select=*&empresa_id=eq.{empresa}", "produtos?select=*&empresa_id=eq.{empresa}",
          "categorias_produto?select=*&empresa_id=eq.{empresa}"},
         {"POST", "rpc/salvar_compra_produtos",
          R"({"p_compra":{"id":"{op}","fornecedor_id":"{fornecedor}","data_compra":"2026-02-01",)"
          R"("status":"PENDENTE","tipo_pagamento":"A_VISTA","quantidade_parcelas":1,)"
          R"("primeiro_vencimento":"2026-02-05","ativo":true},)"
          R"("p_itens":[{"produto_id":"{produto}","quantidade":2,"valor_unitario":3}]})"}},
        {"estoque",
         {"estoque_saldos?select=*&empresa_id=eq.{empresa}", "estoque_movimentos?select=*&empresa_id=eq.{empresa}",
          "estoque_relatorio_giro?select=*&empresa_id=eq.{empresa}", "produtos?select=*&empresa_id=eq.{empresa}",
          "categorias_produto?select=*&empresa_id=eq.{empresa}", "fornecedores?select=*&empresa_id=eq.{empresa}"},
         {"POST", "rpc/ajustar_estoque", R"({"p_produto_id":"{produto}","p_novo_saldo":60,"p_motivo":"CONTAGEM"})"}},
        {"produtos",
         {"produtos?select=*&empresa_id=eq.{empresa}", "categorias_produto?select=*&empresa_id=eq.{empresa}",
          "estoque_movimentos?select=*&produto_id=eq.{produto}",
          "?fotos_operacao?select=*&empresa_id=eq.{empresa}&entidade_tipo=eq.PRODUTO"},
         {"POST", "produtos", R"({"empresa_id":"{empresa}","nome":"PRODUTO 2"})"}},
        {"categorias_produtos",
         {"categorias_produto?select=*&empresa_id=eq.{empresa}"},
         {"POST", "categorias_produto", R"({"empresa_id":"{empresa}","nome":"OUTRA"})"}},
        {"servicos",
         {"servicos?select=*&empresa_id=eq.{empresa}", "categorias_servico?select=*&empresa_id=eq.{empresa}"},
         {"POST", "servicos", R"({"empresa_id":"{empresa}","nome":"SERVICO 2"})"}},
        {"categorias_servicos",
         {"categorias_servico?select=*&empresa_id=eq.{empresa}"},
         {"POST", "categorias_servico", R"({"empresa_id":"{empresa}","nome":"OUTRA"})"}},
        {"fornecedores",
         {"fornecedores?select=*&empresa_id=eq.{empresa}"},
         {"POST", "fornecedores", R"({"empresa_id":"{empresa}","nome":"FORNECEDOR 2"})"}},
        {"funcionarios", {"empresa_usuarios?select=*&empresa_id=eq.{empresa}"}, {}},
        {"empresa",
         {"empresas?select=*&id=eq.{empresa}"},
         {"PATCH", "empresas?id=eq.{empresa}", R"({"telefone":"1133334444"})"}},
        {"configuracoes_os", {"?empresa_os_config?select=*&empresa_id=eq.{empresa}"}, {}},
        {"personalizacao_documentos", {"?empresa_documento_config?select=*&empresa_id=eq.{empresa}"}, {}},
    };
    return t;
}

// The answer's rows in a stable order, to compare two readers.
json ordenadas(json rows)
{
    // Rows are compared by their dumped text, which is the same for equal rows because the library
    // keeps object keys sorted. Two answers can then be compared whatever order the rows came in,
    // which also means that an "order=" in a read is not checked. A body that is not an array
    // passes through unchanged.
    if (rows.is_array())
        std::sort(rows.begin(), rows.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
    return rows;
}

class TenancyTelas : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vt::CompanyOptions options;
        // One employee per entry, pushed in list order, so that employees[i] holds the key of
        // telas()[i]. A key added to the list gets its employee without further change.
        for (const Tela& t : telas())
            options.employees.push_back({.perfil = "TECNICO", .permissoes = {t.chave}});
        s_company = new vt::TestCompany(vt::createCompany(options));
        // The fixture's appointment must belong to the employee who holds "agenda", or that key's
        // own reads would come back empty. The list has to hold this key: the position found is
        // used as an index without a check.
        const auto agenda =
            std::find_if(telas().begin(), telas().end(), [](const Tela& t) { return t.chave == "agenda"; });
        s_linhas = new Linhas(makeRows(*s_company, s_company->employees[agenda - telas().begin()].empresaUsuarioId));
        // Added by hand because the query in makeRows does not return it; the body of the
        // "comissoes" save refers to it as "{admin}".
        s_linhas->ids["admin"] = s_company->admin.empresaUsuarioId;
    }
    static void TearDownTestSuite()
    {
        delete s_linhas;
        delete s_company;
    }
    static inline vt::TestCompany* s_company = nullptr;
    static inline Linhas* s_linhas = nullptr;
};

// For each key the same path is read twice, by the employee and by the administrator, and the two
// answers must hold the same rows. The administrator's answer is the yardstick, so no expected
// rows are written down. The saves of earlier keys add rows to the shared company, which does no
// harm because both readers see the same later state.
TEST_F(TenancyTelas, EachKeyReadsWhatItsScreensShowAndSaves)
{
    vt::Http http;
    http.keepAlive();
    const std::string admin = s_company->admin.signIn();
    for (size_t i = 0; i < telas().size(); ++i) {
        const Tela& tela = telas()[i];
        const std::string token = s_company->employees[i].signIn();
        for (Leitura leitura : tela.leituras) {
            // The mark has to be gone before the path is built, as it is no part of the address.
            // Only the first character is looked at, so a read cannot be both optional and limited
            // to the employee's own rows.
            const bool podeFaltar = leitura.front() == '?';
            const bool proprias = leitura.front() == '@';
            if (podeFaltar || proprias)
                leitura.erase(0, 1);
            const std::string path = "/rest/v1/" + comIds(leitura, *s_linhas);
            const auto deles = http.get(path, vt::userHeaders(token));
            // The administrator sees the appointments of all technicians, the employee just their
            // own, so for an "@" read the administrator's answer is narrowed to this employee.
            // Both then describe the same set.
            const auto doAdmin =
                http.get(path + (proprias ? "&tecnico_id=eq." + s_company->employees[i].empresaUsuarioId : ""),
                         vt::userHeaders(admin));
            ASSERT_EQ(doAdmin.status, 200) << leitura << ": " << doAdmin.body;
            // Two empty answers would be equal and prove nothing, so the administrator must see at
            // least one row. Exempt are "?" reads, which may have none, and "@" reads of keys
            // other than "agenda": the sole appointment is the agenda employee's, so the
            // "ordens_servico" employee compares [] with []. For "agenda" the row is demanded.
            EXPECT_TRUE(podeFaltar || (proprias && tela.chave != "agenda") || !doAdmin.json.empty())
                << "the fixture has rows for " << leitura;
            EXPECT_EQ(deles.status, 200) << "key " << tela.chave << " on " << leitura << ": " << deles.body;
            EXPECT_EQ(ordenadas(deles.json), ordenadas(doAdmin.json))
                << "key " << tela.chave << " reads the company's rows of " << leitura;
        }
        if (tela.gravacao.metodo.empty())
            continue; // the screen saves through the administrator's functions only
        // A copy for this save alone, with a new operation id. The server answers a repeated id
        // with the order already saved, as the stock test below shows, so a shared one could make
        // a later key's save look successful without writing.
        Linhas l = *s_linhas;
        l.ids["op"] = vt::sqlAsSuperuser("select gen_random_uuid()::text as id").at(0).at("id");
        const std::string path = "/rest/v1/" + comIds(tela.gravacao.caminho, l);
        const json corpo = json::parse(comIds(tela.gravacao.corpo, l));
        auto headers = vt::userHeaders(token);
        // A patch that matches no row the caller may change can still answer with a success
        // status. The representation lists the changed rows, and the size check on it below is
        // what tells the two apart.
        headers.emplace_back("Prefer", "return=representation");
        const auto r =
            tela.gravacao.metodo == "PATCH" ? http.patch(path, corpo, headers) : http.post(path, corpo, headers);
        // Inserts into a table and calls of a function answer with different success codes, so
        // anything from 200 to 299 passes.
        EXPECT_GE(r.status, 200) << tela.chave;
        EXPECT_LT(r.status, 300) << "key " << tela.chave << " saves " << tela.gravacao.caminho << ": " << r.body;
        if (tela.gravacao.metodo == "PATCH") {
            EXPECT_EQ(r.json.size(), 1u) << "key " << tela.chave << " changed the row";
        }
    }
}

// The signature of an order is collected by whoever may save it: the agenda holder on its appointment's order, the
// quotes holder on the order its quote became; the customers' key, which reads every order, saves and signs none.
TEST_F(TenancyTelas, WhoMayFinishAnOrderCollectsItsSignature)
{
    // Each row is a key, the fixture name of an order and whether the signature must be accepted.
    // "agenda" appears twice: its right comes from the appointment, so it signs "os_agenda" but
    // not "os", which has none.
    const struct
    {
        const char* chave;
        const char* ordem;
        bool coleta;
    } casos[] = {{"agenda", "os_agenda", true},
                 {"orcamentos", "os_orcamento", true},
                 {"clientes", "os", false},
                 {"agenda", "os", false}};
    vt::Http http;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.chave) + " " + c.ordem);
        const auto tela =
            std::find_if(telas().begin(), telas().end(), [&](const Tela& t) { return t.chave == c.chave; });
        const vt::TestUser& quem = s_company->employees[tela - telas().begin()];
        const std::string token = quem.signIn();
        // A random value in the form of a SHA-256 digest, new for each case. It serves at once as
        // file name, as both hashes and as operation id, so the cases do not collide with each
        // other or with the fixture's signatures.
        const std::string op =
            vt::sqlAsSuperuser("select encode(sha256(gen_random_uuid()::text::bytea), 'hex') as h").at(0).at("h");
        const std::string caminho = s_company->id + "/ordem_servico/" + (*s_linhas)[c.ordem] + "/" + op + ".png";
        // The length is passed explicitly: eight bytes of PNG signature and four "0" characters
        // make the 12.
        const auto imagem = http.send("POST", "/storage/v1/object/assinaturas-documentos/" + caminho,
                                      std::string("\x89PNG\r\n\x1a\n0000", 12), "image/png", vt::userHeaders(token));
        // Only 200 or not 200 is compared, so a refusal may come with any other code. The row is
        // posted whatever the upload gave, which tests the rule on the storage and the rule on the
        // table each on its own.
        EXPECT_EQ(imagem.status == 200, c.coleta) << imagem.status << " " << imagem.body;
        auto headers = vt::userHeaders(token);
        headers.emplace_back("Prefer", "return=representation");
        const auto linha = http.post("/rest/v1/documento_assinaturas",
                                     {{"empresa_id", s_company->id},
                                      {"tipo_documento", "ORDEM_SERVICO"},
                                      {"documento_id", (*s_linhas)[c.ordem]},
                                      {"nome_assinante", "CLIENTE"},
                                      {"texto_aceite", "ACEITE"},
                                      {"assinatura_path", caminho},
                                      {"documento_hash", op},
                                      {"arquivo_hash", op},
                                      {"operacao_id", op},
                                      {"coletado_por", quem.empresaUsuarioId}},
                                     headers);
        EXPECT_EQ(linha.status, c.coleta ? 201 : 403) << linha.body;
    }
}

// An order's photos follow the order, as its signature does: read by who reads the order, added and removed by who
// may save it. The bench key, whose orders have no photos, touches none; the customers' key reads them only.
TEST_F(TenancyTelas, AnOrdersPhotosAreReadByWhoReadsItAndWrittenByWhoSavesIt)
{
    // Reading and writing are separate columns because they can differ: "clientes" may read the
    // photos of an order and not write them. "agenda" and "orcamentos" are tried on their own
    // order and on the plain one, which shows that the key alone is not enough.
    const struct
    {
        const char* chave;
        const char* ordem;
        bool le;
        bool grava;
    } casos[] = {{"ordens_servico", "os", true, true},
                 {"agenda", "os_agenda", true, true},
                 {"agenda", "os", false, false},
                 {"orcamentos", "os_orcamento", true, true},
                 {"orcamentos", "os", false, false},
                 {"clientes", "os", true, false},
                 {"os_bancada", "os", false, false},
                 {"os_bancada", "os_agenda", false, false},
                 {"produtos", "os_orcamento", false, false}};
    vt::Http http;
    const std::string png("\x89PNG\r\n\x1a\n0000", 12);
    // One photo of each order, stored by the administrator: object and row.
    const auto enviar = [&](const std::string& token, const std::string& ordem, int* objeto, int* linha) {
        // Sends both halves of a photo, the object and the row, under a path with a new uuid, so
        // repeated uploads do not collide. The two statuses go out through the pointers and are
        // not checked here, since some callers expect a refusal; the row is sent even when the
        // object was refused.
        const std::string caminho =
            s_company->id + "/ordem_servico/" + ordem + "/" +
            vt::sqlAsSuperuser("select gen_random_uuid()::text as id").at(0).at("id").get<std::string>() + ".png";
        *objeto =
            http.send("POST", "/storage/v1/object/fotos-operacao/" + caminho, png, "image/png", vt::userHeaders(token))
                .status;
        auto headers = vt::userHeaders(token);
        headers.emplace_back("Prefer", "return=representation");
        const auto r = http.post("/rest/v1/fotos_operacao",
                                 {{"empresa_id", s_company->id},
                                  {"entidade_tipo", "ORDEM_SERVICO"},
                                  {"entidade_id", ordem},
                                  {"storage_path", caminho},
                                  {"nome_arquivo", "foto.png"},
                                  {"tamanho_bytes", 12},
                                  {"mime_type", "image/png"}},
                                 headers);
        *linha = r.status;
        // The id is empty when the answer is not a single row, as after a refusal. Callers use it
        // only where the write is expected to succeed.
        return std::make_pair(caminho, r.json.is_array() && r.json.size() == 1 ? r.json[0].value("id", "") : "");
    };
    const std::string admin = s_company->admin.signIn();
    std::map<std::string, std::pair<std::string, std::string>> doAdmin; // order -> path, row id
    // The photos exist before the first case runs, so an empty list for an employee means that the
    // row is hidden and not that there is none.
    for (const char* ordem : {"os", "os_agenda", "os_orcamento"}) {
        int objeto = 0, linha = 0;
        doAdmin[ordem] = enviar(admin, (*s_linhas)[ordem], &objeto, &linha);
        ASSERT_EQ(objeto, 200);
        ASSERT_EQ(linha, 201);
    }
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.chave) + " " + c.ordem);
        const auto tela =
            std::find_if(telas().begin(), telas().end(), [&](const Tela& t) { return t.chave == c.chave; });
        const std::string token = s_company->employees[tela - telas().begin()].signIn();
        const std::string ordem = (*s_linhas)[c.ordem];
        // Read as the photos card reads: the rows, then a signed link to each object.
        const auto linhas = http.get("/rest/v1/fotos_operacao?select=id&empresa_id=eq." + s_company->id +
                                         "&entidade_tipo=eq.ORDEM_SERVICO&entidade_id=eq." + ordem,
                                     vt::userHeaders(token));
        // The status is 200 for readers and non-readers alike, as hidden rows are just left out.
        // Whether the key may read shows in the list being empty or not.
        EXPECT_EQ(linhas.status, 200);
        EXPECT_EQ(linhas.json.is_array() && !linhas.json.empty(), c.le) << linhas.body;
        const auto link = http.post("/storage/v1/object/sign/fotos-operacao/" + doAdmin[c.ordem].first,
                                    {{"expiresIn", 60}}, vt::userHeaders(token));
        EXPECT_EQ(link.status == 200, c.le) << link.status << " " << link.body;
        // Write: a new photo, then a removal (its own when it may write, else the administrator's).
        int objeto = 0, linha = 0;
        const auto nova = enviar(token, ordem, &objeto, &linha);
        EXPECT_EQ(objeto == 200, c.grava) << objeto;
        EXPECT_EQ(linha, c.grava ? 201 : 403);
        auto headers = vt::userHeaders(token);
        headers.emplace_back("Prefer", "return=representation");
        // A writer removes the photo it has just added, which leaves the administrator's in place
        // for later cases: "clientes" must still find one on "os" after "ordens_servico" has been
        // there. A key that may not write has no photo of its own, so it tries the
        // administrator's.
        const std::string alvo = c.grava ? nova.second : doAdmin[c.ordem].second;
        const auto removida = http.del("/rest/v1/fotos_operacao?id=eq." + alvo, headers);
        // With the representation asked for, the size of the array is the number of rows removed:
        // 1 for a writer, 0 when the delete matches nothing the key may remove. An answer that is
        // not an array counts as 99 and so fails in both cases.
        EXPECT_EQ(removida.json.is_array() ? removida.json.size() : 99u, c.grava ? 1u : 0u) << removida.body;
    }
}

// The reads a module's sources name: every table or view of the catalogue written as a string in its files.
std::set<std::string> lidasNoCodigo(const std::filesystem::path& pasta, const std::set<std::string>& catalogo)
{
    // Matches a whole string literal of lowercase letters and underscores. "contas" is found,
    // "contas?select=*" is not, because the closing quote must follow the name. The match says
    // nothing about use, so a JSON key that equals a table name is found too.
    static const std::regex literal(R"re("([a-z_]+)")re");
    std::set<std::string> achadas;
    // Goes into subfolders as well, and throws if the folder does not exist, so a module that is
    // moved or renamed fails the test instead of passing with nothing read.
    for (const auto& f : std::filesystem::recursive_directory_iterator(pasta)) {
        if (f.path().extension() != ".cpp")
            continue;
        std::ifstream in(f.path());
        std::stringstream ss;
        ss << in.rdbuf();
        // The regex iterators point into this string, so it has to be a variable that outlives the
        // loop; a temporary from ss.str() would leave them dangling.
        const std::string texto = ss.str();
        for (std::sregex_iterator it(texto.begin(), texto.end(), literal), fim; it != fim; ++it)
            if (catalogo.count((*it)[1].str()))
                achadas.insert((*it)[1].str());
    }
    return achadas;
}

TEST_F(TenancyTelas, EveryTableAModuleNamesIsInItsKeysReads)
{
    // This schema view lists views as well as tables, so reads of either kind are checked, and
    // literals that name neither are ignored. It is asked as superuser because it shows a role
    // only the tables that role has some right on.
    std::set<std::string> catalogo;
    for (const json& r : vt::sqlAsSuperuser("select table_name::text as t from information_schema.tables"
                                            " where table_schema = 'public'"))
        catalogo.insert(r.at("t").get<std::string>());
    // module folder -> its keys; and what a folder names that is no read of the screen's (rows written only,
    // or a name used as a JSON key).
    const std::map<std::string, std::vector<std::string>> chaves = {
        {"agenda", {"agenda"}},
        {"bancada", {"os_bancada"}},
        {"catalogo", {"produtos", "servicos", "categorias_produtos", "categorias_servicos", "fornecedores"}},
        {"clientes", {"clientes"}},
        {"comissoes", {"comissoes"}},
        {"contratos", {"contratos"}},
        {"empresa", {"empresa"}},
        {"equipe", {"funcionarios"}},
        {"estoque", {"estoque", "compras_produtos"}},
        {"financeiro",
         {"resumo_financeiro", "contas", "contas_receber", "despesas", "categorias_despesas", "formas_pagamento"}},
        {"indicadores", {"indicadores"}},
        {"orcamentos", {"orcamentos"}},
        {"ordens", {"ordens_servico"}},
        {"vendas", {"venda_rapida"}},
    };
    // Exceptions hold per folder: "contratos" is excused for the indicators alone, and a name
    // added here is no longer checked for that folder.
    const std::map<std::string, std::set<std::string>> naoLidas = {
        {"indicadores", {"contratos"}}, // a section of the indicators' answer
    };
    std::map<std::string, std::set<std::string>> lidasPorChave;
    // Takes the table name out of a read: "?agenda_configuracoes?select=*" gives
    // agenda_configuracoes. The first "?" is the mark, the second the start of the query; a read
    // without a query would not match and would cover nothing.
    static const std::regex tabela(R"(^[?@]?([a-z_]+)\?)");
    for (const Tela& t : telas())
        for (const Leitura& l : t.leituras) {
            std::smatch m;
            if (std::regex_search(l, m, tabela))
                lidasPorChave[t.chave].insert(m[1].str());
        }
    const std::filesystem::path modulos = std::filesystem::path(VANTIRO_SOURCE_DIR) / "app" / "modules";
    // Only folders named in the map are looked at, so a new module has to be entered there with
    // its keys before its reads count.
    for (const auto& [pasta, suas] : chaves) {
        // The union over the module's keys: a table is covered when one of them reads it, not
        // necessarily each. A misspelt key adds an empty set, so its tables are reported unless
        // another key covers them.
        std::set<std::string> cobertas;
        for (const auto& k : suas)
            cobertas.insert(lidasPorChave[k].begin(), lidasPorChave[k].end());
        const auto excecoes = naoLidas.count(pasta) ? naoLidas.at(pasta) : std::set<std::string>{};
        for (const auto& t : lidasNoCodigo(modulos / pasta, catalogo))
            EXPECT_TRUE(cobertas.count(t) || excecoes.count(t))
                << "app/modules/" << pasta << " reads " << t << ": add it to its key's reads in this test";
    }
}

TEST_F(TenancyTelas, AnEmployeeWithNoKeyReadsNoOrderNorSignatureAndTheAgendaOnlyItsOwn)
{
    // Each key's employee above holds one key; this one holds none.
    vt::CompanyOptions options;
    options.employees.push_back({.perfil = "TECNICO"});
    options.employees.push_back({.perfil = "TECNICO", .permissoes = {"agenda"}});
    const auto c = vt::createCompany(options);
    // The administrator is passed as the technician, so the one appointment, and the order made
    // from it, belong to neither of the two employees.
    const Linhas l = makeRows(c, c.admin.empresaUsuarioId);
    vt::Http http;
    const std::string token = c.employees[0].signIn();
    // makeRows has given this company orders, lines, signatures, receivables and a stocked
    // product, so an empty answer means hidden rows and not an empty company.
    for (const std::string t : {"ordens_servico", "ordem_servico_servicos", "ordem_servico_produtos",
                                "documento_assinaturas", "contas_receber", "estoque_saldos"}) {
        const auto r = http.get("/rest/v1/" + t + "?select=*&empresa_id=eq." + l["empresa"], vt::userHeaders(token));
        EXPECT_EQ(r.status, 200) << t;
        EXPECT_EQ(r.json, json::array()) << "an employee with no key reads " << t;
    }
    // The agenda reads the orders of the appointments it sees: a technician's own, not the administrator's.
    const auto agenda = http.get("/rest/v1/ordens_servico?select=id&empresa_id=eq." + l["empresa"],
                                 vt::userHeaders(c.employees[1].signIn()));
    EXPECT_EQ(agenda.status, 200);
    EXPECT_EQ(agenda.json, json::array()) << "the orders of appointments the technician does not see";
}

} // namespace

namespace {

// The stock check of a new order is the server's too: whatever the caller reads of stock, a new order asking more
// than a product can still give is refused and writes nothing; a resend or an edit of a saved order asks nothing
// more than the order already holds.
TEST(TenancyTelasEstoque, ANewOrderBeyondStockIsRefusedByTheServer)
{
    vt::CompanyOptions options;
    // The position matters below: employee 0 holds "agenda" and gets the appointment, employee 1
    // holds "ordens_servico" and saves the orders that fit.
    for (const std::string k : {"agenda", "ordens_servico"})
        options.employees.push_back({.perfil = "TECNICO", .permissoes = {k}});
    const auto c = vt::createCompany(options);
    // CABO is stocked with 0 and an existing order already holds 5, so 0 - 5 = -5 can still be
    // given. TOMADA is stocked with 1 and held by no order, so just one unit fits.
    const json r = vt::sqlAsSuperuser(R"SQL(
with e as (select $1::uuid as id),
cli as (insert into public.clientes (empresa_id, nome) select id, 'CLIENTE' from e returning id),
prod as (insert into public.produtos (empresa_id, nome, estoque_atual) select id, 'CABO', 0 from e returning id),
livre as (insert into public.produtos (empresa_id, nome, estoque_atual) select id, 'TOMADA', 1 from e returning id),
-- The agenda employee's own appointment: an order is saved only on an appointment its maker sees.
ag as (insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, data_agendada)
       select e.id, cli.id, $2::uuid, '2026-03-02' from e, cli returning id),
os as (insert into public.ordens_servico (empresa_id, numero_os, cliente_id) select e.id, 0, cli.id from e, cli
       returning id),
osp as (insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade,
                                                   valor_unitario, valor_total)
        select e.id, os.id, prod.id, 'CABO', 5, 1, 5 from e, os, prod returning id)
select (select id from cli)::text as cliente, (select id from prod)::text as produto,
       (select id from livre)::text as livre, (select id from ag)::text as agendamento)SQL",
                                      {c.id, c.employees[0].empresaUsuarioId});
    const json ids = r.at(0);
    vt::Http http;
    // The extra fields are merged over the defaults: an "agendamento_id" ties the order to an
    // appointment, an "id" turns the call into an edit. The operation id is the caller's to
    // choose, which lets the test send the same one twice.
    const auto novaOrdem = [&](const std::string& produto, double quantidade, const std::string& operacao,
                               const json& extra) {
        json ordem = {{"empresa_id", c.id},
                      {"cliente_id", ids["cliente"]},
                      {"status", "ABERTA"},
                      {"tipo_recebimento", "A_VISTA"}};
        ordem.update(extra);
        // The additional pair of braces around the product makes p_produtos an array of one
        // object; with a pair less the library would build the object itself.
        return json{
            {"p_operacao_id", operacao},
            {"p_ordem", ordem},
            {"p_produtos",
             {{{"produto_id", produto}, {"descricao", "ITEM"}, {"quantidade", quantidade}, {"valor_unitario", 10}}}}};
    };
    const auto uuid = [] { return vt::sqlAsSuperuser("select gen_random_uuid()::text as id").at(0).at("id"); };
    // Counted as superuser, so that an order the employee cannot see would still be noticed.
    const auto ordens = [&] {
        return vt::sqlAsSuperuser("select count(*)::text as n from public.ordens_servico where empresa_id = $1", {c.id})
            .at(0)
            .at("n")
            .get<std::string>();
    };
    const json doAgendamento = {{"agendamento_id", ids["agendamento"]}};
    // Both keys send the same request and must get the same refusal, which shows that the check
    // does not depend on what the caller can read.
    for (size_t i = 0; i < c.employees.size(); ++i) {
        const std::string token = c.employees[i].signIn();
        const std::string antes = ordens();
        const auto recusada = http.post("/rest/v1/rpc/salvar_ordem_servico",
                                        novaOrdem(ids["produto"], 5, uuid(), doAgendamento), vt::userHeaders(token));
        EXPECT_EQ(recusada.status, 400) << recusada.body;
        // The figures follow from the fixture: -5 left to give against the 5 asked for. The text
        // is compared whole, so a change of wording on the server has to be made here too.
        EXPECT_EQ(recusada.json.value("message", ""),
                  "O produto CABO nao possui estoque disponivel. Disponivel: -5.0, necessario: 5.0.");
        EXPECT_EQ(ordens(), antes) << "the refused order wrote nothing";
    }
    // What fits is saved; its resend and its edit add nothing to what it holds, though it holds the last unit.
    const std::string token = c.employees[1].signIn();
    // Kept in a variable because the resend must carry the same id; the other calls draw a new
    // one.
    const std::string operacao = uuid();
    const auto salva = http.post("/rest/v1/rpc/salvar_ordem_servico",
                                 novaOrdem(ids["livre"], 1, operacao, json::object()), vt::userHeaders(token));
    ASSERT_EQ(salva.status, 200) << salva.body;
    // Same operation id, so the server returns the order it already saved. Taken as a new order it
    // would need 1 with 0 left and be refused like the last call below.
    const auto reenvio = http.post("/rest/v1/rpc/salvar_ordem_servico",
                                   novaOrdem(ids["livre"], 1, operacao, json::object()), vt::userHeaders(token));
    EXPECT_EQ(reenvio.status, 200) << reenvio.body;
    EXPECT_EQ(reenvio.json.value("id", ""), salva.json.value("id", ""));
    // A new operation id, but the order's own id in the body: the unit it asks for is the one it
    // already holds, so the additional need is 1 - 1 = 0.
    const auto edicao =
        http.post("/rest/v1/rpc/salvar_ordem_servico",
                  novaOrdem(ids["livre"], 1, uuid(), {{"id", salva.json["id"]}, {"observacao_cliente", "EDITADA"}}),
                  vt::userHeaders(token));
    EXPECT_EQ(edicao.status, 200) << edicao.body;
    // A new operation id and no order id make this a new order: 1 needed, 0 left.
    const auto segunda = http.post("/rest/v1/rpc/salvar_ordem_servico",
                                   novaOrdem(ids["livre"], 1, uuid(), json::object()), vt::userHeaders(token));
    EXPECT_EQ(segunda.status, 400) << "the last unit is held by the first order: " << segunda.body;
}

// Undoing a sale's stock gives its lines back; their prices only to who reads sales.
TEST(TenancyTelasEstoque, UndoingASaleShowsPricesOnlyToWhoReadsSales)
{
    // The order of the two employees matters: the loop below takes employee 0 as the one without
    // sales and expects prices only for the other.
    vt::CompanyOptions options;
    options.employees.push_back({.perfil = "TECNICO", .permissoes = {"estoque"}});
    options.employees.push_back({.perfil = "TECNICO", .permissoes = {"estoque", "venda_rapida"}});
    const auto c = vt::createCompany(options);
    const std::string produto =
        vt::sqlAsSuperuser("insert into public.produtos (empresa_id, nome, estoque_atual) values ($1, 'CABO', 10)"
                           " returning id::text as id",
                           {c.id})
            .at(0)
            .at("id");
    vt::Http http;
    const std::string admin = c.admin.signIn();
    // A new sale in each turn gives each employee one to undo; even without the returns the two
    // would need just 2 of the 10 units in stock. The administrator makes them, since the first
    // employee holds no sales key.
    for (size_t i = 0; i < c.employees.size(); ++i) {
        const auto venda = http.post(
            "/rest/v1/rpc/registrar_venda_rapida_configuravel",
            {{"p_empresa_id", c.id},
             {"p_cliente_id", nullptr},
             {"p_vendedor_id", nullptr},
             {"p_forma_pagamento_id", nullptr},
             {"p_observacao", ""},
             {"p_itens", {{{"tipo", "PRODUTO"}, {"produto_id", produto}, {"quantidade", 1}, {"valor_unitario", 7}}}}},
            vt::userHeaders(admin));
        ASSERT_EQ(venda.status, 200) << venda.body;
        // The sale function answers with the bare id as a JSON string, so the whole body is what
        // is passed on.
        const auto r = http.post("/rest/v1/rpc/estornar_venda_balcao",
                                 {{"p_venda_id", venda.json.get<std::string>()}, {"p_motivo", "DEVOLVIDO"}},
                                 vt::userHeaders(c.employees[i].signIn()));
        ASSERT_EQ(r.status, 200) << r.body;
        // One line sold gives one line back; the check also guards the reads of element 0 below.
        ASSERT_EQ(r.json.size(), 1u);
        EXPECT_EQ(r.json[0]["produto_id"], produto);
        if (i == 0) {
            // The price fields are expected in the answer with a null value, not left out.
            EXPECT_TRUE(r.json[0]["valor_unitario"].is_null()) << r.body;
            EXPECT_TRUE(r.json[0]["valor_total"].is_null()) << r.body;
        } else {
            EXPECT_EQ(r.json[0]["valor_unitario"], 7) << r.body;
        }
    }
}

} // namespace
