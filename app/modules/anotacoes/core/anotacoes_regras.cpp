/*
 * Holds the board's rules as functions without widgets or stored state, which the model and the
 * page both call. A load passes through indexar, which reduces each note to search text and two
 * flags, and filtrar then works on that index alone. Ownership, names and ids all rest on idTexto,
 * so an id is compared as text whichever JSON type it came in.
 */
#include "anotacoes_regras.h"

#include "core/fuso_empresa.h"

#include <QJsonArray>

namespace AnotacoesRegras {

// The keys must stay in upper case, because normalizarCor converts its input to upper case before
// looking it up.
const QStringList& paleta()
{
    static const QStringList p = {QStringLiteral("#FFF7CC"), QStringLiteral("#DBEAFE"), QStringLiteral("#DCFCE7"),
                                  QStringLiteral("#FCE7F3"), QStringLiteral("#F3E8FF"), QStringLiteral("#FFFFFF")};
    return p;
}

std::optional<QString> normalizarCor(const QString& cor)
{
    const QString c = cor.trimmed().toUpper();
    if (paleta().contains(c))
        return c;
    return std::nullopt;
}

QColor corCartao(const QString& cor)
{
    return QColor(normalizarCor(cor).value_or(QString::fromLatin1(kCorPadrao)));
}

QString filtroChave(Filtro f)
{
    // With no default label, the compiler can warn when a new filter has no key here.
    switch (f) {
    case Filtro::Minhas:
        return QStringLiteral("MINHAS");
    case Filtro::Privadas:
        return QStringLiteral("PRIVADAS");
    case Filtro::Empresa:
        return QStringLiteral("EMPRESA");
    case Filtro::Todas:
        break;
    }
    return QStringLiteral("TODAS");
}

QString idTexto(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    // Seventeen digits keep whole ids up to 2^53 exact and free of an exponent: 42 becomes "42",
    // equal to the string form.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return {};
}

bool propria(const QJsonObject& nota, const Usuario& u)
{
    // Without the empty test, a user with no id would own each note that lacks an autor_id, since
    // both sides would be "".
    return !u.id.isEmpty() && idTexto(nota.value(QStringLiteral("autor_id"))) == u.id;
}

QString nomeAutor(const QJsonObject& nota, const Usuario& u)
{
    // A missing or null "autor" reads as an empty object and gives an empty name, which leads to
    // the fallbacks.
    const QString joined = nota.value(QStringLiteral("autor")).toObject().value(QStringLiteral("nome")).toString();
    if (!joined.isEmpty())
        return joined;
    if (propria(nota, u))
        return u.nome.isEmpty() ? QStringLiteral("Voce") : u.nome;
    return QStringLiteral("Usuario");
}

std::optional<QDateTime> lerDataHora(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) {
        // PostgreSQL's own text form: a blank instead of "T" and a short offset ("+00").
        QString iso = t;
        iso.replace(QLatin1Char(' '), QLatin1Char('T'));
        // "2024-05-01 12:30:00+00" has its sign third from the end, so it becomes
        // "2024-05-01T12:30:00+00:00". An offset already written "+00:00" has a digit there and is
        // left alone.
        if (iso.size() > 3 &&
            (iso.at(iso.size() - 3) == QLatin1Char('+') || iso.at(iso.size() - 3) == QLatin1Char('-')))
            iso += QStringLiteral(":00");
        d = QDateTime::fromString(iso, Qt::ISODateWithMs);
    }
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QString dataFormatada(const QJsonValue& valor)
{
    const auto d = lerDataHora(valor.toString());
    if (!d)
        return QStringLiteral("-");
    return FusoEmpresa::naEmpresa(*d).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

Indice indexar(const QList<QJsonObject>& notas, const Usuario& u)
{
    // The three lists run parallel to the notes: position i in each belongs to note i, which is
    // why filtrar can return plain positions.
    Indice ix;
    ix.texto.reserve(notas.size());
    ix.propria.reserve(notas.size());
    ix.compartilhada.reserve(notas.size());
    for (const QJsonObject& n : notas) {
        // Separated by a character no search term holds, so a match never spans two fields.
        ix.texto.append((n.value(QStringLiteral("titulo")).toString() + QChar(0x1F) +
                         n.value(QStringLiteral("conteudo")).toString() + QChar(0x1F) + nomeAutor(n, u))
                            .toLower());
        ix.propria.append(propria(n, u));
        ix.compartilhada.append(n.value(QStringLiteral("compartilhada")).toBool());
    }
    return ix;
}

QList<int> filtrar(const Indice& ix, Filtro filtro, const QString& busca)
{
    const QString termo = busca.trimmed().toLower();
    QList<int> out;
    out.reserve(ix.texto.size());
    for (int i = 0; i < ix.texto.size(); ++i) {
        const bool minha = ix.propria[i];
        const bool compartilhada = ix.compartilhada[i];
        // "Privadas" keeps own notes that aren't shared; "Empresa" keeps shared notes, own ones
        // included.
        if ((filtro == Filtro::Minhas && !minha) || (filtro == Filtro::Privadas && (!minha || compartilhada)) ||
            (filtro == Filtro::Empresa && !compartilhada))
            continue;
        if (!termo.isEmpty() && !ix.texto[i].contains(termo))
            continue;
        out.append(i);
    }
    return out;
}

QList<int> filtrar(const QList<QJsonObject>& notas, const Usuario& u, Filtro filtro, const QString& busca)
{
    // Builds the index afresh on each call, so repeated searches over the same notes should use
    // the other overload.
    return filtrar(indexar(notas, u), filtro, busca);
}

int colunas(int largura)
{
    // Tested from the widest down, so the first match wins. The result is at least 1, which
    // ajustarGrade relies on when it divides by it.
    if (largura >= 1200)
        return 4;
    if (largura >= 850)
        return 3;
    if (largura >= 560)
        return 2;
    return 1;
}

} // namespace AnotacoesRegras
