// The customers table in the database: each company sees and changes only its own rows, each module key
// allows what the policies say, a name cannot be blank, and a customer inserted twice with its id stays one
// row. Statements run as the API role of each login.
#include "company_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;
using vt::SqlResult;

namespace {

// Runs one statement as the given login. A refusal comes back in the SqlResult, so tests can look
// at ok, affected and sqlstate.
SqlResult as(const vt::TestUser& u, const std::string& sql, const std::vector<std::string>& params = {})
{
    return vt::sqlAsUser(u.authUserId, sql, params);
}

// Seeds a customer as superuser, so the setup does not depend on the policies under test, and
// returns its id as text.
std::string novoCliente(const std::string& empresa, const std::string& nome = "CLIENTE")
{
    return vt::sqlAsSuperuser("insert into clientes (empresa_id, nome) values ($1, $2) returning id::text as id",
                              {empresa, nome})[0]["id"];
}

// Reads one column as superuser, whatever the login may see. The column name is pasted into the
// SQL, so pass plain column names. A missing row and a null both come back as an empty string.
std::string campo(const std::string& id, const std::string& coluna)
{
    const json r = vt::sqlAsSuperuser("select " + coluna + "::text as v from clientes where id = $1", {id});
    return r.empty() || r[0]["v"].is_null() ? std::string() : r[0]["v"].get<std::string>();
}

TEST(ClientesBackend, AnotherCompanysCustomerCannotBeReadChangedToggledOrDeleted)
{
    const vt::TestCompany a = vt::createCompany();
    const vt::TestCompany b = vt::createCompany();
    const std::string deB = novoCliente(b.id, "DE B");
    const std::string deA = novoCliente(a.id, "DE A");

    // Both ids go in as one array literal, {deA,deB}. The foreign row must drop out of the result
    // without turning the query into an error.
    const SqlResult lidos =
        as(a.admin, "select id::text as id from clientes where id = any($1::uuid[])", {"{" + deA + "," + deB + "}"});
    ASSERT_TRUE(lidos.ok) << lidos.message;
    ASSERT_EQ(lidos.rows.size(), 1u);
    EXPECT_EQ(lidos.rows[0]["id"], deA);

    struct Caso
    {
        const char* nome;
        const char* sql;
    };
    const Caso casos[] = {
        {"update", "update clientes set nome = 'INVADIDO' where id = $1"},
        {"toggle", "update clientes set ativo = false where id = $1"},
        {"delete", "delete from clientes where id = $1"},
    };
    // A policy can refuse with an error or by hiding the row, which leaves a successful statement
    // with zero rows affected. Either one counts as refused here.
    for (const Caso& c : casos) {
        const SqlResult r = as(a.admin, c.sql, {deB});
        EXPECT_TRUE(!r.ok || r.affected == 0) << c.nome;
    }
    // These reads also cover the delete: had the row gone, campo would return an empty string and
    // both comparisons would fail.
    EXPECT_EQ(campo(deB, "nome"), "DE B");
    EXPECT_EQ(campo(deB, "ativo"), "true");

    // Nor can a row be inserted into the other company, or one's own moved there.
    const SqlResult ins = as(a.admin, "insert into clientes (empresa_id, nome) values ($1, 'INTRUSO')", {b.id});
    // An insert has no existing row to hide, so here the refusal must be an error and not a zero
    // count.
    EXPECT_FALSE(ins.ok);
    const SqlResult mover = as(a.admin, "update clientes set empresa_id = $2 where id = $1", {deA, b.id});
    EXPECT_FALSE(mover.ok && mover.affected > 0);
    EXPECT_EQ(campo(deA, "empresa_id"), a.id);
}

TEST(ClientesBackend, EachKeyAllowsWhatItShould)
{
    vt::CompanyOptions o;
    // One employee is created per entry, in this order, and the empty string stands for an
    // employee with no key. casos below is matched by index, so both lists must change together.
    const char* chaves[] = {"clientes", "agenda", "ordens_servico", "orcamentos", "os_bancada", ""};
    for (const char* k : chaves)
        o.employees.push_back({.permissoes = *k ? std::vector<std::string>{k} : std::vector<std::string>{}});
    const vt::TestCompany c = vt::createCompany(o);
    struct Caso
    {
        const char* chave;
        bool insere, altera, exclui;
    };
    const Caso casos[] = {
        {"clientes", true, true, true},     {"agenda", true, true, false},      {"ordens_servico", true, false, false},
        {"orcamentos", true, false, false}, {"os_bancada", true, false, false}, {"(nenhuma)", false, false, false},
    };
    for (size_t i = 0; i < std::size(casos); ++i) {
        const Caso& k = casos[i];
        const vt::TestUser& u = c.employees[i];
        SCOPED_TRACE(k.chave);
        const SqlResult lidos = as(u, "select count(*)::text as n from clientes where empresa_id = $1", {c.id});
        ASSERT_TRUE(lidos.ok) << lidos.message; // every user of the company reads its customers

        const SqlResult ins = as(u, "insert into clientes (empresa_id, nome) values ($1, 'NOVO')", {c.id});
        EXPECT_EQ(ins.ok, k.insere) << ins.message;

        // A fresh target is seeded for each key, so the update and delete checks work even for a
        // login that may not insert.
        const std::string alvo = novoCliente(c.id, "ALVO");
        const SqlResult upd = as(u, "update clientes set nome = 'ALTERADO' where id = $1", {alvo});
        // ok alone proves nothing: an update whose row is filtered out succeeds with zero rows.
        EXPECT_EQ(upd.ok && upd.affected == 1, k.altera) << upd.message;
        // This must be read before the delete, after which an allowed key leaves no row to read.
        EXPECT_EQ(campo(alvo, "nome"), k.altera ? "ALTERADO" : "ALVO");

        const SqlResult del = as(u, "delete from clientes where id = $1", {alvo});
        EXPECT_EQ(del.ok && del.affected == 1, k.exclui) << del.message;
    }
}

TEST(ClientesBackend, NameMustNotBeBlankAndStateIsFree)
{
    const vt::TestCompany c = vt::createCompany();
    struct Caso
    {
        const char* nome;
        bool aceito;
    };
    // Spaces, tabs and line breaks alone count as blank, while " A " passes because one visible
    // character is enough.
    const Caso casos[] = {{"", false}, {"   ", false}, {"\t\n", false}, {" A ", true}, {"MARIA", true}};
    for (const Caso& k : casos) {
        const SqlResult r = as(c.admin, "insert into clientes (empresa_id, nome) values ($1, $2)", {c.id, k.nome});
        EXPECT_EQ(r.ok, k.aceito) << "[" << k.nome << "] " << r.message;
        if (!k.aceito) {
            // 23514 is PostgreSQL's check violation, so the refusal comes from a table constraint
            // and not from a policy.
            EXPECT_EQ(r.sqlstate, "23514") << k.nome;
        }
    }
    const std::string id = novoCliente(c.id, "JOSE");
    const SqlResult branco = as(c.admin, "update clientes set nome = '  ' where id = $1", {id});
    EXPECT_FALSE(branco.ok);
    EXPECT_EQ(campo(id, "nome"), "JOSE");
    // Six letters are accepted: the column does not enforce a two-letter state.
    const SqlResult uf = as(c.admin, "update clientes set uf = 'PARANÁ' where id = $1", {id});
    EXPECT_TRUE(uf.ok && uf.affected == 1) << uf.message;
}

TEST(ClientesBackend, ACustomerInsertedTwiceWithItsIdIsOneRow)
{
    const vt::TestCompany c = vt::createCompany();
    // The id is chosen before the insert, so the same statement can be sent again unchanged.
    const std::string id = vt::sqlAsSuperuser("select gen_random_uuid()::text as id")[0]["id"];
    const std::string sql = "insert into clientes (id, empresa_id, nome) values ($1, $2, 'UNICO')";
    const SqlResult primeiro = as(c.admin, sql, {id, c.id});
    ASSERT_TRUE(primeiro.ok) << primeiro.message;
    const SqlResult segundo = as(c.admin, sql, {id, c.id});
    EXPECT_FALSE(segundo.ok);
    // 23505 is PostgreSQL's unique violation, which lets a caller tell a repeated insert from
    // other failures.
    EXPECT_EQ(segundo.sqlstate, "23505");
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from clientes where id = $1", {id})[0]["n"], "1");
}

} // namespace
