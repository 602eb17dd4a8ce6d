// The bench orders' pure rules: status labels and colours, the list's filter, amounts and dates.
#include "bancada/core/bancada_filtro.h"
#include "bancada/core/bancada_status.h"
#include "bancada/core/bancada_valores.h"
#include "platform/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Text that does not parse, or whose root is not an array, gives an empty array here and raises no
// failure, so a typo in a fixture shows up later as missing rows.
QJsonArray arr(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// Each status goes through deLinha first, and the string it returns feeds rotulo, cor and
// finalizado. That is how an undefined and a null status are held to the same label, colour and
// stage as RECEBIDO.
TEST(BancadaStatus, LabelsColoursAndFinalStages)
{
    struct Caso
    {
        QJsonValue status;
        const char* rotulo;
        QRgb cor;
        bool final;
    };
    // The unknown EM_ANALISE keeps its own text as the label, takes the same grey as SEM_CONSERTO
    // and does not count as final. Of the known statuses, the two returns and the cancellation are
    // the final ones.
    const Caso casos[] = {
        {QStringLiteral("RECEBIDO"), "Recebido", 0x2563EB, false},
        {QStringLiteral("SEM_CONSERTO"), "Sem conserto", 0x64748B, false},
        {QStringLiteral("ORCAMENTO_ENVIADO"), "Orçamento enviado", 0xCA8A04, false},
        {QStringLiteral("APROVADO"), "Orçamento aprovado", 0x16A34A, false},
        {QStringLiteral("RECUSADO"), "Orçamento recusado", 0xDC2626, false},
        {QStringLiteral("PRONTO_AVISADO"), "Pronto (cliente avisado)", 0x0891B2, false},
        {QStringLiteral("DEVOLVIDO_COM_CONSERTO"), "Devolvido com conserto", 0x15803D, true},
        {QStringLiteral("DEVOLVIDO_SEM_CONSERTO"), "Devolvido sem conserto", 0x9A3412, true},
        {QStringLiteral("CANCELADA"), "Cancelada", 0x991B1B, true},
        {QStringLiteral("EM_ANALISE"), "EM_ANALISE", 0x64748B, false}, // outside the table: its own text
        {QJsonValue(), "Recebido", 0x2563EB, false},                   // missing counts as received
        {QJsonValue(QJsonValue::Null), "Recebido", 0x2563EB, false},
    };
    for (const Caso& c : casos) {
        const QString s = BancadaStatus::deLinha(c.status);
        SCOPED_TRACE(s.toStdString());
        EXPECT_EQ(BancadaStatus::rotulo(s), QString::fromUtf8(c.rotulo));
        // QColor::rgb() carries the alpha in its top byte, so an opaque blue reads 0xFF2563EB. The
        // mask leaves 0x2563EB, the form the table uses.
        EXPECT_EQ(BancadaStatus::cor(s).rgb() & 0xFFFFFF, c.cor);
        EXPECT_EQ(BancadaStatus::finalizado(s), c.final);
    }
    // This one is an ASSERT because first() and last() below need a list that is not empty.
    ASSERT_EQ(BancadaStatus::todos().size(), 9);
    EXPECT_EQ(BancadaStatus::todos().first().valor, QStringLiteral("RECEBIDO"));
    EXPECT_EQ(BancadaStatus::todos().last().valor, QStringLiteral("CANCELADA"));
}

TEST(BancadaFiltro, StatusTechnicianAndCaseBlindAccentSensitiveSearch)
{
    BancadaFiltro f;
    // The expected lists below hold positions in this array, not order numbers: order 12 is 0,
    // order 7 is 1, order 120 is 2 and order 3 is 3. The last row leaves out the status, the
    // technician and both embedded objects, and the others mix in nulls, so the filter meets
    // absent as well as null fields.
    f.setOrdens(arr(R"([
        {"numero_os": 12, "equipamento": "NOTEBOOK DELL", "status": "RECEBIDO", "tecnico_id": "t1",
         "clientes": {"nome": "JOÃO DA SILVA"}, "empresa_usuarios": {"nome": "ANA"}},
        {"numero_os": 7, "equipamento": "Televisão", "status": "ORCAMENTO_ENVIADO", "tecnico_id": "t2",
         "clientes": null, "empresa_usuarios": null},
        {"numero_os": 120, "equipamento": null, "status": "CANCELADA", "tecnico_id": null,
         "clientes": {"nome": "MARIA"}, "empresa_usuarios": null},
        {"numero_os": 3, "equipamento": "CELULAR"}
    ])"));
    using C = BancadaFiltro::Criterios;
    struct Caso
    {
        const char* nome;
        C criterios;
        QVector<int> esperado;
    };
    // The criteria are status, technician and search text, in that order, and an empty one does
    // not restrict. They are joined by "and": RECEBIDO with t2 gives nothing, because the only
    // order of t2 is ORCAMENTO_ENVIADO. The text "12" finds orders 12 and 120, and adding
    // CANCELADA leaves only 120.
    const Caso casos[] = {
        {"tudo", C{}, {0, 1, 2, 3}},
        {"status", C{QStringLiteral("ORCAMENTO_ENVIADO"), {}, {}}, {1}},
        {"sem status conta como recebido", C{QStringLiteral("RECEBIDO"), {}, {}}, {0, 3}},
        {"tecnico", C{{}, QStringLiteral("t1"), {}}, {0}},
        {"status e tecnico juntos", C{QStringLiteral("RECEBIDO"), QStringLiteral("t2"), {}}, {}},
        {"equipamento sem caixa", C{{}, {}, QStringLiteral("  notebook ")}, {0}},
        {"cliente", C{{}, {}, QStringLiteral("joão")}, {0}},
        {"acento conta", C{{}, {}, QStringLiteral("JOAO")}, {}},
        {"acento do equipamento", C{{}, {}, QStringLiteral("TELEVISÃO")}, {1}},
        {"parte do numero", C{{}, {}, QStringLiteral("12")}, {0, 2}},
        {"numero com status", C{QStringLiteral("CANCELADA"), {}, QStringLiteral("12")}, {2}},
        {"nada", C{{}, {}, QStringLiteral("GELADEIRA")}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The comparison covers the order too: matches must come back in the order of the rows.
        EXPECT_EQ(f.filtrar(c.criterios), c.esperado);
    }
    EXPECT_EQ(BancadaFiltro::nomeEmbutido(f.ordem(0), QStringLiteral("clientes")), QStringLiteral("JOÃO DA SILVA"));
    // A null embedded object gives an empty name, so a caller needs no check of its own.
    EXPECT_EQ(BancadaFiltro::nomeEmbutido(f.ordem(1), QStringLiteral("empresa_usuarios")), QString());
}

TEST(BancadaValores, AmountsReadThePtBrWayAndRefuseWhatCannotBeRead)
{
    using E = BancadaValores::Valor::Estado;
    struct Caso
    {
        const char* texto;
        E estado;
        QJsonValue json;
    };
    // With a comma present the point groups thousands, so "1.234,56" is 1234.56. A lone point
    // followed by two digits is the decimal mark, as in "150.00", while three digits after it can
    // be read two ways and are refused. Blank text is Vazio, a state apart from Invalido, though
    // both give a JSON null.
    const Caso casos[] = {
        {"", E::Vazio, QJsonValue(QJsonValue::Null)},
        {"   ", E::Vazio, QJsonValue(QJsonValue::Null)},
        {"80,00", E::Ok, 80.0},
        {"150,5", E::Ok, 150.5},
        {"1.234,56", E::Ok, 1234.56},
        {"150.00", E::Ok, 150.0}, // pre-filled with a point
        {" 2,99 ", E::Ok, 2.99},
        {" 2,999 ", E::Invalido, QJsonValue(QJsonValue::Null)}, // finer than a cent
        {"1.500", E::Invalido, QJsonValue(QJsonValue::Null)},   // 1500 or 1,50?
        {"abc", E::Invalido, QJsonValue(QJsonValue::Null)},
        {"1,2,3", E::Invalido, QJsonValue(QJsonValue::Null)},
        {"-5", E::Invalido, QJsonValue(QJsonValue::Null)},
        {"9999999999999", E::Invalido, QJsonValue(QJsonValue::Null)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        const auto v = BancadaValores::parseValor(QString::fromUtf8(c.texto));
        EXPECT_EQ(v.estado, c.estado);
        EXPECT_EQ(v.json(), c.json);
        // A message comes with Invalido alone; an empty field is not an error at this level.
        EXPECT_EQ(v.erro.isEmpty(), c.estado != E::Invalido);
    }
    EXPECT_EQ(BancadaValores::parseValor(QStringLiteral("-5")).erro, QStringLiteral("O valor não pode ser negativo."));
}

TEST(BancadaValores, PrefilledAmountsAndDates)
{
    // The field is filled with a comma and two decimals whether the stored value is a number or
    // numeric text. A null leaves the field blank instead of showing a zero.
    EXPECT_EQ(BancadaValores::valorCampo(QJsonValue(150.5)), QStringLiteral("150,50"));
    EXPECT_EQ(BancadaValores::valorCampo(QJsonValue(QStringLiteral("80"))), QStringLiteral("80,00"));
    EXPECT_EQ(BancadaValores::valorCampo(QJsonValue(QJsonValue::Null)), QString());

    // Read on the company's calendar (São Paulo's, UTC-3), never the computer's: this file runs again with the
    // computer in Asia/Tokyo, where the first instant is already the 10th.
    struct Caso
    {
        QJsonValue valor;
        const char* texto;
    };
    // The first case crosses midnight: 02:30 UTC less three hours is 23:30 on the 9th. A bare date
    // must keep its day: taken as midnight UTC and shifted in the same way, it would also fall on
    // the 9th. Text that is no date, null and undefined all show a dash.
    const Caso casos[] = {
        {QStringLiteral("2024-05-10T02:30:00.123456+00:00"), "09/05/2024"},
        {QStringLiteral("2024-05-10T12:00:00+00:00"), "10/05/2024"},
        {QStringLiteral("2024-05-10 23:59:59"), "10/05/2024"},
        {QStringLiteral("2024-05-10"), "10/05/2024"},
        {QStringLiteral("ontem"), "-"},
        {QJsonValue(QJsonValue::Null), "-"},
        {QJsonValue(), "-"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(BancadaValores::formatarData(c.valor), QString::fromUtf8(c.texto)) << c.texto;

    // A step's time is written as the instant, in UTC: the same moment whatever the computer's zone.
    const auto relogio = qScopeGuard([] { Clock::setForTests({}); });
    // Both values are one instant: 14:03:22 in São Paulo at UTC-3 is 17:03:22 UTC. The second is
    // then expressed in the computer's own zone, so agora() has to convert from whatever zone the
    // clock hands it.
    for (const QDateTime& agora : {QDateTime(QDate(2024, 5, 10), QTime(14, 3, 22), QTimeZone("America/Sao_Paulo")),
                                   QDateTime(QDate(2024, 5, 10), QTime(17, 3, 22), QTimeZone::utc()).toLocalTime()}) {
        // The instant is captured by value, so the stored function does not depend on the loop
        // variable. The guard above clears the test clock however the test ends.
        Clock::setForTests([agora] { return agora; });
        EXPECT_EQ(BancadaValores::agora(), QStringLiteral("2024-05-10T17:03:22.000Z"));
    }
}

} // namespace
