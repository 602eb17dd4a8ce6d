/*
 * Builds the four dialogs of the privacy centre and runs the asynchronous action behind three of
 * them. The page constructs a dialog, hands it an action and opens it; a button press starts a
 * coroutine that raises a busy flag, copies the action, awaits it, then accepts the dialog or
 * reports the error. A dialog can be destroyed during that wait, so each coroutine holds a
 * QPointer to its dialog and tests it before touching a member again. The deletion confirmation
 * has no action: it gates its button on a typed phrase and leaves the service call to the page.
 */
#include "privacidade_dialogos.h"

#include "pages/documento_legal_page.h"
#include "platform_ui/message_bar.h"
#include "privacidade/core/privacidade_regras.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace PrivacidadeRegras;

namespace {

// Upper limit in QString units (UTF-16), so a character outside the basic plane, such as an emoji,
// counts as two.
constexpr int kMaxDescricao = 4000;

// The single test for the minimum length, used both on sending and while typing. Blanks at the
// ends do not count: three spaces, "abc" and three spaces are 9 characters but only 3 after
// trimming, so they fail.
bool descricaoValida(const QString& texto)
{
    return texto.trimmed().size() >= 10;
}

// Text box whose height stays between two line counts plus 16 pixels. With a line spacing of 15,
// limits of 4 and 8 lines give 4 * 15 + 16 = 76 to 8 * 15 + 16 = 136 pixels.
QPlainTextEdit* texto(QWidget* parent, int minLinhas, int maxLinhas, const QString& nome)
{
    auto* e = new QPlainTextEdit(parent);
    e->setObjectName(nome);
    const int l = e->fontMetrics().lineSpacing();
    e->setMinimumHeight(l * minLinhas + 16);
    e->setMaximumHeight(l * maxLinhas + 16);
    return e;
}

} // namespace

// With aceito true no accept button is made, so m_botaoAceitar stays null and botaoAceitar()
// returns null; callers must allow for that.
DocumentoDialog::DocumentoDialog(const QJsonObject& documento, bool aceito, QWidget* parent)
    : ThemedDialog(documento.value(QStringLiteral("titulo")).toString(), parent)
{
    setObjectName(QStringLiteral("documentoDialog"));
    allowWide();
    // The stored text is the same Markdown as the shipped documents, laid out by their viewer's converter.
    m_conteudo = new QTextEdit(this);
    auto* conteudo = m_conteudo;
    conteudo->setObjectName(QStringLiteral("documentoConteudo"));
    conteudo->setReadOnly(true);
    // Must come after setReadOnly(), which sets these flags itself; in the other order selection
    // by keyboard would be lost.
    conteudo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    DocumentoLegalPage::preencher(conteudo->document(), documento.value(QStringLiteral("conteudo")).toString());
    conteudo->document()->setDocumentMargin(12);
    conteudo->moveCursor(QTextCursor::Start); // opens at the title, not where the text ended
    conteudo->setFixedWidth(720);
    conteudo->setMinimumHeight(420);
    body()->addWidget(conteudo, 1);
    // As wide as the text, whatever minimum the themed dialog sets.
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    addButton(QStringLiteral("Fechar"), Role::Secondary)->setObjectName(QStringLiteral("fecharDocumento"));
    if (!aceito) {
        // Closes only once the acceptance is stored.
        m_botaoAceitar = addButton(QStringLiteral("Li e aceito"), Role::Primary, false);
        m_botaoAceitar->setIcon(MaterialIcon::icon(QStringLiteral("verified_user_outlined"), Qt::white));
        m_botaoAceitar->setObjectName(QStringLiteral("aceitarDocumento"));
        connect(m_botaoAceitar, &QPushButton::clicked, this, [this] { aceitar(); });
    }
}

QCoro::Task<void> DocumentoDialog::aceitar()
{
    // Nothing happens while an acceptance is running, when no action was set, or when the document
    // was already accepted and so has no button.
    if (m_enviando || !m_aceitar || !m_botaoAceitar)
        co_return;
    // The copy lives in this coroutine's frame. The page's action is a coroutine lambda whose
    // captures sit inside the function object, so losing the member together with the dialog would
    // free them in the middle of the call.
    const Acao acao = m_aceitar; // the dialog may close while it runs
    QPointer<DocumentoDialog> self(this);
    m_enviando = true;
    m_botaoAceitar->setEnabled(false);
    try {
        co_await acao();
    } catch (const std::exception& e) {
        // The message goes out even when the dialog is gone; only the flag and the button need it
        // alive.
        MessageBar::showError(QStringLiteral("Erro ao registrar aceite: ") + PageParts::errorText(e));
        if (self) {
            m_enviando = false;
            m_botaoAceitar->setEnabled(true);
        }
        co_return;
    }
    if (self)
        accept();
}

NovaSolicitacaoDialog::NovaSolicitacaoDialog(QWidget* parent)
    : ThemedDialog(QStringLiteral("Nova solicitação de privacidade"), parent)
{
    setObjectName(QStringLiteral("novaSolicitacaoDialog"));
    setModal(true);
    setMinimumWidth(520);
    QVBoxLayout* l = body();
    l->addWidget(PageParts::label(QStringLiteral("Tipo da solicitação"), 9.5, QFont::DemiBold, Theme::mutedText, this));
    m_tipo = new QComboBox(this);
    m_tipo->setObjectName(QStringLiteral("tipoSolicitacao"));
    m_tipo->setAccessibleName(QStringLiteral("Tipo da solicitação"));
    // Each item shows the label and carries the key as its data. enviar() sends the key, so a
    // label can be reworded without changing what is stored.
    for (const auto& t : tipos())
        m_tipo->addItem(t.rotuloFormulario, t.chave);
    l->addWidget(m_tipo);
    l->addWidget(
        PageParts::label(QStringLiteral("Descreva sua solicitação"), 9.5, QFont::DemiBold, Theme::mutedText, this));
    m_descricao = texto(this, 4, 8, QStringLiteral("descricaoSolicitacao"));
    m_descricao->setAccessibleName(QStringLiteral("Descreva sua solicitação"));
    l->addWidget(m_descricao);
    auto* rodape = new QHBoxLayout;
    m_erro = PageParts::label(QString(), 9, QFont::Normal, Theme::error, this);
    m_erro->setObjectName(QStringLiteral("descricaoErro"));
    m_erro->hide();
    m_contador = PageParts::label(QString(), 8.5, QFont::Normal, Theme::mutedText, this);
    rodape->addWidget(m_erro, 1);
    rodape->addStretch();
    rodape->addWidget(m_contador);
    l->addLayout(rodape);
    // Runs on each edit and cuts a text that is too long: pasting 4100 characters into an empty
    // box keeps the first 4000, puts the cursor at the end and shows "4000/4000". The count
    // includes blanks at the ends, unlike the minimum, which is tested on the trimmed text.
    auto contar = [this] {
        QString t = m_descricao->toPlainText();
        if (t.size() > kMaxDescricao) {
            t.truncate(kMaxDescricao);
            // setPlainText() would emit textChanged and enter this lambda again; the blocker holds
            // the signals back until the end of this block.
            const QSignalBlocker b(m_descricao);
            m_descricao->setPlainText(t);
            m_descricao->moveCursor(QTextCursor::End);
        }
        m_contador->setText(QStringLiteral("%1/%2").arg(t.size()).arg(kMaxDescricao));
    };
    connect(m_descricao, &QPlainTextEdit::textChanged, this, contar);
    // Fills in the counter before the first edit, as "0/4000".
    contar();
    // Takes the same test as enviar(), so typing and sending agree on when a description is long
    // enough.
    PageParts::limparErroQuandoValido(m_descricao, &QPlainTextEdit::textChanged, m_erro,
                                      [this] { return descricaoValida(m_descricao->toPlainText()); });
    // Not closing by itself: a request being sent keeps the dialog open (reject() below).
    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary, false);
    m_cancelar->setObjectName(QStringLiteral("cancelarSolicitacao"));
    m_botaoEnviar = new BusyButton(QStringLiteral("Enviar"), this);
    m_botaoEnviar->setObjectName(QStringLiteral("enviarSolicitacao"));
    Theme::markPrimary(m_botaoEnviar);
    buttonRow()->addWidget(m_botaoEnviar);
    // Goes through the override, so Cancel obeys the same hold as Escape and the window's close
    // button, which QDialog also routes to reject().
    connect(m_cancelar, &QPushButton::clicked, this, &NovaSolicitacaoDialog::reject);
    connect(m_botaoEnviar, &QPushButton::clicked, this, [this] { enviar(); });
}

// Takes a key, not a label. findData() gives -1 for a key that is not listed, and the combo then
// has no selection.
void NovaSolicitacaoDialog::setTipo(const QString& tipo)
{
    m_tipo->setCurrentIndex(m_tipo->findData(tipo));
}

// isVisible() is also false while the dialog itself is not shown, so an error can be read here
// only from an open dialog.
QString NovaSolicitacaoDialog::erro() const
{
    return m_erro->isVisible() ? m_erro->text() : QString();
}

// Ignored while a request is being sent, so the typed text is still there if the sending fails.
void NovaSolicitacaoDialog::reject()
{
    if (!m_enviando)
        ThemedDialog::reject();
}

// Keeps the flag, which reject() and enviar() test, in step with the look of the buttons; Cancel
// is handed to the busy button along with the state.
void NovaSolicitacaoDialog::setEnviando(bool e)
{
    m_enviando = e;
    m_botaoEnviar->setBusy(e, {}, {m_cancelar});
}

QCoro::Task<void> NovaSolicitacaoDialog::enviar()
{
    if (m_enviando || !m_enviar)
        co_return;
    // The trimmed text is both tested and sent, so what passed the minimum is exactly what the
    // action receives.
    const QString descricao = m_descricao->toPlainText().trimmed();
    if (!descricaoValida(descricao)) {
        PageParts::setError(m_erro, QStringLiteral("Informe pelo menos 10 caracteres."));
        co_return;
    }
    PageParts::setError(m_erro, QString());
    QPointer<NovaSolicitacaoDialog> self(this);
    // Copied for the same reason as in aceitar(): the captures must outlive the dialog.
    const Acao acao = m_enviar;
    setEnviando(true);
    try {
        co_await acao(m_tipo->currentData().toString(), descricao);
    } catch (const std::exception& e) {
        MessageBar::showError(QStringLiteral("Erro ao registrar solicitação: ") + PageParts::errorText(e));
        if (self)
            setEnviando(false);
        co_return;
    }
    if (self) {
        // Cleared before closing, so reject() no longer holds the dialog back.
        m_enviando = false;
        accept();
    }
}

// Starts from the request as listed: the description is only shown, while the status and an
// earlier answer are ready to edit. A missing field reads as an empty string.
RespostaDialog::RespostaDialog(const QJsonObject& solicitacao, QWidget* parent)
    : ThemedDialog(QStringLiteral("Solicitação ") + solicitacao.value(QStringLiteral("protocolo")).toString(), parent)
{
    setObjectName(QStringLiteral("respostaDialog"));
    allowWide();
    setFixedWidth(620);
    QVBoxLayout* l = body();
    auto* desc = PageParts::label(solicitacao.value(QStringLiteral("descricao")).toString(), 10, QFont::Normal,
                                  QColor(0x1E, 0x29, 0x3B), this);
    desc->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(desc);
    l->addWidget(PageParts::label(QStringLiteral("Status"), 9.5, QFont::DemiBold, Theme::mutedText, this));
    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("statusSolicitacao"));
    m_status->setAccessibleName(QStringLiteral("Status"));
    // The pair holds the key first and the label second; addItem() wants the label first.
    for (const auto& s : status())
        m_status->addItem(s.second, s.first);
    QString atual = solicitacao.value(QStringLiteral("status")).toString();
    // A request without a status is treated as just received, so the combo does not start blank.
    setStatus(atual.isEmpty() ? QStringLiteral("RECEBIDA") : atual);
    l->addWidget(m_status);
    l->addWidget(PageParts::label(QStringLiteral("Resposta ao titular"), 9.5, QFont::DemiBold, Theme::mutedText, this));
    m_resposta = texto(this, 3, 7, QStringLiteral("respostaSolicitacao"));
    m_resposta->setAccessibleName(QStringLiteral("Resposta ao titular"));
    m_resposta->setPlainText(solicitacao.value(QStringLiteral("resposta")).toString());
    l->addWidget(m_resposta);
    addButton(QStringLiteral("Cancelar"), Role::Secondary);
    // Closes only once the answer is stored.
    m_botaoSalvar = addButton(QStringLiteral("Salvar"), Role::Primary, false);
    m_botaoSalvar->setObjectName(QStringLiteral("salvarResposta"));
    connect(m_botaoSalvar, &QPushButton::clicked, this, [this] { salvar(); });
}

// Unlike setTipo(), an unknown key falls back to the first entry, so salvar() has a status to
// send.
void RespostaDialog::setStatus(const QString& s)
{
    const int i = m_status->findData(s);
    m_status->setCurrentIndex(i >= 0 ? i : 0);
}

QCoro::Task<void> RespostaDialog::salvar()
{
    if (m_salvando || !m_salvar)
        co_return;
    QPointer<RespostaDialog> self(this);
    const Acao acao = m_salvar;
    m_salvando = true;
    m_botaoSalvar->setEnabled(false);
    try {
        // Sends the status key and the trimmed answer. An answer of blanks alone arrives as an
        // empty string, which the page stores as null.
        co_await acao(m_status->currentData().toString(), m_resposta->toPlainText().trimmed());
    } catch (const std::exception& e) {
        // Shown, not silent: the dialog stays open with the answer typed.
        MessageBar::showError(QStringLiteral("Não foi possível salvar a resposta: ") + PageParts::errorText(e));
        if (self) {
            m_salvando = false;
            m_botaoSalvar->setEnabled(true);
        }
        co_return;
    }
    if (self)
        accept();
}

// admin selects the title, the warning and the phrase to type, and the same value is captured for
// the check below, so the phrase shown and the phrase tested belong together.
ConfirmarExclusaoDialog::ConfirmarExclusaoDialog(bool admin, QWidget* parent)
    : ThemedDialog(admin ? QStringLiteral("Encerrar empresa") : QStringLiteral("Excluir minha conta"), parent)
{
    setObjectName(QStringLiteral("confirmarExclusaoDialog"));
    setModal(true);
    setMinimumWidth(460);
    auto* aviso = new QLabel(this);
    aviso->setPixmap(
        MaterialIcon::icon(QStringLiteral("warning_amber_rounded"), QColor(0xDC, 0x26, 0x26), 36).pixmap(36, 36));
    // Index 0 puts the warning icon ahead of what the header already holds.
    header()->insertWidget(0, aviso, 0, Qt::AlignTop);
    QVBoxLayout* l = body();
    // Kept in a member so that texto() can return the wording without going through the label.
    m_textoAviso =
        admin
            ? QStringLiteral("Após 7 dias, a empresa, seus usuários, documentos e arquivos serão excluídos. Exporte "
                             "antes tudo o que precisar conservar.")
            : QStringLiteral("Após 7 dias, seu login e seus dados pessoais serão removidos. O histórico operacional da "
                             "empresa será preservado sem identificar você.");
    auto* texto = PageParts::label(m_textoAviso, 10, QFont::Normal, QColor(0x1E, 0x29, 0x3B), this);
    texto->setObjectName(QStringLiteral("exclusaoTexto"));
    l->addWidget(texto);
    const QString frase = fraseConfirmacao(admin);
    l->addWidget(PageParts::label(QStringLiteral("Para confirmar, digite ") + frase + QStringLiteral("."), 10,
                                  QFont::DemiBold, QColor(), this));
    m_campo = new QLineEdit(this);
    m_campo->setObjectName(QStringLiteral("fraseExclusao"));
    m_campo->setPlaceholderText(frase);
    m_campo->setAccessibleName(frase);
    l->addWidget(m_campo);
    addButton(QStringLiteral("Voltar"), Role::Secondary)->setObjectName(QStringLiteral("voltarExclusao"));
    m_programar = addButton(QStringLiteral("Programar exclusão"), Role::Primary);
    m_programar->setObjectName(QStringLiteral("programarExclusao"));
    m_programar->setEnabled(false);
    // The theme's filled button, in red: it deletes.
    m_programar->setStyleSheet(QStringLiteral("QPushButton { background: #DC2626; } QPushButton:hover { background: "
                                              "#B91C1C; } QPushButton:disabled { background: #FCA5A5; }"));
    // The test runs again on each edit, so the button goes off as soon as the text stops matching.
    connect(m_campo, &QLineEdit::textChanged, this,
            [this, admin](const QString& t) { m_programar->setEnabled(fraseConfere(t, admin)); });
    m_campo->setFocus();
}
