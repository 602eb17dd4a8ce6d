/*
 * Formats company and document fields for printing and wraps them in layout blocks. Missing data
 * follows two conventions: textoPdf, telefoneEmpresa and endereco answer "-", while juntar and the
 * functions built on it drop empty values and may return an empty string. Callers must test for
 * the matching one. The block builders at the end return pieces for the caller to compose.
 */
#include "documento_pdf.h"

#include "core/numero_br.h"
#include "core/texto_json.h"

#include <cmath>

using namespace pdf;

namespace DocumentoPdf {

namespace {

const QColor kTitulo(0x26, 0x32, 0x38);
const QColor kFaixa(0xEC, 0xEF, 0xF1);

} // namespace

QString textoPdf(const QJsonValue& v)
{
    const QString t = textoDe(v).trimmed();
    return t.isEmpty() ? QStringLiteral("-") : t;
}

// A value equal to its floor prints without decimals: 3 gives "3", while 2.5 differs from its
// floor 2 and gives "2,50".
QString numeroPdf(const QJsonValue& v)
{
    const double n = NumeroBr::valor(v);
    return NumeroBr::decimais(n, n == std::floor(n) ? 0 : 2);
}

// Null, a missing key, the text "true" and the number 1 all count as off, so a setting stored as
// null hides its part of the footer.
bool ligado(const QJsonValue& v)
{
    return v.isBool() && v.toBool();
}

// Moves on to the next column when the value is null or absent; an empty text counts as present
// and is returned.
QString nomeEmpresa(const QJsonObject& empresa)
{
    for (const char* c : {"nome_fantasia", "razao_social"}) {
        const QJsonValue v = empresa.value(QLatin1String(c));
        if (!v.isNull() && !v.isUndefined())
            return textoDe(v);
    }
    return QStringLiteral("Empresa");
}

QString telefoneEmpresa(const QJsonObject& empresa)
{
    // The order of the names is the order of preference. A column holding just "-" is treated as
    // unfilled, so the search goes on.
    for (const char* c : {"telefone", "telefone_empresa", "celular", "whatsapp", "responsavel_telefone", "fone"}) {
        const QString t = textoDe(empresa.value(QLatin1String(c))).trimmed();
        if (!t.isEmpty() && t != QLatin1String("-"))
            return t;
    }
    return QStringLiteral("-");
}

QString endereco(const QJsonObject& o, const QString& separador)
{
    QStringList partes;
    // "-" is textoPdf's mark for an empty value, so a field that literally holds "-" is dropped as
    // well.
    for (const char* c : {"logradouro", "numero", "bairro", "cidade", "uf"}) {
        const QString t = textoPdf(o.value(QLatin1String(c)));
        if (t != QLatin1String("-"))
            partes.append(t);
    }
    return partes.isEmpty() ? QStringLiteral("-") : partes.join(separador);
}

QStringList dadosEmpresa(const QJsonObject& empresa, const QString& separadorEndereco)
{
    const std::pair<QString, QString> linhas[] = {
        {QStringLiteral("CPF/CNPJ: "), textoPdf(empresa.value(QStringLiteral("cpf_cnpj")))},
        {QStringLiteral("Telefone: "), telefoneEmpresa(empresa)},
        {QStringLiteral("E-mail: "), textoPdf(empresa.value(QStringLiteral("email")))},
        {QStringLiteral("Endereco: "), endereco(empresa, separadorEndereco)},
    };
    QStringList out;
    // Relies on each value function answering exactly "-" for nothing; any other placeholder would
    // print a label with no data behind it.
    for (const auto& [rotulo, valor] : linhas)
        if (valor != QLatin1String("-"))
            out.append(rotulo + valor);
    return out;
}

QString juntar(const QList<QJsonValue>& valores, const QString& separador)
{
    QStringList out;
    for (const QJsonValue& v : valores) {
        const QString t = textoDe(v).trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out.join(separador);
}

QString enderecoCompleto(const QJsonObject& o)
{
    // City and state are joined first, and when both are empty the inner result is an empty string
    // that the outer call drops. "Rua A", "10", "Campinas" and "SP" give "Rua A, 10, Campinas -
    // SP", with no stray commas for the missing district and postcode.
    return juntar({o.value(QStringLiteral("logradouro")), o.value(QStringLiteral("numero")),
                   o.value(QStringLiteral("bairro")),
                   juntar({o.value(QStringLiteral("cidade")), o.value(QStringLiteral("uf"))}, QStringLiteral(" - ")),
                   o.value(QStringLiteral("cep"))});
}

QString contato(const QJsonObject& o)
{
    return juntar({o.value(QStringLiteral("telefone")), o.value(QStringLiteral("email"))}, QStringLiteral("  |  "));
}

// The address is joined with commas into one value first, so the "  |  " separator appears just
// between address, phone and e-mail. A part that is switched on but empty is dropped by the final
// juntar.
QString rodape(const QJsonObject& empresa, const QJsonObject& configuracao)
{
    QList<QJsonValue> partes;
    if (ligado(configuracao.value(QStringLiteral("exibir_endereco_rodape"))))
        partes.append(juntar({empresa.value(QStringLiteral("logradouro")), empresa.value(QStringLiteral("numero")),
                              empresa.value(QStringLiteral("cidade")), empresa.value(QStringLiteral("uf"))}));
    if (ligado(configuracao.value(QStringLiteral("exibir_telefone_rodape"))))
        partes.append(empresa.value(QStringLiteral("telefone")));
    if (ligado(configuracao.value(QStringLiteral("exibir_email_rodape"))))
        partes.append(empresa.value(QStringLiteral("email")));
    return juntar(partes, QStringLiteral("  |  "));
}

BlockPtr cabecalho(const BlockPtr& marca, double largura, double altura, Qt::Alignment alinhamento, double espaco,
                   const QList<BlockPtr>& linhas, const BlockPtr& canto, double larguraCanto)
{
    // The mark and the gap have fixed widths, and a null block serves as the gap; the lines have
    // no width of their own but weight 1, so they take the space left over. larguraCanto has no
    // effect without a `canto`.
    QList<RowItem> celulas{
        {sized(marca, largura, altura, alinhamento), largura, 0}, {nullptr, espaco, 0}, {column(linhas), 0, 1}};
    if (canto)
        celulas.append({canto, larguraCanto, 0});
    return row(celulas);
}

BlockPtr tituloFaixa(const QString& titulo)
{
    BoxStyle s = BoxStyle::padded(8, 6);
    s.fill = kFaixa;
    return box(text(titulo, Font(11, true, kTitulo)), s);
}

// Brings its own 3-point gap below, so lines can be stacked without spacers between them.
BlockPtr linhaSimples(const QString& rotulo, const QJsonValue& valor)
{
    return column(
        {richText({Span{rotulo + QStringLiteral(": "), Font(10, true)}, Span{textoPdf(valor), Font(10)}}), spacer(3)});
}

// Label and amount carry the same weight, so they share the width left beside the 8-point gap
// equally. A highlighted total is bold at size 11 instead of regular at 10.
BlockPtr totalLinha(const QString& rotulo, const QString& valor, bool destaque)
{
    const Font f = destaque ? Font(11, true) : Font(10);
    return column({row({{text(rotulo, f), 0, 1}, {nullptr, 8, 0}, {text(valor, f, Qt::AlignRight), 0, 1}}), spacer(5)});
}

} // namespace DocumentoPdf
