/*
 * Holds the purchase rules as functions over JSON rows and typed text, keeping nothing between
 * calls. Stored rows go one way, into labels, search matches and picker lines; typed text goes the
 * other, through the date and number readers into the objects a save sends. Line totals and saved
 * lines read quantities with the same lerQuantidade, so both take a given text alike. When the
 * save objects are built, an unreadable value becomes zero, one, null or empty text instead of an
 * error, so a caller that must refuse it has to use the readers first.
 */
#include "compras_regras.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "core/texto_json.h"

#include <QRegularExpression>

#include <cmath>

namespace Compras {

namespace {

// Trims and upper-cases, so a stored " recebida " still gets the label and colour of RECEBIDA.
QString statusDe(const QJsonValue& status)
{
    return textoDe(status).trimmed().toUpper();
}

// Text made only of spaces is sent as JSON null, not as an empty string.
QJsonValue textoOuNulo(const QString& t)
{
    const QString s = t.trimmed();
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

} // namespace

QString statusRotulo(const QJsonValue& status)
{
    const QString s = statusDe(status);
    if (s == QLatin1String("RECEBIDA"))
        return QStringLiteral("Recebida");
    if (s == QLatin1String("CANCELADA"))
        return QStringLiteral("Cancelada");
    return QStringLiteral("Pendente");
}

QColor statusCor(const QJsonValue& status)
{
    const QString s = statusDe(status);
    if (s == QLatin1String("RECEBIDA"))
        return QColor(0x2E, 0x7D, 0x32);
    if (s == QLatin1String("CANCELADA"))
        return QColor(0xC6, 0x28, 0x28);
    return QColor(0xEF, 0x6C, 0x00);
}

QString nomeFornecedor(const QJsonArray& fornecedores, const QJsonValue& id)
{
    const QString alvo = textoDe(id);
    // A purchase without a supplier skips the search, so it cannot match a row whose id also reads
    // as empty.
    if (!alvo.isEmpty())
        for (const QJsonValue& v : fornecedores) {
            const QJsonObject f = v.toObject();
            if (textoDe(f.value(QStringLiteral("id"))) == alvo) {
                const QString nome = textoDe(f.value(QStringLiteral("nome")));
                return nome.isEmpty() ? QStringLiteral("Sem fornecedor") : nome;
            }
        }
    return QStringLiteral("Sem fornecedor");
}

QString linhaSecundaria(const QJsonObject& compra, const QString& fornecedor)
{
    QString s = fornecedor + QStringLiteral(" - ") + statusRotulo(compra.value(QStringLiteral("status"))) +
                QStringLiteral(" - ") + NumeroBr::moeda(NumeroBr::valor(compra.value(QStringLiteral("valor_total")))) +
                QStringLiteral(" - ") +
                DataBr::deIso(compra.value(QStringLiteral("data_compra")),
                              textoDe(compra.value(QStringLiteral("data_compra"))));
    const QString doc = textoDe(compra.value(QStringLiteral("numero_documento")));
    if (!doc.isEmpty())
        s += QStringLiteral(" - Doc: ") + doc;
    return s;
}

// Only the purchase's texts are lower-cased here. `busca` must already be, or a capital in it
// would match nothing.
bool corresponde(const QJsonObject& compra, const QString& fornecedor, const QString& busca)
{
    if (busca.isEmpty())
        return true;
    // The date is tried both as stored and as deIso writes it. The total is the stored text, not
    // the currency form that the row shows.
    const QStringList textos = {fornecedor,
                                textoDe(compra.value(QStringLiteral("numero_documento"))),
                                textoDe(compra.value(QStringLiteral("status"))),
                                textoDe(compra.value(QStringLiteral("data_compra"))),
                                DataBr::deIso(compra.value(QStringLiteral("data_compra"))),
                                textoDe(compra.value(QStringLiteral("valor_total")))};
    for (const QString& t : textos)
        if (t.toLower().contains(busca))
            return true;
    return false;
}

QList<QJsonObject> produtosFiltrados(const QJsonArray& produtos, const QString& busca)
{
    // Unlike corresponde, this takes the search as typed and normalises it itself.
    const QString b = busca.trimmed().toLower();
    QList<QJsonObject> out;
    for (const QJsonValue& v : produtos) {
        const QJsonObject p = v.toObject();
        if (b.isEmpty()) {
            out.append(p);
            continue;
        }
        for (const char* coluna : {"nome", "unidade", "custo", "estoque_atual"})
            if (textoDe(p.value(QLatin1String(coluna))).toLower().contains(b)) {
                out.append(p);
                // One matching column is enough; going on could list the same product twice.
                break;
            }
    }
    return out;
}

QString linhaProduto(const QJsonObject& produto)
{
    const QJsonValue estoque = produto.value(QStringLiteral("estoque_atual"));
    QString unidade = textoDe(produto.value(QStringLiteral("unidade")));
    if (unidade.isEmpty())
        unidade = QStringLiteral("UN");
    return QStringLiteral("Estoque: ") + NumeroBr::quantidade(NumeroBr::valor(estoque)) + QLatin1Char(' ') + unidade +
           QStringLiteral(" - Custo: ") + NumeroBr::moeda(NumeroBr::valor(produto.value(QStringLiteral("custo"))));
}

QString campoParaIso(const QString& campo)
{
    const std::optional<QDate> d = DataBr::ler(campo);
    return d ? DataBr::iso(*d) : QString();
}

QString numeroParaTexto(const QJsonValue& v)
{
    // In the form the user types: a decimal comma.
    if (v.isDouble())
        return NumeroBr::quantidadeCampo(v.toDouble());
    // A value stored as text is only trimmed, not reformatted; blank text becomes "0".
    const QString t = textoDe(v).trimmed();
    return t.isEmpty() ? QStringLiteral("0") : t;
}

std::optional<int> lerParcelas(const QString& texto)
{
    // At most three digits, so toInt cannot overflow; signs, decimals and inner spaces fail here.
    // "012" reads as 12, while "61" passes the pattern and is refused by the range below.
    static const QRegularExpression inteiro(QStringLiteral(R"(^\d{1,3}$)"));
    const QString t = texto.trimmed();
    if (!inteiro.match(t).hasMatch())
        return std::nullopt;
    const int n = t.toInt();
    if (n < 1 || n > 60)
        return std::nullopt;
    return n;
}

std::optional<double> lerQuantidade(const QString& texto)
{
    const NumeroBr::Leitura l = NumeroBr::lerQuantidade(texto);
    if (!l.ok() || l.valor <= 0)
        return std::nullopt;
    return l.valor;
}

// lerQuantidade gives no reason when it refuses, so the text is read again for the reader's own;
// `invalida` covers the refusals that carry none.
QString erroQuantidade(const QString& texto, const QString& invalida)
{
    if (lerQuantidade(texto))
        return {};
    const QString motivo = NumeroBr::lerQuantidade(texto).motivo;
    return motivo.isEmpty() ? invalida : motivo;
}

double Linha::total() const
{
    return NumeroBr::totalLinha(lerQuantidade(quantidade).value_or(0), NumeroBr::dinheiro(valorUnitario).value_or(0));
}

double total(const QList<Linha>& linhas)
{
    double t = 0;
    for (const Linha& l : linhas)
        t += l.total();
    // Sums of doubles drift, as 0.1 + 0.2 gives 0.30000000000000004, so the result is rounded once
    // at the end.
    return NumeroBr::arredondadoAoCentavo(t);
}

// Works in whole cents so that the parts add up to the total. For 50.00 in 3, 5000 cents give a
// base of 1666 and 2 left over, so the parts are 16.67, 16.67 and 16.66.
QList<double> parcelas(double total, int quantidade)
{
    QList<double> out;
    // Also keeps the division below from dividing by zero.
    if (quantidade < 1)
        return out;
    // Rounded, not cut: 0.29 * 100 is 28.999999999999996 as a double, and truncating it would lose
    // a cent.
    const auto centavos = static_cast<long long>(std::llround(total * 100.0));
    const long long base = centavos / quantidade;
    const long long resto = centavos % quantidade;
    for (int k = 1; k <= quantidade; ++k)
        out.append(double(base + (k <= resto ? 1 : 0)) / 100.0);
    return out;
}

QJsonObject compraParaSalvar(const Formulario& f)
{
    // Anything other than exactly FATURADA counts as a cash purchase and is saved as A_VISTA.
    const bool aVista = f.tipoPagamento != QLatin1String("FATURADA");
    const QString dataCompra = campoParaIso(f.dataCompra);
    const QString recebimento = campoParaIso(f.dataRecebimento);
    QJsonObject o;
    o.insert(QStringLiteral("id"), f.id);
    o.insert(QStringLiteral("fornecedor_id"), f.fornecedorId);
    o.insert(QStringLiteral("numero_documento"), textoOuNulo(f.numeroDocumento.toUpper()));
    o.insert(QStringLiteral("data_compra"), dataCompra);
    // A receipt date that is blank or unreadable goes out as null, since a purchase may not have
    // been received yet.
    o.insert(QStringLiteral("data_recebimento"), recebimento.isEmpty() ? QJsonValue() : QJsonValue(recebimento));
    o.insert(QStringLiteral("status"), f.status);
    o.insert(QStringLiteral("tipo_pagamento"), aVista ? QStringLiteral("A_VISTA") : QStringLiteral("FATURADA"));
    // For an invoiced purchase, a count that lerParcelas refuses, such as "61" or blank, becomes 1
    // without notice.
    o.insert(QStringLiteral("quantidade_parcelas"), aVista ? 1 : lerParcelas(f.parcelas).value_or(1));
    o.insert(QStringLiteral("primeiro_vencimento"), aVista ? dataCompra : campoParaIso(f.primeiroVencimento));
    o.insert(QStringLiteral("observacao"), textoOuNulo(f.observacao.toUpper()));
    o.insert(QStringLiteral("ativo"), f.ativo);
    return o;
}

// Sends every line, in the order given, even one whose quantity or price reads as 0. The product's
// name stays behind; only its id is sent.
QJsonArray itensParaSalvar(const QList<Linha>& linhas)
{
    QJsonArray out;
    for (const Linha& l : linhas) {
        QJsonObject o;
        o.insert(QStringLiteral("produto_id"), l.produtoId);
        // To the thousandth and the cent, as the line's total takes them.
        o.insert(QStringLiteral("quantidade"), std::round(lerQuantidade(l.quantidade).value_or(0) * 1000) / 1000);
        o.insert(QStringLiteral("valor_unitario"),
                 NumeroBr::arredondadoAoCentavo(NumeroBr::dinheiro(l.valorUnitario).value_or(0)));
        // The same figure that total() adds up, so the stored lines agree with the purchase's
        // total.
        o.insert(QStringLiteral("valor_total"), l.total());
        out.append(o);
    }
    return out;
}

// The comparison is exact, without the trimming and upper-casing of statusDe, so `status` must be
// the code itself.
QString recusaStatus(bool emEstoque, const QString& status)
{
    if (emEstoque && status != QLatin1String("RECEBIDA"))
        return QStringLiteral("Esta compra ja entrou no estoque e deve permanecer recebida.");
    return {};
}

// Goes by the stock flag and not by the status. A missing flag reads as false, so such a purchase
// is not refused here.
QString recusaExclusao(const QJsonObject& compra)
{
    if (compra.value(QStringLiteral("estoque_aplicado")).toBool())
        return QStringLiteral("Compra recebida nao pode ser excluida.");
    return {};
}

} // namespace Compras
