/*
 * Holds the contract screen's rules as free functions that keep no state beyond constant tables
 * and compiled patterns. Template clauses go from a stored row to editable texts with
 * textosDoModelo and back with clausulasParaSalvar, both driven by the fixed list in clausulas().
 * The form checks take the raw field text and answer a message or a parsed value, and substituir
 * fills a clause for printing.
 */
#include "contratos_regras.h"
#include "core/texto_json.h"

#include "core/data_br.h"
#include "core/numero_br.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace ContratosRegras {

const QList<Clausula>& clausulas()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order here is the order in which clauses are stored.
    static const QList<Clausula> lista = {
        {QStringLiteral("objeto"), QStringLiteral("Objeto do contrato")},
        {QStringLiteral("contratada"), QStringLiteral("Obrigacoes da contratada")},
        {QStringLiteral("contratante"), QStringLiteral("Obrigacoes do contratante")},
        {QStringLiteral("sla"), QStringLiteral("Atendimento e SLA")},
        {QStringLiteral("cancelamento"), QStringLiteral("Cancelamento e multa")},
        {QStringLiteral("foro"), QStringLiteral("Foro")},
    };
    return lista;
}

QString rotuloClausula(const QString& chave)
{
    for (const Clausula& c : clausulas())
        if (c.chave == chave)
            return c.titulo;
    return chave;
}

// The result holds an entry for each key of clausulas(), even when the row has no clause list, so
// a caller can look one up without testing for it.
QMap<QString, QString> textosDoModelo(const QJsonObject& modelo)
{
    const QJsonArray lista = modelo.value(QStringLiteral("clausulas")).toArray();
    QMap<QString, QString> out;
    for (const Clausula& c : clausulas()) {
        QString t;
        for (const QJsonValue& v : lista) {
            const QJsonObject o = v.toObject();
            if (textoDe(o.value(QStringLiteral("chave"))) == c.chave) {
                t = textoDe(o.value(QStringLiteral("texto")));
                // Stops at the first match, so a duplicate key further down the list is ignored.
                break;
            }
        }
        out.insert(c.chave, t);
    }
    return out;
}

// Order and titles come from clausulas(), not from the caller: a title changed in the stored row
// is replaced on the next save, and a key absent from the map is stored with an empty text.
QJsonArray clausulasParaSalvar(const QMap<QString, QString>& textos)
{
    QJsonArray out;
    for (const Clausula& c : clausulas())
        out.append(QJsonObject{{QStringLiteral("chave"), c.chave},
                               {QStringLiteral("titulo"), c.titulo},
                               {QStringLiteral("texto"), textos.value(c.chave).trimmed()},
                               {QStringLiteral("ativo"), true}});
    return out;
}

int proximaVersao(const QJsonObject& modelo)
{
    const QJsonValue v = modelo.value(QStringLiteral("versao"));
    bool ok = v.isDouble();
    // toInt overwrites ok, so a version stored as text is accepted too: 3 and "3" both give 4,
    // while a missing or unreadable one counts as 1 and gives 2.
    const int atual = ok ? v.toInt() : textoDe(v).toInt(&ok);
    return (ok ? atual : 1) + 1;
}

QString rotuloStatus(const QString& status)
{
    static const QHash<QString, QString> rotulos{
        {QStringLiteral("RASCUNHO"), QStringLiteral("Rascunho")},
        {QStringLiteral("AGUARDANDO_ASSINATURA"), QStringLiteral("Aguardando assinatura")},
        {QStringLiteral("ATIVO"), QStringLiteral("Ativo")},
        {QStringLiteral("SUSPENSO"), QStringLiteral("Suspenso")},
        {QStringLiteral("ENCERRADO"), QStringLiteral("Encerrado")},
        {QStringLiteral("CANCELADO"), QStringLiteral("Cancelado")},
    };
    return rotulos.value(status, status);
}

// Looks the code up in the visit frequencies, which contain every value of kPeriodicidades, so one
// function serves both lists. "TRIMESTRAL" keeps its first letter and lowers the rest:
// "Trimestral".
QString rotuloPeriodicidade(const QString& periodicidade)
{
    if (!kFrequenciasVisita.contains(periodicidade))
        return periodicidade;
    return periodicidade.left(1) + periodicidade.mid(1).toLower();
}

QString visitasProgramadas(const QString& quantidade)
{
    bool ok = false;
    // Compared as a number, so " 1 " also gets the singular; text that is no number goes into the
    // plural sentence as it came.
    const int n = quantidade.trimmed().toInt(&ok);
    if (ok && n == 1)
        return QStringLiteral("1 visita programada na agenda.");
    return quantidade.trimmed() + QStringLiteral(" visitas programadas na agenda.");
}

// An active contract can be signed as well as one waiting for its signature; the other statuses
// cannot.
bool podeAssinar(const QString& status)
{
    return status == QStringLiteral("AGUARDANDO_ASSINATURA") || status == QStringLiteral("ATIVO");
}

// The upper limit is 28 because every month has that day. The pattern admits one or two digits
// only, so "05" passes as 5 while "+5", "5.0" and a blank field get the message.
std::optional<QString> erroDia(const QString& t)
{
    static const QRegularExpression inteiro(QStringLiteral("^\\d{1,2}$"));
    const QString s = t.trimmed();
    if (!inteiro.match(s).hasMatch() || s.toInt() < 1 || s.toInt() > 28)
        return QStringLiteral("Use um dia de 1 a 28");
    return std::nullopt;
}

// Three outcomes: blank leaves both fields unset, a valid text sets percentual, anything else sets
// erro. A caller must look at erro before reading a missing percentual as "no readjustment".
Reajuste lerReajuste(const QString& t)
{
    Reajuste r;
    if (t.trimmed().isEmpty())
        return r;
    QString s = t.trimmed();
    // The comma becomes a point before parsing: "5,5" gives 5.5, while "1.234,5" turns into
    // "1.234.5" and is refused by the pattern.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression numero(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!numero.match(s).hasMatch() || s.toDouble() <= -100 || s.toDouble() > 1000)
        r.erro = QStringLiteral("Percentual invalido");
    else
        r.percentual = s.toDouble();
    return r;
}

// Counts days, not a calendar year: 2023-01-01 gives 2024-01-01, but 2024-01-01 gives 2024-12-31
// because 2024 has 366 days.
QString proximoReajuste(const QDate& inicio)
{
    return DataBr::iso(inicio.addDays(365));
}

// The text is not trimmed and both hour digits are required: "09:30" passes, "9:30" and "24:00" do
// not.
bool horaValida(const QString& t)
{
    static const QRegularExpression hora(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d$"));
    return hora.match(t).hasMatch();
}

// The upper limit is 24 x 60 - 1 = 1439, one minute short of a full day.
std::optional<QString> erroDuracao(const QString& t)
{
    bool ok = false;
    const int v = t.trimmed().toInt(&ok);
    // Not a number keeps the stored default (60); a number must fit in one day.
    if (ok && (v < 1 || v > 1439))
        return QStringLiteral("Use de 1 a 1439 minutos");
    return std::nullopt;
}

// Recognises the server's error by a fragment of its text, with case and wording exact, so a
// change in those messages falls through to the general sentence. The raw text is never returned.
QString visitsErrorMessage(const QString& erro)
{
    if (erro.contains(QStringLiteral("Ative o contrato antes")))
        return QStringLiteral("Ative o contrato antes de programar as visitas.");
    if (erro.contains(QStringLiteral("depois do fim do contrato")))
        return QStringLiteral("A data escolhida esta depois do fim do contrato.");
    if (erro.contains(QStringLiteral("Acesso negado")))
        return QStringLiteral("Seu usuario nao possui permissao para programar visitas.");
    return QStringLiteral("Nao foi possivel programar a visita. Verifique os dados e tente novamente.");
}

QString moeda(double valor)
{
    return NumeroBr::moedaAgrupada(valor);
}

// Works on its own copy of the text and replaces each occurrence of a placeholder; names in braces
// that are not listed here stay in the text as written.
QString substituir(QString t, const QJsonObject& contrato, const QJsonObject& cliente, const QJsonObject& empresa)
{
    const QJsonValue fantasia = empresa.value(QStringLiteral("nome_fantasia"));
    // The trade name wins unless it is null or absent; an empty string counts as present and fills
    // the placeholder with nothing.
    const QString empresaNome = !fantasia.isNull() && !fantasia.isUndefined()
                                    ? textoDe(fantasia)
                                    : textoDe(empresa.value(QStringLiteral("razao_social")));
    const QJsonValue valor = contrato.value(QStringLiteral("valor_recorrente"));
    const double v = valor.isDouble() ? valor.toDouble() : textoDe(valor).toDouble();
    const QJsonValue fim = contrato.value(QStringLiteral("data_fim"));
    t.replace(QStringLiteral("{cliente_nome}"), textoDe(cliente.value(QStringLiteral("nome"))));
    t.replace(QStringLiteral("{empresa_nome}"), empresaNome);
    t.replace(QStringLiteral("{valor}"), moeda(v));
    // The customer reads the dates as written in Brazil; a stored text that is no date prints as it is.
    const QJsonValue inicio = contrato.value(QStringLiteral("data_inicio"));
    t.replace(QStringLiteral("{data_inicio}"), DataBr::deIso(inicio, textoDe(inicio)));
    // A contract without an end date reads "prazo indeterminado"; the test comes first because
    // null here has a meaning of its own.
    t.replace(QStringLiteral("{data_fim}"), fim.isNull() || fim.isUndefined() ? QStringLiteral("prazo indeterminado")
                                                                              : DataBr::deIso(fim, textoDe(fim)));
    t.replace(QStringLiteral("{dia_vencimento}"), textoDe(contrato.value(QStringLiteral("dia_vencimento"))));
    return t;
}

} // namespace ContratosRegras
