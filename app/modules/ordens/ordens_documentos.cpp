// The documents of an order on the orders page: collecting the customer's signature and the receipt PDF.
#include "ordens_servico_page.h"

#include "core/documento_assinatura_service.h"
#include "ordens/core/recibo_os_service.h"
#include "ordens_ui.h"
#include "pages/pdf_document_preview_page.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/assinatura_dialog.h"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QPushButton>

using OrdemServicoDados::idTexto;

// Compares both ids in the text form idTexto gives them, not as raw JSON values. The first match
// is returned as a copy, and nullopt means the loaded list has no such client.
std::optional<QJsonObject> OrdensServicoPage::clientePorId(const QJsonValue& id) const
{
    const QString alvo = idTexto(id);
    for (const QJsonValue& v : m_dados.clientes) {
        const QJsonObject c = v.toObject();
        if (idTexto(c.value(QStringLiteral("id"))) == alvo)
            return c;
    }
    return std::nullopt;
}

// An id without a match and a match whose name is null or missing give the same text, so the
// receipt has wording for the payment method in both cases.
QString OrdensServicoPage::nomeFormaPagamento(const QJsonValue& id) const
{
    const QString alvo = idTexto(id);
    for (const QJsonValue& v : m_dados.formasPagamento) {
        const QJsonObject f = v.toObject();
        if (idTexto(f.value(QStringLiteral("id"))) == alvo) {
            const QJsonValue nome = f.value(QStringLiteral("nome"));
            return nome.isNull() || nome.isUndefined() ? QStringLiteral("Nao informado") : textoDe(nome);
        }
    }
    return QStringLiteral("Nao informado");
}

// Takes the order by value because the coroutine outlives the menu click that started it: a
// reference would dangle after the first co_await.
QCoro::Task<void> OrdensServicoPage::coletarAssinaturaOs(QJsonObject ordem)
{
    QPointer<OrdensServicoPage> self(this);
    try {
        DocumentoAssinaturaService servico(capturaSobre(this));
        const QString id = idTexto(ordem.value(QStringLiteral("id")));
        const QString tipo = QStringLiteral("ORDEM_SERVICO");
        const bool salva = co_await servico.coletar(id, tipo);
        // A false result ends in silence, with neither a success nor an error message; failures
        // arrive as exceptions below.
        if (self && salva)
            OrdensUi::mensagem(QStringLiteral("Assinatura salva com sucesso."));
    } catch (const std::exception& e) {
        if (self)
            OrdensUi::mensagem(QStringLiteral("Erro ao salvar assinatura: ") + OrdensUi::textoFalha(e));
    }
}

// The answer has three states: nullopt when the dialog was not accepted, true for a receipt with
// the sentence, false for one without it.
QCoro::Task<std::optional<bool>> OrdensServicoPage::perguntarDeclaracaoRecibo(QWidget* parent)
{
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Gerar recibo"), parent);
    dialog->setObjectName(QStringLiteral("gerarReciboDialog"));
    auto* declaracao = new QCheckBox(QStringLiteral("Incluir frase \"Declaramos que recebemos...\""), dialog);
    declaracao->setObjectName(QStringLiteral("incluirDeclaracao"));
    declaracao->setChecked(true);
    dialog->body()->addWidget(declaracao);
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary)
        ->setObjectName(QStringLiteral("cancelarRecibo"));
    dialog->addButton(QStringLiteral("Gerar recibo"), ThemedDialog::Role::Primary)
        ->setObjectName(QStringLiteral("confirmarRecibo"));
    // Shared between this coroutine and the toggle handler, so the answer can still be read when
    // the dialog and its checkbox are already gone. It starts as true to match the box's initial
    // check.
    auto incluir = std::make_shared<bool>(true);
    QObject::connect(declaracao, &QCheckBox::toggled, dialog, [incluir](bool on) { *incluir = on; });
    dialog->open();
    // Deleted only after the (queued) finished signal has reached us: a dialog deleted on close would drop it.
    const int r = co_await qCoro(dialog.data(), &QDialog::finished);
    // Null when the parent took the dialog down with it during the wait.
    if (dialog)
        dialog->deleteLater();
    if (r != QDialog::Accepted)
        co_return std::nullopt;
    co_return *incluir;
}

// Asks about the declaration, reads the order again, gathers the receipt's data, builds the PDF
// and opens the preview. The page can be destroyed during a wait, so self is tested before members
// are used again.
QCoro::Task<void> OrdensServicoPage::gerarReciboPdfOs(QJsonObject ordem)
{
    QPointer<OrdensServicoPage> self(this);
    try {
        // The company is known once a load has delivered data. The exception is caught below and
        // shown as a message.
        if (m_empresaId.isEmpty())
            throw std::runtime_error("Exception: Empresa nao identificada.");
        const std::optional<bool> declaracao = co_await perguntarDeclaracaoRecibo(this);
        if (!declaracao || !self)
            co_return;
        OrdensUi::mensagem(QStringLiteral("Gerando recibo da OS..."));
        // The list's row may be older than the signature: print the order as it is stored now.
        ordem = co_await ReciboOsService::lerOrdem(idTexto(ordem.value(QStringLiteral("id"))));
        if (!self)
            co_return;
        // A copy of the client, so a reload that replaces m_dados during the next wait does not
        // affect the receipt.
        const std::optional<QJsonObject> cliente = clientePorId(ordem.value(QStringLiteral("cliente_id")));
        const QString forma = nomeFormaPagamento(ordem.value(QStringLiteral("forma_pagamento_id")));
        const ReciboOsEntrada entrada =
            co_await ReciboOsService::preparar(m_empresaId, ordem, cliente, forma, *declaracao);
        const QByteArray bytes = ReciboOsPdf::montar(entrada).bytes;
        const QJsonValue numeroOs = ordem.value(QStringLiteral("numero_os"));
        // Order 152 gives the title "OS 152" and the file "os_152.pdf"; without a number they are
        // "OS os" and "os_os.pdf".
        const QString numero = numeroOs.isNull() || numeroOs.isUndefined() ? QStringLiteral("os") : textoDe(numeroOs);
        if (!self)
            co_return;
        // Keeps an absent contact apart from an empty one: no client, or a null or missing field,
        // gives nullopt.
        auto contato = [&](const char* campo) -> std::optional<QString> {
            if (!cliente)
                return std::nullopt;
            const QJsonValue v = cliente->value(QLatin1String(campo));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            return textoDe(v);
        };
        const QString titulo = QStringLiteral("OS ") + numero;
        const QString arquivo = QStringLiteral("os_") + numero + QStringLiteral(".pdf");
        co_await PdfDocumentPreviewPage::open(titulo, arquivo, bytes, contato("nome"), contato("telefone"),
                                              contato("email"));
    } catch (const std::exception& e) {
        if (self)
            OrdensUi::mensagem(QStringLiteral("Erro ao gerar recibo da OS: ") + OrdensUi::textoFalha(e));
    }
}
