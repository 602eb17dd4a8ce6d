/*
 * Turns raw service-order and receivable JSON into the states, amounts and texts of the customer
 * history. Status decisions go through `statusNormalizado`, so spelling variants compare equal,
 * and the receivable rules build on each other: `saldo` feeds `contaAberta`, which feeds
 * `contaAtrasada` and `contasAbertas`.
 */
#include "cliente_historico.h"

#include "cliente_dados.h"
#include "core/data_br.h"
#include "core/numero_br.h"
#include "core/texto_json.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <optional>

namespace ClienteHistorico {

QString statusNormalizado(const QJsonValue& status)
{
    QString s = textoDe(status).trimmed();
    // "Í" read once or twice in the wrong encoding.
    static const QString duplo = QString::fromUtf16(u"\u00C3\u0192\u00C6\u2019\u00C3\u201A\u00C2\u008D");
    static const QString simples = QString::fromUtf16(u"\u00C3\u0192\u00C2\u008D");
    // Must run before `toUpper`, which would turn U+0192 into U+0191 and stop both patterns from
    // matching.
    s.replace(duplo, QStringLiteral("I"));
    s.replace(simples, QStringLiteral("I"));
    s = s.toUpper();
    // After `toUpper` one replacement covers "í" and "Í" alike.
    s.replace(QChar(0x00CD), QLatin1Char('I'));
    return s;
}

double saldo(const QJsonObject& conta)
{
    // 100 with 40 received leaves 60; 100 with 120 received gives -20, returned as 0, so
    // `contaAberta` treats it as settled.
    const double s = NumeroBr::valor(conta.value(QStringLiteral("valor_total"))) -
                     NumeroBr::valor(conta.value(QStringLiteral("valor_recebido")));
    return s > 0 ? s : 0;
}

bool contaAberta(const QJsonObject& conta)
{
    const QString st = statusNormalizado(conta.value(QStringLiteral("status")));
    return st != QLatin1String("RECEBIDO") && st != QLatin1String("CANCELADO") && saldo(conta) > 0;
}

bool contaAtrasada(const QJsonObject& conta, const QDate& hoje)
{
    if (!contaAberta(conta))
        return false;
    // A due date that cannot be read gives no day, so the account does not count as late; nor does
    // one due on `hoje` itself.
    const auto dia = DataBr::lerIso(textoDe(conta.value(QStringLiteral("vencimento"))));
    return dia && *dia < hoje;
}

CorStatus corStatusOs(const QJsonValue& status)
{
    const QString s = statusNormalizado(status);
    if (s == QLatin1String("CONCLUIDO") || s == QLatin1String("CONCLUIDA") || s == QLatin1String("FINALIZADO") ||
        s == QLatin1String("FINALIZADA"))
        return CorStatus::Verde;
    if (s == QLatin1String("CANCELADO") || s == QLatin1String("CANCELADA"))
        return CorStatus::Vermelho;
    if (s == QLatin1String("ABERTA") || s == QLatin1String("ABERTO"))
        return CorStatus::Azul;
    // Any other status lands here, an empty or unknown one included.
    return CorStatus::Laranja;
}

QString formatarMoeda(double valor)
{
    return NumeroBr::moeda(valor);
}

QString formatarMoeda(const QJsonValue& valor)
{
    return formatarMoeda(NumeroBr::valor(valor));
}

QString formatarData(const QJsonValue& valor)
{
    const QString t = textoDe(valor);
    if (t.isEmpty())
        return QStringLiteral("-");
    const auto dia = DataBr::lerIso(t);
    // Text that is not a date is shown as it came rather than hidden.
    return dia ? DataBr::texto(*dia) : t;
}

QString tituloOs(const QJsonObject& ordem)
{
    const QString numero = ClienteDados::texto(ordem, "numero_os");
    const QString titulo = numero.isEmpty() ? QStringLiteral("Ordem de serviço") : QStringLiteral("OS ") + numero;
    const QJsonValue execucao = ordem.value(QStringLiteral("data_execucao"));
    const QJsonValue data =
        execucao.isNull() || execucao.isUndefined() ? ordem.value(QStringLiteral("data_abertura")) : execucao;
    return titulo + QStringLiteral(" - ") + formatarData(data);
}

QJsonValue valorOs(const QJsonObject& ordem)
{
    // Falls back on null or absent, not on zero: a `valor_final` of 0 is returned as 0.
    const QJsonValue f = ordem.value(QStringLiteral("valor_final"));
    return f.isNull() || f.isUndefined() ? ordem.value(QStringLiteral("valor_total")) : f;
}

QString observacaoOs(const QJsonObject& ordem)
{
    for (const char* c : {"observacao_cliente", "observacao_interna", "observacao"}) {
        const QJsonValue v = ordem.value(QLatin1String(c));
        if (!v.isNull() && !v.isUndefined())
            return textoDe(v).trimmed();
    }
    return {};
}

QString quantidadeLinha(const QJsonObject& linha)
{
    const QJsonValue q = linha.value(QStringLiteral("quantidade"));
    if (q.isNull() || q.isUndefined())
        return QStringLiteral("1");
    // Text is parsed first; if that fails, the original text is shown instead of a made-up number.
    if (q.isString()) {
        const NumeroBr::Leitura l = NumeroBr::ler(q);
        return l.ok() ? NumeroBr::quantidade(l.valor) : q.toString();
    }
    return NumeroBr::quantidade(q.toDouble());
}

QJsonArray contasAbertas(const QJsonArray& contas)
{
    QJsonArray out;
    for (const QJsonValue& v : contas)
        if (contaAberta(v.toObject()))
            out.append(v);
    return out;
}

} // namespace ClienteHistorico
