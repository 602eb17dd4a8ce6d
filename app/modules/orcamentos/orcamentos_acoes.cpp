// What a quote card's actions do: delete, signature, conversion into a service order and opening that order.
#include "orcamentos_page.h"

#include "backend/supabase_client.h"
#include "core/documento_assinatura_service.h"
#include "core/escrita_confirmada.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "core/offline_service.h"
#include "core/ordens_refresh_signal.h"
#include "core/texto_json.h"
#include "orcamentos/core/orcamento_pdf.h"
#include "pages/pdf_document_preview_page.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/assinatura_dialog.h"
#include "widgets/page_parts.h"

#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

using Orcamento::idTexto;

namespace {

} // namespace

// Works out where the quote lives before deleting it: queued on the device, stored on the server,
// or both. A queued quote loses its queue row first, then, when online and not converted, goes
// through the server delete as well. The page can be destroyed during an await, so `self` is
// tested before members are used again.
QCoro::Task<void> OrcamentosPage::excluir(QJsonObject orcamento)
{
    QPointer<OrcamentosPage> self(this);
    // Refused from the card's own data, before the question is asked. That copy can be stale, so a
    // queued edit has its status read again from the server further down.
    if (textoDe(orcamento.value(QStringLiteral("status"))) == QLatin1String("CONVERTIDO")) {
        mensagem(QStringLiteral("Orcamento convertido nao pode ser excluido."), true);
        co_return;
    }
    const bool sim = co_await Dialogs::confirm(this, QStringLiteral("Excluir orcamento?"),
                                               QStringLiteral("Os itens deste orcamento tambem serao removidos."),
                                               QStringLiteral("Excluir"), QStringLiteral("Cancelar"));
    if (!self || !sim)
        co_return;
    const QString id = idTexto(orcamento.value(QStringLiteral("id")));
    OfflineService& offline = OfflineService::instance();
    try {
        const bool pendente = Orcamento::pendente(orcamento);
        // A queued edit of a stored quote carries the time it was read; a quote made on the device has none.
        const QJsonValue base = orcamento.value(QStringLiteral("_offline_base_updated_at"));
        // True for a queued change to a quote the server already holds, false for one made on the
        // device. It decides whether the status is read from the server, whether the delete must
        // be confirmed, and which message is shown offline.
        const bool edicaoDeSalvo = pendente && !base.isNull() && !base.isUndefined();
        // A quote converted elsewhere cannot be deleted: only its queued edit goes (it could never be sent).
        bool convertidoNoServidor = false;
        // Offline the status cannot be read, so the flag stays false and the device-only branch
        // below handles the quote.
        if (edicaoDeSalvo && !offline.isOffline()) {
            const std::optional<QJsonObject> salvo = co_await sb::SupabaseClient::instance()
                                                         .from(QStringLiteral("orcamentos"))
                                                         .select(QStringLiteral("status"))
                                                         .eq(QStringLiteral("id"), id)
                                                         .eq(QStringLiteral("empresa_id"), m_empresaId)
                                                         .maybeSingle();
            // A missing row leaves this false and the flow goes on to the confirmed delete.
            convertidoNoServidor =
                salvo && textoDe(salvo->value(QStringLiteral("status"))) == QLatin1String("CONVERTIDO");
            if (!self)
                co_return;
        }
        if (pendente) {
            // The queue row first: while it is being sent it cannot go, and the quote would come back.
            const QJsonValue fila = orcamento.value(QStringLiteral("_offline_queue_id"));
            int removidas = 0;
            if (fila.isDouble())
                removidas = co_await offline.deletePendingOperation(qint64(fila.toDouble()));
            // Zero also covers a card without a numeric queue id. The throw lands in the catch
            // below, so the quote stays listed and nothing is sent to the server.
            if (removidas == 0)
                throw std::runtime_error("Exception: O orcamento esta sendo sincronizado. Tente excluir novamente "
                                         "apos a sincronizacao.");
            if (!self)
                co_return;
            // The server row must survive here, so the method stops before the delete and reloads
            // the list to show the stored quote in place of the discarded edit.
            if (convertidoNoServidor) {
                mensagem(QStringLiteral("Edicao removida do aparelho. O orcamento ja foi convertido em OS e continua "
                                        "salvo no servidor."));
                co_await carregarTudo();
                co_return;
            }
            // With no connection the list in memory is changed first and the cache is then written
            // from it. In the opposite order the cache would still hold the removed quote.
            if (offline.isOffline()) {
                m_dados.remover(id);
                atualizarLista();
                co_await offline.saveCache(QStringLiteral("orcamentos"), m_dados.paraCache(), m_empresaId);
                if (self)
                    mensagem(edicaoDeSalvo ? QStringLiteral("Edicao removida do aparelho. O orcamento salvo no "
                                                            "servidor continua la.")
                                           : QStringLiteral("Orcamento removido do aparelho."));
                co_return;
            }
        }
        auto remocao = sb::SupabaseClient::instance()
                           .from(QStringLiteral("orcamentos"))
                           .remove()
                           .eq(QStringLiteral("id"), id)
                           .eq(QStringLiteral("empresa_id"), m_empresaId);
        // A quote made on the device may have no row to match, and a delete that matches nothing
        // must not be reported as an error. The other cases go through the confirmed write, with
        // the text to show on failure.
        if (pendente && !edicaoDeSalvo)
            co_await remocao.execute(); // nothing stored yet, most likely: nothing to confirm
        else
            co_await EscritaConfirmada::executar(
                remocao, QStringLiteral("Orcamento nao encontrado ou sem permissao para exclui-lo."));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao excluir: ") + PageParts::errorText(e), true);
        co_return;
    }
    if (!self)
        co_return;
    mensagem(QStringLiteral("Orcamento excluido."));
    co_await carregarTudo();
}

// A false result from the service ends without a message; success and exceptions are the two
// outcomes the user is told about.
QCoro::Task<void> OrcamentosPage::coletarAssinatura(QJsonObject orcamento)
{
    QPointer<OrcamentosPage> self(this);
    try {
        DocumentoAssinaturaService servico(capturaSobre(this));
        const QString id = idTexto(orcamento.value(QStringLiteral("id")));
        const QString tipo = QStringLiteral("ORCAMENTO");
        const bool salva = co_await servico.coletar(id, tipo);
        if (self && salva)
            mensagem(QStringLiteral("Assinatura salva com sucesso."));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao salvar assinatura: ") + PageParts::errorText(e), true);
    }
}

// Asks for a technician, has the server create the order in one call, reloads the quotes and then
// opens the new order. Nothing is written until the dialog is accepted.
QCoro::Task<void> OrcamentosPage::converter(QJsonObject orcamento)
{
    QPointer<OrcamentosPage> self(this);
    // The dialog cannot be confirmed without a technician, so an empty list is explained here
    // instead of opening a dialog with a dead button.
    if (m_dados.tecnicos.isEmpty()) {
        mensagem(QStringLiteral("Cadastre ou ative um tecnico antes de converter o orcamento."), true);
        co_return;
    }
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Converter em OS?"), this);
    dialog->setObjectName(QStringLiteral("converterOrcamentoDialog"));
    // Runs on each way out of the coroutine, early returns and exceptions included. The deletion
    // is deferred because the coroutine may resume from inside the dialog's own finished signal.
    // The QPointer covers a dialog already destroyed along with the page, its parent.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    // Keeps 32 px free in a small window, between 300 and 440 px: a 400 px window gives 368, a
    // 1000 px one gives 440 and a 320 px one gives 300.
    dialog->setFixedWidth(qMin(440, qMax(300, window()->width() - 32)));
    dialog->addText(QStringLiteral("Uma nova ordem de servico sera criada com o cliente e os itens deste orcamento. "
                                   "Esta operacao nao pode ser repetida."));
    auto* tecnico = new QComboBox(dialog);
    tecnico->setObjectName(QStringLiteral("tecnicoResponsavel"));
    tecnico->setPlaceholderText(QStringLiteral("Selecione"));
    tecnico->setMinimumHeight(36);
    for (const QJsonValue& v : m_dados.tecnicos) {
        const QJsonObject t = v.toObject();
        // The id travels as the item's data, so two technicians with the same name remain
        // distinct.
        tecnico->addItem(textoDe(t.value(QStringLiteral("nome"))), idTexto(t.value(QStringLiteral("id"))));
    }
    // No technician is preselected: index -1 shows the placeholder and makes the choice a
    // deliberate one.
    tecnico->setCurrentIndex(-1);
    dialog->body()->addWidget(PageParts::labeledField(QStringLiteral("Tecnico responsavel"), tecnico, nullptr, dialog));
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary)
        ->setObjectName(QStringLiteral("cancelarConversao"));
    QPushButton* sim = dialog->addButton(QStringLiteral("Converter"), ThemedDialog::Role::Primary);
    sim->setObjectName(QStringLiteral("confirmarConversao"));
    // Starts disabled to match index -1; the connection below then follows the selection.
    sim->setEnabled(false);
    connect(tecnico, &QComboBox::currentIndexChanged, sim, [sim](int i) { sim->setEnabled(i >= 0); });
    dialog->open();
    const int r = co_await qCoro(dialog.data(), &QDialog::finished);
    // The order of the tests matters: the combo box is a child of the dialog, so it may be read
    // only once the dialog is known to exist.
    if (!self || !dialog || r != QDialog::Accepted || tecnico->currentIndex() < 0)
        co_return;
    const QString tecnicoId = tecnico->currentData().toString();

    // Declared outside the try because the order is opened after it.
    QString ordemId;
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_orcamento_id"), idTexto(orcamento.value(QStringLiteral("id"))));
        params.insert(QStringLiteral("p_tecnico_id"), tecnicoId);
        const QJsonValue resposta =
            co_await sb::SupabaseClient::instance().rpc(QStringLiteral("converter_orcamento_em_os"), params);
        ordemId = textoDe(resposta).trimmed();
        // Without an id there is no order to open, so an empty answer is treated as a failure and
        // reported by the catch below.
        if (ordemId.isEmpty())
            throw std::runtime_error("A conversão não retornou o identificador da OS.");
        if (!self)
            co_return;
        // Reloaded before the success message so that the list already reflects the conversion
        // when the user reads it.
        co_await carregarTudo();
        if (!self)
            co_return;
        mensagem(QStringLiteral("Orçamento convertido em OS com sucesso."));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao converter: ") + PageParts::errorText(e), true);
        co_return;
    }
    // Kept outside the try: the conversion is done by now, and a failure to open the order is
    // reported by that method with its own message.
    co_await abrirOrdemServicoConvertida(ordemId);
}

// Reads the order again by id and shows its module page in a window of its own, staying suspended
// until that window closes.
QCoro::Task<void> OrcamentosPage::abrirOrdemServicoConvertida(QString ordemId)
{
    QPointer<OrcamentosPage> self(this);
    try {
        const std::optional<QJsonObject> ordem = co_await sb::SupabaseClient::instance()
                                                     .from(QStringLiteral("ordens_servico"))
                                                     .select()
                                                     .eq(QStringLiteral("id"), ordemId)
                                                     .maybeSingle();
        if (!ordem) {
            if (self)
                mensagem(QStringLiteral("A OS vinculada não foi localizada. Atualize a tela e, se o problema "
                                        "continuar, será necessário verificar a conversão no banco."),
                         true);
            co_return;
        }
        // Raised before `self` is tested because the order exists whether or not this page is
        // still there, and other listeners need to know.
        OrdensRefreshSignal::instance().raise();
        if (!self)
            co_return;
        // Parented to the top-level window and not to this page, so destroying the page alone does
        // not take the order's window with it.
        QPointer<QDialog> janela = new QDialog(window());
        janela->setObjectName(QStringLiteral("ordemConvertida"));
        janela->setWindowTitle(QStringLiteral("Ordem de Serviço convertida"));
        const auto descartar = qScopeGuard([janela] {
            if (janela)
                janela->deleteLater();
        });
        auto* l = new QVBoxLayout(janela);
        l->setContentsMargins(0, 0, 0, 0);
        // Filled in by appBar through the pointer passed to it; it is tested before being
        // connected.
        QPushButton* voltar = nullptr;
        l->addWidget(PageParts::appBar(janela, QStringLiteral("Ordem de Serviço convertida"), &voltar));
        // A screen of its own: it carries the environment ribbon as the main window does.
        ThemedDialog::carryRibbon(janela);
        QWidget* pagina = ModuleRegistry::createPageWith(modulos::kOrdensServico, *ordem, janela);
        // The page may be null. The window then opens with its bar alone, and ordemServicoAberta
        // is emitted with a null pointer, which its receivers must accept.
        if (pagina)
            l->addWidget(pagina, 1);
        if (voltar)
            connect(voltar, &QPushButton::clicked, janela, &QDialog::reject);
        // The size set here is the one the window returns to when it leaves the maximized state.
        janela->resize(window()->size());
        janela->setWindowState(janela->windowState() | Qt::WindowMaximized);
        janela->open();
        emit ordemServicoAberta(pagina);
        co_await qCoro(janela.data(), &QDialog::finished);
        // Raised a second time because the order may have been edited while its window was open.
        // No member of the page is touched, so `self` needs no test here.
        OrdensRefreshSignal::instance().raise();
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao abrir a OS convertida: ") + PageParts::errorText(e), true);
    }
}

// Collects the data, builds the bytes in memory and hands them to the preview with the customer's
// contacts.
QCoro::Task<void> OrcamentosPage::gerarPdf(QJsonObject orcamento)
{
    QPointer<OrcamentosPage> self(this);
    try {
        const OrcamentoPdfEntrada e = co_await OrcamentoPdf::preparar(m_empresaId, orcamento, m_dados.formasPagamento);
        // Uses just the prepared input and no member of the page, so it can run before the `self`
        // test.
        const QByteArray bytes = OrcamentoPdf::montar(e).bytes;
        if (!self)
            co_return;
        // Keeps a missing contact apart from an empty one: null or absent becomes nullopt, while
        // an empty string is passed on as a value.
        auto contato = [&](const char* campo) -> std::optional<QString> {
            const QJsonValue v = e.cliente.value(QLatin1String(campo));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            return textoDe(v);
        };
        const QString numero = textoDe(orcamento.value(QStringLiteral("numero")));
        // The number names both the title and the file: "15" gives "Orcamento 15" and
        // "orcamento_15.pdf".
        co_await PdfDocumentPreviewPage::open(QStringLiteral("Orcamento ") + numero,
                                              QStringLiteral("orcamento_") + numero + QStringLiteral(".pdf"), bytes,
                                              contato("nome"), contato("telefone"), contato("email"));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao gerar PDF: ") + PageParts::errorText(e), true);
    }
}
