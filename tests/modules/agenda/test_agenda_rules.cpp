// The agenda's pure rules and calendar layout (the zone is pinned to America/Sao_Paulo by the test's settings).
#include "agenda/core/agenda_dados.h"
#include "agenda/core/agenda_layout.h"
#include "agenda/core/agenda_regras.h"
#include "core/data_br.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace AgendaRegras;

namespace {

// A literal that does not parse raises nothing here: fromJson gives a null document and object()
// an empty object, so a typo in a test's JSON shows up only as a wrong value further on.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Like obj, but for a top-level array; JSON holding an object instead comes back as an empty
// array.
QJsonArray arr(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// Decodes as UTF-8 so that accented literals such as "Concluído" or "João" compare equal to the
// texts the rules produce.
QString s(const char* t)
{
    return QString::fromUtf8(t);
}

} // namespace

TEST(AgendaRegras, DurationTextsTypedOrStored)
{
    struct Caso
    {
        const char* texto;
        // The same table holds accepted and refused texts, which works because no accepted
        // duration is 0.
        int minutos; // 0: refused
    };
    // Blank text means the default of 60; a bare number is minutes; "1:30", "1h30" and "2h" are
    // hours with optional minutes. The accepted range is 1 to 1439, so "24h" (1440) is refused,
    // and so is "1:75", whose minutes go past 59.
    const Caso casos[] = {{"", 60},       {"  ", 60},  {"90", 90}, {"1:30", 90}, {"1h30", 90},   {"1H30", 90},
                          {"2h", 120},    {"1h", 60},  {"0", 0},   {"0:00", 0},  {"abc", 0},     {"-5", 0},
                          {"1439", 1439}, {"1440", 0}, {"24h", 0}, {"1:75", 0},  {"23:59", 1439}};
    for (const Caso& c : casos) {
        const auto d = lerDuracao(s(c.texto));
        EXPECT_EQ(d.value_or(0), c.minutos) << c.texto;
    }
    // A stored value is never refused, unlike typed text: null and negative numbers fall back to
    // 60, so an old record can still be drawn.
    EXPECT_EQ(duracaoMinutos(QJsonValue(90)), 90);
    EXPECT_EQ(duracaoMinutos(QJsonValue()), 60);
    EXPECT_EQ(duracaoMinutos(QJsonValue(-3)), 60);
}

TEST(AgendaRegras, EndTimeAndInitialDurationAcrossMidnight)
{
    struct Caso
    {
        const char* inicio;
        int minutos;
        const char* fim;
    };
    // The end wraps around the clock and carries no date: 22:15 is minute 1335, plus 1439 is 2774,
    // less 1440 is 1334, or 22:14. A start of just "8" is read as 08:00.
    const Caso casos[] = {{"23:30", 60, "00:30:00"},
                          {"08:00", 90, "09:30:00"},
                          {"08:00", 60, "09:00:00"},
                          {"22:15", 1439, "22:14:00"},
                          {"8", 30, "08:30:00"}};
    for (const Caso& c : casos)
        EXPECT_EQ(horaFimCalculada(s(c.inicio), c.minutos), s(c.fim)) << c.inicio;

    struct Reaberto
    {
        const char* inicio;
        const char* fim;
        const char* duracao;
    };
    // Reopening derives the duration from the two times. An end before the start is taken as the
    // next day: 01:00 less 23:00 is -1320 minutes, plus 1440 gives 120. Equal times are a full
    // day, and a missing start or end gives the default 60.
    const Reaberto reabertos[] = {{"23:00:00", "01:00:00", "120"},
                                  {"08:00:00", "09:30:00", "90"},
                                  {"08:00:00", "", "60"},
                                  {"", "09:00:00", "60"},
                                  {"10:00:00", "10:00:00", "1440"}};
    for (const Reaberto& r : reabertos) {
        QJsonObject a{{QStringLiteral("data_agendada"), QStringLiteral("2026-03-10")},
                      {QStringLiteral("hora_inicio"), s(r.inicio)},
                      {QStringLiteral("hora_fim"), s(r.fim)}};
        EXPECT_EQ(duracaoInicial(a), s(r.duracao)) << r.inicio << "-" << r.fim;
    }
    // Drawn into the next day.
    const auto [ini, fim] =
        intervalo(obj(R"({"data_agendada":"2026-03-10","hora_inicio":"23:00:00","hora_fim":"01:00:00"})"));
    // The record has only one date, so an end earlier than the start has to move to 11 March;
    // otherwise the interval would run backwards.
    EXPECT_EQ(fim, QDateTime(QDate(2026, 3, 11), QTime(1, 0)));
    const auto [i2, f2] =
        intervalo(obj(R"({"data_agendada":"2026-03-10","hora_inicio":"08:00","duracao_minutos":90})"));
    // With no hora_fim the end comes from duracao_minutos. secsTo counts seconds, hence the factor
    // of 60.
    EXPECT_EQ(i2.secsTo(f2), 90 * 60);
}

TEST(AgendaRegras, ReminderInstantAtUtcMinus3)
{
    struct Caso
    {
        QDate data;
        const char* hora;
        int antecedencia;
        const char* utc;
    };
    // Local time is three hours behind UTC on these dates. 08:00 is 11:00Z, and 1440 minutes
    // earlier is the same hour on the 9th. 23:30 is already 02:30Z on the 11th, so an hour earlier
    // is still the 11th in UTC. The result is compared as text, so the milliseconds and the final
    // Z are part of the format.
    const Caso casos[] = {
        {QDate(2025, 3, 10), "08:00", 1440, "2025-03-09T11:00:00.000Z"},
        {QDate(2025, 3, 10), "08:00", 15, "2025-03-10T10:45:00.000Z"},
        {QDate(2025, 3, 10), "23:30", 60, "2025-03-11T01:30:00.000Z"},
        {QDate(2025, 3, 10), "00:10", 10080, "2025-03-03T03:10:00.000Z"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(lembrarEm(c.data, s(c.hora), c.antecedencia), s(c.utc)) << c.hora << " " << c.antecedencia;
}

TEST(AgendaRegras, StatusSynonymsLabelsAndColours)
{
    struct Caso
    {
        QJsonValue entrada;
        const char* status;
        const char* label;
    };
    // Outer spaces, case, accents, gender endings and space against underscore must not matter.
    // Null and unknown texts become ABERTO, so later code only meets known codes.
    const Caso casos[] = {
        {QStringLiteral(" Finalizada "), "CONCLUIDO", "Concluído"},
        {s("concluído"), "CONCLUIDO", "Concluído"},
        {QStringLiteral("FINALIZADO"), "CONCLUIDO", "Concluído"},
        {QStringLiteral("cancelada"), "CANCELADO", "Cancelado"},
        {QStringLiteral("falta pagamento"), "FALTA_PAGAMENTO", "Falta pagamento"},
        {QStringLiteral("FALTA_DE_PAGAMENTO"), "FALTA_PAGAMENTO", "Falta pagamento"},
        {QJsonValue(), "ABERTO", "Aberto"},
        {QStringLiteral("outro"), "ABERTO", "Aberto"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(normalizarStatus(c.entrada), s(c.status));
        // The label is looked up from the normalised code, not from the raw input, which is the
        // order these two functions are meant to be chained in.
        EXPECT_EQ(labelStatus(normalizarStatus(c.entrada)), s(c.label));
    }
    EXPECT_EQ(corStatus(QStringLiteral("CONCLUIDO")), QColor(0x4CAF50));
    EXPECT_EQ(corStatus(QStringLiteral("FALTA_PAGAMENTO")), QColor(0xFFA000));
}

TEST(AgendaRegras, ReservedColoursGoToThePalette)
{
    struct Caso
    {
        const char* cor;
        // True when the technician's own colour is kept, false when the palette replaces it.
        bool propria;
    };
    // The first four are well-formed but reserved, with or without "#" and in either case; two of
    // them are the status colours checked in the test above. The last three falses are malformed:
    // five digits, empty, and a letter that is not hexadecimal.
    const Caso casos[] = {{"#d93025", false}, {"188038", false}, {"#FFA000", false}, {"#4caf50", false},
                          {"#123abc", true},  {"12345", false},  {"", false},        {"#12345G", false}};
    const QString id = QStringLiteral("abc");
    for (const Caso& c : casos) {
        const QColor cor = corTecnico(id, s(c.cor));
        // The expected value is built from corHex or corPaleta for the same id, so the table does
        // not depend on which colour the palette gives.
        EXPECT_EQ(cor, c.propria ? corHex(s(c.cor)) : corPaleta(id)) << c.cor;
    }
    // (97 + 98 + 99) % 7 = 0 -> the first palette colour; no technician also gets index 0.
    EXPECT_EQ(corPaleta(id), QColor(0x1A73E8));
    EXPECT_EQ(corPaleta(QString()), QColor(0x1A73E8));
    EXPECT_EQ(normalizarCorHex(s("#abcdef")).value_or(QString()), s("#ABCDEF"));
}

TEST(AgendaRegras, SettingsReadings)
{
    // Numbers and numeric texts are both accepted, 9 is no weekday and "x" no number, so both are
    // dropped, and the repeated 3 collapses in the set.
    EXPECT_EQ(lerDiasTrabalho(arr(R"(["2", 3, 9, "x", 3])")), (QSet<int>{2, 3}));
    EXPECT_EQ(lerDiasTrabalho(arr("[1,2,3,4,5,6,7]")).size(), 7);
    // An empty list is a valid setting meaning no days, whereas a value that is not an array
    // throws instead of being mistaken for that empty setting.
    EXPECT_TRUE(lerDiasTrabalho(arr("[]")).isEmpty());
    EXPECT_ANY_THROW(lerDiasTrabalho(QJsonValue(QStringLiteral("1,2"))));
    struct Hora
    {
        QJsonValue v;
        double decimal;
    };
    // Only text with hours and minutes is read: 07:30 is 7 + 30/60 = 7.5. "7" without a colon, a
    // plain number, null and a non-numeric hour all give the default passed by the caller, here
    // 6.0.
    const Hora horas[] = {{QStringLiteral("07:30:00"), 7.5},
                          {QStringLiteral("7"), 6.0},
                          {QJsonValue(7), 6.0},
                          {QJsonValue(), 6.0},
                          {QStringLiteral("x:30"), 6.0}};
    for (const Hora& h : horas)
        EXPECT_DOUBLE_EQ(horaDecimal(h.v, 6.0), h.decimal);
    EXPECT_EQ(horaBanco(6.0), s("06:00:00"));
    EXPECT_EQ(horaBanco(7.5), s("07:30:00"));
    // 1/60 has no exact double, so the minutes must be rounded; cutting the fraction off could
    // turn 08:01 into 08:00.
    EXPECT_EQ(horaBanco(8 + 1 / 60.0), s("08:01:00"));
    // Hours past the end of the day are held at 23:00, so the text stays a valid time.
    EXPECT_EQ(horaBanco(25), s("23:00:00"));
    EXPECT_EQ(horaExibicao(21), s("21:00"));
}

TEST(AgendaRegras, DatesBrazilianAndIso)
{
    EXPECT_EQ(DataBr::ler(s("14/03/2026")).value_or(QDate()), QDate(2026, 3, 14));
    EXPECT_EQ(DataBr::ler(s("2026-03-14")).value_or(QDate()), QDate(2026, 3, 14));
    // The whole text must be a date that exists: 31 February, trailing characters and blanks all
    // give an empty optional.
    EXPECT_FALSE(DataBr::ler(s("31/02/2026")).has_value());
    EXPECT_FALSE(DataBr::ler(s("14/03/2026x")).has_value());
    EXPECT_FALSE(DataBr::ler(s(" ")).has_value());
    EXPECT_EQ(dataIso(s("01/12/2026")), s("2026-12-01"));
    // dataIso reports bad input by throwing, where DataBr::ler returns an empty optional; callers
    // must handle each in its own way.
    EXPECT_THROW(dataIso(s("x")), std::invalid_argument);
    EXPECT_EQ(DataBr::deIso(QStringLiteral("2026-03-14T10:00:00")), s("14/03/2026"));
}

TEST(AgendaRegras, NaturalCaseAndReminderMessage)
{
    struct Caso
    {
        const char* entrada;
        const char* natural;
    };
    // Connecting words such as "das", "de", "e" and "o" stay lower case except as the first word,
    // which is why "DE SOUZA" gives "De Souza". Runs of spaces shrink to one and blank text
    // becomes empty.
    const Caso casos[] = {{"MARIA DAS DORES   SILVA", "Maria das Dores Silva"},
                          {"DE SOUZA", "De Souza"},
                          {"  ", ""},
                          {"INSTALACAO DE AR", "Instalacao de Ar"},
                          {"joão e o PÃO", "João e o Pão"}};
    for (const Caso& c : casos)
        EXPECT_EQ(textoEmFormatoNatural(s(c.entrada)), s(c.natural));

    const QJsonObject ag = obj(R"({"data_agendada":"2026-03-14","hora_inicio":"09:00:00"})");
    // With no service the "de ..." part is left out entirely. The name and service go through the
    // natural case, the date turns Brazilian and the seconds are dropped.
    EXPECT_EQ(mensagemLembrete(ag, obj(R"({"nome":"MARIA"})"), QString()),
              s("Ola, Maria! Lembramos que seu atendimento esta agendado para 14/03/2026 as 09:00."));
    // A customer without a name is greeted as "Cliente".
    EXPECT_EQ(mensagemLembrete(ag, QJsonObject(), QStringLiteral("INSTALACAO DE AR")),
              s("Ola, Cliente! Lembramos que seu atendimento de Instalacao de Ar esta agendado para 14/03/2026 as "
                "09:00."));
}

TEST(AgendaRegras, PhonesLinksAndAddresses)
{
    // The first phone is only a space, so it must count as missing and let telefone2 be chosen.
    const QJsonObject c = obj(R"({"telefone":" ","telefone2":"(19) 99876-5432","logradouro":"RUA B","numero":"5",
                                  "cidade":"CAMPINAS"})");
    // The country code 55 is put before the 11 digits: 19998765432 becomes 5519998765432. The
    // number below that already starts with 55 does not get it twice.
    EXPECT_EQ(telefoneWhatsapp(telefonePrincipalCliente(c)), s("5519998765432"));
    EXPECT_EQ(telefoneSomenteNumeros(telefonePrincipalCliente(c)), s("19998765432"));
    EXPECT_EQ(telefoneWhatsapp(s("+55 19 3333-4444")), s("551933334444"));
    // The appointment's own address wins over the customer's, with the city added at the end; the
    // customer's address is used only when the appointment has none, and with neither the query is
    // empty.
    EXPECT_EQ(consultaMapas(s("CAMPINAS"), c, s("RUA A, 10")), s("RUA A, 10, CAMPINAS"));
    EXPECT_EQ(consultaMapas(QString(), c, QString()), s("RUA B, 5, CAMPINAS"));
    EXPECT_EQ(consultaMapas(QString(), QJsonObject(), QString()), QString());
    // Compared fully encoded because a raw "&" or comma in the text could change how the query is
    // split: "Olá & tchau" must keep its "&" as %26 or the message would end there.
    EXPECT_EQ(linkMapas(s("RUA A, 10")).query(QUrl::FullyEncoded), s("api=1&query=RUA%20A%2C%2010"));
    EXPECT_TRUE(linkWhatsappWeb(s("5519"), s("Olá & tchau"))
                    .toString(QUrl::FullyEncoded)
                    .endsWith(s("text=Ol%C3%A1%20%26%20tchau")));
    EXPECT_EQ(linkEmail(s("a@b.c"), s("Lembrete de atendimento"), s("x y")).toString(QUrl::FullyEncoded),
              s("mailto:a@b.c?subject=Lembrete%20de%20atendimento&body=x%20y"));
    // An appointment with an address but a blank city does not borrow the customer's CAMPINAS, as
    // mixing the two could name a place that does not exist.
    EXPECT_EQ(enderecoResumido(obj(R"({"endereco_atendimento":" RUA A ","cidade_atendimento":""})"), c), s("RUA A"));
    EXPECT_EQ(enderecoResumido(QJsonObject(), c), s("RUA B, 5, CAMPINAS"));
}

TEST(AgendaRegras, PendingRemindersOnlyPendingAndDue)
{
    // Now is 10:00Z. Id 1 is due at exactly that moment and counts; id 2 is 06:30 at -03:00, or
    // 09:30Z, so the offset must be honoured. The others drop out: already read, one minute early,
    // unreadable instant, no instant.
    const QJsonArray l = arr(R"([
        {"id":"1","status_interno":"PENDENTE","lembrar_em":"2026-03-10T10:00:00Z"},
        {"id":"2","status_interno":"PENDENTE","lembrar_em":"2026-03-10T06:30:00-03:00"},
        {"id":"3","status_interno":"LIDO","lembrar_em":"2026-03-10T09:00:00Z"},
        {"id":"4","status_interno":"PENDENTE","lembrar_em":"2026-03-10T10:01:00Z"},
        {"id":"5","status_interno":"PENDENTE","lembrar_em":"amanha"},
        {"id":"6","status_interno":"PENDENTE"}])");
    QStringList ids;
    for (const auto& r : lembretesPendentes(l, QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)))
        ids.append(texto(r, "id"));
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST(AgendaRegras, CustomerSearch)
{
    QJsonArray clientes;
    // Forty customers exceed the limit of 30 results, and ANA is added after them, so she is found
    // only if filtering comes before the cut.
    for (int i = 0; i < 40; ++i)
        clientes.append(QJsonObject{{QStringLiteral("id"), QString::number(i)},
                                    {QStringLiteral("nome"), QStringLiteral("CLIENTE %1").arg(i)}});
    clientes.append(
        obj(R"({"id":"ana","nome":"ANA","telefone":"19 98765-4321","cidade":"CAMPINAS","cpf_cnpj":"123"})"));
    EXPECT_EQ(filtrarClientes(clientes, QString()).size(), 30);
    struct Caso
    {
        const char* consulta;
        int quantos;
    };
    // "6543" matches across the hyphen of 98765-4321 because digits are compared without
    // punctuation, yet the three digits "654" find nothing. "cliente 3" matches CLIENTE 3 and
    // CLIENTE 30 to 39, 11 in all.
    const Caso casos[] = {{"ana", 1}, {"campinas", 1},   {"6543", 1},
                          {"654", 0}, {"98765-4321", 1}, {"cliente 3", 1 + 10}};
    for (const Caso& c : casos)
        EXPECT_EQ(filtrarClientes(clientes, s(c.consulta)).size(), c.quantos) << c.consulta;
    EXPECT_EQ(textoClienteBusca(clientes.last().toObject()), s("ANA - 19 98765-4321 - 123"));
}

TEST(AgendaRegras, ServiceOrderFromAnAppointment)
{
    const QJsonObject cliente = obj(R"({"logradouro":"RUA B","numero":"5","bairro":"CENTRO","cidade":"CAMPINAS"})");
    // The blank title makes equipamento fall back to the service name, the status is normalised
    // before it is mapped to the order's own codes, and the last argument, not the appointment's
    // date, becomes the opening date.
    const QJsonObject o = ordemDoAgendamento(
        obj(R"({"id":"a1","cliente_id":"c1","tecnico_id":"t1","status":"finalizado","data_agendada":"2026-03-10",
                "titulo":" ","descricao":" VAZAMENTO ","observacao_interna":null})"),
        cliente, QStringLiteral("LIMPEZA"), QDate(2026, 3, 9));
    EXPECT_EQ(o.value(QStringLiteral("status")).toString(), s("CONCLUIDA"));
    EXPECT_EQ(o.value(QStringLiteral("equipamento")).toString(), s("LIMPEZA"));
    EXPECT_EQ(o.value(QStringLiteral("defeito_relatado")).toString(), s("VAZAMENTO"));
    EXPECT_EQ(o.value(QStringLiteral("observacao_cliente")).toString(),
              s("Endereço: RUA B, 5, CENTRO\nCidade: CAMPINAS"));
    EXPECT_EQ(o.value(QStringLiteral("data_abertura")).toString(), s("2026-03-09"));
    // The appointment's id must not be carried over as if it were the order's.
    EXPECT_FALSE(o.contains(QStringLiteral("id")));
    const QJsonObject semNada =
        ordemDoAgendamento(obj(R"({"status":"FALTA_PAGAMENTO"})"), QJsonObject(), QString(), QDate(2026, 3, 9));
    // Only a concluded appointment has been shown to close the order above; a missing payment
    // leaves it ABERTA.
    EXPECT_EQ(semNada.value(QStringLiteral("status")).toString(), s("ABERTA"));
    EXPECT_EQ(semNada.value(QStringLiteral("observacao_cliente")).toString(), QString());
    // isNull is false for an absent key, so cliente_id must be present with an explicit null.
    EXPECT_TRUE(semNada.value(QStringLiteral("cliente_id")).isNull());
}

namespace {

// The end is reached by adding seconds to a full date and time, so long entries cross midnight by
// themselves.
AgendaLayout::Entrada entrada(const QDateTime& ini, int minutos)
{
    AgendaLayout::Entrada e;
    e.inicio = ini;
    e.fim = ini.addSecs(60 * minutos);
    return e;
}

} // namespace

TEST(AgendaLayout, OverlapsSideBySideAndMidnightIntoTheNextDay)
{
    using namespace AgendaLayout;
    Parametros p;
    p.visao = Visao::Semana;
    p.data = QDate(2026, 3, 11); // a Wednesday: the week is 9..15 March
    // 56 pixels for the hour column and 200 for each of the seven days; the expected positions
    // below rest on these numbers.
    p.largura = 56 + 7 * 200;
    p.horaInicio = 0;
    p.horaFim = 24;
    const QDate seg(2026, 3, 9);
    // Entries 0 and 1 share 08:30 to 09:00 and must split the column, entry 2 touches nobody, and
    // entry 3 runs to 01:00 on Tuesday.
    const QList<Entrada> es = {entrada(QDateTime(seg, QTime(8, 0)), 60), entrada(QDateTime(seg, QTime(8, 30)), 60),
                               entrada(QDateTime(seg, QTime(10, 0)), 30), entrada(QDateTime(seg, QTime(23, 0)), 120)};
    const Resultado r = calcular(p, es);
    EXPECT_EQ(r.inicio, seg);
    EXPECT_EQ(r.celulas.size(), 7);
    QMap<int, QList<QRectF>> porEntrada;
    // One entry may have several tiles, so they are grouped by its index in es, in the order the
    // layout gives them.
    for (const Bloco& b : r.blocos)
        porEntrada[b.entrada].append(b.rect);
    ASSERT_EQ(porEntrada[0].size(), 1);
    // A tile leaves one pixel free on each side: 200 / 2 - 2 = 98, and 200 - 2 = 198 when it is
    // alone.
    EXPECT_NEAR(porEntrada[0][0].width(), 98, 1);              // half of the column
    EXPECT_GT(porEntrada[1][0].x(), porEntrada[0][0].right()); // beside it
    EXPECT_NEAR(porEntrada[2][0].width(), 198, 1);             // alone again
    EXPECT_NEAR(porEntrada[0][0].y(), kAlturaCabecalho + 8 * kAlturaSlot + 1, 0.01);
    ASSERT_EQ(porEntrada[3].size(), 2); // 23:00-01:00: an hour on Monday, an hour on Tuesday
    EXPECT_NEAR(porEntrada[3][1].x(), 56 + 200 + 1, 0.01);
    EXPECT_NEAR(porEntrada[3][1].y(), kAlturaCabecalho + 1, 0.01);
}

// An appointment outside the shown hours (06-21) still has its tile, at the edge it lies beyond, in every view
// drawn on hours; one ending at midnight has nothing on the next day.
TEST(AgendaLayout, AppointmentsOutsideTheShownHoursSitAtTheirEdge)
{
    using namespace AgendaLayout;
    const QDate seg(2026, 3, 9);
    // The hours are left at the defaults of Parametros, so all three entries lie wholly outside
    // 06-21, before or after.
    const QList<Entrada> es = {entrada(QDateTime(seg, QTime(23, 0)), 120), entrada(QDateTime(seg, QTime(4, 0)), 30),
                               entrada(QDateTime(seg, QTime(22, 0)), 120)};
    struct Caso
    {
        const char* nome;
        Visao visao;
    };
    for (const Caso& c : {Caso{"dia", Visao::Dia}, Caso{"semana", Visao::Semana}, Caso{"linha", Visao::LinhaDoTempo}}) {
        Parametros p;
        p.visao = c.visao;
        p.data = seg;
        p.largura = 56 + 7 * 200;
        p.altura = 900;
        const Resultado r = calcular(p, es);
        QMap<int, QList<QRectF>> porEntrada;
        for (const Bloco& b : r.blocos)
            porEntrada[b.entrada].append(b.rect);
        const bool dia = c.visao == Visao::Dia;
        const bool linha = c.visao == Visao::LinhaDoTempo;
        // 23:00-01:00: at the end of Monday (and the start of Tuesday when it is shown).
        ASSERT_EQ(porEntrada[0].size(), dia ? 1 : 2) << c.nome;
        // The date is a Monday, so the first cell is Monday's in all three views.
        const QRectF segunda = r.celulas[0].rect;
        const QRectF fim = porEntrada[0][0];
        // The timeline runs its hours along x, so the closing edge is the right one; the other
        // views run them along y, 15 slots from 06:00 to 21:00.
        if (linha)
            EXPECT_NEAR(fim.right(), segunda.right() - 1, 1) << c.nome;
        else
            EXPECT_NEAR(fim.bottom(), segunda.y() + 15 * kAlturaSlot - 1, 1) << c.nome;
        // 04:00-04:30: at the start of Monday.
        ASSERT_EQ(porEntrada[1].size(), 1) << c.nome;
        if (linha)
            EXPECT_NEAR(porEntrada[1][0].x(), segunda.x() + 1, 1) << c.nome;
        else
            EXPECT_NEAR(porEntrada[1][0].y(), segunda.y() + 1, 1) << c.nome;
        // 22:00-00:00: Monday only.
        EXPECT_EQ(porEntrada[2].size(), 1) << c.nome;
    }
}

// Where "now" falls: on the timeline along x (one day after another), on the day and week views along y; hours
// outside the shown ones sit at the edge; a day not shown, or the month, has none.
TEST(AgendaLayout, TheMomentsPlaceOnTheTimeAxis)
{
    using namespace AgendaLayout;
    const QDate seg(2026, 3, 9);
    struct Caso
    {
        const char* nome;
        Visao visao;
        QDateTime momento;
        // Empty when the moment has no place in the view.
        std::optional<double> esperado;
    };
    const double dia = 15 * kLarguraSlotLinha; // 06:00-21:00
    // Wednesday 14:30 is two whole days plus 14.5 - 6 = 8.5 slots. Sunday 23:00 is held at 21:00,
    // the end of the seventh day. On the vertical views the header comes first: 08:15 is 2.25
    // slots below it.
    const Caso casos[] = {
        {"linha, quarta 14:30", Visao::LinhaDoTempo, QDateTime(seg.addDays(2), QTime(14, 30)),
         2 * dia + 8.5 * kLarguraSlotLinha},
        {"linha, segunda 05:00", Visao::LinhaDoTempo, QDateTime(seg, QTime(5, 0)), 0.0},
        {"linha, domingo 23:00", Visao::LinhaDoTempo, QDateTime(seg.addDays(6), QTime(23, 0)), 7 * dia},
        {"linha, outra semana", Visao::LinhaDoTempo, QDateTime(seg.addDays(7), QTime(10, 0)), std::nullopt},
        {"semana, terca 08:15", Visao::Semana, QDateTime(seg.addDays(1), QTime(8, 15)),
         kAlturaCabecalho + 2.25 * kAlturaSlot},
        {"dia, 21:30", Visao::Dia, QDateTime(seg, QTime(21, 30)), kAlturaCabecalho + 15 * kAlturaSlot},
        {"mes", Visao::Mes, QDateTime(seg, QTime(10, 0)), std::nullopt},
    };
    for (const Caso& c : casos) {
        Parametros p;
        p.visao = c.visao;
        p.data = seg;
        p.largura = 1000;
        p.altura = 700;
        const std::optional<double> pos = posicaoDoMomento(calcular(p, {}), p, c.momento);
        // Must stop the test on a mismatch, since the comparison below reads both optionals.
        ASSERT_EQ(pos.has_value(), c.esperado.has_value()) << c.nome;
        if (pos) {
            EXPECT_NEAR(*pos, *c.esperado, 0.01) << c.nome;
        }
    }
}

TEST(AgendaLayout, WorkWeekLeavesOutNonWorkingDaysAndTapsGiveTheHour)
{
    using namespace AgendaLayout;
    Parametros p;
    p.visao = Visao::SemanaUtil;
    p.data = QDate(2026, 3, 11);
    p.diasTrabalho = {1, 2, 3, 4, 5};
    p.largura = 56 + 5 * 100;
    const Resultado r = calcular(p, {});
    ASSERT_EQ(r.celulas.size(), 5);
    EXPECT_EQ(r.celulas.last().dia, QDate(2026, 3, 13));
    // 14:00 in the Wednesday column (hours start at 6).
    const Toque t = tocar(r, p, QPointF(56 + 2 * 100 + 50, kAlturaCabecalho + 8 * kAlturaSlot + 10));
    EXPECT_EQ(t.tipo, Toque::Tipo::Celula);
    EXPECT_EQ(t.dia, QDate(2026, 3, 11));
    EXPECT_EQ(t.hora, 14);
    // A step in the work week is still seven days, not five. A month step holds the day at the
    // month's last: 31 January goes to 28 February.
    EXPECT_EQ(mover(Visao::SemanaUtil, p.data, 1), QDate(2026, 3, 18));
    EXPECT_EQ(mover(Visao::Mes, QDate(2026, 1, 31), 1), QDate(2026, 2, 28));
}

TEST(AgendaLayout, FullMonthCellShowsPlusN)
{
    using namespace AgendaLayout;
    Parametros p;
    p.visao = Visao::Mes;
    p.data = QDate(2026, 3, 1);
    p.largura = 700;
    p.altura = 600;
    QList<Entrada> es;
    for (int i = 0; i < 9; ++i)
        es.append(entrada(QDateTime(QDate(2026, 3, 10), QTime(8 + i, 0)), 30));
    es.append(entrada(QDateTime(QDate(2026, 3, 11), QTime(8, 0)), 30));
    const Resultado r = calcular(p, es);
    EXPECT_EQ(r.celulas.size(), 42);
    // Six full weeks are drawn, starting on a Monday; 1 March 2026 is a Sunday, so the grid opens
    // six days earlier.
    EXPECT_EQ(r.celulas.first().dia, QDate(2026, 2, 23));
    ASSERT_EQ(r.mais.size(), 1);
    EXPECT_EQ(r.mais[0].dia, QDate(2026, 3, 10));
    int noDia10 = 0;
    for (const Bloco& b : r.blocos)
        noDia10 += es[b.entrada].inicio.date() == QDate(2026, 3, 10);
    // Tiles drawn plus the number in "+N" must account for all nine, however many fit in the cell.
    EXPECT_EQ(noDia10 + r.mais[0].quantidade, 9);
    // A tap on an empty day is that day, without an hour.
    const Celula& vazio = r.celulas[20];
    // Cell 20 is 15 March, which has no entries. A third of the height below the centre is still
    // inside the cell, whose edge is at half.
    const Toque t = tocar(r, p, vazio.rect.center() + QPointF(0, vazio.rect.height() / 3));
    EXPECT_EQ(t.tipo, Toque::Tipo::Celula);
    EXPECT_EQ(t.dia, vazio.dia);
    EXPECT_EQ(t.hora, -1);
}

TEST(AgendaLayout, ScheduleListHasOnlyDaysWithEntriesAndCardActions)
{
    using namespace AgendaLayout;
    Parametros p;
    p.visao = Visao::Agenda;
    p.data = QDate(2026, 3, 15);
    p.largura = 500;
    p.estreito = true;
    // The list covers the whole month of the date, so 2 March is in although it is before the
    // 15th, and 2 April is out.
    const QList<Entrada> es = {entrada(QDateTime(QDate(2026, 3, 20), QTime(9, 0)), 60),
                               entrada(QDateTime(QDate(2026, 3, 2), QTime(9, 0)), 60),
                               entrada(QDateTime(QDate(2026, 4, 2), QTime(9, 0)), 60)};
    const Resultado r = calcular(p, es);
    ASSERT_EQ(r.cartoes.size(), 2);
    EXPECT_EQ(r.cartoes[0].entrada, 1); // oldest first
    EXPECT_EQ(r.rotulos.first().texto, s("Março 2026"));
    EXPECT_NEAR(r.cartoes[1].rect.y() - r.cartoes[0].rect.y(), 140, 0.01);
    // A tap on the card's ligar area must report that action, not just the card.
    EXPECT_EQ(tocar(r, p, r.cartoes[0].ligar.center()).tipo, Toque::Tipo::Ligar);
}

TEST(AgendaDados, EntriesSubjectsAndColours)
{
    // Appointments, customers, technicians and services, in that order; they are joined by id.
    const AgendaDados d(
        arr(R"([{"id":"a","cliente_id":"c","tecnico_id":"t","status":"ABERTO","data_agendada":"2026-03-10",
                                "hora_inicio":"08:00:00","duracao_minutos":90},
                               {"id":"b","cliente_id":"c","servico_id":"s","status":"Finalizada","data_agendada":"2026-03-10"}])"),
        arr(R"([{"id":"c","nome":"ANA"}])"), arr(R"([{"id":"t","nome":"JOAO","cor_agenda":"#d93025"}])"),
        arr(R"([{"id":"s","nome":"LIMPEZA"}])"));
    const auto es = d.entradas();
    ASSERT_EQ(es.size(), 2);
    EXPECT_EQ(es[0].assunto, s("ANA"));
    EXPECT_EQ(es[0].inicio.secsTo(es[0].fim), 90 * 60);
    // The technician's stored colour is a reserved one, so the palette colour for id "t" is used.
    EXPECT_EQ(es[0].cor, corPaleta(QStringLiteral("t")));
    EXPECT_EQ(es[1].assunto, s("ANA - LIMPEZA"));
    EXPECT_EQ(es[1].texto, s("LIMPEZA"));
    // "Finalizada" is normalised first, and the concluded status then gives the colour.
    EXPECT_EQ(es[1].cor, QColor(0x4CAF50));
    EXPECT_EQ(d.nomeTecnico(QString()), s("Sem técnico"));
    EXPECT_EQ(d.nomeCliente(QStringLiteral("x")), s("Sem cliente"));
}
