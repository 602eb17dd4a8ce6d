/*
 * Turns one quote into a PDF in two stages. preparar checks the ids, then reads the records one at
 * a time into an OrcamentoPdfEntrada; montar lays that struct out from top to bottom and renders
 * it. All the awaiting happens in preparar, so montar runs in one go on plain data and can be
 * called with a struct filled in by other means. Optional fields are tested before they are added,
 * so an absent one takes no line in the company, customer or terms blocks.
 */
#include "orcamento_pdf.h"

#include "backend/supabase_client.h"
#include "core/data_br.h"
#include "core/documento_config_service.h"
#include "core/documento_pdf.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "orcamentos_dados.h"
#include "platform/network_image.h"

#include <QRegularExpression>

#include <stdexcept>

using namespace pdf;
using DocumentoPdf::cabecalho;
using DocumentoPdf::contato;
using DocumentoPdf::enderecoCompleto;
using DocumentoPdf::juntar;
using DocumentoPdf::ligado;
using DocumentoPdf::rodape;

namespace OrcamentoPdf {

namespace {

// Reads a field as text through textoDe. A missing key reaches textoDe as an undefined value, so
// callers need no separate check for it.
QString campo(const QJsonObject& o, const char* k)
{
    return textoDe(o.value(QLatin1String(k)));
}

// Text made only of spaces counts as not filled in, so it prints no label with nothing after it.
// The trim serves the test alone; campo still returns the text as stored.
bool preenchido(const QJsonObject& o, const char* k)
{
    return !campo(o, k).trimmed().isEmpty();
}

// Reads a colour from the settings and throws unless it is a hash sign and exactly six hex digits.
// "#1A2B3C" passes; "#FFF" and "red" are refused, although QColor itself would take both.
QColor cor(const QJsonObject& cfg, const char* chave)
{
    // Static, so the pattern is built on the first call and reused afterwards.
    static const QRegularExpression formato(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString t = campo(cfg, chave);
    if (!formato.match(t).hasMatch())
        throw std::runtime_error(("Cor invalida nas configuracoes do documento: " + t).toStdString());
    return QColor(t);
}

// A quantity as stored, written for the customer: "2,5", "1.500".
QString numeroSimples(const QJsonValue& v)
{
    // When the stored quantity does not parse, its raw text is printed instead, so the customer's
    // table shows what was saved.
    const NumeroBr::Leitura l = NumeroBr::ler(v);
    return l.ok() ? NumeroBr::quantidade(l.valor) : textoDe(v);
}

// The 9-point font serves the contact lines, terms and signature captions; the 8-point one serves
// the acceptance text and the footer.
const Font kPequena(9);
const Font kMinima(8);

} // namespace

QString enderecoCliente(const QJsonObject& c)
{
    return juntar({enderecoCompleto(c), c.value(QStringLiteral("complemento"))});
}

// Falls back to "A combinar" in three cases: the id is empty, no method has it, or the matching
// method has no name.
QString formaPagamento(const QJsonValue& id, const QJsonArray& formas)
{
    const QString alvo = textoDe(id);
    // An empty id skips the search; otherwise it could match a method whose own id also reads as
    // empty text.
    if (!alvo.isEmpty())
        for (const QJsonValue& v : formas) {
            const QJsonObject f = v.toObject();
            if (textoDe(f.value(QStringLiteral("id"))) == alvo) {
                const QString nome = campo(f, "nome");
                return nome.isEmpty() ? QStringLiteral("A combinar") : nome;
            }
        }
    return QStringLiteral("A combinar");
}

// Adds blocks in reading order, since the document flows and each block lands below the previous
// one. Every size and gap is in the same unit as the page margins.
RenderResult montar(const OrcamentoPdfEntrada& e)
{
    const QJsonObject& cfg = e.configuracao;
    const QJsonObject& o = e.orcamento;
    // Both colours are read before any layout, so a bad setting throws before the document is
    // started.
    const QColor primaria = cor(cfg, "cor_primaria");
    const QColor secundaria = cor(cfg, "cor_secundaria");
    const QJsonValue exibir = o.value(QStringLiteral("exibir_valores_unitarios"));
    // Only an explicit boolean false hides the unit values. A missing field, null, or a value of
    // another type such as 0 or "false" keeps the detailed layout.
    const bool detalhado = !(exibir.isBool() && !exibir.toBool());
    auto dinheiro = [&](const char* k) { return OrcamentosRegras::moeda(NumeroBr::valor(o.value(QLatin1String(k)))); };

    PageSetup setup;
    setup.margins = QMarginsF(32, 32, 32, 32);
    Document doc(setup);
    doc.setTitle(QStringLiteral("Orcamento ") + campo(o, "numero"));

    // Header: the 180 x 90 logo box (empty without a logo), the company's lines at the right.
    const bool comLogo = !e.logo.isEmpty() && ligado(cfg.value(QStringLiteral("exibir_logo")));
    // The image is decoded only when it will be shown, so an unreadable logo cannot stop the
    // document while exibir_logo is off. The spacer has the same height of 90 as the logo, which
    // keeps the header equally tall.
    const BlockPtr logo = comLogo ? image(loadImage(e.logo), 180, 90, Qt::AlignCenter) : spacer(90);
    // Only a null or missing nome_fantasia gives way to razao_social; an empty string counts as
    // present.
    const QJsonValue fantasia = e.empresa.value(QStringLiteral("nome_fantasia"));
    const QString nome =
        fantasia.isNull() || fantasia.isUndefined() ? campo(e.empresa, "razao_social") : textoDe(fantasia);
    QList<BlockPtr> dados{text(nome, Font(16, true), Qt::AlignRight)};
    if (preenchido(e.empresa, "razao_social"))
        dados << text(campo(e.empresa, "razao_social"), kPequena, Qt::AlignRight);
    if (preenchido(e.empresa, "cpf_cnpj"))
        dados << text(QStringLiteral("CNPJ/CPF: ") + campo(e.empresa, "cpf_cnpj"), kPequena, Qt::AlignRight);
    if (const QString endereco = enderecoCompleto(e.empresa); !endereco.isEmpty())
        dados << text(endereco, kPequena, Qt::AlignRight);
    if (preenchido(e.empresa, "telefone") || preenchido(e.empresa, "email"))
        dados << text(contato(e.empresa), kPequena, Qt::AlignRight);
    doc.add(cabecalho(logo, 180, 90, Qt::AlignCenter, 20, dados));
    doc.add(spacer(8));
    doc.add(bar(4, primaria));
    doc.add(spacer(8));

    doc.add(
        text(campo(cfg, "titulo_orcamento") + QStringLiteral(" Nº ") + campo(o, "numero"), Font(17, true, primaria)));
    // The introduction brings its own gaps, so 20 points follow it in total, while a quote without
    // one has just the 10 points after the title.
    if (preenchido(o, "introducao_orcamento")) {
        doc.add(spacer(10));
        doc.add(text(campo(o, "introducao_orcamento")));
        doc.add(spacer(10));
    }
    doc.add(spacer(10));

    // Customer box.
    QList<BlockPtr> cliente{
        text(preenchido(e.cliente, "nome") ? campo(e.cliente, "nome") : QStringLiteral("-"), Font(10, true))};
    if (preenchido(e.cliente, "nome_fantasia"))
        cliente << text(QStringLiteral("Nome fantasia: ") + campo(e.cliente, "nome_fantasia"), kPequena);
    if (preenchido(e.cliente, "cpf_cnpj"))
        cliente << text(QStringLiteral("CPF/CNPJ: ") + campo(e.cliente, "cpf_cnpj"), kPequena);
    if (preenchido(e.cliente, "telefone") || preenchido(e.cliente, "email"))
        cliente << text(contato(e.cliente), kPequena);
    if (!enderecoCliente(e.cliente).isEmpty())
        cliente << text(QStringLiteral("Endereço: ") + enderecoCliente(e.cliente), kPequena);
    // Two padded boxes are stacked inside one frame: the filled title band and the customer's
    // lines. Only the outer frame has a border, so the two read as a single card.
    BoxStyle faixa = BoxStyle::padded(10, 6);
    faixa.fill = secundaria;
    BoxStyle miolo = BoxStyle::padded(10, 10);
    BoxStyle moldura;
    moldura.border = primaria;
    moldura.borderWidth = 0.8;
    moldura.radius = 4;
    doc.add(
        box(column({box(text(QStringLiteral("DADOS DO CLIENTE"), Font(10, true)), faixa), box(column(cliente), miolo)}),
            moldura));
    doc.add(spacer(10));

    // Quote data.
    doc.add(text(QStringLiteral("Título: ") + campo(o, "titulo"), Font(10, true)));
    doc.add(text(QStringLiteral("Válido até: ") + DataBr::deIso(o.value(QStringLiteral("validade_ate")))));
    doc.add(text(QStringLiteral("Forma de pagamento: ") + e.formaPagamento));
    if (!campo(o, "descricao").isEmpty()) {
        doc.add(spacer(8));
        doc.add(text(campo(o, "descricao")));
    }
    doc.add(spacer(16));

    // Lines.
    QList<TableColumn> colunas{{QStringLiteral("Tipo"), 0, 1},
                               {QStringLiteral("Descricao"), 0, 3},
                               {QStringLiteral("Qtd."), 0, 0.8, Qt::AlignRight, Qt::AlignRight}};
    // The same flag adds two columns here and two cells to each row below. Both must change
    // together, so that rows keep three or five cells, matching the header.
    if (detalhado)
        colunas << TableColumn{QStringLiteral("Unitario"), 0, 1.3, Qt::AlignRight, Qt::AlignRight}
                << TableColumn{QStringLiteral("Total"), 0, 1.3, Qt::AlignRight, Qt::AlignRight};
    QList<QStringList> corpo;
    // Rows are printed in the order of e.linhas; nothing is sorted here.
    for (const QJsonValue& v : e.linhas) {
        const QJsonObject l = v.toObject();
        QStringList r{campo(l, "tipo"), campo(l, "descricao"), numeroSimples(l.value(QStringLiteral("quantidade")))};
        if (detalhado)
            r << OrcamentosRegras::moeda(NumeroBr::valor(l.value(QStringLiteral("valor_unitario"))))
              << OrcamentosRegras::moeda(NumeroBr::valor(l.value(QStringLiteral("valor_total"))));
        corpo.append(r);
    }
    TableStyle estilo;
    estilo.headerFill = secundaria;
    estilo.borderColor = QColor(0xB0, 0xBE, 0xC5);
    estilo.borderWidth = 0.6;
    doc.add(table(colunas, corpo, estilo));
    doc.add(spacer(14));

    // Totals.
    if (detalhado) {
        doc.add(text(QStringLiteral("Subtotal: ") + dinheiro("subtotal"), Font(10), Qt::AlignRight));
        doc.add(text(QStringLiteral("Desconto: ") + dinheiro("desconto_valor"), Font(10), Qt::AlignRight));
    }
    // Printed in both layouts. With unit values hidden, subtotal and discount are left out too,
    // and this is the only amount formatted as money.
    doc.add(text(QStringLiteral("TOTAL: ") + dinheiro("valor_total"), Font(16, true), Qt::AlignRight));

    if (preenchido(o, "condicoes_comerciais")) {
        doc.add(spacer(16));
        doc.add(text(campo(o, "condicoes_comerciais"), kPequena));
    }
    if (preenchido(o, "texto_garantia")) {
        doc.add(spacer(6));
        doc.add(text(campo(o, "texto_garantia"), kPequena));
    }

    // Signature.
    if (!e.assinatura) {
        // Without a stored signature, 46 points stay blank above the line so that the customer can
        // sign by hand.
        doc.add(spacer(46));
        doc.add(sized(
            column({rule(0.8, QColor(Qt::black), 0.8), spacer(5),
                    text(QStringLiteral("Assinatura do cliente"), Font(10, true), Qt::AlignHCenter),
                    text(juntar({e.cliente.value(QStringLiteral("nome")), e.cliente.value(QStringLiteral("cpf_cnpj"))},
                                QStringLiteral("  |  ")),
                         kPequena, Qt::AlignHCenter)}),
            300, 0, Qt::AlignHCenter | Qt::AlignTop));
    } else {
        // The optional is dereferenced only in this branch, where the test above has shown that it
        // holds a value.
        const QJsonObject& r = e.assinatura->registro;
        doc.add(spacer(28));
        doc.add(image(loadImage(e.assinatura->imagemPng), 220, 90, Qt::AlignHCenter));
        doc.add(sized(rule(0.8, QColor(Qt::black), 4), 280, 0, Qt::AlignHCenter | Qt::AlignTop));
        doc.add(text(QStringLiteral("Assinado por ") + campo(r, "nome_assinante") + QStringLiteral(" em ") +
                         momentoLocal(r.value(QStringLiteral("assinado_em"))),
                     kPequena, Qt::AlignHCenter));
        doc.add(spacer(4));
        // The acceptance text goes only with a stored signature; an unsigned quote does not print
        // it.
        doc.add(text(campo(cfg, "texto_aceite"), kMinima, Qt::AlignHCenter));
    }

    // Added once to the flow after everything else, so it ends the document and is not repeated on
    // each page.
    const QString linhaRodape = rodape(e.empresa, cfg);
    if (!linhaRodape.isEmpty()) {
        doc.add(spacer(10));
        doc.add(text(linhaRodape, kMinima, Qt::AlignHCenter));
    }
    return doc.render();
}

// The parameters are taken by value because the coroutine suspends at each read; references to the
// caller's objects could dangle by the time it resumes.
QCoro::Task<OrcamentoPdfEntrada> preparar(QString empresaId, QJsonObject orcamento, QJsonArray formasPagamento)
{
    // Both id checks come before the first request. Their exceptions reach the caller when it
    // awaits the task.
    if (empresaId.isEmpty())
        throw std::runtime_error("Empresa nao identificada.");
    const QString clienteId = textoDe(orcamento.value(QStringLiteral("cliente_id")));
    const QString id = textoDe(orcamento.value(QStringLiteral("id")));
    if (clienteId.isEmpty())
        throw std::runtime_error("Orcamento sem cliente.");
    auto& sb = sb::SupabaseClient::instance();
    OrcamentoPdfEntrada e;
    e.orcamento = orcamento;
    e.empresa = co_await sb.from(QStringLiteral("empresas")).select().eq(QStringLiteral("id"), empresaId).single();
    // Filtering by company as well as by id means that a customer belonging to another company is
    // not matched.
    e.cliente = co_await sb.from(QStringLiteral("clientes"))
                    .select()
                    .eq(QStringLiteral("id"), clienteId)
                    .eq(QStringLiteral("empresa_id"), empresaId)
                    .single();
    // montar keeps the order it receives, so the query has to sort by ordem.
    e.linhas = co_await sb.from(QStringLiteral("orcamento_itens"))
                   .select()
                   .eq(QStringLiteral("orcamento_id"), id)
                   .order(QStringLiteral("ordem"), true, false)
                   .execute();
    // Whether this holds a value decides which of the two signature blocks montar prints.
    e.assinatura = co_await DocumentoAssinaturaService().buscarValida(id, QStringLiteral("ORCAMENTO"));
    e.configuracao = co_await DocumentoConfigService().carregar();
    const QString logoUrl = textoDe(e.empresa.value(QStringLiteral("logo_url"))).trimmed();
    // A blank address costs no request: e.logo stays empty and montar leaves the logo space blank.
    if (!logoUrl.isEmpty())
        e.logo = co_await NetworkImage::logoDocumento(logoUrl);
    // Resolved from the list the caller passed in, so it needs no further read.
    e.formaPagamento = formaPagamento(orcamento.value(QStringLiteral("forma_pagamento_id")), formasPagamento);
    co_return e;
}

} // namespace OrcamentoPdf
