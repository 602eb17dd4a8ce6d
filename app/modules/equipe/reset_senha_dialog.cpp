/*
 * Asks for a new password twice, checks both fields and has `resetar-senha-funcionario` set it.
 * redefinir() runs validar(), locks the dialog, awaits the call and then closes on success or
 * unlocks on failure. Results are shown through the page; both it and the dialog are checked again
 * after the await, since either may be gone.
 */
#include "reset_senha_dialog.h"

#include "backend/supabase_client.h"
#include "equipe/core/equipe_regras.h"
#include "equipe_dialogos.h"
#include "funcionarios_page.h"
#include "widgets/page_parts.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace EquipeDialogos;

ResetSenhaDialog::ResetSenhaDialog(FuncionariosPage* page, QString id, const QString& nome)
    : ThemedDialog(QStringLiteral("Redefinir senha - ") + nome, page), m_page(page), m_id(std::move(id))
{
    setObjectName(QStringLiteral("resetSenhaDialog"));
    setModal(true);
    resize(500, 320); // the name in the title beside the environment ribbon
    QVBoxLayout* root = body();
    root->setSpacing(12);
    m_senha = campoSenha(this, root, QStringLiteral("novaSenha"), QStringLiteral("Nova senha"), &m_senhaErro);
    m_confirmar =
        campoSenha(this, root, QStringLiteral("confirmarSenha"), QStringLiteral("Confirmar senha"), &m_confirmarErro);
    root->addStretch();
    // Each error goes as soon as its field passes the save's check; the confirmation's also when the password
    // is made to match it.
    PageParts::limparErroQuandoValido(m_senha, m_senhaErro, [](const QString& t) {
        // Only whether the result is empty counts, so the message passed in is never shown.
        return EquipeRegras::erroSenha(t, QStringLiteral("x")).isEmpty();
    });
    for (QLineEdit* e : {m_senha, m_confirmar})
        PageParts::limparErroQuandoValido(e, &QLineEdit::textChanged, m_confirmarErro, [this] {
            return m_confirmar->text().trimmed() == m_senha->text().trimmed();
        });
    m_redefinir = botoes(this, &m_cancelar, QStringLiteral("Redefinir senha"), QStringLiteral("redefinirSenha"),
                         QStringLiteral("lock_reset_outlined"));
    connect(m_redefinir, &QPushButton::clicked, this, [this] { redefinir(); });
}

bool ResetSenhaDialog::validar()
{
    const QString e1 = EquipeRegras::erroSenha(m_senha->text(), QStringLiteral("Informe a nova senha"));
    // Compared trimmed, as the password is sent: "abc1 " and "abc1" match.
    const QString e2 = m_confirmar->text().trimmed() != m_senha->text().trimmed()
                           ? QStringLiteral("As senhas nao conferem")
                           : QString();
    // Both errors are set on each run, an empty one clearing what an earlier try left.
    PageParts::setError(m_senhaErro, e1);
    PageParts::setError(m_confirmarErro, e2);
    return e1.isEmpty() && e2.isEmpty();
}

void ResetSenhaDialog::setSalvando(bool on)
{
    m_salvando = on;
    m_redefinir->setBusy(on, {}, {m_cancelar});
}

QCoro::Task<void> ResetSenhaDialog::redefinir()
{
    QPointer<ResetSenhaDialog> self(this);
    // m_salvando comes first, so a second call during a save leaves the error lines alone.
    if (m_salvando || !validar())
        co_return;
    setSalvando(true);
    QPointer<FuncionariosPage> page = m_page;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("funcionario_id"), m_id);
        body.insert(QStringLiteral("nova_senha"), m_senha->text().trimmed());
        const QJsonValue r = co_await sb::SupabaseClient::instance().functions().invoke(
            QStringLiteral("resetar-senha-funcionario"), body);
        // The function can also answer normally with an `error` text; throwing it joins the path
        // of a failed call.
        const QJsonValue erro = r.toObject().value(QStringLiteral("error"));
        if (erro.isString())
            throw std::runtime_error(erro.toString().toStdString());
    } catch (const std::exception& e) {
        if (page)
            page->mostrarMensagem(QStringLiteral("Erro ao redefinir senha: ") + textoDoErro(e));
        // Unlocked with the typed text kept, ready for another try.
        if (self)
            setSalvando(false);
        co_return;
    }
    if (self)
        accept();
    // Outside the dialog's check: the password has changed even if the dialog is gone.
    if (page)
        page->mostrarMensagem(QStringLiteral("Senha redefinida com sucesso."));
}
