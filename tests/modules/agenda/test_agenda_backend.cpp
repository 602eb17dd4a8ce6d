// The agenda's backend: who sees which appointments and reminders (through REST), the one-transaction save,
// reminders deleted with their appointment, the kept duration and the agenda settings' checks and rights.
#include "company_factory.h"
#include "http_client.h"
#include "sql_value.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using nlohmann::json;

namespace {

// The id comes from the database's own generator, so a test can fix an appointment's id before
// saving it and look the row up afterwards, even when the save was refused and returned nothing
// useful.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// A company with an admin, an employee holding agenda_todos and a plain technician, one appointment (with a
// reminder) for each of the two employees.
struct Cenario
{
    // It has to be assigned before novo and lembrete run, because both take c.id as the empresa_id
    // of the row they insert.
    vt::TestCompany c;
    std::string agTodos, agTecnico, lemTodos, lemTecnico;

    // The order counts: the appointments need the company and its employees, and the reminders
    // need the appointment ids returned by the two inserts before them.
    Cenario()
    {
        // The tests pick the employees by position: index 0 has agenda_todos on top of agenda,
        // index 1 has agenda alone.
        c = vt::createCompany({.employees = {{.permissoes = {"agenda", "agenda_todos"}}, {.permissoes = {"agenda"}}}});
        agTodos = novo(c.employees[0].empresaUsuarioId);
        agTecnico = novo(c.employees[1].empresaUsuarioId);
        lemTodos = lembrete(agTodos);
        lemTecnico = lembrete(agTecnico);
    }
    // Inserts through SQL instead of the save function, so the scenario does not depend on what
    // the tests below check.
    std::string novo(const std::string& tecnico)
    {
        return vt::sqlValue(
            "insert into public.agendamentos (empresa_id, tecnico_id, data_agendada, hora_inicio, hora_fim)"
            " values ($1, $2, '2026-03-10', '08:00', '09:00') returning id::text",
            {c.id, tecnico});
    }
    // lembrar_em lies one minute in the past, so the reminder is already due when it is created.
    std::string lembrete(const std::string& ag)
    {
        return vt::sqlValue("insert into public.agendamento_lembretes (empresa_id, agendamento_id, lembrar_em)"
                            " values ($1, $2, now() - interval '1 minute') returning id::text",
                            {c.id, ag});
    }
};

// Gathers the row ids in a set, so a comparison does not depend on the order in which the rows
// arrive. It needs a JSON array of rows with a text id; the caller asserts status 200 first for
// that reason.
std::set<std::string> ids(const vt::HttpResponse& r)
{
    std::set<std::string> s;
    for (const auto& row : r.json)
        s.insert(row["id"].get<std::string>());
    return s;
}

// Four users send the same two queries about the first company, and the ids they get back are
// compared with what their role may see. The second scenario supplies a user and rows of an
// unrelated company.
TEST(AgendaBackend, VisibilityOfAppointmentsAndRemindersThroughRest)
{
    Cenario s;
    Cenario outra;
    vt::Http http;
    // user points into the two scenarios above, which therefore have to outlive the table.
    struct Caso
    {
        const char* quem;
        const vt::TestUser* user;
        std::set<std::string> agendamentos;
        std::set<std::string> lembretes;
    };
    const Caso casos[] = {
        {"admin", &s.c.admin, {s.agTodos, s.agTecnico}, {s.lemTodos, s.lemTecnico}},
        {"agenda_todos", &s.c.employees[0], {s.agTodos, s.agTecnico}, {s.lemTodos, s.lemTecnico}},
        {"tecnico", &s.c.employees[1], {s.agTecnico}, {s.lemTecnico}},
        {"outra empresa", &outra.c.admin, {outra.agTodos, outra.agTecnico}, {outra.lemTodos, outra.lemTecnico}},
    };
    for (const Caso& c : casos) {
        // The assertions in the loop are shared by the four users, so the trace names the one that
        // failed.
        SCOPED_TRACE(c.quem);
        const auto h = vt::userHeaders(c.user->signIn());
        // The query asks for the whole company and names no technician. When the technician gets
        // one row instead of two, the difference comes from the access rules and not from the
        // filter.
        const auto ags = http.get("/rest/v1/agendamentos?select=id&empresa_id=eq." + s.c.id, h);
        const auto lems = http.get("/rest/v1/agendamento_lembretes?select=id&empresa_id=eq." + s.c.id, h);
        // These stop the test before ids walks an error body, which would not be an array of rows.
        ASSERT_EQ(ags.status, 200) << ags.body;
        ASSERT_EQ(lems.status, 200) << lems.body;
        // Another company's user asks for this company's rows and gets none.
        const bool outraEmpresa = c.user == &outra.c.admin;
        // Hidden rows show as a successful answer with an empty list, not as an error, so the
        // status check above holds for the outsider too.
        EXPECT_EQ(ids(ags), outraEmpresa ? std::set<std::string>{} : c.agendamentos);
        EXPECT_EQ(ids(lems), outraEmpresa ? std::set<std::string>{} : c.lembretes);
    }
}

// Saves as the given user, with a new sign-in on each call, and folds status and body into one
// object so a test can check either and dump both. Passing nullptr as lem sends a JSON null, which
// asks for no reminder.
json salvar(const vt::TestUser& u, const json& ag, const json& lem)
{
    vt::Http http;
    const auto r = http.post("/rest/v1/rpc/salvar_agendamento", {{"p_agendamento", ag}, {"p_lembrete", lem}},
                             vt::userHeaders(u.signIn()));
    // When the answer did not parse as JSON, its raw text takes the body's place, so a failure
    // message still shows what the server said.
    return {{"status", r.status}, {"body", r.json.is_null() ? json(r.body) : r.json}};
}

// One appointment goes through several saves, and each step starts from the state the step before
// left: two equal saves, a reminder marked read and saved again, a save that keeps the reminder,
// and one that removes it.
TEST(AgendaBackend, SaveTwiceWithOneIdKeepsOneRowAndItsReminder)
{
    Cenario s;
    // The caller chooses the id, which is what lets the second save meet the same row instead of
    // creating another.
    const std::string id = uuid();
    // The end lies before the start, so the visit runs past midnight, and the description carries
    // spaces at both ends. The check on "120 TROCA" further down depends on both.
    const json ag = {{"id", id},
                     {"tecnico_id", s.c.employees[1].empresaUsuarioId},
                     {"data_agendada", "2026-03-10"},
                     {"hora_inicio", "23:00:00"},
                     {"hora_fim", "01:00:00"},
                     {"descricao", " TROCA "},
                     {"status", "ABERTO"}};
    // 01:00 UTC on the 11th is 22:00 on the 10th at UTC-3, which is 60 minutes before the 23:00
    // start and so agrees with antecedencia_minutos.
    const json lem = {{"antecedencia_minutos", 60},
                      {"lembrar_em", "2026-03-11T01:00:00.000Z"},
                      {"lembrar_cliente", true},
                      {"canal_cliente", "EMAIL"}};
    // The second pass repeats the request unchanged, as a client would after losing the first
    // answer. It has to succeed and return the same id, not fail on a duplicate key.
    for (int i = 0; i < 2; ++i) {
        const json r = salvar(s.c.employees[1], ag, lem);
        ASSERT_EQ(r["status"], 200) << r.dump();
        EXPECT_EQ(r["body"]["id"], id);
    }
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.agendamentos where id = $1", {id}), "1");
    // From 23:00 to 01:00 is 60 minutes up to midnight plus 60 after it, so 120; a plain
    // subtraction would give -1320. The description has lost its outer spaces.
    EXPECT_EQ(
        vt::sqlValue("select duracao_minutos::text || ' ' || descricao from public.agendamentos where id = $1", {id}),
        "120 TROCA");
    // Grouping by channel yields count and channel in one text. A second reminder left by the
    // repeated save would read "2 EMAIL".
    EXPECT_EQ(vt::sqlValue("select count(*)::text || ' ' || canal_cliente from public.agendamento_lembretes"
                           " where agendamento_id = $1 group by canal_cliente",
                           {id}),
              "1 EMAIL");

    // A read reminder saved again is pending and unsent; switching it off removes it.
    vt::sqlAsSuperuser("update public.agendamento_lembretes set status_interno = 'LIDO', lido_em = now(),"
                       " cliente_enviado_em = now() where agendamento_id = $1",
                       {id});
    ASSERT_EQ(salvar(s.c.employees[1], ag, lem)["status"], 200);
    // The three parts are the state and whether the two timestamps are null. The update above had
    // set them to LIDO and to real times, so this text can only come from the save.
    EXPECT_EQ(vt::sqlValue(
                  "select status_interno || ' ' || (lido_em is null)::text || ' ' || (cliente_enviado_em is null)::text"
                  " from public.agendamento_lembretes where agendamento_id = $1",
                  {id}),
              "PENDENTE true true");
    // A form that could not read the reminder (opened offline) and left its switch alone keeps it.
    vt::Http http;
    // Posted directly because salvar does not send p_manter_lembrete. The reminder is null here as
    // well, so the flag alone tells "leave it as it is" from "remove it".
    const auto mantido = http.post("/rest/v1/rpc/salvar_agendamento",
                                   {{"p_agendamento", ag}, {"p_lembrete", nullptr}, {"p_manter_lembrete", true}},
                                   vt::userHeaders(s.c.employees[1].signIn()));
    ASSERT_EQ(mantido.status, 200) << mantido.body;
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.agendamento_lembretes where agendamento_id = $1", {id}),
              "1");
    // The same null reminder without the flag: this time the row goes.
    ASSERT_EQ(salvar(s.c.employees[1], ag, nullptr)["status"], 200);
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.agendamento_lembretes where agendamento_id = $1", {id}),
              "0");
}

// The appointment is valid by itself, and the fault sits in its reminder. If the two were written
// in separate transactions, the appointment would remain after the error.
TEST(AgendaBackend, AFailingReminderRollsTheAppointmentBack)
{
    Cenario s;
    const std::string id = uuid();
    const json ag = {{"id", id},
                     {"tecnico_id", s.c.admin.empresaUsuarioId},
                     {"data_agendada", "2026-03-10"},
                     {"hora_inicio", "08:00:00"},
                     {"hora_fim", "09:00:00"}};
    // "amanha" cannot be read as a timestamp, so the reminder's part of the save fails.
    const json r = salvar(s.c.admin, ag, {{"antecedencia_minutos", 60}, {"lembrar_em", "amanha"}});
    EXPECT_NE(r["status"], 200);
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.agendamentos where id = $1", {id}), "0");
}

// Five saves that must be refused, with the database checked after each one, since an error status
// alone does not prove that nothing was written.
TEST(AgendaBackend, SaveRefusesOtherCompaniesRowsAndOtherTechniciansForAPlainTechnician)
{
    Cenario s;
    Cenario outra;
    // Inserted through SQL, because the user who will refer to these rows belongs to the other
    // company.
    const std::string servicoOutra = vt::sqlValue(
        "insert into public.servicos (empresa_id, nome) values ($1, 'LIMPEZA') returning id::text", {outra.c.id});
    const std::string clienteOutra = vt::sqlValue(
        "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE DELES') returning id::text", {outra.c.id});
    struct Caso
    {
        const char* nome;
        const vt::TestUser* user;
        json ag;
    };
    // Each payload holds one value its user may not use and is otherwise minimal, so a refusal
    // points to that value.
    const Caso casos[] = {
        {"tecnico agenda para outro",
         &s.c.employees[1],
         {{"id", uuid()}, {"tecnico_id", s.c.employees[0].empresaUsuarioId}, {"data_agendada", "2026-03-10"}}},
        {"servico de outra empresa",
         &s.c.admin,
         {{"id", uuid()}, {"servico_id", servicoOutra}, {"data_agendada", "2026-03-10"}}},
        {"id de outra empresa", &s.c.admin, {{"id", outra.agTodos}, {"data_agendada", "2026-03-10"}}},
        {"cliente de outra empresa",
         &s.c.admin,
         {{"id", uuid()}, {"cliente_id", clienteOutra}, {"data_agendada", "2026-03-10"}}},
        {"tecnico de outra empresa",
         &s.c.admin,
         {{"id", uuid()}, {"tecnico_id", outra.c.employees[1].empresaUsuarioId}, {"data_agendada", "2026-03-10"}}},
    };
    for (const Caso& c : casos) {
        // No reminder is sent, so a refusal cannot come from the reminder's own checks.
        const json r = salvar(*c.user, c.ag, nullptr);
        EXPECT_NE(r["status"], 200) << c.nome << " " << r.dump();
        // The count is limited to the caller's company as well. In the case with the other
        // company's id, the row does exist there, and a count by id alone would give 1.
        EXPECT_EQ(vt::sqlValue("select count(*)::text from public.agendamentos where id = $1 and empresa_id = $2",
                               {c.ag["id"].get<std::string>(), s.c.id}),
                  "0")
            << c.nome;
    }
    EXPECT_EQ(vt::sqlValue("select data_agendada::text from public.agendamentos where id = $1", {outra.agTodos}),
              "2026-03-10");
}

TEST(AgendaBackend, DeletingAnAppointmentDeletesItsReminder)
{
    Cenario s;
    vt::Http http;
    // Deleted through REST as a signed-in admin, so the access rules and the removal of the
    // reminder are exercised by the same request.
    const auto r = http.del("/rest/v1/agendamentos?id=eq." + s.agTecnico, vt::userHeaders(s.c.admin.signIn()));
    // Below 300 covers a delete answered with a body (200) or without one (204).
    ASSERT_LT(r.status, 300) << r.body;
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.agendamento_lembretes where id = $1", {s.lemTecnico}),
              "0");
    // The other appointment's reminder has to survive, which shows that the deletion reached no
    // further than its own appointment.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.agendamento_lembretes where id = $1", {s.lemTodos}), "1");
}

// The update writes the two times and leaves duracao_minutos out, so the number read back was
// worked out by the database.
TEST(AgendaBackend, DurationFollowsTheTimesAcrossMidnight)
{
    Cenario s;
    struct Caso
    {
        const char* inicio;
        const char* fim;
        const char* duracao;
    };
    // 23:30 to 00:30 is -1380 minutes by subtraction; adding a day of 1440 gives 60. The first
    // pair stays within one day and needs no such step.
    const Caso casos[] = {{"08:00", "09:30", "90"}, {"23:00", "01:00", "120"}, {"23:30", "00:30", "60"}};
    for (const Caso& c : casos) {
        // The cases share one row, so they also show that the duration is worked out again on
        // update and not just at insertion.
        vt::sqlAsSuperuser("update public.agendamentos set hora_inicio = $2, hora_fim = $3 where id = $1",
                           {s.agTodos, c.inicio, c.fim});
        EXPECT_EQ(vt::sqlValue("select duracao_minutos::text from public.agendamentos where id = $1", {s.agTodos}),
                  c.duracao)
            << c.inicio << "-" << c.fim;
    }
}

TEST(AgendaBackend, SettingsChecksAndRights)
{
    Cenario s;
    // This company plays two parts: its employee lacks the agenda permission, and its admin is a
    // stranger to the first company.
    const auto tecnicoSemAgenda = vt::createCompany({.employees = {{.permissoes = {"clientes"}}}});
    // dias is a PostgreSQL array literal, and ok says whether the database should accept the row.
    struct Caso
    {
        const char* nome;
        const vt::TestUser* user;
        std::string empresa;
        const char* dias;
        const char* inicio;
        const char* fim;
        bool ok;
    };
    // The accepted rows mark the limits: days may come unsorted, 1 to 7 are valid, and 08:00 to
    // 08:01 is long enough. The refused ones step just past them: no day, day 8, or an end equal
    // to the start.
    const Caso casos[] = {
        {"admin", &s.c.admin, s.c.id, "{5,1}", "08:00", "08:01", true},
        {"agenda", &s.c.employees[1], s.c.id, "{1,2,3,4,5,6,7}", "06:00", "21:00", true},
        {"dias vazios", &s.c.admin, s.c.id, "{}", "08:00", "18:00", false},
        {"dia 8", &s.c.admin, s.c.id, "{1,8}", "08:00", "18:00", false},
        {"fim antes do inicio", &s.c.admin, s.c.id, "{1}", "08:00", "08:00", false},
        {"sem agenda", &tecnicoSemAgenda.employees[0], tecnicoSemAgenda.id, "{1}", "08:00", "18:00", false},
        {"outra empresa", &tecnicoSemAgenda.admin, s.c.id, "{1}", "08:00", "18:00", false},
    };
    for (const Caso& c : casos) {
        // The second case meets the row the admin's case left, so it goes through the update
        // branch, while the first one inserts. Both branches thus run under the user's own rights.
        const vt::SqlResult r = vt::sqlAsUser(
            c.user->authUserId,
            "insert into public.agenda_configuracoes as a (empresa_id, dias_trabalho, hora_inicio, hora_fim)"
            " values ($1, $2::integer[], $3::time, $4::time) on conflict (empresa_id) do update"
            " set dias_trabalho = excluded.dias_trabalho, hora_inicio = excluded.hora_inicio,"
            " hora_fim = excluded.hora_fim returning empresa_id",
            {c.empresa, c.dias, c.inicio, c.fim});
        EXPECT_EQ(r.ok, c.ok) << c.nome << " " << r.message;
    }
    // Everyone in the company reads it.
    const vt::SqlResult leitura =
        vt::sqlAsUser(s.c.employees[0].authUserId, "select hora_inicio::text from public.agenda_configuracoes");
    ASSERT_TRUE(leitura.ok) << leitura.message;
    // The query names no company, so the single row is what the access rules let this employee
    // read.
    EXPECT_EQ(leitura.rows.size(), 1u);
}

// The address function on the running backend, pointed by the fixture at the fake provider.
TEST(AgendaBackend, AddressFunctionNeedsASessionAndMapsTheProvider)
{
    const auto c = vt::createCompany();
    vt::Http http;
    // anonHeaders carries no user session, and the function answers 401 before it looks anything
    // up.
    const auto semSessao =
        http.post("/functions/v1/google-address", {{"action", "search"}, {"input", "paulista"}}, vt::anonHeaders());
    EXPECT_EQ(semSessao.status, 401) << semSessao.body;

    const auto h = vt::userHeaders(c.admin.signIn());
    const auto busca =
        http.post("/functions/v1/google-address",
                  {{"action", "search"}, {"input", "paulista"}, {"sessionToken", "abcDEF1234567890"}}, h);
    // Status and size are asserted before element 0 is read, because indexing past the end of a
    // constant JSON array is undefined.
    ASSERT_EQ(busca.status, 200) << busca.body;
    ASSERT_EQ(busca.json["suggestions"].size(), 1u) << busca.body;
    EXPECT_EQ(busca.json["suggestions"][0]["placeId"], "fake-paulista-1000");
    EXPECT_EQ(busca.json["suggestions"][0]["description"],
              "Avenida Paulista, 1000 - Bela Vista, São Paulo - SP, Brasil");

    // The description sent is "x", yet the expected address is the provider's text, so the details
    // are not an echo of the request.
    const auto det = http.post("/functions/v1/google-address",
                               {{"action", "details"}, {"placeId", "fake-praca-da-se"}, {"description", "x"}}, h);
    ASSERT_EQ(det.status, 200) << det.body;
    // Parts the provider does not have, here the number and the postal code, arrive as empty
    // strings. Comparing the whole object also catches a missing or an extra key.
    EXPECT_EQ(det.json["details"],
              json::parse(R"({"street":"Praça da Sé","number":"","neighborhood":"Sé","city":"São Paulo","state":"SP",
                              "postalCode":"","formattedAddress":"Praça da Sé - Sé, São Paulo - SP, Brasil"})"));

    // This input takes the path where the provider fails. The answer is a 502 with a message the
    // user can act on by typing the address.
    const auto falha = http.post("/functions/v1/google-address", {{"action", "search"}, {"input", "rua FALHA"}}, h);
    EXPECT_EQ(falha.status, 502) << falha.body;
    EXPECT_EQ(falha.json["error"], "Serviço de endereços indisponível. Digite o endereço.");

    // Nothing is done for a user who still owes the first-access change.
    vt::CompanyOptions o;
    // Has to be set before createCompany, which builds the admin from these options.
    o.adminDeveAlterarSenha = true;
    const auto pendente = vt::createCompany(o);
    // The sign-in itself works for this user, so the refusal is a 403 about his pending password
    // and not the 401 of a missing session.
    const auto recusada = http.post("/functions/v1/google-address", {{"action", "search"}, {"input", "paulista"}},
                                    vt::userHeaders(pendente.admin.signIn()));
    EXPECT_EQ(recusada.status, 403) << recusada.body;
    EXPECT_EQ(recusada.json["error"], "Troque a senha temporária no primeiro acesso antes de continuar.");
}

} // namespace
