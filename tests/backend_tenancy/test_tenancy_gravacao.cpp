// What a key may write: an order is saved by a key only where that key reads it (the orders' key any; the agenda
// key the orders of the appointments it sees, kept on one it sees; the quotes key the order its quote became),
// whether the save names the stored order by its id or by the operation id it was saved under. And stock: every
// save path asks of a product no more than stock can still give beyond what the order already holds.
#include "chaves_da_equipe.h"
#include "company_factory.h"
#include "http_client.h"
#include "pg.h"
#include "sql_value.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <thread>

using nlohmann::json;

namespace {

// A fresh random id from the database, used mostly as an operation id that no stored order was
// saved under.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// Posts one save as the token's user and gives back both halves of the answer: the body as the
// result and the HTTP status through the pointer, which must not be null. It judges nothing
// itself, because a refusal is the expected outcome in many cases.
json chamarSalvar(vt::Http& http, const std::string& token, const std::string& rpc, const std::string& operacao,
                  const json& ordem, const json& produtos, int* status)
{
    const auto r =
        http.post("/rest/v1/rpc/" + rpc, {{"p_operacao_id", operacao}, {"p_ordem", ordem}, {"p_produtos", produtos}},
                  vt::userHeaders(token));
    *status = r.status;
    return r.json;
}

// The stored orders of one employee's cases, each saved once under an operation id of its own.
const char* const kAlvos[] = {"propria", "colega", "nenhuma", "orcamento"};

// What criarAlvos stored for one employee.
struct Alvos
{
    std::string agendamento; // the employee's own appointment
    // Both maps are keyed by the names in kAlvos: the order's id, and the operation id recorded
    // for it.
    std::map<std::string, std::string> ordem, operacao;
};

// Called once per employee, so each one works on four orders of its own and a save that goes
// through cannot change the starting point of the next employee.
Alvos criarAlvos(const vt::TestCompany& c, const std::string& cliente, const std::string& agendaDoColega,
                 const std::string& funcionario)
{
    // The ids and operation ids are drawn once in the alvos step and reused by the inserts and the
    // final select; PostgreSQL does not inline a CTE that calls a volatile function, so they all
    // see the same values. "propria" hangs on the appointment created here for the employee,
    // "colega" on the one passed in, and the other two on none. The ops rows tie each operation id
    // to its order, which is what lets a save find the order without its id.
    const json r = vt::sqlAsSuperuser(R"SQL(
with e as (select $1::uuid as id),
ag as (insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, data_agendada, titulo)
       select id, $2::uuid, $4::uuid, '2026-03-02', 'VISITA' from e returning id),
alvos as (select v.alvo, v.agendamento, gen_random_uuid() as id, gen_random_uuid() as op
          from (values ('propria', (select id from ag)), ('colega', $3::uuid), ('nenhuma', null::uuid),
                       ('orcamento', null::uuid)) v(alvo, agendamento)),
os as (insert into public.ordens_servico (id, empresa_id, numero_os, cliente_id, agendamento_id, tipo_recebimento)
       select a.id, e.id, 0, $2::uuid, a.agendamento, 'A_VISTA' from e, alvos a returning id),
ops as (insert into public.operacoes_offline_aplicadas (empresa_id, operacao_id, recurso, registro_id, conteudo_hash)
        select e.id, a.op, 'ORDEM_SERVICO', a.id, 'salva' from e, alvos a returning 1)
select a.alvo, a.id::text as id, a.op::text as op, (select id from ag)::text as agendamento
from alvos a where exists (select 1 from ops) and exists (select 1 from os))SQL",
                                      {c.id, cliente, agendaDoColega, funcionario});
    Alvos a;
    // Four rows, one per case; the appointment is the same in each, so assigning it repeatedly
    // changes nothing.
    for (const json& l : r) {
        a.agendamento = l["agendamento"];
        a.ordem[l["alvo"]] = l["id"];
        a.operacao[l["alvo"]] = l["op"];
    }
    // The quote in a statement of its own: its order's reference is checked against orders already written.
    vt::sqlAsSuperuser("insert into public.orcamentos (empresa_id, numero, cliente_id, titulo, validade_ate, status,"
                       " ordem_servico_id) values ($1, 0, $2, 'ORCAMENTO', '2026-12-31', 'CONVERTIDO', $3)",
                       {c.id, cliente, a.ordem.at("orcamento")});
    return a;
}

bool tem(const std::vector<std::string>& chaves, const std::string& k)
{
    return std::find(chaves.begin(), chaves.end(), k) != chaves.end();
}

// Whether a holder of these keys may save the case's order.
bool permitido(const std::vector<std::string>& chaves, const std::string& alvo)
{
    // The orders' key settles every case, including orders with no appointment and no quote, which
    // no other key reaches.
    if (tem(chaves, "ordens_servico"))
        return true;
    // agenda alone covers the employee's own appointment; a colleague's also needs agenda_todos.
    // So {"agenda"} may save "propria" but not "colega", and agenda_todos without agenda would
    // give nothing.
    const bool agenda = tem(chaves, "agenda");
    if (alvo == "propria" || alvo == "nova propria")
        return agenda;
    if (alvo == "colega" || alvo == "nova colega")
        return agenda && tem(chaves, "agenda_todos");
    if (alvo == "orcamento")
        return tem(chaves, "orcamentos");
    // Reached by "nenhuma" and "nova nenhuma": with nothing linking the order to an appointment or
    // a quote, neither of those keys can claim it.
    return false;
}

// Runs 30 key sets through 11 saves each: four stored orders, each named by id and by operation
// id, and three new ones. Every save is checked twice, by the status it answers and by what the
// table then holds, so a refusal that still wrote something would fail.
TEST(TenancyGravacao, EachKeySavesOnlyTheOrdersItReads)
{
    // A label for messages and the printed table, with the keys it stands for.
    std::vector<std::pair<std::string, std::vector<std::string>>> perfis;
    for (const std::string& k : vt::chavesDaEquipe())
        perfis.push_back({k.empty() ? "(nenhuma)" : k, k.empty() ? std::vector<std::string>{} : std::vector{k}});
    // agenda_todos is not in the shared list, so the pair is added by hand. It is the one set here
    // that may save a colleague's order without holding ordens_servico.
    perfis.push_back({"agenda+agenda_todos", {"agenda", "agenda_todos"}});
    vt::CompanyOptions options;
    // Same order as perfis, because employees[i] is later taken to hold the keys of perfis[i].
    for (const auto& [nome, chaves] : perfis)
        options.employees.push_back({.perfil = "TECNICO", .permissoes = chaves});
    const auto c = vt::createCompany(options);
    // The administrator's appointment plays the colleague's one for every employee, being assigned
    // to someone other than the employee under test.
    const json base = vt::sqlAsSuperuser(R"SQL(
with cli as (insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE') returning id),
ag as (insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, data_agendada, titulo)
       select $1, cli.id, $2::uuid, '2026-03-02', 'VISITA DO ADMINISTRADOR' from cli returning id)
select (select id from cli)::text as cliente, (select id from ag)::text as agendamento)SQL",
                                         {c.id, c.admin.empresaUsuarioId})
                          .at(0);
    const std::string cliente = base["cliente"];

    vt::Http http;
    http.keepAlive();
    // case -> key -> allowed, as measured.
    std::map<std::string, std::map<std::string, bool>> medido;
    // Keeps the cases in the order they were run, which the map, sorted by name, would lose.
    std::vector<std::string> colunas;
    for (size_t i = 0; i < perfis.size(); ++i) {
        const auto& [nome, chaves] = perfis[i];
        const Alvos a = criarAlvos(c, cliente, base["agendamento"], c.employees[i].empresaUsuarioId);
        const std::string token = c.employees[i].signIn();
        struct Gravacao
        {
            // An empty ordem or agendamento means the field is left out of the request, not sent
            // empty.
            std::string caso, alvo, ordem, operacao, agendamento;
        };
        std::vector<Gravacao> gravacoes;
        for (const char* alvo : kAlvos) {
            // Saved onto the employee's own appointment (the quote's order keeps none): the stored order decides.
            const std::string agendamento = std::string(alvo) == "orcamento" ? "" : a.agendamento;
            // The two ways to name a stored order are kept apart: here the id goes with a new
            // operation id, and in the next entry the stored operation id goes with no id. Each
            // save can thus find the order by one route only, and both must reach the same
            // verdict.
            gravacoes.push_back({std::string(alvo) + " por id", alvo, a.ordem.at(alvo), uuid(), agendamento});
            gravacoes.push_back({std::string(alvo) + " por operacao", alvo, "", a.operacao.at(alvo), agendamento});
        }
        // New orders have no stored row to judge by, so the appointment in the request decides:
        // the employee's own, the administrator's, or none.
        gravacoes.push_back({"nova propria", "nova propria", "", uuid(), a.agendamento});
        gravacoes.push_back({"nova colega", "nova colega", "", uuid(), base["agendamento"]});
        gravacoes.push_back({"nova nenhuma", "nova nenhuma", "", uuid(), ""});
        for (const Gravacao& g : gravacoes) {
            // Unique to one employee and one case, such as "agenda/colega por id". Saved in the
            // order's internal note, it lets the query below find exactly what this save wrote.
            const std::string marca = nome + "/" + g.caso;
            json ordem = {{"empresa_id", c.id},
                          {"cliente_id", cliente},
                          {"status", "ABERTA"},
                          {"tipo_recebimento", "A_VISTA"},
                          {"observacao_interna", marca}};
            if (!g.ordem.empty())
                ordem["id"] = g.ordem;
            if (!g.agendamento.empty())
                ordem["agendamento_id"] = g.agendamento;
            int status = 0;
            // Sent with no products, so stock cannot be the reason for a refusal.
            const json r = chamarSalvar(http, token, "salvar_ordem_servico", g.operacao, ordem, json::array(), &status);
            const bool esperado = permitido(chaves, g.alvo);
            EXPECT_EQ(status, esperado ? 200 : 403) << marca << ": " << r.dump();
            // What was written: the stored order itself, or a new one; nothing when refused.
            const std::string escrita =
                vt::sqlValue("select string_agg(id::text, ',') from public.ordens_servico where empresa_id = $1 "
                             "and observacao_interna = $2",
                             {c.id, marca});
            // With no matching row string_agg gives null, expected here as an empty string. For a
            // stored order the id must be the original one, which catches a save by operation id
            // that made a second order. For a new one there must be a single id, a comma meaning
            // two rows.
            if (!esperado)
                EXPECT_EQ(escrita, "") << marca << " was written";
            else if (g.alvo.rfind("nova", 0) != 0)
                EXPECT_EQ(escrita, a.ordem.at(g.alvo)) << marca << " wrote another order";
            else
                EXPECT_FALSE(escrita.empty() || escrita.find(',') != std::string::npos) << marca;
            // Has to come before the assignment below, which creates the entry; after it the case
            // would always be found and no column would be added.
            if (medido.find(g.caso) == medido.end())
                colunas.push_back(g.caso);
            // Records the answer received, not the one expected, so the printed table shows a
            // wrong grant as it happened.
            medido[g.caso][nome] = status == 200;
        }
    }
    // The table as measured, for the record.
    std::cout << std::left << std::setw(26) << "key";
    for (const auto& col : colunas)
        std::cout << " | " << col;
    std::cout << "\n";
    for (const auto& [nome, chaves] : perfis) {
        std::cout << std::setw(26) << nome;
        // Each cell is padded to its heading's width. setw lasts for one output only and is
        // repeated, while the left alignment set above stays in force.
        for (const auto& col : colunas)
            std::cout << " | " << std::setw(int(col.size())) << (medido[col][nome] ? "allowed" : "refused");
        std::cout << "\n";
    }
}

// Stock: each product holds 10, a colleague's order in progress holds 1 of it; each case saves through one path.
enum class Antes {
    // No order of the case's own; the colleague's 1 is all that is held.
    Nada,
    Aberta1,     // an open order holding 1, saved under an operation id
    Aberta50,    // an open order holding 50 (more than stock: a reservation made before the check)
    Cancelada50, // a cancelled order of 50
    Orcamento50, // an approved quote of 50
    Inativa50,   // an open order of 50, switched off
};

// How the save reaches the server. The first three call salvar_ordem_servico and differ in which
// id names the order; Fila and Conversao call functions of their own, and SoStatus patches the
// table directly.
enum class Via {
    Nova,
    PorId,
    PorOperacao,
    Fila, // the device's queue
    Conversao,
    SoStatus, // the list's quick change: the status (or the switch) alone
};

// One row of the stock table: the state before, the path taken, what is asked, and the outcome
// expected.
struct CasoEstoque
{
    const char* nome;
    Antes antes;
    Via via;
    // One order line per quantity, all of the same product; {5, 5} is two lines. Empty where the
    // path sends no lines.
    std::vector<double> linhas;
    // For SoStatus an empty text means the request sets ativo to true instead of a status. The
    // conversion ignores it.
    const char* status;
    const char* erro; // nullptr when the save goes through
    // Everything held of the product afterwards, with the colleague's 1 included. After a refusal
    // it equals what was held before.
    double reservadoDepois;
};

// Reads the quantity held of one product as the app would, through the API with a user's token.
// Gives -1 when there is not exactly one row or the value is missing, a figure no case expects, so
// the comparison fails instead of passing by chance.
double reservado(vt::Http& http, const std::string& token, const std::string& produto)
{
    const auto r =
        http.get("/rest/v1/estoque_saldos?select=reservado&produto_id=eq." + produto, vt::userHeaders(token));
    EXPECT_EQ(r.status, 200) << r.body;
    if (!r.json.is_array() || r.json.size() != 1 || !r.json[0].is_object())
        return -1;
    const json v = r.json[0].value("reservado", json());
    // The figure is accepted either as a JSON number or as text.
    if (v.is_number())
        return v.get<double>();
    return v.is_string() ? std::stod(v.get<std::string>()) : -1;
}

TEST(TenancyGravacaoEstoque, EverySavePathAsksOnlyWhatStockCanStillGive)
{
    // Of 10 on hand the colleague holds 1, so 9 is available to the case's order, its own hold not
    // counted against it. "edit up" asks 50 against 9 and is refused, leaving 1 + 1 = 2. "edit
    // down" asks 40, also above 9, but less than the 50 it already holds, so it passes and leaves
    // 41. Cancelled and switched-off orders hold nothing, so reopening them asks for the full 50
    // again. Lines of one product are added up: 5 + 5 is refused as 10.
    const CasoEstoque casos[] = {
        {"new",
         Antes::Nada,
         Via::Nova,
         {10},
         "ABERTA",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 10.0.",
         1},
        {"new, two lines of one product",
         Antes::Nada,
         Via::Nova,
         {5, 5},
         "ABERTA",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 10.0.",
         1},
        {"new within stock", Antes::Nada, Via::Nova, {9}, "ABERTA", nullptr, 10},
        {"edit up",
         Antes::Aberta1,
         Via::PorId,
         {50},
         "ABERTA",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 50.0.",
         2},
        {"edit up within stock", Antes::Aberta1, Via::PorId, {9}, "EM_ANDAMENTO", nullptr, 10},
        {"edit down", Antes::Aberta50, Via::PorId, {40}, "ABERTA", nullptr, 41},
        {"reopen",
         Antes::Cancelada50,
         Via::PorId,
         {50},
         "ABERTA",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 50.0.",
         1},
        {"cancel", Antes::Aberta50, Via::PorId, {50}, "CANCELADA", nullptr, 1},
        {"conversion",
         Antes::Orcamento50,
         Via::Conversao,
         {},
         "",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 50.0.",
         1},
        {"operation id reused",
         Antes::Aberta1,
         Via::PorOperacao,
         {50},
         "ABERTA",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 50.0.",
         2},
        {"reopen from the list",
         Antes::Cancelada50,
         Via::SoStatus,
         {},
         "ABERTA",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 50.0.",
         1},
        {"switched on from the list",
         Antes::Inativa50,
         Via::SoStatus,
         {},
         "",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 50.0.",
         1},
        {"offline queue",
         Antes::Nada,
         Via::Fila,
         {50},
         "ABERTA",
         "O produto P nao possui estoque disponivel. Disponivel: 9.0, necessario: 50.0.",
         1},
    };
    const auto c = vt::createCompany();
    const std::string cliente = vt::sqlValue(
        "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE') returning id::text", {c.id});
    vt::Http http;
    const std::string token = c.admin.signIn();
    for (const CasoEstoque& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A product of its own, 10 on hand, 1 held by an order in progress.
        const std::string produto = vt::sqlValue(R"SQL(
with p as (insert into public.produtos (empresa_id, nome, estoque_atual) values ($1, 'P', 10) returning id),
o as (insert into public.ordens_servico (empresa_id, numero_os, cliente_id, status) values ($1, 0, $2, 'EM_ANDAMENTO')
      returning id),
l as (insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade,
                                                  valor_unitario, valor_total)
      select $1, o.id, p.id, 'P', 1, 1, 1 from o, p returning 1)
select p.id::text from p where exists (select 1 from l))SQL",
                                                 {c.id, cliente});
        const auto linhas = [&](const std::vector<double>& qs) {
            json l = json::array();
            for (double q : qs)
                l.push_back({{"produto_id", produto}, {"descricao", "P"}, {"quantidade", q}, {"valor_unitario", 1}});
            return l;
        };
        const auto ordem = [&](const std::string& status) {
            return json{
                {"empresa_id", c.id}, {"cliente_id", cliente}, {"status", status}, {"tipo_recebimento", "A_VISTA"}};
        };
        // operacao is drawn before the preparation because the earlier order is saved under it and
        // PorOperacao sends it again.
        std::string guardada, operacao = uuid(), orcamento;
        int status = 0;
        // Prepared through the real save, so that the operation id is recorded with the order. The
        // 50 can be saved here because that order is cancelled from the start.
        if (caso.antes == Antes::Aberta1 || caso.antes == Antes::Cancelada50) {
            const bool aberta = caso.antes == Antes::Aberta1;
            const json r = chamarSalvar(http, token, "salvar_ordem_servico", operacao,
                                        ordem(aberta ? "ABERTA" : "CANCELADA"), linhas({aberta ? 1.0 : 50.0}), &status);
            // The rest of the case needs the stored id, so it is dropped with a failure while the
            // other cases still run.
            if (status != 200 || !r.is_object() || !r.contains("id")) {
                ADD_FAILURE() << caso.nome << ": the order before could not be saved: " << r.dump();
                continue;
            }
            guardada = r["id"];
        } else if (caso.antes == Antes::Aberta50 || caso.antes == Antes::Inativa50) {
            // Written straight into the tables, since an open order of 50 against a stock of 10 is
            // what the save refuses. The same insert makes the switched-off order through ativo,
            // passed as text and cast.
            guardada = vt::sqlValue(R"SQL(
with o as (insert into public.ordens_servico (empresa_id, numero_os, cliente_id, status, tipo_recebimento, ativo)
           values ($1, 0, $2, 'ABERTA', 'A_VISTA', $4::boolean) returning id),
l as (insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade,
                                                  valor_unitario, valor_total)
      select $1, o.id, $3, 'P', 50, 1, 50 from o returning 1)
select o.id::text from o where exists (select 1 from l))SQL",
                                    {c.id, cliente, produto, caso.antes == Antes::Aberta50 ? "true" : "false"});
        } else if (caso.antes == Antes::Orcamento50) {
            // The quote's item points at the product, yet its 50 are not held: the conversion case
            // expects 1 after the refusal.
            orcamento = vt::sqlValue(R"SQL(
with q as (insert into public.orcamentos (empresa_id, numero, cliente_id, titulo, validade_ate, status)
           values ($1, 0, $2, 'ORCAMENTO', '2026-12-31', 'APROVADO') returning id),
i as (insert into public.orcamento_itens (empresa_id, orcamento_id, tipo, item_ref_id, descricao, quantidade,
                                          valor_unitario, valor_total, ordem)
      select $1, q.id, 'PRODUTO', $3, 'P', 50, 1, 50, 0 from q returning 1)
select q.id::text from q where exists (select 1 from i))SQL",
                                     {c.id, cliente, produto});
        }
        // Counted after the preparation, so the orders made there do not hide one left behind by a
        // refused save.
        const std::string ordensAntes =
            vt::sqlValue("select count(*)::text from public.ordens_servico where empresa_id = $1", {c.id});
        json r;
        if (caso.via == Via::Conversao) {
            const auto resposta = http.post("/rest/v1/rpc/converter_orcamento_em_os",
                                            {{"p_orcamento_id", orcamento}, {"p_tecnico_id", c.admin.empresaUsuarioId}},
                                            vt::userHeaders(token));
            status = resposta.status;
            r = resposta.json;
            // A refused conversion must also leave the quote approved, so that it can be converted
            // later.
            EXPECT_EQ(vt::sqlValue("select status from public.orcamentos where id = $1", {orcamento}),
                      caso.erro ? "APROVADO" : "CONVERTIDO");
        } else if (caso.via == Via::SoStatus) {
            auto headers = vt::userHeaders(token);
            // Asks the API to send back the changed rows. A success is then an array and a refusal
            // an object, which the check below tells apart.
            headers.emplace_back("Prefer", "return=representation");
            const json mudanca = *caso.status ? json{{"status", caso.status}} : json{{"ativo", true}};
            // No save function runs on this path, so the refusal has to come from the update of
            // the table itself.
            const auto resposta = http.patch("/rest/v1/ordens_servico?id=eq." + guardada, mudanca, headers);
            status = resposta.status;
            r = resposta.json;
        } else {
            json o = ordem(caso.status);
            if (caso.via == Via::PorId)
                o["id"] = guardada;
            // Every path but PorOperacao gets a new operation id, so that it is not taken for a
            // repeat of the earlier save.
            r = chamarSalvar(http, token, caso.via == Via::Fila ? "sincronizar_os_offline" : "salvar_ordem_servico",
                             caso.via == Via::PorOperacao ? operacao : uuid(), o, linhas(caso.linhas), &status);
        }
        if (caso.erro) {
            EXPECT_EQ(status, 400) << r.dump();
            // A save that went through answers its rows, not an error: said for this row, and the table goes on.
            if (r.is_object())
                EXPECT_EQ(r.value("message", ""), caso.erro);
            else
                ADD_FAILURE() << caso.nome << ": expected the refusal \"" << caso.erro << "\", got " << r.dump();
            EXPECT_EQ(vt::sqlValue("select count(*)::text from public.ordens_servico where empresa_id = $1", {c.id}),
                      ordensAntes)
                << "the refused save made no order";
        } else {
            EXPECT_EQ(status, 200) << r.dump();
        }
        // Checked after refusals and successes alike: a refused save must leave the held quantity
        // as it was. The quantities are small whole numbers, so comparing doubles exactly is
        // sound.
        EXPECT_EQ(reservado(http, token, produto), caso.reservadoDepois);
    }
}

// Two saves at once, each within stock, both together beyond it: the second waits for the first's product lock and
// then sees what the first holds.
TEST(TenancyGravacaoEstoque, TwoSavesAtOnceSeeEachOther)
{
    const auto c = vt::createCompany();
    const json ids = vt::sqlAsSuperuser(R"SQL(
with cli as (insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE') returning id),
p as (insert into public.produtos (empresa_id, nome, estoque_atual) values ($1, 'CABO', 10) returning id)
select (select id from cli)::text as cliente, (select id from p)::text as produto)SQL",
                                        {c.id})
                         .at(0);
    // Called once per save, so each gets its own operation id and the second is a separate order,
    // not a repeat of the first. Each asks 6 of the 10 in stock.
    const auto parametros = [&] {
        return std::vector<std::string>{
            uuid(),
            json{{"empresa_id", c.id},
                 {"cliente_id", ids["cliente"]},
                 {"status", "ABERTA"},
                 {"tipo_recebimento", "A_VISTA"}}
                .dump(),
            json::array(
                {{{"produto_id", ids["produto"]}, {"descricao", "CABO"}, {"quantidade", 6}, {"valor_unitario", 1}}})
                .dump()};
    };
    // The company's id in the text tells this test's waiting call from other tests'.
    const std::string salvar =
        "select public.salvar_ordem_servico($1::uuid, $2::jsonb, '[]'::jsonb, $3::jsonb) /* " + c.id + " */";
    // A connection of its own, because the transaction must stay open, and its locks held, while
    // the second save starts.
    vb::PgConn primeira(vt::TestEnv::get().superuserConninfo);
    primeira.execScript("begin");
    // The true makes both settings local to the transaction, so they need the "begin" above to
    // last until the save. They make the call run as the signed-in administrator and not as the
    // superuser who connected.
    primeira.exec("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
                  {json{{"role", "authenticated"}, {"sub", c.admin.authUserId}}.dump()});
    const auto primeiraParams = parametros();
    primeira.exec(salvar, vb::Params(primeiraParams.begin(), primeiraParams.end()));

    // Declared before the future on purpose: the thread uses it by reference, and the future,
    // destroyed first, waits for the thread to end.
    const auto segundaParams = parametros();
    auto segunda =
        std::async(std::launch::async, [&] { return vt::sqlAsUser(c.admin.authUserId, salvar, segundaParams); });
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms until the database shows the second call waiting on a lock. Committing
    // sooner could let the first save finish before the second began, and the two would never
    // overlap. The last condition keeps the poll from counting itself, and the deadline keeps the
    // test from hanging if no wait appears.
    while (vt::sqlValue("select count(*)::text from pg_stat_activity where wait_event_type = 'Lock' "
                        "and query like '%salvar_ordem_servico%' || $1 || '%' and query not like '%pg_stat_activity%'",
                        {c.id}) != "1" &&
           std::chrono::steady_clock::now() < prazo)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Releases the lock. The second save goes on and now finds 6 held, so 10 - 6 = 4 is available
    // for the 6 it needs.
    primeira.execScript("commit");
    const vt::SqlResult r = segunda.get();
    EXPECT_FALSE(r.ok) << "both saves went through";
    EXPECT_EQ(r.message, "O produto CABO nao possui estoque disponivel. Disponivel: 4.0, necessario: 6.0.");
    vt::Http http;
    // Just the first save's 6 remain; 12 would mean that both had been written.
    EXPECT_EQ(reservado(http, c.admin.signIn(), ids["produto"]), 6);
}

} // namespace
