/*
 * Holds the fixed lists and the rules for employee rows kept as JSON: roles and profiles, agenda
 * colours, search and password checks. The row functions read fields through texto, and the colour
 * functions meet in normalizarCorAgenda, which falls back to kCorPadrao. Apart from constants
 * built on first use there is no state, so calls can come in any order.
 */
#include "equipe_regras.h"

#include <QRegularExpression>

namespace EquipeRegras {

const QStringList& cargos()
{
    static const QStringList l = {QStringLiteral("Financeiro"), QStringLiteral("Admin"), QStringLiteral("Técnico"),
                                  QStringLiteral("Vendedor")};
    return l;
}

const QStringList& statusLista()
{
    static const QStringList l = {QStringLiteral("ATIVO"), QStringLiteral("PENDENTE"), QStringLiteral("BLOQUEADO"),
                                  QStringLiteral("INATIVO")};
    return l;
}

const QStringList& coresAgenda()
{
    static const QStringList l = {QStringLiteral("#1A73E8"), QStringLiteral("#7B1FA2"), QStringLiteral("#00897B"),
                                  QStringLiteral("#5D4037"), QStringLiteral("#3949AB"), QStringLiteral("#C2185B"),
                                  QStringLiteral("#455A64")};
    return l;
}

const QStringList& coresReservadas()
{
    static const QStringList l = {QStringLiteral("#188038"), QStringLiteral("#D93025"), QStringLiteral("#FB8C00"),
                                  QStringLiteral("#4CAF50"), QStringLiteral("#F44336"), QStringLiteral("#FFA000")};
    return l;
}

QString perfilDoCargo(const QString& cargo)
{
    if (cargo == QLatin1String("Financeiro"))
        return QStringLiteral("FINANCEIRO");
    if (cargo == QStringLiteral("Técnico"))
        return QStringLiteral("TECNICO");
    if (cargo == QLatin1String("Vendedor"))
        return QStringLiteral("COMERCIAL");
    return QStringLiteral("ADMIN");
}

// A missing key, null, array or object gives a null string, so callers can compare or search the
// result without checking the JSON type.
QString texto(const QJsonObject& row, const QString& chave)
{
    const QJsonValue v = row.value(chave);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// A non-blank cargo wins and is returned as stored. Otherwise the role is derived from perfil in
// any letter case, so "comercial" gives "Vendedor"; an unknown profile gives a null string.
QString cargoDaLinha(const QJsonObject& row)
{
    const QString cargo = texto(row, QStringLiteral("cargo"));
    if (!cargo.trimmed().isEmpty())
        return cargo;
    const QString perfil = texto(row, QStringLiteral("perfil")).toUpper();
    if (perfil == QLatin1String("FINANCEIRO"))
        return QStringLiteral("Financeiro");
    if (perfil == QLatin1String("ADMIN"))
        return QStringLiteral("Admin");
    if (perfil == QLatin1String("TECNICO"))
        return QStringLiteral("Técnico");
    if (perfil == QLatin1String("COMERCIAL"))
        return QStringLiteral("Vendedor");
    return QString();
}

// The list is in upper case with a leading #, so the argument needs the # but may use either case.
bool corAgendaReservada(const QString& cor)
{
    return coresReservadas().contains(cor.toUpper());
}

// "1a73e8" becomes "#1A73E8", while "#188038" is well formed but reserved and gives kCorPadrao. A
// value that is not a string is treated as empty, fails the pattern and gives the default too.
QString normalizarCorAgenda(const QJsonValue& valor)
{
    QString t = valor.isString() ? valor.toString().trimmed() : QString();
    if (t.startsWith(QLatin1Char('#')))
        t.remove(0, 1);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    if (!hex.match(t).hasMatch())
        return kCorPadrao;
    const QString cor = QLatin1Char('#') + t.toUpper();
    return corAgendaReservada(cor) ? kCorPadrao : cor;
}

QColor corAgenda(const QJsonValue& valor)
{
    return QColor(normalizarCorAgenda(valor));
}

QString linhaSecundaria(const QJsonObject& row)
{
    const QString sep = QStringLiteral(" • ");
    return texto(row, QStringLiteral("email")) + sep + texto(row, QStringLiteral("cargo")) + sep +
           texto(row, QStringLiteral("status"));
}

// A blank search returns the rows unchanged. Otherwise one matching field is enough, and the break
// keeps a row that matches in several from being added twice.
QJsonArray filtrar(const QJsonArray& rows, const QString& busca)
{
    const QString q = busca.trimmed().toLower();
    if (q.isEmpty())
        return rows;
    static const QStringList campos = {QStringLiteral("nome"),  QStringLiteral("email"),  QStringLiteral("telefone"),
                                       QStringLiteral("cargo"), QStringLiteral("perfil"), QStringLiteral("status")};
    QJsonArray r;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        for (const QString& c : campos) {
            if (texto(row, c).toLower().contains(q)) {
                r.append(row);
                break;
            }
        }
    }
    return r;
}

// A null result means the password is accepted. Surrounding spaces do not count towards the
// minimum, and the caller chooses through seVazia what a blank entry gives.
QString erroSenha(const QString& senha, const QString& seVazia)
{
    const QString s = senha.trimmed();
    if (s.isEmpty())
        return seVazia;
    if (s.size() < kMinimoSenha)
        return QStringLiteral("A senha deve ter pelo menos %1 caracteres").arg(kMinimoSenha);
    return QString();
}

} // namespace EquipeRegras
