/*
 * Gathers what one contract prints and lays it out as a PDF. The coroutine preparar does the reads
 * over the network and fills a ContratoPdfEntrada; montar then works from that struct alone, so a
 * caller must have finished the first step, or filled the struct itself, before the second. The
 * clause texts pass through ContratosRegras::substituir with the same contract, customer and
 * company rows that feed the heading lines.
 */
#include "contrato_pdf.h"

#include "contratos_regras.h"

#include "backend/supabase_client.h"
#include "core/documento_config_service.h"
#include "core/documento_pdf.h"
#include "core/texto_json.h"
#include "platform/network_image.h"

#include <QJsonArray>

using namespace pdf;

namespace ContratoPdf {

// The page reads top to bottom in the order of the doc.add calls, so moving a call moves its
// block.
RenderResult montar(const ContratoPdfEntrada& e)
{
    const QJsonObject& cfg = e.configuracao;
    const QJsonObject& c = e.contrato;
    const QColor primaria = parseColor(textoDe(cfg.value(QStringLiteral("cor_primaria"))));
    // The logo needs both its bytes and the setting switched on; loadImage is not called on an
    // empty logo.
    const bool comLogo = !e.logo.isEmpty() && DocumentoPdf::ligado(cfg.value(QStringLiteral("exibir_logo")));

    PageSetup setup;
    setup.pageSize = QPageSize(QPageSize::A4);
    setup.margins = QMarginsF(34, 34, 34, 34);
    Document doc(setup);
    doc.setTitle(QStringLiteral("Contrato ") + textoDe(c.value(QStringLiteral("numero"))));

    QList<RowItem> cabecalho;
    // Without a logo the title is the only item of the row; with one, the image and a gap of 16
    // come before it.
    if (comLogo)
        cabecalho << RowItem{sized(image(loadImage(e.logo), 110, 60), 110, 60, Qt::AlignLeft | Qt::AlignVCenter), 110,
                             0}
                  << RowItem{nullptr, 16, 0};
    cabecalho << RowItem{text(textoDe(c.value(QStringLiteral("titulo"))), Font(17, true, primaria), Qt::AlignRight), 0,
                         1};
    doc.add(row(cabecalho, Qt::AlignVCenter));
    doc.add(spacer(8));
    doc.add(bar(4, primaria));
    doc.add(spacer(14));

    // The legal name comes first here, and the trade name stands in only when the legal one is
    // null or absent. The {empresa_nome} placeholder in the clauses prefers them the other way
    // round.
    const QJsonValue razao = e.empresa.value(QStringLiteral("razao_social"));
    const QString contratada = razao.isNull() || razao.isUndefined()
                                   ? textoDe(e.empresa.value(QStringLiteral("nome_fantasia")))
                                   : textoDe(razao);
    const QJsonValue valor = c.value(QStringLiteral("valor_recorrente"));
    // The value may arrive as a JSON number or as text: 1500 and "1500.00" both give 1500, and
    // text that is no number gives 0.
    const double v = valor.isDouble() ? valor.toDouble() : textoDe(valor).toDouble();
    doc.add(text(QStringLiteral("CONTRATO Nº ") + textoDe(c.value(QStringLiteral("numero"))), Font(10, true)));
    doc.add(text(QStringLiteral("CONTRATADA: ") + contratada));
    doc.add(text(QStringLiteral("CONTRATANTE: ") + textoDe(e.cliente.value(QStringLiteral("nome"))) +
                 QStringLiteral(" - ") + textoDe(e.cliente.value(QStringLiteral("cpf_cnpj")))));
    doc.add(text(QStringLiteral("VALOR: ") + ContratosRegras::moeda(v) + QStringLiteral(" - ") +
                 textoDe(c.value(QStringLiteral("periodicidade")))));
    doc.add(spacer(16));

    const QJsonValue snapshot = c.value(QStringLiteral("clausulas_snapshot"));
    // A snapshot that is missing or not an array becomes an empty array, and the contract prints
    // without clauses.
    for (const QJsonValue& item : snapshot.toArray()) {
        const QJsonObject cl = item.toObject();
        const QJsonValue ativo = cl.value(QStringLiteral("ativo"));
        // Only an explicit false hides a clause; one with no "ativo" field is printed.
        if (ativo.isBool() && !ativo.toBool())
            continue;
        doc.add(text(textoDe(cl.value(QStringLiteral("titulo"))), Font(10, true, primaria)));
        doc.add(spacer(4));
        // Placeholders are filled at this point, from the rows in the input, and not when the
        // snapshot was stored.
        doc.add(text(ContratosRegras::substituir(textoDe(cl.value(QStringLiteral("texto"))), c, e.cliente, e.empresa),
                     Font(10), Qt::AlignJustify));
        doc.add(spacer(12));
    }

    if (e.assinatura) {
        const QJsonObject& r = e.assinatura->registro;
        doc.add(spacer(20));
        doc.add(image(loadImage(e.assinatura->imagemPng), 220, 90, Qt::AlignHCenter));
        doc.add(text(QStringLiteral("Assinado por ") + textoDe(r.value(QStringLiteral("nome_assinante"))) +
                         QStringLiteral(" em ") + momentoLocal(r.value(QStringLiteral("assinado_em"))),
                     Font(9), Qt::AlignHCenter));
        doc.add(text(textoDe(cfg.value(QStringLiteral("texto_aceite"))), Font(8), Qt::AlignHCenter));
    }
    return doc.render();
}

// The parameters are taken by value because the coroutine outlives the call: references could
// dangle after the first co_await.
QCoro::Task<ContratoPdfEntrada> preparar(QString empresaId, QJsonObject contrato, QJsonObject cliente)
{
    // Checked before any request; the exception reaches whoever awaits the task.
    if (empresaId.isEmpty())
        throw std::runtime_error("Empresa nao identificada.");
    ContratoPdfEntrada e;
    e.contrato = contrato;
    e.cliente = cliente;
    auto empresa = sb::SupabaseClient::instance().from(QStringLiteral("empresas"));
    empresa.select(QStringLiteral("*")).eq(QStringLiteral("id"), empresaId);
    e.empresa = co_await empresa.single();
    e.configuracao = co_await DocumentoConfigService().carregar();
    e.assinatura = co_await DocumentoAssinaturaService().buscarValida(textoDe(contrato.value(QStringLiteral("id"))),
                                                                      QStringLiteral("CONTRATO"));
    const QString logo = textoDe(e.empresa.value(QStringLiteral("logo_url"))).trimmed();
    // With no address e.logo stays empty, which montar takes as no logo.
    if (!logo.isEmpty())
        e.logo = co_await NetworkImage::logoDocumento(logo);
    co_return e;
}

} // namespace ContratoPdf
