/*
 * Lays out the service-order receipt from one gathered ReciboOsEntrada. montar() drives it: it
 * works out the amounts once through totais(), then adds blocks to a Document from top to bottom
 * and renders it, so the order of the add calls is the order on paper. The declaration and the
 * totals box both print that single Totais, which keeps them in agreement. The smaller functions
 * turn loosely typed JSON fields into printable text, choosing a fallback where a value is absent.
 */
#include "recibo_os_pdf.h"

#include "core/data_br.h"
#include "core/documento_pdf.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "platform/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

using namespace pdf;
using namespace DocumentoPdf;

namespace ReciboOsPdf {

namespace {

const QColor kAzulNome(0x0D, 0x47, 0xA1);
const QColor kTitulo(0x26, 0x32, 0x38);
const QColor kDados(0x37, 0x47, 0x4F);
const QColor kBorda(0xCF, 0xD8, 0xDC);
const QColor kFundoTotais(0xF5, 0xF5, 0xF5);
const QColor kRegraTotais(0xB0, 0xBE, 0xC5);
const QString kSeparadorEndereco = QStringLiteral(" - ");

QString moeda(double v)
{
    return NumeroBr::moeda(v);
}

// Builds the titled table for either kind of line: four columns for products, two for services.
// Each row's cells are appended in the order of the columns, so a column added under one
// `produtos` branch needs its cell at the same place in the other.
BlockPtr tabelaRecibo(const QJsonArray& linhas, bool produtos, const QString& titulo)
{
    QList<TableColumn> colunas;
    colunas.append({QStringLiteral("Descricao"), 0, 3, Qt::AlignHCenter, Qt::AlignLeft});
    QList<QStringList> corpo;
    if (produtos) {
        colunas.append({QStringLiteral("Qtd"), 0, 0.8, Qt::AlignRight, Qt::AlignRight});
        colunas.append({QStringLiteral("Vlr unit."), 0, 1.2, Qt::AlignRight, Qt::AlignRight});
        colunas.append({QStringLiteral("Total"), 0, 1.2, Qt::AlignRight, Qt::AlignRight});
    } else {
        colunas.append({QStringLiteral("Valor"), 0, 1.2, Qt::AlignRight, Qt::AlignRight});
    }
    for (const QJsonValue& v : linhas) {
        const QJsonObject l = v.toObject();
        QStringList r{textoPdf(l.value(QStringLiteral("descricao")))};
        if (produtos)
            r << numeroPdf(l.value(QStringLiteral("quantidade")))
              << moeda(NumeroBr::valor(l.value(QStringLiteral("valor_unitario"))));
        // The stored line total is printed as it is, not recomputed from quantity and unit price;
        // totais() sums the same field, so the table and the totals box agree.
        r << moeda(NumeroBr::valor(l.value(QStringLiteral("valor_total"))));
        corpo.append(r);
    }
    TableStyle s;
    s.headerFont = Font(10, true);
    s.bodyFont = Font(9);
    s.headerFill = kBorda;
    s.borderColor = kBorda;
    s.borderWidth = 1;
    s.paddingHorizontal = 7;
    s.paddingVertical = 6;
    return column({text(titulo, Font(11, true)), spacer(5), table(colunas, corpo, s)});
}

} // namespace

// Sums the stored line totals, then derives the discount from the final value. Products 100 and
// services 50 with `valor_final` 120 give total 120 and discount 30; without `valor_final` the
// total is 150 and the discount 0.
Totais totais(const QJsonObject& ordem, const QJsonArray& servicos, const QJsonArray& produtos)
{
    Totais t;
    for (const QJsonValue& l : produtos)
        t.produtos += NumeroBr::valor(l.toObject().value(QStringLiteral("valor_total")));
    for (const QJsonValue& l : servicos)
        t.servicos += NumeroBr::valor(l.toObject().value(QStringLiteral("valor_total")));
    const QJsonValue valorFinal = ordem.value(QStringLiteral("valor_final"));
    t.total = valorFinal.isNull() || valorFinal.isUndefined() ? t.produtos + t.servicos : NumeroBr::valor(valorFinal);
    // Rounding to the cent removes binary residue: 0.1 + 0.2 - 0.3 leaves about 5.5e-17, which
    // would pass the `desconto > 0` test in montar() and print a discount line of zero. The lower
    // bound keeps the discount from going negative when the final value exceeds the sum.
    t.desconto = std::max(0.0, NumeroBr::arredondadoAoCentavo(t.produtos + t.servicos - t.total));
    return t;
}

// Picks the date printed in the header: payment, else execution, else opening, else `hoje`. The
// first field that is neither null nor missing ends the search, even when its text is blank, and a
// blank text then falls through to `hoje`.
QString dataOsTexto(const QJsonObject& ordem, const QDate& hoje)
{
    QString t;
    bool achou = false;
    for (const char* c : {"data_pagamento", "data_execucao", "data_abertura"}) {
        const QJsonValue v = ordem.value(QLatin1String(c));
        if (!v.isNull() && !v.isUndefined()) {
            t = textoDe(v).trimmed();
            achou = true;
            break;
        }
    }
    // Only the first ten characters count, so a time after the date is dropped: "2024-03-05T10:00"
    // becomes "05/03/2024". Text of another shape, such as "05/03/2024", has no dash and is
    // returned unchanged below.
    if (achou && t.size() >= 10 && t.contains(QLatin1Char('-'))) {
        const QStringList p = t.left(10).split(QLatin1Char('-'));
        if (p.size() == 3)
            return p[2] + QLatin1Char('/') + p[1] + QLatin1Char('/') + p[0];
    }
    if (!t.isEmpty())
        return t;
    return DataBr::texto(hoje);
}

QString enderecoEmpresa(const QJsonObject& empresa)
{
    return endereco(empresa, kSeparadorEndereco);
}

QString enderecoCliente(const std::optional<QJsonObject>& cliente)
{
    return cliente ? endereco(*cliente, kSeparadorEndereco) : QStringLiteral("-");
}

QStringList dadosEmpresa(const QJsonObject& empresa)
{
    return DocumentoPdf::dadosEmpresa(empresa, kSeparadorEndereco);
}

// Without a customer a null value goes to textoPdf(), so the sentence gets the same placeholder as
// a customer whose name is null.
QString textoDeclaracao(const std::optional<QJsonObject>& cliente, double total)
{
    return QStringLiteral("Declaramos que recebemos de ") +
           textoPdf(cliente ? cliente->value(QStringLiteral("nome")) : QJsonValue()) + QStringLiteral(" o valor de ") +
           moeda(total) + QStringLiteral(", referente aos itens e servicos descritos abaixo.");
}

RenderResult montar(const ReciboOsEntrada& e)
{
    const QJsonObject& cfg = e.configuracao;
    const QColor primaria = parseColor(textoDe(cfg.value(QStringLiteral("cor_primaria"))));
    const QString nome = nomeEmpresa(e.empresa);
    const Totais t = totais(e.ordem, e.servicos, e.produtos);
    // The logo needs both image bytes and the setting switched on; otherwise the company's name
    // takes its place at the left.
    const bool comLogo = !e.logo.isEmpty() && ligado(cfg.value(QStringLiteral("exibir_logo")));
    // An empty object stands in for a missing customer, so the customer lines below still print,
    // each with an absent value. enderecoCliente() takes the optional itself and makes its own
    // choice.
    const QJsonObject cliente = e.cliente.value_or(QJsonObject());

    Document doc;
    // Header: the logo (or the name in blue) at the left, the company's lines at the right.
    const BlockPtr marca =
        comLogo ? image(loadImage(e.logo), 150, 90, Qt::AlignCenter) : text(nome, Font(16, true, kAzulNome));
    QList<BlockPtr> dados{text(nome, Font(15, true, kTitulo), Qt::AlignRight), spacer(4)};
    for (const QString& l : dadosEmpresa(e.empresa))
        dados << text(l, Font(9.5, false, kDados), Qt::AlignRight) << spacer(2);
    dados << spacer(4)
          << text(QStringLiteral("Data: ") + dataOsTexto(e.ordem, e.hoje), Font(9.5, true, kDados), Qt::AlignRight);
    doc.add(cabecalho(marca, 150, 90, Qt::AlignLeft | Qt::AlignVCenter, 24, dados));
    doc.add(spacer(14));
    doc.add(bar(4, primaria));
    doc.add(spacer(12));

    if (e.incluirDeclaracao) {
        doc.add(text(textoDeclaracao(e.cliente, t.total), Font(10)));
        doc.add(spacer(12));
    }

    doc.add(tituloFaixa(QStringLiteral("Cliente")));
    doc.add(spacer(6));
    doc.add(linhaSimples(QStringLiteral("Nome"), cliente.value(QStringLiteral("nome"))));
    doc.add(linhaSimples(QStringLiteral("Telefone"), cliente.value(QStringLiteral("telefone"))));
    doc.add(linhaSimples(QStringLiteral("CPF/CNPJ"), cliente.value(QStringLiteral("cpf_cnpj"))));
    doc.add(linhaSimples(QStringLiteral("Endereco"), enderecoCliente(e.cliente)));
    doc.add(spacer(12));

    // An empty list prints neither title nor table; its sum still appears in the totals box as
    // zero.
    if (!e.servicos.isEmpty()) {
        doc.add(tabelaRecibo(e.servicos, false, QStringLiteral("Servicos")));
        doc.add(spacer(10));
    }
    if (!e.produtos.isEmpty()) {
        doc.add(tabelaRecibo(e.produtos, true, QStringLiteral("Produtos")));
        doc.add(spacer(10));
    }

    QList<BlockPtr> pagamento{tituloFaixa(QStringLiteral("Pagamento")), spacer(6),
                              linhaSimples(QStringLiteral("Meio de pagamento"), e.formaPagamento)};
    const QJsonValue dataPagamento = e.ordem.value(QStringLiteral("data_pagamento"));
    // textoPdf() yields "-" for a value with nothing to print; an unpaid order therefore gets no
    // payment date line instead of a line with a dash.
    if (textoPdf(dataPagamento) != QLatin1String("-"))
        pagamento << linhaSimples(QStringLiteral("Data de pagamento"),
                                  DataBr::deIso(dataPagamento, textoDe(dataPagamento).trimmed()));
    QList<BlockPtr> linhasTotais{totalLinha(QStringLiteral("Produtos"), moeda(t.produtos)),
                                 totalLinha(QStringLiteral("Servicos"), moeda(t.servicos))};
    // `desconto` is never negative, so the minus sign is written as text.
    if (t.desconto > 0)
        linhasTotais << totalLinha(QStringLiteral("Desconto"), QStringLiteral("- ") + moeda(t.desconto));
    linhasTotais << totalLinha(QStringLiteral("Forma pagto."), e.formaPagamento) << rule(1, kRegraTotais, 16)
                 << totalLinha(QStringLiteral("Total"), moeda(t.total), true);
    BoxStyle caixa = BoxStyle::padded(10, 10);
    caixa.fill = kFundoTotais;
    caixa.border = kBorda;
    caixa.borderWidth = 1;
    caixa.radius = 8;
    // The middle cell holds no block and only keeps the payment column apart from the totals box.
    doc.add(row({{column(pagamento), 0, 1}, {nullptr, 18, 0}, {box(column(linhasTotais), caixa), 230, 0}}));
    doc.add(spacer(44));

    // The commercial conditions and the guarantee are independent: either one prints without the
    // other, and an empty one adds no text.
    const QString condicoes = textoDe(cfg.value(QStringLiteral("condicoes_comerciais")));
    if (!condicoes.isEmpty())
        doc.add(text(condicoes, Font(9)));
    const QString garantia = textoDe(cfg.value(QStringLiteral("texto_garantia")));
    if (!garantia.isEmpty()) {
        doc.add(spacer(6));
        doc.add(text(garantia, Font(9)));
    }

    // The drawing comes from `imagemPng`, the signer's name and the moment from `registro`. An
    // image that cannot be read throws here, so no receipt comes out rather than one lacking its
    // signature.
    if (e.assinatura) {
        const QJsonObject& r = e.assinatura->registro;
        doc.add(tituloFaixa(QStringLiteral("Assinatura do cliente")));
        doc.add(spacer(8));
        doc.add(image(loadImage(e.assinatura->imagemPng), 220, 90, Qt::AlignHCenter));
        doc.add(text(QStringLiteral("Assinado por ") + textoDe(r.value(QStringLiteral("nome_assinante"))) +
                         QStringLiteral(" em ") + momentoLocal(r.value(QStringLiteral("assinado_em"))),
                     Font(9), Qt::AlignHCenter));
        doc.add(text(textoDe(cfg.value(QStringLiteral("texto_aceite"))), Font(8), Qt::AlignHCenter));
        doc.add(spacer(18));
    }

    doc.add(text(textoDe(cfg.value(QStringLiteral("texto_agradecimento"))), Font(11), Qt::AlignHCenter));
    doc.add(spacer(48));

    // The closing block is a rule with the company's name below it; the contact line joins only
    // when rodape() returns something.
    QList<BlockPtr> fecho{rule(0.8, kDados, 16), text(nome, Font(11, true), Qt::AlignHCenter)};
    const QString linhaRodape = rodape(e.empresa, cfg);
    if (!linhaRodape.isEmpty())
        fecho << text(linhaRodape, Font(8), Qt::AlignHCenter);
    doc.add(sized(column(fecho), 300, 0, Qt::AlignHCenter | Qt::AlignTop));
    return doc.render();
}

} // namespace ReciboOsPdf
