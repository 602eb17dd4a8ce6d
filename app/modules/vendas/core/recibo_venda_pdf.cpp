#include "recibo_venda_pdf.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "platform/pdf_layout.h"

#include <cmath>

using namespace pdf;

namespace ReciboVendaPdf {

namespace {

const QColor kAzulNome(0x0D, 0x47, 0xA1);
const QColor kTitulo(0x26, 0x32, 0x38);
const QColor kDados(0x37, 0x47, 0x4F);
const QColor kRotuloData(0x60, 0x7D, 0x8B);
const QColor kFaixa(0xEC, 0xEF, 0xF1);
const QColor kBorda(0xCF, 0xD8, 0xDC);
const QColor kFundoTotais(0xF5, 0xF5, 0xF5);
const QColor kRegraTotais(0xB0, 0xBE, 0xC5);

QString texto(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return {};
    if (v.isString())
        return v.toString();
    return v.toVariant().toString();
}

BlockPtr tituloFaixa(const QString& titulo)
{
    BoxStyle s = BoxStyle::padded(8, 6);
    s.fill = kFaixa;
    return box(text(titulo, Font(11, true, kTitulo)), s);
}

BlockPtr linhaSimples(const QString& rotulo, const QJsonValue& valor)
{
    return column(
        {richText({Span{rotulo + QStringLiteral(": "), Font(10, true)}, Span{textoPdf(valor), Font(10)}}), spacer(3)});
}

BlockPtr totalLinha(const QString& rotulo, const QString& valor, bool destaque = false)
{
    const Font f = destaque ? Font(11, true) : Font(10);
    return column({row({{text(rotulo, f), 0, 1}, {nullptr, 8, 0}, {text(valor, f, Qt::AlignRight), 0, 1}}), spacer(5)});
}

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

QString textoPdf(const QJsonValue& v)
{
    const QString t = texto(v).trimmed();
    return t.isEmpty() ? QStringLiteral("-") : t;
}

QString numeroPdf(const QJsonValue& v)
{
    const double n = NumeroBr::valor(v);
    if (n == std::floor(n) && std::fabs(n) < 1e15)
        return QString::number(static_cast<qint64>(n));
    return QString::number(n, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString telefoneEmpresa(const QJsonObject& empresa)
{
    for (const char* c : {"telefone", "telefone_empresa", "celular", "whatsapp", "responsavel_telefone", "fone"}) {
        const QString t = texto(empresa.value(QLatin1String(c))).trimmed();
        if (!t.isEmpty() && t != QLatin1String("-"))
            return t;
    }
    return QStringLiteral("-");
}

QString enderecoEmpresa(const QJsonObject& empresa)
{
    QStringList partes;
    for (const char* c : {"logradouro", "numero", "bairro", "cidade", "uf"}) {
        const QString t = textoPdf(empresa.value(QLatin1String(c)));
        if (t != QLatin1String("-"))
            partes.append(t);
    }
    return partes.isEmpty() ? QStringLiteral("-") : partes.join(QStringLiteral(", "));
}

QStringList dadosEmpresa(const QJsonObject& empresa)
{
    const std::pair<QString, QString> linhas[] = {
        {QStringLiteral("CPF/CNPJ: "), textoPdf(empresa.value(QStringLiteral("cpf_cnpj")))},
        {QStringLiteral("Telefone: "), telefoneEmpresa(empresa)},
        {QStringLiteral("E-mail: "), textoPdf(empresa.value(QStringLiteral("email")))},
        {QStringLiteral("Endereco: "), enderecoEmpresa(empresa)},
    };
    QStringList out;
    for (const auto& [rotulo, valor] : linhas)
        if (valor != QLatin1String("-"))
            out.append(rotulo + valor);
    return out;
}

QString nomeEmpresa(const QJsonObject& empresa)
{
    for (const char* c : {"nome_fantasia", "razao_social"}) {
        const QJsonValue v = empresa.value(QLatin1String(c));
        if (!v.isNull() && !v.isUndefined())
            return texto(v);
    }
    return QStringLiteral("Empresa");
}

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
    const BlockPtr marca =
        !logo.isNull() ? image(logo, 150, 90, Qt::AlignLeft | Qt::AlignVCenter) : text(nome, Font(16, true, kAzulNome));
    QList<BlockPtr> dados{text(nome, Font(15, true, kTitulo)), spacer(4)};
    for (const QString& l : dadosEmpresa(e.empresa))
        dados << text(l, Font(9.5, false, kDados)) << spacer(2);
    const BlockPtr data = column({text(QStringLiteral("Data"), Font(8, false, kRotuloData), Qt::AlignRight),
                                  text(DataBr::texto(e.hoje), Font(11, true), Qt::AlignRight)});
    doc.add(row({{sized(marca, 150, 90, Qt::AlignLeft | Qt::AlignVCenter), 150, 0},
                 {nullptr, 18, 0},
                 {column(dados), 0, 1},
                 {data, 110, 0}}));
    doc.add(spacer(14));
    doc.add(bar(4, kTitulo));
    doc.add(spacer(14));

    doc.add(tituloFaixa(QStringLiteral("Cliente")));
    doc.add(spacer(6));
    if (e.cliente) {
        doc.add(linhaSimples(QStringLiteral("Nome"), e.cliente->value(QStringLiteral("nome"))));
        doc.add(linhaSimples(QStringLiteral("Telefone"), e.cliente->value(QStringLiteral("telefone"))));
    } else {
        doc.add(linhaSimples(QStringLiteral("Nome"), QStringLiteral("Consumidor final")));
    }
    doc.add(spacer(12));
    doc.add(tabela(e.linhas));
    doc.add(spacer(12));

    const QString forma =
        e.formaPagamento ? textoPdf(e.formaPagamento->value(QStringLiteral("nome"))) : QStringLiteral("Nao informado");
    QList<BlockPtr> pagamento{tituloFaixa(QStringLiteral("Pagamento")), spacer(6),
                              linhaSimples(QStringLiteral("Meio de pagamento"), forma)};
    if (!e.observacao.trimmed().isEmpty())
        pagamento << spacer(8) << tituloFaixa(QStringLiteral("Observacao")) << spacer(6)
                  << text(e.observacao.trimmed(), Font(10));
    const QList<BlockPtr> totais{totalLinha(QStringLiteral("Produtos"), NumeroBr::moeda(e.total)),
                                 totalLinha(QStringLiteral("Forma pagto."), forma), rule(1, kRegraTotais, 16),
                                 totalLinha(QStringLiteral("Total"), NumeroBr::moeda(e.total), true)};
    BoxStyle caixa = BoxStyle::padded(10, 10);
    caixa.fill = kFundoTotais;
    caixa.border = kBorda;
    caixa.borderWidth = 1;
    caixa.radius = 8;
    doc.add(row({{column(pagamento), 0, 1}, {nullptr, 18, 0}, {box(column(totais), caixa), 230, 0}}));
    doc.add(spacer(44));
    doc.add(text(QStringLiteral("Agradecemos a preferencia."), Font(11), Qt::AlignHCenter));
    doc.add(spacer(48));
    doc.add(sized(column({rule(0.8, kDados, 16), text(nome, Font(11, true), Qt::AlignHCenter)}), 300, 0,
                  Qt::AlignHCenter | Qt::AlignTop));
    return doc.render().bytes;
}

} // namespace ReciboVendaPdf
