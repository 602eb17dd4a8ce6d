/*
 * Turns one finished quick sale into the bytes of a PDF receipt. The entry point builds the page
 * as a list of blocks, and the order in which they are added is the order in which they appear
 * down the page. The item table comes from a local helper, while the header, section titles and
 * label lines come from the shared document helpers. Nothing is read from a clock, a file or the
 * network here, so everything printed has to arrive in the entry.
 */
#include "recibo_venda_pdf.h"

#include "core/data_br.h"
#include "core/documento_pdf.h"
#include "core/numero_br.h"
#include "platform/pdf_layout.h"

using namespace pdf;
using namespace DocumentoPdf;

namespace ReciboVendaPdf {

namespace {

const QColor kAzulNome(0x0D, 0x47, 0xA1);
const QColor kTitulo(0x26, 0x32, 0x38);
const QColor kDados(0x37, 0x47, 0x4F);
const QColor kRotuloData(0x60, 0x7D, 0x8B);
const QColor kBorda(0xCF, 0xD8, 0xDC);
const QColor kFundoTotais(0xF5, 0xF5, 0xF5);
const QColor kRegraTotais(0xB0, 0xBE, 0xC5);

// Makes one row per sale line, in the order received. Unit price and line total are printed as
// stored, not multiplied again, so the receipt cannot differ from the figures it was given.
BlockPtr tabela(const QJsonArray& linhas)
{
    const QList<TableColumn> colunas{
        {QStringLiteral("Descricao"), 0, 3, Qt::AlignHCenter, Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("Qtd"), 0, 0.8, Qt::AlignRight, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("Vlr unit."), 0, 1.2, Qt::AlignRight, Qt::AlignRight | Qt::AlignVCenter},
        {QStringLiteral("Total"), 0, 1.2, Qt::AlignRight, Qt::AlignRight | Qt::AlignVCenter}};
    QList<QStringList> corpo;
    for (const QJsonValue& v : linhas) {
        const QJsonObject l = v.toObject();
        corpo.append({textoPdf(l.value(QStringLiteral("nome"))), numeroPdf(l.value(QStringLiteral("quantidade"))),
                      NumeroBr::moeda(NumeroBr::valor(l.value(QStringLiteral("valor_unitario")))),
                      NumeroBr::moeda(NumeroBr::valor(l.value(QStringLiteral("valor_total"))))});
    }
    TableStyle s;
    s.headerFont = Font(10, true);
    s.bodyFont = Font(9);
    s.headerFill = kBorda;
    s.borderColor = kBorda;
    s.borderWidth = 1;
    s.paddingHorizontal = 7;
    s.paddingVertical = 6;
    return column({text(QStringLiteral("Produtos"), Font(11, true)), spacer(5), table(colunas, corpo, s)});
}

} // namespace

// The company name is worked out once because it serves three places: the brand when there is no
// logo, the header and the signature line.
QByteArray montar(const ReciboVendaEntrada& e)
{
    const QString nome = nomeEmpresa(e.empresa);
    // A logo that is no readable image only drops the logo.
    QImage logo;
    if (!e.logo.isEmpty()) {
        try {
            logo = loadImage(e.logo);
        } catch (const std::exception&) {
            logo = QImage();
        }
    }
    Document doc;
    // A null image covers both an empty logo and one that failed to load, so either way the name
    // takes the brand's place.
    const BlockPtr marca =
        !logo.isNull() ? image(logo, 150, 90, Qt::AlignLeft | Qt::AlignVCenter) : text(nome, Font(16, true, kAzulNome));
    QList<BlockPtr> dados{text(nome, Font(15, true, kTitulo)), spacer(4)};
    for (const QString& l : dadosEmpresa(e.empresa, QStringLiteral(", ")))
        dados << text(l, Font(9.5, false, kDados)) << spacer(2);
    // The date comes from the entry, which keeps the output dependent on the input alone.
    const BlockPtr data = column({text(QStringLiteral("Data"), Font(8, false, kRotuloData), Qt::AlignRight),
                                  text(DataBr::texto(e.hoje), Font(11, true), Qt::AlignRight)});
    doc.add(cabecalho(marca, 150, 90, Qt::AlignLeft | Qt::AlignVCenter, 18, dados, data, 110));
    doc.add(spacer(14));
    doc.add(bar(4, kTitulo));
    doc.add(spacer(14));

    doc.add(tituloFaixa(QStringLiteral("Cliente")));
    doc.add(spacer(6));
    // Without a customer only the name line is printed, with a fixed text and no phone line.
    if (e.cliente) {
        doc.add(linhaSimples(QStringLiteral("Nome"), e.cliente->value(QStringLiteral("nome"))));
        doc.add(linhaSimples(QStringLiteral("Telefone"), e.cliente->value(QStringLiteral("telefone"))));
    } else {
        doc.add(linhaSimples(QStringLiteral("Nome"), QStringLiteral("Consumidor final")));
    }
    doc.add(spacer(12));
    doc.add(tabela(e.linhas));
    doc.add(spacer(12));

    // Used twice below, in the payment section and in the totals box, so both show the same text.
    const QString forma =
        e.formaPagamento ? textoPdf(e.formaPagamento->value(QStringLiteral("nome"))) : QStringLiteral("Nao informado");
    QList<BlockPtr> pagamento{tituloFaixa(QStringLiteral("Pagamento")), spacer(6),
                              linhaSimples(QStringLiteral("Meio de pagamento"), forma)};
    // An observation made only of spaces counts as none, and its heading is left out with it.
    if (!e.observacao.trimmed().isEmpty())
        pagamento << spacer(8) << tituloFaixa(QStringLiteral("Observacao")) << spacer(6)
                  << text(e.observacao.trimmed(), Font(10));
    // Both amounts print the total of the entry; it is not added up from the lines.
    const QList<BlockPtr> totais{totalLinha(QStringLiteral("Produtos"), NumeroBr::moeda(e.total)),
                                 totalLinha(QStringLiteral("Forma pagto."), forma), rule(1, kRegraTotais, 16),
                                 totalLinha(QStringLiteral("Total"), NumeroBr::moeda(e.total), true)};
    BoxStyle caixa = BoxStyle::padded(10, 10);
    caixa.fill = kFundoTotais;
    caixa.border = kBorda;
    caixa.borderWidth = 1;
    caixa.radius = 8;
    // The totals box keeps a width of 230 after a gap of 18, and the payment column takes what is
    // left.
    doc.add(row({{column(pagamento), 0, 1}, {nullptr, 18, 0}, {box(column(totais), caixa), 230, 0}}));
    doc.add(spacer(44));
    doc.add(text(QStringLiteral("Agradecemos a preferencia."), Font(11), Qt::AlignHCenter));
    doc.add(spacer(48));
    doc.add(sized(column({rule(0.8, kDados, 16), text(nome, Font(11, true), Qt::AlignHCenter)}), 300, 0,
                  Qt::AlignHCenter | Qt::AlignTop));
    return doc.render().bytes;
}

} // namespace ReciboVendaPdf
