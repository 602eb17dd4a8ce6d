// References between company rows, first-access users and the company's logo address, checked in the
// database as the API roles (and the server's own functions) meet them.
#include "company_factory.h"
#include "test_env.h"

#include "config.h"
#include "pg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using nlohmann::json;

namespace {

// What a statement run as the database owner gave: empty when it worked, else its SQLSTATE and message.
std::string ownerError(const std::string& sql, const std::vector<std::string>& params)
{
    try {
        vt::sqlAsSuperuser(sql, params);
        return {};
    } catch (const vb::PgError& e) {
        return e.sqlstate + " " + e.message;
    }
}

std::string apiError(const vt::SqlResult& r)
{
    return r.ok ? std::string() : r.sqlstate + " " + r.message;
}

std::string insertId(const std::string& sql, const std::vector<std::string>& params)
{
    return vt::sqlAsSuperuser(sql, params).at(0).at("id");
}

// One company's catalogue, accounts, customer and service order: the rows references point at.
struct Rows
{
    vt::TestCompany company;
    std::map<std::string, std::string> id; // by table

    explicit Rows(vt::TestCompany c) : company(std::move(c))
    {
        const std::vector<std::string> e{company.id};
        for (const char* t : {"produtos", "servicos", "formas_pagamento", "contas", "clientes"})
            id[t] = insertId(
                std::string("insert into public.") + t + " (empresa_id, nome) values ($1, 'X') returning id", e);
        id["empresa_usuarios"] =
            company.employees.empty() ? company.admin.empresaUsuarioId : company.employees[0].empresaUsuarioId;
        id["ordens_servico"] =
            insertId("insert into public.ordens_servico (empresa_id, numero_os) values ($1, 0) returning id", e);
        id["agendamentos"] = insertId(
            "insert into public.agendamentos (empresa_id, data_agendada) values ($1, current_date) returning id", e);
        // Converted, so that it may name an order.
        id["orcamentos"] = insertId("insert into public.orcamentos (empresa_id, numero, cliente_id, titulo, status,"
                                    " validade_ate) values ($1, 0, $2, 'X', 'CONVERTIDO', current_date) returning id",
                                    {company.id, id["clientes"]});
    }
};

// Who writes the reference: the company's users through the API, the server's functions on their own, or a
// server function acting for a signed-in user of the company (it runs as the owner with the user's claims).
enum class Writer {
    Api,
    Server,
    ServerForUser,
};

struct Reference
{
    const char* table;
    const char* column;
    const char* target; // the table it names
    Writer writer;
};

class SameCompanyReferences : public testing::TestWithParam<Reference>
{
protected:
    static void SetUpTestSuite()
    {
        // Two employees: key rows are written for one of them and may name the other.
        s_a = new Rows(vt::createCompany({.employees = {{.perfil = "TECNICO"}, {.perfil = "TECNICO"}}}));
        s_b = new Rows(vt::createCompany());
    }
    static void TearDownTestSuite()
    {
        delete s_a;
        delete s_b;
    }

    // The row of A whose reference the case sets.
    static std::string rowOfA(const std::string& table)
    {
        if (s_a->id.count(table))
            return s_a->id.at(table);
        const std::string os = s_a->id.at("ordens_servico");
        if (table == "ordem_servico_servicos")
            return insertId(
                "insert into public.ordem_servico_servicos (empresa_id, ordem_servico_id, servico_id, descricao,"
                " quantidade, valor_unitario, valor_total) values ($1, $2, $3, 'X', 1, 1, 1) returning id",
                {s_a->company.id, os, s_a->id.at("servicos")});
        if (table == "ordem_servico_produtos")
            return insertId(
                "insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao,"
                " quantidade, valor_unitario, valor_total) values ($1, $2, $3, 'X', 1, 1, 1) returning id",
                {s_a->company.id, os, s_a->id.at("produtos")});
        if (table == "contas_receber")
            return insertId("insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total)"
                            " values ($1, 'X', current_date, 1) returning id",
                            {s_a->company.id});
        if (table == "estoque_movimentos")
            return insertId("insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade,"
                            " estoque_anterior, estoque_posterior) values ($1, $2, 'ENTRADA', 1, 0, 1) returning id",
                            {s_a->company.id, s_a->id.at("produtos")});
        if (table == "solicitacoes_senha_funcionario")
            return insertId("insert into public.solicitacoes_senha_funcionario (email, empresa_id, empresa_usuario_id)"
                            " values ('x@exemplo.com', $1, $2) returning id",
                            {s_a->company.id, s_a->company.admin.empresaUsuarioId});
        if (table == "orcamento_itens")
            return insertId(
                "insert into public.orcamento_itens (empresa_id, orcamento_id, tipo, item_ref_id, descricao,"
                " quantidade, valor_unitario, valor_total, ordem)"
                " values ($1, $2, 'SERVICO', $3, 'X', 1, 1, 1, 0) returning id",
                {s_a->company.id, s_a->id.at("orcamentos"), s_a->id.at("servicos")});
        if (table == "notificacoes_usuarios")
            return insertId("insert into public.notificacoes_usuarios (empresa_id, destinatario_id, titulo)"
                            " values ($1, $2, 'X') returning id",
                            {s_a->company.id, s_a->company.admin.empresaUsuarioId});
        if (table == "empresa_usuario_permissoes")
            return insertId("insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao)"
                            " values ($1, 'x" +
                                vb::randomHex(4) + "') returning id",
                            {s_a->company.employees.at(1).empresaUsuarioId});
        ADD_FAILURE() << "no fixture for " << table;
        return {};
    }

    static Rows* s_a;
    static Rows* s_b;
};

Rows* SameCompanyReferences::s_a = nullptr;
Rows* SameCompanyReferences::s_b = nullptr;

TEST_P(SameCompanyReferences, AnotherCompanysIdIsRefusedLikeAnUnknownOne)
{
    const auto& c = GetParam();
    const std::string row = rowOfA(c.table);
    ASSERT_FALSE(row.empty());
    const std::string sql = std::string("update public.") + c.table + " set " + c.column + " = $1 where id = $2";
    const auto attempt = [&](const std::string& value) {
        switch (c.writer) {
        case Writer::Api:
            return apiError(vt::sqlAsUser(s_a->company.admin.authUserId, sql, {value, row}));
        case Writer::Server:
            return ownerError(sql, {value, row});
        case Writer::ServerForUser:
            break;
        }
        // The claims are set for this statement's transaction before its rows are reached.
        const json claims{{"role", "authenticated"}, {"sub", s_a->company.admin.authUserId}};
        return ownerError(std::string("with c as materialized (select set_config('request.jwt.claims', $3, true)"
                                      " as x) update public.") +
                              c.table + " t set " + c.column + " = $1 from c where t.id = $2",
                          {value, row, claims.dump()});
    };
    const std::string foreign = attempt(s_b->id.at(c.target));
    const std::string unknown = attempt("8d7c0a4e-0000-4000-8000-000000000000");
    EXPECT_FALSE(foreign.empty());
    EXPECT_EQ(foreign, unknown);
    // The company's own row is taken.
    if (std::string(c.column) != "duplicado_de_id" || std::string(c.table) != c.target) {
        EXPECT_EQ(attempt(s_a->id.at(c.target)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, SameCompanyReferences,
    testing::Values(
        Reference{"produtos", "duplicado_de_id", "produtos", Writer::Api},
        Reference{"servicos", "duplicado_de_id", "servicos", Writer::Api},
        Reference{"ordens_servico", "cliente_id", "clientes", Writer::Server},
        Reference{"ordens_servico", "tecnico_id", "empresa_usuarios", Writer::Server},
        Reference{"ordens_servico", "agendamento_id", "agendamentos", Writer::Server},
        Reference{"ordens_servico", "forma_pagamento_id", "formas_pagamento", Writer::Server},
        Reference{"ordens_servico", "conta_id", "contas", Writer::Server},
        Reference{"ordens_servico", "duplicado_de_id", "ordens_servico", Writer::Server},
        Reference{"ordem_servico_servicos", "servico_id", "servicos", Writer::Server},
        Reference{"ordem_servico_servicos", "ordem_servico_id", "ordens_servico", Writer::Server},
        Reference{"ordem_servico_produtos", "produto_id", "produtos", Writer::Server},
        Reference{"contas_receber", "cliente_id", "clientes", Writer::Server},
        Reference{"contas_receber", "conta_id", "contas", Writer::Server},
        Reference{"contas_receber", "ordem_servico_id", "ordens_servico", Writer::Server},
        Reference{"estoque_movimentos", "produto_id", "produtos", Writer::Server},
        Reference{"solicitacoes_senha_funcionario", "empresa_usuario_id", "empresa_usuarios", Writer::Server},
        Reference{"notificacoes_usuarios", "destinatario_id", "empresa_usuarios", Writer::Server},
        Reference{"empresa_usuario_permissoes", "empresa_usuario_id", "empresa_usuarios", Writer::Api},
        Reference{"empresa_usuario_permissoes", "empresa_usuario_id", "empresa_usuarios", Writer::ServerForUser}),
    [](const auto& info) {
        return std::string(info.param.table) + "_" + info.param.column +
               (info.param.writer == Writer::ServerForUser ? "_for_user" : "");
    });

// The check behind those triggers, for each table they name and one they do not: the company's own row, the same
// row asked for by another company, and an unknown id.
TEST(ReferenceCheck, EachTableAnswersOwnForeignAndUnknown)
{
    Rows a(vt::createCompany());
    const auto b = vt::createCompany();
    const std::vector<std::string> e{a.company.id};
    for (const char* t : {"categorias_produto", "categorias_servico", "fornecedores"})
        a.id[t] =
            insertId(std::string("insert into public.") + t + " (empresa_id, nome) values ($1, 'X') returning id", e);
    a.id["contrato_modelos"] = insertId(
        "insert into public.contrato_modelos (empresa_id, nome, titulo) values ($1, 'X', 'X') returning id", e);
    a.id["contratos"] = insertId("insert into public.contratos (empresa_id, cliente_id, titulo, data_inicio,"
                                 " dia_vencimento, valor_recorrente) values ($1, $2, 'X', current_date, 1, 1)"
                                 " returning id",
                                 {a.company.id, a.id.at("clientes")});
    a.id["contas_receber"] = insertId("insert into public.contas_receber (empresa_id, descricao, vencimento,"
                                      " valor_total) values ($1, 'X', current_date, 1) returning id",
                                      e);
    a.id["despesas"] = insertId("insert into public.despesas (empresa_id, descricao) values ($1, 'X') returning id", e);
    a.id["notificacoes_usuarios"] = insertId("insert into public.notificacoes_usuarios (empresa_id, destinatario_id,"
                                             " titulo) values ($1, $2, 'X') returning id",
                                             {a.company.id, a.company.admin.empresaUsuarioId});
    ASSERT_EQ(a.id.size(), 17u);
    const auto check = [](const std::string& table, const std::string& id, const std::string& empresa) {
        return vt::sqlAsSuperuser("select public.referencia_da_empresa($1, $2, $3)::text as r", {table, id, empresa})
            .at(0)
            .at("r");
    };
    for (const auto& [table, id] : a.id) {
        SCOPED_TRACE(table);
        EXPECT_EQ(check(table, id, a.company.id), "true");
        EXPECT_EQ(check(table, id, b.id), "false");
        EXPECT_EQ(check(table, "8d7c0a4e-0000-4000-8000-000000000000", a.company.id), "false");
    }
}

// The requests made before sign-in are counted per e-mail, company and source address, with no counter shared
// by everyone: 320 made-up e-mails from one address stop that address only.
TEST(PublicRequestQuotas, AFloodFromOneAddressLeavesOtherAddressesServed)
{
    vt::CompanyOptions o;
    o.employees = {{.perfil = "TECNICO"}};
    const auto c = vt::createCompany(o);
    const std::string tag = c.id.substr(0, 8);
    struct Case
    {
        const char* table;
        std::string call; // $1 e-mail, $2 address
    };
    for (const auto& k : std::vector<Case>{
             {"solicitacoes_senha_funcionario", "public.registrar_solicitacao_senha($1, $2)"},
             {"solicitacoes_acesso", "public.registrar_solicitacao_acesso('MARIA', 'EMPRESA', '(11) 98765-4321', $1,"
                                     " 'EMAIL', 'EMPRESA_EXISTENTE', $2)"},
         }) {
        SCOPED_TRACE(k.table);
        const std::string flooder = "198.51.100." + std::to_string(std::string(k.table).size()) + "-" + tag;
        int ok = 0, limited = 0;
        for (int i = 0; i < 320; ++i) {
            const std::string r =
                vt::sqlAsSuperuser("select " + k.call + " as r",
                                   {"inventado-" + std::to_string(i) + "-" + tag + "@exemplo.com", flooder})[0]["r"];
            (r == "ok" ? ok : limited)++;
        }
        EXPECT_LE(ok, 30);
        EXPECT_GE(limited, 290);
        const std::string email = c.employees.at(0).email;
        EXPECT_EQ(vt::sqlAsSuperuser("select " + k.call + " as r", {email, "203.0.113.7-" + tag})[0]["r"], "ok");
        EXPECT_EQ(vt::sqlAsSuperuser(std::string("select count(*)::text as n from public.") + k.table +
                                         " where email = lower($1)",
                                     {email})[0]["n"],
                  "1");
    }
}

// The administrator settles the company's password requests: the status only, never whom they name.
TEST(PasswordRequests, AdministratorWritesOnlyTheStatus)
{
    const auto a = vt::createCompany();
    const auto b = vt::createCompany();
    const std::string id = insertId("insert into public.solicitacoes_senha_funcionario (email, empresa_id)"
                                    " values ('y@exemplo.com', $1) returning id",
                                    {a.id});
    auto relink = vt::sqlAsUser(
        a.admin.authUserId, "update public.solicitacoes_senha_funcionario set empresa_usuario_id = $1 where id = $2",
        {b.admin.empresaUsuarioId, id});
    EXPECT_FALSE(relink.ok);
    EXPECT_EQ(relink.sqlstate, "42501");
    auto settle = vt::sqlAsUser(a.admin.authUserId,
                                "update public.solicitacoes_senha_funcionario set status = 'ATENDIDA' where id = $1"
                                " returning id",
                                {id});
    ASSERT_TRUE(settle.ok) << settle.message;
    EXPECT_EQ(settle.rows.size(), 1u);
}

// The documents fetch the logo from this address: only this server's own public URL of the company's object.
TEST(CompanyLogo, OnlyThisServersAddressOfTheCompanysObject)
{
    const auto a = vt::createCompany();
    const auto b = vt::createCompany();
    const std::string path = "/storage/v1/object/public/logos-empresas/";
    const std::string own = vt::TestEnv::get().url + path + a.id + "/logo.png";
    struct Case
    {
        std::string url;
        bool accepted;
    };
    for (const auto& c : std::vector<Case>{
             {own, true},
             {vt::TestEnv::get().url + path + a.id + "/logo.webp", true},
             {"https://atacante.example" + path + a.id + "/logo.png", false},
             {"https://localhost.atacante.example:" + std::to_string(vt::TestEnv::get().port) + path + a.id +
                  "/logo.png",
              false},
             {vt::TestEnv::get().url + path + b.id + "/logo.png", false},
             {vt::TestEnv::get().url + path + a.id + "/logo.png?x=1", false},
             {vt::TestEnv::get().url + path + a.id + "/logo.gif", false},
         }) {
        SCOPED_TRACE(c.url);
        auto r = vt::sqlAsUser(a.admin.authUserId,
                               "update public.empresas set logo_url = $1 where id = $2 returning id", {c.url, a.id});
        EXPECT_EQ(r.ok, c.accepted) << r.message;
        if (!c.accepted) {
            EXPECT_EQ(r.sqlstate, "23514");
        }
    }
}

// A signature path of another company answers like one nobody stored.
TEST(SignatureObjects, AnotherCompanysPathAnswersLikeAnUnknownOne)
{
    const auto a = vt::createCompany();
    const auto b = vt::createCompany();
    const std::string documento = vt::sqlAsSuperuser("select gen_random_uuid()::text as id")[0]["id"];
    const std::string hash(64, 'a');
    const std::string path = b.id + "/ordem_servico/" + documento + "/" + hash + ".png";
    vt::sqlAsSuperuser("insert into public.documento_assinaturas (empresa_id, tipo_documento, documento_id,"
                       " nome_assinante, texto_aceite, assinatura_path, documento_hash, arquivo_hash, operacao_id,"
                       " coletado_por) values ($1, 'ORDEM_SERVICO', $2, 'MARIA', 'Aceito', $3, $4, $4, $4, $5)",
                       {b.id, documento, path, hash, b.admin.empresaUsuarioId});
    const auto ask = [&](const vt::TestUser& who, const std::string& p) {
        auto r = vt::sqlAsUser(who.authUserId, "select public.assinatura_sem_registro($1)::text as v", {p});
        return r.ok ? r.rows.at(0).at("v").get<std::string>() : r.message;
    };
    EXPECT_EQ(ask(b.admin, path), "false");
    const std::string unknown = b.id + "/ordem_servico/" + documento + "/" + std::string(64, 'b') + ".png";
    EXPECT_EQ(ask(a.admin, path), ask(a.admin, unknown));
}

// Every migration's text, lower-cased: the functions of ours are the ones named there (tests running beside this
// one create functions of their own).
std::string migrationsText()
{
    std::string all;
    for (const auto& f :
         std::filesystem::directory_iterator(std::filesystem::path(VANTIRO_SOURCE_DIR) / "supabase/migrations")) {
        std::ifstream in(f.path());
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    std::transform(all.begin(), all.end(), all.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return all;
}

// Until the first-access change is done a user acts on nothing: every function the API lets a signed-in user
// run that changes data refuses, called as the administrator who still owes the change. The change itself and
// the deletion requests (tested with the deletion service) are left out.
TEST(FirstAccessPending, EveryActingFunctionRefuses)
{
    vt::CompanyOptions o;
    o.adminDeveAlterarSenha = true;
    o.employees = {{.perfil = "TECNICO"}};
    const auto c = vt::createCompany(o);
    const json functions = vt::sqlAsSuperuser(R"SQL(
select p.oid::regprocedure::text as assinatura, p.proname as nome,
  coalesce((select string_agg('null::' || format_type(t, null), ', ' order by i)
            from unnest(p.proargtypes) with ordinality a(t, i)), '') as args
from pg_proc p
where p.pronamespace = 'public'::regnamespace and p.provolatile = 'v' and p.prorettype <> 'trigger'::regtype
  and has_function_privilege('authenticated', p.oid, 'EXECUTE')
  and p.proname not in ('concluir_troca_senha_inicial')
  and p.proname not like '%exclus%'
  and not exists (select 1 from pg_depend d where d.objid = p.oid and d.deptype = 'e')
order by 1)SQL");
    ASSERT_GT(functions.size(), 3u);
    const std::string migrations = migrationsText();
    size_t checked = 0;
    for (const auto& f : functions) {
        const std::string nome = f["nome"];
        if (migrations.find("function public." + nome + "(") == std::string::npos &&
            migrations.find("function " + nome + "(") == std::string::npos)
            continue;
        ++checked;
        SCOPED_TRACE(f["assinatura"].get<std::string>());
        const std::string args = f["args"];
        auto r = vt::sqlAsUser(c.admin.authUserId, "select public." + nome + "(" + args + ")");
        EXPECT_FALSE(r.ok) << "ran: " << r.rows.dump();
    }
    EXPECT_GT(checked, 3u);
}

} // namespace

namespace {

// Deleting a company takes every row of it in one statement, however its rows name each other: a supplier in
// use by a purchase and an expense, a product in a purchase and a sale, an account and a method in a payment.
TEST(CompanyDeletion, TakesRowsThatNameEachOther)
{
    const auto c = vt::createCompany();
    const auto um = [&](const std::string& sql) { return vt::sqlAsSuperuser(sql, {c.id})[0]["id"].get<std::string>(); };
    const std::string fornecedor = um("insert into fornecedores (empresa_id, nome) values ($1, 'F') returning id");
    const std::string produto =
        um("insert into produtos (empresa_id, nome, estoque_atual) values ($1, 'P', 5) returning id");
    const std::string conta = um("insert into contas (empresa_id, nome) values ($1, 'Caixa') returning id");
    const std::string forma = um("insert into formas_pagamento (empresa_id, nome) values ($1, 'Pix') returning id");
    const std::string compra = um("insert into compras_produtos (empresa_id, fornecedor_id, data_compra, status)"
                                  " values ($1, '" +
                                  fornecedor + "', current_date, 'PENDENTE') returning id");
    vt::sqlAsSuperuser("insert into compras_produtos_itens (compra_id, produto_id, quantidade) values ($1, $2, 1)",
                       {compra, produto});
    const std::string despesa =
        um("insert into despesas (empresa_id, descricao, fornecedor_id, conta_id,"
           " forma_pagamento_id, compra_id, valor_total) values ($1, 'D', '" +
           fornecedor + "', '" + conta + "', '" + forma + "', '" + compra + "', 10) returning id");
    vt::sqlAsSuperuser("insert into despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento, conta_id)"
                       " values ($1, $2, 4, current_date, $3)",
                       {c.id, despesa, conta});

    const std::string cliente = um("insert into clientes (empresa_id, nome) values ($1, 'C') returning id");
    const std::string venda = um("insert into vendas_balcao (empresa_id, cliente_id, forma_pagamento_id)"
                                 " values ($1, '" +
                                 cliente + "', '" + forma + "') returning id");
    vt::sqlAsSuperuser("insert into venda_balcao_itens (venda_id, tipo, produto_id, quantidade, valor_unitario,"
                       " valor_total) values ($1, 'PRODUTO', $2, 1, 5, 5)",
                       {venda, produto});

    vt::sqlAsSuperuser("delete from empresas where id = $1", {c.id});
    EXPECT_EQ(vt::sqlAsSuperuser("select ((select count(*) from fornecedores where empresa_id = $1)"
                                 " + (select count(*) from despesas where empresa_id = $1))::text as n",
                                 {c.id})[0]["n"],
              "0");
}

// A reference refusing a delete waits for the end of the statement, so a company's own cascade never trips it.
TEST(CompanyDeletion, NoReferenceRefusesAtOnce)
{
    const auto rows = vt::sqlAsSuperuser("select conrelid::regclass::text || '.' || conname as nome from pg_constraint"
                                         " where contype = 'f' and confdeltype = 'r'"
                                         " and connamespace = 'public'::regnamespace");
    EXPECT_TRUE(rows.empty()) << rows.dump();
}

// Every column a signed-in user may write that names a row of a company-owned table is checked against the
// writer's company, on insert and on update, by a trigger (the generic ones, by their arguments, or a table's
// own, by its body). References written only by the server's functions are checked there.
TEST(SameCompanyReferences, EveryColumnAClientWritesIsChecked)
{
    const auto rows = vt::sqlAsSuperuser(
        "with fks as ( "
        "  select c.conrelid as rel, c.conrelid::regclass::text as tabela, a.attname::text as coluna, "
        "         c.confrelid::regclass::text as alvo, e.evento, e.bit "
        "  from pg_constraint c "
        "  join pg_attribute a on a.attrelid = c.conrelid and a.attnum = any (c.conkey) "
        "  cross join (values ('INSERT', 4), ('UPDATE', 16)) e (evento, bit) "
        "  where c.contype = 'f' and c.connamespace = 'public'::regnamespace "
        "    and exists (select 1 from pg_attribute x where x.attrelid = c.confrelid and x.attname = 'empresa_id' "
        "                and not x.attisdropped) "
        "    and a.attname <> 'empresa_id' "
        "    and has_column_privilege('authenticated', c.conrelid, a.attnum, e.evento) "
        ") "
        "select f.tabela, f.coluna, f.alvo, f.evento "
        "from fks f "
        "where not exists ( "
        "  select 1 from pg_trigger t join pg_proc p on p.oid = t.tgfoid "
        "  where t.tgrelid = f.rel and not t.tgisinternal and t.tgenabled <> 'D' and t.tgtype & f.bit <> 0 "
        "    and (case when p.proname in ('referencias_mesma_empresa', 'referencias_inseridas_mesma_empresa') "
        "              then f.coluna = any (string_to_array(encode(t.tgargs, 'escape'), '\\000')) "
        "              else p.proname like '%mesma_empresa' "
        "                   and p.prosrc ~ ('\\m(new|n)\\.' || f.coluna || '\\M') end)) "
        "order by 1, 2, 4");
    EXPECT_TRUE(rows.empty()) << rows.dump();
}

} // namespace
