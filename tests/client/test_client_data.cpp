// Table queries, writes, RPC, edge functions and storage through the client, against the test backend.
#include "client_test_support.h"

#include "backend/backend_http.h"
#include "http_client.h"
#include "test_env.h"

#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <functional>

using namespace sb;

namespace {

// Tables and a function of this run's own, open to every role like any table without row-level security.
class ClientData : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite, and makes the objects its tests share. The
    // order counts: tables and functions, then grants, then the schema reload, then the wait until
    // the API serves the tables.
    static void SetUpTestSuite()
    {
        ct::Db db;
        clientes = QString::fromStdString(ct::uniqueName("ct_clientes"));
        ordens = QString::fromStdString(ct::uniqueName("ct_ordens"));
        soma = QString::fromStdString(ct::uniqueName("ct_soma"));
        recusa = QString::fromStdString(ct::uniqueName("ct_recusa"));
        fechada = QString::fromStdString(ct::uniqueName("ct_fechada"));
        // Table and function names are identifiers, which $1 parameters cannot stand for, so they
        // are spliced into the statements as text.
        const auto c = clientes.toStdString(), o = ordens.toStdString(), f = soma.toStdString(),
                   r = recusa.toStdString(), x = fechada.toStdString();
        // The column rules are there to be broken later: a missing nome gives 23502, a repeated
        // email 23505, and visita turns down bad dates. The unique email is also what upsert
        // resolves its conflicts on.
        db.exec("create table public." + c +
                " (id serial primary key, nome text not null, email text unique, cidade text, visita date)");
        // The foreign key lets the API embed a client in an order and gives 23503 from both sides.
        // numeric(12,2) leaves ten digits before the decimal point, so 1e20 does not fit.
        db.exec("create table public." + o + " (id serial primary key, cliente_id int references public." + c +
                "(id), descricao text not null check (char_length(descricao) <= 20), valor numeric(12,2))");
        // No volatility is stated, so PostgreSQL takes the function as VOLATILE. That is why
        // calling it counts as a possible write below, although it just adds two numbers.
        db.exec("create function public." + f + "(a int, b int) returns int language sql as $$ select a + b $$");
        // A function's own refusal, worded by it under one of the database's codes.
        db.exec("create function public." + r +
                "(codigo text, texto text) returns void language plpgsql as $$ begin raise exception '%', texto "
                "using errcode = codigo; end $$");
        db.exec("create table public." + x + " (id serial primary key)"); // granted to nobody
        db.exec("grant execute on function public." + r + "(text, text) to anon, authenticated");
        for (const auto& t : {c, o})
            db.exec("grant all on public." + t + " to anon, authenticated");
        // A serial column draws its ids from a sequence, which has privileges of its own. Without
        // this grant the API roles could not insert, even with full rights on the table.
        db.exec("grant usage on all sequences in schema public to anon, authenticated");
        db.exec("grant execute on function public." + f + "(int, int) to anon, authenticated");
        db.reloadSchema();
        // Holds the first test back until the API knows all three tables, including the one nobody
        // may read; a query sent sooner could fail for an unknown table.
        vt::waitUntilServed({c, o, x});
    }

    void SetUp() override
    {
        client = &ct::freshClient();
        // Both tables go in one statement because PostgreSQL refuses to truncate a table that
        // another one references unless both are named. Ids start again from 1 for the next test.
        db.exec("truncate public." + ordens.toStdString() + ", public." + clientes.toStdString() + " restart identity");
    }

    // Each call gives a new builder, so filters set for one query do not carry over into the next.
    QueryBuilder cli() { return client->from(clientes); }

    // Rows the way a user would create them, ids handed back.
    int addCliente(const QString& nome, const QVariant& visita = {}, const QString& cidade = {})
    {
        // Writes straight to the database, past the client, so neither its session nor its write
        // count plays a part. An argument left out arrives as an empty string and nullif turns it
        // into null: no visita gives a null date, not a failed cast.
        return std::stoi(
            db.exec("insert into public." + clientes.toStdString() +
                        " (nome, visita, cidade) values ($1, nullif($2, '')::date, nullif($3, '')) returning id",
                    {nome.toStdString(), visita.toString().toStdString(), cidade.toStdString()})
                .at(0));
    }

    // Static because SetUpTestSuite fills them before any fixture object exists.
    static inline QString clientes, ordens, soma, recusa, fechada;
    ct::Db db;
    // Points to the process-wide client and does not own it; SetUp sets it anew for each test.
    SupabaseClient* client = nullptr;
};

// A row without nome yields an empty string and is not skipped, so the list has as many entries as
// there are rows and a missing column shows up in the comparison.
QStringList names(const QJsonArray& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.toObject().value("nome").toString();
    return out;
}

} // namespace

TEST_F(ClientData, SelectWithEmbeddedResourceAndNullsLastOrdering)
{
    // The rows go in as March, no date, January. That order matches neither expected result, so a
    // query that ignored the ordering would fail both checks.
    const int ana = addCliente("ANA", QStringLiteral("2024-03-01"));
    const int bia = addCliente("BIA");
    const int caio = addCliente("CAIO", QStringLiteral("2024-01-15"));
    db.exec("insert into public." + ordens.toStdString() + " (cliente_id, descricao, valor) values ($1, 'TROCA', 10.5)",
            {std::to_string(caio)});

    // The flags after the column are ascending and nulls first. True and false give January,
    // March, then the row without a date.
    const QJsonArray rows = ct::wait(cli().select("id, nome, visita").order("visita", true, false).execute());
    EXPECT_EQ(names(rows), (QStringList{"CAIO", "ANA", "BIA"}));
    EXPECT_TRUE(rows.at(2).toObject().value("visita").isNull());
    // Both flags turned round: the row without a date leads, then March, then January.
    const QJsonArray nullsFirst = ct::wait(cli().select("nome").order("visita", false, true).execute());
    EXPECT_EQ(names(nullsFirst), (QStringList{"BIA", "ANA", "CAIO"}));

    // cliente:table(id,nome) asks the API to follow the foreign key and put the referenced row
    // under the name cliente. An order points to one client, so it arrives as an object and not as
    // an array.
    const QJsonArray os = ct::wait(
        client->from(ordens).select(QStringLiteral("descricao,valor,cliente:%1(id,nome)").arg(clientes)).execute());
    ASSERT_EQ(os.size(), 1);
    const QJsonObject cliente = os.at(0).toObject().value("cliente").toObject();
    EXPECT_EQ(cliente.value("nome").toString(), "CAIO");
    EXPECT_EQ(cliente.value("id").toInt(), caio);
    EXPECT_DOUBLE_EQ(os.at(0).toObject().value("valor").toDouble(), 10.5);
    Q_UNUSED(ana);
    Q_UNUSED(bia);
}

TEST_F(ClientData, SingleAndMaybeSingleOnZeroOneAndTwoRows)
{
    addCliente("UM", {}, "RECIFE");
    addCliente("DOIS", {}, "NATAL");
    addCliente("TRES", {}, "NATAL");
    struct Row
    {
        const char* cidade;
        int found;
    };
    for (const Row r : {Row{"BELEM", 0}, Row{"RECIFE", 1}, Row{"NATAL", 2}}) {
        SCOPED_TRACE(r.cidade);
        // Kept as a base query. The calls below work on copies of it, so the same filter can be
        // sent twice without one call changing the builder of the other.
        auto q = cli().select("nome").eq("cidade", QString::fromLatin1(r.cidade));
        if (r.found == 1) {
            EXPECT_EQ(ct::wait(QueryBuilder(q).single()).value("nome").toString(), "UM");
            EXPECT_EQ(ct::wait(QueryBuilder(q).maybeSingle())->value("nome").toString(), "UM");
            continue;
        }
        try {
            ct::wait(QueryBuilder(q).single());
            // ADD_FAILURE records the failure and goes on, so the remaining towns are still tried;
            // FAIL would leave the test here.
            ADD_FAILURE() << "single() on " << r.found << " rows succeeded";
        } catch (const PostgrestException& e) {
            // PostgREST gives this code when a single object was asked for and the number of rows
            // is not one, so it covers both zero rows and two.
            EXPECT_EQ(e.code, "PGRST116");
        }
        if (r.found == 0) {
            // Zero rows are a normal answer for maybeSingle and come back as an empty optional.
            // Two rows stay an error, because there is no telling which was meant.
            EXPECT_FALSE(ct::wait(QueryBuilder(q).maybeSingle()));
        } else {
            EXPECT_THROW(ct::wait(QueryBuilder(q).maybeSingle()), PostgrestException);
        }
    }
}

TEST_F(ClientData, WritesReturnTheirRowsWhenAskedTo)
{
    QJsonArray two{QJsonObject{{"nome", "ANA"}, {"email", "ana@x.com"}},
                   QJsonObject{{"nome", "BIA"}, {"email", "bia@x.com"}}};
    const QJsonArray inserted = ct::wait(cli().insert(two).select("id,nome").execute());
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(names(inserted), (QStringList{"ANA", "BIA"}));
    // Kept so that the upsert can be shown to hit this row.
    const int anaId = inserted.at(0).toObject().value("id").toInt();

    // Without select() the write answers nothing.
    EXPECT_TRUE(ct::wait(cli().insert(QJsonObject{{"nome", "SEM RETORNO"}}).execute()).isEmpty());

    const QJsonArray upserted =
        ct::wait(cli().upsert(QJsonObject{{"email", "ana@x.com"}, {"nome", "ANA MARIA"}}, "email").select().execute());
    ASSERT_EQ(upserted.size(), 1);
    // The same id proves that the conflict on email updated ANA's row; a new row would have
    // brought a new id.
    EXPECT_EQ(upserted.at(0).toObject().value("id").toInt(), anaId);
    EXPECT_EQ(upserted.at(0).toObject().value("nome").toString(), "ANA MARIA");

    const QJsonObject updated =
        ct::wait(cli().update(QJsonObject{{"cidade", "OLINDA"}}).eq("id", anaId).select().single());
    EXPECT_EQ(updated.value("cidade").toString(), "OLINDA");

    const QJsonArray removed = ct::wait(cli().remove().eq("email", "bia@x.com").select("nome").execute());
    EXPECT_EQ(names(removed), QStringList{"BIA"});
    // Three rows were inserted, the upsert added none and the delete took BIA, which leaves ANA
    // MARIA and SEM RETORNO.
    EXPECT_EQ(ct::wait(cli().executeCount()), 2);
    EXPECT_EQ(ct::wait(cli().eq("cidade", "OLINDA").executeCount()), 1);

    // count() asks for the total beside the rows: limit(1) cuts the page to one row while the
    // total stays 2. The builder has a name because countResult() is read from it after execute().
    auto counted = cli().select("nome").count().limit(1);
    EXPECT_EQ(ct::wait(counted.execute()).size(), 1);
    EXPECT_EQ(counted.countResult(), 2);
}

TEST_F(ClientData, DatabaseErrorsArriveAsPostgrestExceptions)
{
    try {
        ct::wait(cli().insert(QJsonObject{{"cidade", "SEM NOME"}}).execute());
        FAIL() << "insert without the required column succeeded";
    } catch (const PostgrestException& e) {
        // The code is PostgreSQL's own SQLSTATE, here for a null in a required column, handed
        // through unchanged.
        EXPECT_EQ(e.code, "23502");
        EXPECT_FALSE(e.message().isEmpty());
    }
}

// The database refuses these before any function could word the error: the client says it in Portuguese.
TEST_F(ClientData, ValuesTheColumnCannotHoldArriveInPortuguese)
{
    const int ana = std::stoi(db.exec("insert into public." + clientes.toStdString() +
                                      " (nome, email) values ('ANA', 'ana@x.com') returning id")
                                  .at(0));
    struct Case
    {
        QString tabela;
        QJsonObject linha;
        QString code, message;
        // The default suits the bad values; the two clashes with existing data, 23503 and 23505,
        // set 409 themselves.
        int status = 400;
    };
    // Several codes can share one sentence. 2026-02-31 and 31/02/2026 have the shape of a date
    // with a field out of range, hence 22008, while amanha is no date at all, hence 22007. For
    // valor, 1e20 overflows the column (22003) and "12,50" is not a number in PostgreSQL's syntax
    // (22P02). The text of 21 letters is one over the limit of 20 in the check.
    const QList<Case> cases{
        {clientes, {{"nome", "A"}, {"visita", "2026-02-31"}}, "22008", "Data invalida."},
        {clientes, {{"nome", "B"}, {"visita", "31/02/2026"}}, "22008", "Data invalida."},
        {clientes, {{"nome", "C"}, {"visita", "amanha"}}, "22007", "Data invalida."},
        {ordens, {{"descricao", "D"}, {"valor", "Infinity"}}, "22003", "Valor invalido."},
        {ordens, {{"descricao", "E"}, {"valor", 1e20}}, "22003", "Valor invalido."},
        {ordens, {{"descricao", "F"}, {"valor", "12,50"}}, "22P02", "Valor invalido."},
        {ordens, {{"valor", 1}}, "23502", "Preencha o campo descricao."},
        {ordens,
         {{"descricao", QString(21, u'X')}},
         "23514",
         "Valor não aceito em descricao: vazio, longo demais ou fora do permitido."},
        {ordens, {{"descricao", "G"}, {"cliente_id", 999999}}, "23503", "Registro relacionado não encontrado.", 409},
        {clientes, {{"nome", "H"}, {"email", "ana@x.com"}}, "23505", "Já existe um registro com estes dados.", 409},
    };
    for (const auto& c : cases) {
        // Labels a failure with the row that was sent, since several cases share the same table
        // and code.
        SCOPED_TRACE(QJsonDocument(c.linha).toJson(QJsonDocument::Compact).toStdString());
        try {
            ct::wait(client->from(c.tabela).insert(c.linha).execute());
            ADD_FAILURE() << "stored";
        } catch (const PostgrestException& e) {
            EXPECT_EQ(e.code.toStdString(), c.code.toStdString());
            EXPECT_EQ(e.status, c.status);
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
        }
    }
    // A record another one points to stays, and the refusal says why.
    ct::wait(client->from(ordens).insert(QJsonObject{{"descricao", "DA ANA"}, {"cliente_id", ana}}).execute());
    try {
        ct::wait(client->from(clientes).remove().eq("id", ana).execute());
        ADD_FAILURE() << "removed";
    } catch (const PostgrestException& e) {
        // The code is the one an unknown cliente_id gave above, yet the sentence differs, so the
        // client needs more than the code to tell a missing parent from a record still in use.
        EXPECT_EQ(e.code, "23503");
        EXPECT_EQ(e.message(), "Este registro está em uso em outro cadastro e não pode ser excluído.");
    }
    // Counted in the database itself, not through the API: one client and one order means that
    // none of the refused rows was stored and that ANA survived the delete.
    EXPECT_EQ(db.exec("select count(*) from public." + clientes.toStdString()).at(0), "1");
    EXPECT_EQ(db.exec("select count(*) from public." + ordens.toStdString()).at(0), "1");
}

// Under the same codes, a function's own sentence is what the user reads; a table the role may not touch is told
// in Portuguese too.
TEST_F(ClientData, FunctionsOwnSentencesStayAndRefusedAccessIsWorded)
{
    // The client has a sentence of its own for these codes, as the test above and the end of this
    // one show. Here the function's text must win over it.
    for (const char* codigo : {"23514", "23503", "23505", "42501", "22P02"}) {
        SCOPED_TRACE(codigo);
        try {
            ct::wait(client->rpc(recusa, QJsonObject{{"codigo", codigo}, {"texto", "Informe a razao social."}}));
            ADD_FAILURE() << "no refusal";
        } catch (const PostgrestException& e) {
            EXPECT_EQ(e.code, QLatin1String(codigo));
            EXPECT_EQ(e.message(), "Informe a razao social.");
        }
    }
    try {
        // This table has no grant, so the refusal comes from the database and not from a function.
        // The same 42501 that kept its text in the loop now gets the client's sentence.
        ct::wait(client->from(fechada).select().execute());
        ADD_FAILURE() << "read";
    } catch (const PostgrestException& e) {
        EXPECT_EQ(e.code, "42501");
        EXPECT_EQ(e.message(), "Seu usuário não tem permissão para esta operação.");
    }
}

TEST_F(ClientData, RpcReturnsTheFunctionsValue)
{
    // The API matches arguments by name, so the keys must be the parameter names a and b. The
    // function returns a plain int, so the reply is a bare number, not a row.
    QJsonObject params{{"a", 2}, {"b", 40}};
    EXPECT_EQ(ct::wait(client->rpc(soma, params)).toInt(), 42);
}

// Screens hidden meanwhile read again when the count moved: reads must leave it alone, or every read (an RPC
// that computes a figure, a count) makes every hidden screen load again.
TEST_F(ClientData, OnlyWritesMoveTheWriteCount)
{
    const ct::Login login = ct::createLogin(db);
    // Signing in and adding ANA happen before the first count is taken, so they cannot show up in
    // any case's difference.
    ct::wait(client->auth().signInWithPassword(login.email, login.password));
    const int id = addCliente("ANA", {}, "RECIFE");
    struct Case
    {
        const char* what;
        std::function<void()> run;
        quint64 writes;
    };
    // The cases run in this order and build on each other: the delete removes the BIA that the
    // insert added. Refused calls expect 0, since nothing was stored. The refused rpc leaves out
    // b, so no function fits the call.
    const QList<Case> cases{
        {"select", [&] { ct::wait(cli().eq("id", id).execute()); }, 0},
        {"count", [&] { ct::wait(cli().executeCount()); }, 0},
        {"read-only rpc", [&] { ct::wait(client->rpc("hoje_local")); }, 0},
        {"insert",
         [&] {
             ct::wait(cli().insert(QJsonObject{{"nome", "BIA"}}).execute());
         },
         1},
        {"update",
         [&] {
             ct::wait(cli().update(QJsonObject{{"cidade", "OLINDA"}}).eq("id", id).execute());
         },
         1},
        {"upsert",
         [&] {
             ct::wait(cli().upsert(QJsonObject{{"email", "c@x.com"}, {"nome", "C"}}, "email").execute());
         },
         1},
        {"delete", [&] { ct::wait(cli().remove().eq("nome", "BIA").execute()); }, 1},
        {"rpc that may write",
         [&] {
             ct::wait(client->rpc(soma, QJsonObject{{"a", 1}, {"b", 2}}));
         },
         1},
        {"refused insert",
         [&] {
             EXPECT_THROW(ct::wait(cli().insert(QJsonObject{{"cidade", "SEM NOME"}}).execute()), PostgrestException);
         },
         0},
        {"refused rpc",
         [&] {
             EXPECT_THROW(ct::wait(client->rpc(soma, QJsonObject{{"a", 1}})), PostgrestException);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter belongs to the process and has moved in earlier steps, so a case is judged
        // by the difference, not by the value.
        const quint64 before = writeCount();
        c.run();
        EXPECT_EQ(writeCount() - before, c.writes);
    }
}

// The client's list of read-only functions is the schema's STABLE and IMMUTABLE functions the API may call: a
// function that writes must never be in it, and a new read should join it.
TEST(ClientRpcs, ReadOnlyListIsTheSchemasStableFunctions)
{
    // The schema files are joined into one text, so a function and its grant are matched even when
    // they stand in different files.
    QString sql;
    const QDir dir(QStringLiteral(VANTIRO_SOURCE_DIR "/supabase/schemas"));
    for (const QString& f : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.toStdString();
        sql += QString::fromUtf8(file.readAll());
    }
    // A set, because a function may be granted to both roles and would otherwise be listed twice.
    QSet<QString> callable;
    // The dot does not match a line break, so one match stays within one GRANT line. Functions
    // granted to neither role are left out, as the API could not call them.
    static const QRegularExpression grant(
        QStringLiteral(R"(GRANT ALL ON FUNCTION public\.(\w+)\(.*\) TO (anon|authenticated);)"));
    for (auto it = grant.globalMatch(sql); it.hasNext();)
        callable.insert(it.next().captured(1));
    QStringList expected;
    // Reads the header line and the LANGUAGE line after it. The second group holds STABLE or
    // IMMUTABLE and is empty otherwise, which marks a function that may write.
    static const QRegularExpression function(
        QStringLiteral(R"(CREATE FUNCTION public\.(\w+)\([^\n]*\n\s+LANGUAGE \w+( STABLE| IMMUTABLE)?)"));
    for (auto it = function.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        // The last condition keeps a name with several overloads from appearing twice.
        if (!m.captured(2).isEmpty() && callable.contains(m.captured(1)) && !expected.contains(m.captured(1)))
            expected << m.captured(1);
    }
    // The comparison below is of joined text, so the client's own list has to be in this same
    // sorted order.
    expected.sort();
    // Reports a pattern that no longer matches the schema files as such, before the comparison
    // turns it into a confusing difference.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(SupabaseClient::readOnlyRpcs().join(u' ').toStdString(), expected.join(u' ').toStdString());
}

TEST_F(ClientData, FilterValuesWithReservedCharactersRoundTripAndInjectNothing)
{
    // Commas, brackets, quotes and backslashes have a meaning in the API's filter lists, and &, =
    // and + have one in a URL. "x),nome.neq.(y" would close a list and add a filter if sent bare,
    // and * is the wildcard of pattern filters.
    const QStringList tricky{"O'Brien, Ltda.", "ACME (filial)", "diz \"olá\"",    "barra \\ invertida",
                             "a&b=c+d",        "São João: 1.5", "x),nome.neq.(y", "*"};
    QJsonArray rows;
    for (const auto& n : tricky)
        rows.append(QJsonObject{{"nome", n}});
    // The witness row: a value that broke out of its filter would bring OUTRO back as well.
    addCliente("OUTRO");
    ct::wait(cli().insert(rows).execute());

    for (const auto& n : tricky) {
        SCOPED_TRACE(n.toStdString());
        EXPECT_EQ(names(ct::wait(cli().select("nome").eq("nome", n).execute())), QStringList{n});
        // A second name that matches nothing makes this a real list, so a comma inside the tested
        // value must not split it into more entries.
        EXPECT_EQ(names(ct::wait(cli().select("nome").in_("nome", QVariantList{n, "NINGUEM"}).execute())),
                  QStringList{n});
        // or_ takes filter text as written, so the caller has to quote the value first; eq and in_
        // above are given it bare. The email half matches nothing, since these rows have no email.
        const QString quoted = quoteFilterValue(n);
        EXPECT_EQ(
            names(ct::wait(cli().select("nome").or_(QStringLiteral("nome.eq.%1,email.eq.%1").arg(quoted)).execute())),
            QStringList{n});
    }
    const QVariantList all(tricky.begin(), tricky.end());
    // All eight values in one list must find eight of the nine rows, leaving out OUTRO.
    EXPECT_EQ(ct::wait(cli().in_("nome", all).executeCount()), tricky.size());
}

TEST_F(ClientData, FunctionErrorsCarryStatusAndBody)
{
    // No user signed in: the access request, open to anyone, refuses a request without a name in its own words.
    try {
        ct::wait(client->functions().invoke("solicitar-cadastro", QJsonObject{{"x", 1}}));
        FAIL() << "solicitar-cadastro took a request without a name";
    } catch (const FunctionException& e) {
        EXPECT_EQ(e.status, 400);
        EXPECT_EQ(e.body.toObject().value("error").toString(), QStringLiteral("Informe seu nome."));
        // The client takes the error text out of the JSON body for its message, so a caller can
        // show it without opening the body.
        EXPECT_EQ(e.message(), e.body.toObject().value("error").toString());
    }
    // A function that needs a session refuses the anonymous key's body before reading it.
    try {
        ct::wait(client->functions().invoke("whoami", QJsonObject{{"x", 1}}));
        FAIL() << "whoami answered an anonymous caller";
    } catch (const FunctionException& e) {
        EXPECT_EQ(e.status, 401);
    }
    try {
        // A unique name makes sure that no deployed function answers by chance.
        ct::wait(client->functions().invoke(QString::fromStdString(ct::uniqueName("nao-existe"))));
        FAIL() << "a missing function answered";
    } catch (const FunctionException& e) {
        EXPECT_EQ(e.status, 404);
    }

    const auto login = ct::createLogin(db);
    ct::wait(client->auth().signInWithPassword(login.email, login.password));
    // The same client and function as in the refusal above; what changed is the session, so the
    // 401 came from its absence.
    const QJsonValue who = ct::wait(client->functions().invoke("whoami"));
    EXPECT_EQ(who.toObject().value("id").toString(), login.id);
}

TEST_F(ClientData, StorageUploadSignedDownloadAndPublicUrl)
{
    const std::string privado = ct::uniqueName("privado"), publico = ct::uniqueName("publico");
    // The id and the name of a bucket are the same text, which is why each parameter is used
    // twice.
    db.exec("insert into storage.buckets(id, name, public) values ($1, $1, false), ($2, $2, true)", {privado, publico});
    // Access needs this policy: using decides which stored objects a user may read, replace or
    // delete, and with check decides what may be written. The statement takes no parameters, so
    // the names are spliced in.
    db.exec("create policy " + ct::uniqueName("p") +
            " on storage.objects for all to authenticated using (bucket_id in ('" + privado + "','" + publico +
            "')) with check (bucket_id in ('" + privado + "','" + publico + "'))");
    // The policy names the role authenticated, so the uploads below need a signed-in user.
    const auto login = ct::createLogin(db);
    ct::wait(client->auth().signInWithPassword(login.email, login.password));

    // The explicit length keeps the bytes behind the first zero; without it the array would end
    // after 18. The download then shows that binary content survives the trip.
    const QByteArray pdf("%PDF-1.4 conteudo \x00\x01\x02 fim", 26);
    // Spaces, an accent and brackets have to be encoded in the URL and still come back as the same
    // path.
    const QString path = QStringLiteral("empresa 1/ordens/relatório (1).pdf");
    auto bucket = client->storage().from(QString::fromStdString(privado));
    EXPECT_EQ(ct::wait(bucket.upload(path, pdf, "application/pdf")), QString::fromStdString(privado) + "/" + path);
    EXPECT_EQ(ct::wait(bucket.download(path)), pdf);
    // Same name again without upsert is refused; with upsert it replaces.
    EXPECT_THROW(ct::wait(bucket.upload(path, "outro", "application/pdf")), StorageException);
    // The last argument turns on upsert. The body is shorter than the first one, so leftovers of
    // the old content would show.
    ct::wait(bucket.upload(path, "novo", "application/pdf", "3600", true));
    EXPECT_EQ(ct::wait(bucket.download(path)), QByteArray("novo"));

    // The signed URL works for anyone holding it, without headers.
    const QString signedUrl = ct::wait(bucket.createSignedUrl(path, 60));
    // The link must be complete, with host and storage prefix, because it is handed to readers
    // that know nothing of the client's options.
    ASSERT_TRUE(signedUrl.startsWith(client->options().url + "/storage/v1/")) << signedUrl.toStdString();
    // Uses plain Qt networking instead of the client, so no key or user token goes along and the
    // URL has to do on its own.
    auto fetch = [](const QString& url) -> QCoro::Task<QPair<int, QByteArray>> {
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(url)};
        auto ssl = QSslConfiguration::defaultConfiguration();
        // Qt must be told of the test CA, since this request does not go through the client, which
        // is given it in its options.
        ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(vt::TestEnv::get().caFile)));
        req.setSslConfiguration(ssl);
        // Declared after nam, so it is destroyed first. The manager is the parent of its replies,
        // and this order keeps it from deleting the reply a second time.
        std::unique_ptr<QNetworkReply> reply(nam.get(req));
        co_await qCoro(reply.get()).waitForFinished();
        // Without an HTTP answer the status attribute is missing and reads as 0, which no check
        // here mistakes for 200 as long as it compares with that value.
        co_return qMakePair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    const auto viaSigned = ct::wait(fetch(signedUrl));
    EXPECT_EQ(viaSigned.first, 200);
    EXPECT_EQ(viaSigned.second, QByteArray("novo"));

    // Public bucket: the plain URL serves the bytes; a private bucket's public URL does not.
    auto pub = client->storage().from(QString::fromStdString(publico));
    ct::wait(pub.upload("logo.png", "PNGDATA", "image/png"));
    const auto viaPublic = ct::wait(fetch(pub.getPublicUrl("logo.png")));
    EXPECT_EQ(viaPublic.first, 200);
    EXPECT_EQ(viaPublic.second, QByteArray("PNGDATA"));
    // Asks only that the request does not succeed; the exact status of the refusal is left to the
    // server. The object does exist, as the signed URL has just shown.
    EXPECT_NE(ct::wait(fetch(bucket.getPublicUrl(path))).first, 200);

    const QStringList gone{path};
    ct::wait(bucket.remove(gone));
    try {
        ct::wait(bucket.download(path));
        FAIL() << "removed object still downloads";
    } catch (const StorageException& e) {
        // Accepts any HTTP error status, because what matters is that the object is gone, not how
        // the server words it.
        EXPECT_GE(e.status, 400);
    }
}
