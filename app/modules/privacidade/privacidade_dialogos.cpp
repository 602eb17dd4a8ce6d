#include "privacidade_dialogos.h"

#include "core/privacidade_regras.h"
#include "platform_ui/message_bar.h"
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
#include <QVBoxLayout>

using namespace PrivacidadeRegras;

namespace {

constexpr int kMaxDescricao = 4000;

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

DocumentoDialog::DocumentoDialog(const QJsonObject& documento, bool aceito, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("documentoDialog"));
    setWindowTitle(documento.value(QStringLiteral("titulo")).toString());
    auto* l = new QVBoxLayout(this);
    l->addWidget(PageParts::label(windowTitle(), 14, QFont::Bold, QColor(), this));
    auto* conteudo = new QPlainTextEdit(this);
    conteudo->setObjectName(QStringLiteral("documentoConteudo"));
    conteudo->setReadOnly(true);
    conteudo->setPlainText(documento.value(QStringLiteral("conteudo")).toString());
    conteudo->setFixedWidth(720);
    conteudo->setMinimumHeight(420);
    l->addWidget(conteudo, 1);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    auto* fechar = new QPushButton(QStringLiteral("Fechar"), this);
    fechar->setObjectName(QStringLiteral("fecharDocumento"));
    fechar->setProperty("outlined", true);
    botoes->addWidget(fechar);
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    if (!aceito) {
        m_botaoAceitar = new QPushButton(MaterialIcon::icon(QStringLiteral("verified_user_outlined"), Qt::white),
                                         QStringLiteral("Li e aceito"), this);
        m_botaoAceitar->setObjectName(QStringLiteral("aceitarDocumento"));
        m_botaoAceitar->setProperty("primary", true);
        botoes->addWidget(m_botaoAceitar);
        connect(m_botaoAceitar, &QPushButton::clicked, this, [this] { aceitar(); });
    }
    l->addLayout(botoes);
}

QCoro::Task<void> DocumentoDialog::aceitar()
{
    if (m_enviando || !m_aceitar || !m_botaoAceitar)
        co_return;
    const Acao acao = m_aceitar; // the dialog may close while it runs
    QPointer<DocumentoDialog> self(this);
    m_enviando = true;
    m_botaoAceitar->setEnabled(false);
    try {
        co_await acao();
    } catch (const std::exception& e) {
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

NovaSolicitacaoDialog::NovaSolicitacaoDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("novaSolicitacaoDialog"));
    setWindowTitle(QStringLiteral("Nova solicitação de privacidade"));
    setModal(true);
    setMinimumWidth(520);
    auto* l = new QVBoxLayout(this);
    l->addWidget(PageParts::label(windowTitle(), 14, QFont::Bold, QColor(), this));
    l->addWidget(PageParts::label(QStringLiteral("Tipo da solicitação"), 9.5, QFont::DemiBold, Theme::mutedText, this));
    m_tipo = new QComboBox(this);
    m_tipo->setObjectName(QStringLiteral("tipoSolicitacao"));
    m_tipo->setAccessibleName(QStringLiteral("Tipo da solicitação"));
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
    auto contar = [this] {
        QString t = m_descricao->toPlainText();
        if (t.size() > kMaxDescricao) {
            t.truncate(kMaxDescricao);
            const QSignalBlocker b(m_descricao);
            m_descricao->setPlainText(t);
            m_descricao->moveCursor(QTextCursor::End);
        }
        m_contador->setText(QStringLiteral("%1/%2").arg(t.size()).arg(kMaxDescricao));
    };
    connect(m_descricao, &QPlainTextEdit::textChanged, this, contar);
    contar();
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancelar->setObjectName(QStringLiteral("cancelarSolicitacao"));
    m_cancelar->setProperty("outlined", true);
    m_botaoEnviar = new BusyButton(QStringLiteral("Enviar"), this);
    m_botaoEnviar->setObjectName(QStringLiteral("enviarSolicitacao"));
    m_botaoEnviar->setProperty("primary", true);
    botoes->addWidget(m_cancelar);
    botoes->addWidget(m_botaoEnviar);
    l->addLayout(botoes);
    connect(m_cancelar, &QPushButton::clicked, this, &NovaSolicitacaoDialog::reject);
    connect(m_botaoEnviar, &QPushButton::clicked, this, [this] { enviar(); });
}

void NovaSolicitacaoDialog::setTipo(const QString& tipo)
{
    m_tipo->setCurrentIndex(m_tipo->findData(tipo));
}

QString NovaSolicitacaoDialog::erro() const
{
    return m_erro->isVisible() ? m_erro->text() : QString();
}

void NovaSolicitacaoDialog::reject()
{
    if (!m_enviando)
        QDialog::reject();
}

void NovaSolicitacaoDialog::setEnviando(bool e)
{
    m_enviando = e;
    m_botaoEnviar->setBusy(e);
    m_botaoEnviar->setEnabled(!e);
    m_cancelar->setEnabled(!e);
}

QCoro::Task<void> NovaSolicitacaoDialog::enviar()
{
    if (m_enviando || !m_enviar)
        co_return;
    const QString descricao = m_descricao->toPlainText().trimmed();
    if (descricao.size() < 10) {
        m_erro->setText(QStringLiteral("Informe pelo menos 10 caracteres."));
        m_erro->show();
        co_return;
    }
    m_erro->hide();
    QPointer<NovaSolicitacaoDialog> self(this);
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
        m_enviando = false;
        accept();
    }
}

RespostaDialog::RespostaDialog(const QJsonObject& solicitacao, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("respostaDialog"));
    setWindowTitle(QStringLiteral("Solicitação ") + solicitacao.value(QStringLiteral("protocolo")).toString());
    setFixedWidth(620);
    auto* l = new QVBoxLayout(this);
    l->addWidget(PageParts::label(windowTitle(), 14, QFont::Bold, QColor(), this));
    auto* desc = PageParts::label(solicitacao.value(QStringLiteral("descricao")).toString(), 10, QFont::Normal,
                                  QColor(0x1E, 0x29, 0x3B), this);
    desc->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(desc);
    l->addWidget(PageParts::label(QStringLiteral("Status"), 9.5, QFont::DemiBold, Theme::mutedText, this));
    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("statusSolicitacao"));
    m_status->setAccessibleName(QStringLiteral("Status"));
    for (const auto& s : status())
        m_status->addItem(s.second, s.first);
    QString atual = solicitacao.value(QStringLiteral("status")).toString();
    setStatus(atual.isEmpty() ? QStringLiteral("RECEBIDA") : atual);
    l->addWidget(m_status);
    l->addWidget(PageParts::label(QStringLiteral("Resposta ao titular"), 9.5, QFont::DemiBold, Theme::mutedText, this));
    m_resposta = texto(this, 3, 7, QStringLiteral("respostaSolicitacao"));
    m_resposta->setAccessibleName(QStringLiteral("Resposta ao titular"));
    m_resposta->setPlainText(solicitacao.value(QStringLiteral("resposta")).toString());
    l->addWidget(m_resposta);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelar->setProperty("outlined", true);
    m_botaoSalvar = new QPushButton(QStringLiteral("Salvar"), this);
    m_botaoSalvar->setObjectName(QStringLiteral("salvarResposta"));
    m_botaoSalvar->setProperty("primary", true);
    botoes->addWidget(cancelar);
    botoes->addWidget(m_botaoSalvar);
    l->addLayout(botoes);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_botaoSalvar, &QPushButton::clicked, this, [this] { salvar(); });
}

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

ConfirmarExclusaoDialog::ConfirmarExclusaoDialog(bool admin, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("confirmarExclusaoDialog"));
    setModal(true);
    setWindowTitle(admin ? QStringLiteral("Encerrar empresa") : QStringLiteral("Excluir minha conta"));
    setMinimumWidth(460);
    auto* l = new QVBoxLayout(this);
    auto* aviso = new QLabel(this);
    aviso->setPixmap(
        MaterialIcon::icon(QStringLiteral("warning_amber_rounded"), QColor(0xDC, 0x26, 0x26), 48).pixmap(48, 48));
    l->addWidget(aviso, 0, Qt::AlignHCenter);
    l->addWidget(PageParts::label(windowTitle(), 14, QFont::Bold, QColor(), this), 0, Qt::AlignHCenter);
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
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    auto* voltar = new QPushButton(QStringLiteral("Voltar"), this);
    voltar->setObjectName(QStringLiteral("voltarExclusao"));
    voltar->setProperty("outlined", true);
    m_programar = new QPushButton(QStringLiteral("Programar exclusão"), this);
    m_programar->setObjectName(QStringLiteral("programarExclusao"));
    m_programar->setEnabled(false);
    m_programar->setStyleSheet(QStringLiteral("QPushButton { background: #DC2626; color: white; border: none; "
                                              "border-radius: 10px; padding: 8px 16px; font-weight: 600; }"
                                              "QPushButton:disabled { background: #FCA5A5; }"));
    botoes->addWidget(voltar);
    botoes->addWidget(m_programar);
    l->addLayout(botoes);
    connect(m_campo, &QLineEdit::textChanged, this,
            [this, admin](const QString& t) { m_programar->setEnabled(fraseConfere(t, admin)); });
    connect(voltar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_programar, &QPushButton::clicked, this, &QDialog::accept);
    m_campo->setFocus();
}
