/*
 * Keeps a form dialog open while its save runs. exibir opens it and waits for the close; a save
 * meanwhile awaits chamar, whose m_salvando flag makes reject ignore Esc until the backend
 * answers.
 */
#include "dialogo_salvando.h"

#include "financeiro/core/financeiro_service.h"
#include "financeiro_ui.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "widgets/page_parts.h"

#include <QPointer>
#include <QPushButton>

namespace FinanceiroUi {

void DialogoSalvando::reject()
{
    if (!m_salvando)
        ThemedDialog::reject();
}

QCoro::Task<bool> DialogoSalvando::chamar(QString funcao, QJsonObject params, QString prefixoErro, QPushButton* salvar,
                                          QPushButton* cancelar)
{
    QPointer<DialogoSalvando> vivo(this);
    m_salvando = true;
    salvar->setEnabled(false);
    cancelar->setEnabled(false);
    QString erro;
    try {
        co_await FinanceiroService::chamar(funcao, params);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // The dialog may be destroyed during the await, and its members are gone with it, so nothing
    // of it is touched before this check.
    if (!vivo)
        co_return false;
    m_salvando = false;
    salvar->setEnabled(true);
    cancelar->setEnabled(true);
    if (!erro.isEmpty()) {
        MessageBar::show(prefixoErro + erro);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> DialogoSalvando::exibir()
{
    QPointer<DialogoSalvando> vivo(this);
    open();
    const int resultado = co_await DialogWait::finished(this);
    if (!vivo)
        co_return false;
    // Deletion waits for the event loop, since this coroutine is still running on the dialog.
    deleteLater();
    co_return resultado == QDialog::Accepted;
}

} // namespace FinanceiroUi
