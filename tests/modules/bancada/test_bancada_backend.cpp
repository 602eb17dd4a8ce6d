// The bench orders table in the database: what the server sets at intake, the numbering, the life cycle, the
// column grants and who may read and write. Statements run as the API role of each login.
#include "bancada_fixture.h"
#include "company_factory.h"
#include "sql_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;

namespace {

using vt::SqlResult;

// A company with its administrator, an employee holding `os_bancada` and one holding only `ordens_servico`.
class BancadaBackend : public testing::Test
{
protected:
    void SetUp() override
    {
        // The order of the employees matters, as tests pick them by index: employees[0] holds the
        // key for this table and employees[1] does not.
        empresa =
            vt::createCompany({.employees = {{.permissoes = {"os_bancada"}}, {.permissoes = {"ordens_servico"}}}});
        admin = empresa.admin.authUserId;
        cliente =
            vt::sqlValue("insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE BANCADA') returning "
                         "id::text",
                         {empresa.id});
    }

    // An intake as the given login; the row as the database kept it, or the refusal.
    SqlResult entrada(const std::string& authUserId, const std::string& colunas = "", const std::string& valores = "",
                      std::vector<std::string> params = {})
    {
        // The company goes in front as $1, so the placeholders a caller writes in `valores` start
        // at $2. `colunas` and `valores` are spliced into the statement as they are: each must
        // begin with a comma and both must name the same number of items.
        params.insert(params.begin(), empresa.id);
        return vt::sqlAsUser(authUserId,
                             "insert into public.ordens_servico_bancada (empresa_id, equipamento" + colunas +
                                 ") values ($1, 'NOTEBOOK'" + valores + ") returning *",
                             params);
    }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // A refused intake is recorded as a failure and gives an empty id.
    std::string novaOrdem()
    {
        const SqlResult r = entrada(admin);
        EXPECT_TRUE(r.ok) << r.message;
        return r.ok ? r.rows.at(0)["id"].get<std::string>() : std::string();
    }

    // An order brought to a status along the steps the life cycle allows.
    std::string ordemEm(const std::string& status)
    {
        const std::string id = novaOrdem();
        bancada_teste::levarAoStatus(id, status);
        return id;
    }

    vt::TestCompany empresa;
    std::string admin;
    std::string cliente;
};

TEST_F(BancadaBackend, IntakeGetsTheServersNumberStatusTimeAndNoStepWhateverIsSent)
{
    // Sends a value for columns the server decides itself, and each must be overruled: number 999
    // becomes 1, CANCELADA becomes RECEBIDO, and the final amount and return date become null.
    // Only the diagnosis price is kept as sent, rounded from 80.005 to 80.01.
    const SqlResult r =
        entrada(admin, ", numero_os, status, data_recebido, ativo, valor_final, data_devolvido, preco_diagnostico",
                ", 999, 'CANCELADA', '2001-01-01', false, 50, '2001-01-02', 80.005", {});
    ASSERT_TRUE(r.ok) << r.message;
    const json& row = r.rows.at(0);
    EXPECT_EQ(row["numero_os"], "1");
    EXPECT_EQ(row["status"], "RECEBIDO");
    EXPECT_EQ(row["ativo"], "t");
    EXPECT_TRUE(row["valor_final"].is_null());
    EXPECT_TRUE(row["data_devolvido"].is_null());
    EXPECT_EQ(row["preco_diagnostico"], "80.01"); // cents
    // The age is judged by the database's own clock, so the computer running the test does not
    // matter. The 2001 date that was sent would give "false".
    EXPECT_EQ(
        vt::sqlValue("select (data_recebido > now() - interval '1 hour')::text from public.ordens_servico_bancada "
                     "where id = $1",
                     {row["id"].get<std::string>()}),
        "true");
}

TEST_F(BancadaBackend, NumbersCountPerCompany)
{
    const vt::TestCompany outra = vt::createCompany();
    // Two logins of one company share a counter, so the administrator's order is 1 and the
    // employee's is 2, while the other company starts again at 1.
    EXPECT_EQ(entrada(admin).rows.at(0)["numero_os"], "1");
    EXPECT_EQ(entrada(empresa.employees[0].authUserId).rows.at(0)["numero_os"], "2");
    // Written out because entrada always puts this fixture's company in $1.
    const SqlResult r = vt::sqlAsUser(outra.admin.authUserId,
                                      "insert into public.ordens_servico_bancada (empresa_id, equipamento) values "
                                      "($1, 'TV') returning numero_os::text",
                                      {outra.id});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.rows.at(0)["numero_os"], "1");
}

TEST_F(BancadaBackend, LifeCycleRefusesStepsFromClosedOrdersAndAnswersWithoutAQuote)
{
    struct Case
    {
        const char* de;
        const char* para;
        bool aceito;
    };
    // An answer (APROVADO or RECUSADO) is accepted only from ORCAMENTO_ENVIADO, so even repeating
    // APROVADO is refused, while going back from APROVADO to a new quote is allowed. The three
    // closed statuses accept no listed step, not even CANCELADA onto itself.
    const Case cases[] = {
        {"RECEBIDO", "SEM_CONSERTO", true},
        {"RECEBIDO", "APROVADO", false},
        {"SEM_CONSERTO", "RECUSADO", false},
        {"ORCAMENTO_ENVIADO", "APROVADO", true},
        {"ORCAMENTO_ENVIADO", "RECUSADO", true},
        {"APROVADO", "RECUSADO", false},
        {"APROVADO", "APROVADO", false},
        {"APROVADO", "ORCAMENTO_ENVIADO", true},
        {"RECUSADO", "DEVOLVIDO_SEM_CONSERTO", true},
        {"PRONTO_AVISADO", "RECEBIDO", false},
        {"PRONTO_AVISADO", "DEVOLVIDO_COM_CONSERTO", true},
        {"DEVOLVIDO_COM_CONSERTO", "ORCAMENTO_ENVIADO", false},
        {"DEVOLVIDO_SEM_CONSERTO", "CANCELADA", false},
        {"CANCELADA", "SEM_CONSERTO", false},
        {"CANCELADA", "CANCELADA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.de) + " -> " + c.para);
        // A fresh order for each case, so an accepted step does not change the starting point of
        // the next one.
        const std::string id = ordemEm(c.de);
        const SqlResult r = vt::sqlAsUser(admin,
                                          "update public.ordens_servico_bancada set status = $2, "
                                          "data_resposta_cliente = '2024-05-10 10:00' where id = $1",
                                          {id, c.para});
        EXPECT_EQ(r.ok, c.aceito) << r.message;
        // The stored status is read back as well, since a refusal must leave `de` in place and an
        // accepted step must really arrive at `para`.
        EXPECT_EQ(vt::sqlValue("select status from public.ordens_servico_bancada where id = $1", {id}),
                  c.aceito ? c.para : c.de);
        if (!c.aceito) {
            EXPECT_FALSE(r.message.empty());
        }
    }
}

TEST_F(BancadaBackend, OnlyTheStepColumnsAreWrittenAfterIntakeAndNothingIsDeleted)
{
    const std::string id = novaOrdem();
    // Status, quote date and quote amount are among the columns a login may update after intake;
    // this step writes all three at once and must touch exactly one row.
    const SqlResult passo = vt::sqlAsUser(admin,
                                          "update public.ordens_servico_bancada set status = 'ORCAMENTO_ENVIADO', "
                                          "data_orcamento_enviado = '2024-05-10 14:03:22', valor_orcamento = 150.5 "
                                          "where id = $1",
                                          {id});
    ASSERT_TRUE(passo.ok) << passo.message;
    EXPECT_EQ(passo.affected, 1);
    // Each statement is refused by the column or table grants: 42501 is PostgreSQL's
    // insufficient_privilege. The administrator is used to show that the highest login of the
    // company is bound by them too.
    for (const char* sql : {"update public.ordens_servico_bancada set equipamento = 'OUTRO' where id = $1",
                            "update public.ordens_servico_bancada set ativo = false where id = $1",
                            "update public.ordens_servico_bancada set numero_os = 7 where id = $1",
                            "update public.ordens_servico_bancada set data_recebido = now() where id = $1",
                            "delete from public.ordens_servico_bancada where id = $1"}) {
        const SqlResult r = vt::sqlAsUser(admin, sql, {id});
        EXPECT_FALSE(r.ok) << sql;
        EXPECT_EQ(r.sqlstate, "42501") << sql;
    }
    // valor_final is not among the columns refused above; here it is the negative amount that must
    // be turned down.
    const SqlResult negativo =
        vt::sqlAsUser(admin, "update public.ordens_servico_bancada set valor_final = -1 where id = $1", {id});
    EXPECT_FALSE(negativo.ok);
    // Reads the row after all the refusals: it must hold just what the accepted step wrote, with
    // 150.5 stored as 150.50 and the equipment and active flag as at intake.
    EXPECT_EQ(vt::sqlValue("select concat_ws('|', status, valor_orcamento, data_orcamento_enviado, equipamento, ativo) "
                           "from public.ordens_servico_bancada where id = $1",
                           {id}),
              "ORCAMENTO_ENVIADO|150.50|2024-05-10 14:03:22+00|NOTEBOOK|t"); // an instant, read in UTC
}

TEST_F(BancadaBackend, BlankEquipmentAndNegativeAmountsAreRefused)
{
    // The administrator may insert, so these must fail on their values: 23514 is PostgreSQL's
    // check_violation. Equipment made only of spaces counts as blank.
    const char* const cases[] = {
        "insert into public.ordens_servico_bancada (empresa_id, equipamento) values ($1, '   ')",
        "insert into public.ordens_servico_bancada (empresa_id, equipamento, preco_diagnostico) values ($1, 'TV', -5)",
    };
    for (const char* sql : cases) {
        const SqlResult r = vt::sqlAsUser(admin, sql, {empresa.id});
        EXPECT_FALSE(r.ok) << sql;
        EXPECT_EQ(r.sqlstate, "23514") << sql;
    }
}

TEST_F(BancadaBackend, OutsidersAndEmployeesWithoutTheKeyNeitherReadNorWrite)
{
    const std::string id = novaOrdem();
    const vt::TestCompany outra = vt::createCompany();
    struct Ator
    {
        const char* nome;
        std::string authUserId;
    };
    // Two different reasons for being kept out: an administrator of another company, and an
    // employee of this company without the key.
    const Ator atores[] = {{"outra empresa", outra.admin.authUserId},
                           {"sem os_bancada", empresa.employees[1].authUserId}};
    for (const Ator& a : atores) {
        SCOPED_TRACE(a.nome);
        const SqlResult le =
            vt::sqlAsUser(a.authUserId, "select id from public.ordens_servico_bancada where id = $1", {id});
        // Reading is not an error for an outsider: the select succeeds and finds no row, so the
        // order's existence is not revealed. The update likewise touches zero rows, and only the
        // insert is refused outright, with 42501.
        EXPECT_TRUE(le.ok) << le.message;
        EXPECT_TRUE(le.rows.empty());
        const SqlResult muda = vt::sqlAsUser(
            a.authUserId, "update public.ordens_servico_bancada set status = 'CANCELADA' where id = $1", {id});
        EXPECT_EQ(muda.affected, 0) << muda.message;
        // entrada names this fixture's company whoever the login is, so the first actor tries to
        // insert into a company that is not its own.
        const SqlResult insere = entrada(a.authUserId);
        EXPECT_FALSE(insere.ok);
        EXPECT_EQ(insere.sqlstate, "42501");
    }
    EXPECT_EQ(vt::sqlValue("select status from public.ordens_servico_bancada where id = $1", {id}), "RECEBIDO");
    // The count is taken after both actors tried to insert; 1 means only the order made at the
    // start exists.
    EXPECT_EQ(
        vt::sqlValue("select count(*)::text from public.ordens_servico_bancada where empresa_id = $1", {empresa.id}),
        "1");
    // The employee holding the key works as the administrator does.
    const SqlResult ve = vt::sqlAsUser(empresa.employees[0].authUserId,
                                       "select id from public.ordens_servico_bancada where id = $1", {id});
    EXPECT_EQ(ve.rows.size(), 1u);
}

TEST_F(BancadaBackend, CustomerAndTechnicianMustBeOfTheOrdersCompany)
{
    const vt::TestCompany outra = vt::createCompany();
    const std::string clienteAlheio = vt::sqlValue(
        "insert into public.clientes (empresa_id, nome) values ($1, 'ALHEIO') returning id::text", {outra.id});
    struct Case
    {
        const char* nome;
        std::string cliente;
        std::string tecnico;
        bool aceito;
    };
    // Each refused case swaps one id and keeps the other valid, so the refusal can come only from
    // that id. The technician is given by the company membership id, empresaUsuarioId, not by the
    // login id used to run statements.
    const Case cases[] = {
        {"proprios", cliente, empresa.employees[0].empresaUsuarioId, true},
        {"cliente alheio", clienteAlheio, empresa.employees[0].empresaUsuarioId, false},
        {"tecnico alheio", cliente, outra.admin.empresaUsuarioId, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        // The parameters are text, so both ids are cast to uuid; they are $2 and $3 because
        // entrada puts the company first.
        const SqlResult r = entrada(admin, ", cliente_id, tecnico_id", ", $2::uuid, $3::uuid", {c.cliente, c.tecnico});
        EXPECT_EQ(r.ok, c.aceito) << r.message;
        if (!c.aceito) {
            EXPECT_EQ(r.sqlstate, "42501");
        }
    }
}

} // namespace
