#pragma once

#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <functional>

class BusyButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

// The dialogs of the privacy centre. Each writes through the action it is given and closes with Accepted only
// once that action succeeded; a failure is shown and the dialog stays open with its input. A second press while
// an action runs does nothing.

// A legal document as formatted selectable text, with "Li e aceito" while it is not yet accepted.
class DocumentoDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    using Acao = std::function<QCoro::Task<void>()>;
    DocumentoDialog(const QJsonObject& documento, bool aceito, QWidget* parent);
    void setAceitar(Acao acao) { m_aceitar = std::move(acao); }
    QCoro::Task<void> aceitar();
    QPushButton* botaoAceitar() const { return m_botaoAceitar; }
    QTextEdit* conteudo() const { return m_conteudo; }

private:
    Acao m_aceitar;
    bool m_enviando = false;
    QTextEdit* m_conteudo = nullptr;
    QPushButton* m_botaoAceitar = nullptr;
};

class NovaSolicitacaoDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    using Acao = std::function<QCoro::Task<void>(QString tipo, QString descricao)>;
    explicit NovaSolicitacaoDialog(QWidget* parent);
    void setEnviar(Acao acao) { m_enviar = std::move(acao); }
    QCoro::Task<void> enviar();
    void setTipo(const QString& tipo);
    QPlainTextEdit* descricao() const { return m_descricao; }
    QString erro() const;

public slots:
    void reject() override;

private:
    void setEnviando(bool e);
    Acao m_enviar;
    bool m_enviando = false;
    QComboBox* m_tipo;
    QPlainTextEdit* m_descricao;
    QLabel* m_erro;
    QLabel* m_contador;
    QPushButton* m_cancelar;
    BusyButton* m_botaoEnviar;
};

// The administrator's answer to a request: status and the answer to the requester.
class RespostaDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    using Acao = std::function<QCoro::Task<void>(QString status, QString resposta)>;
    RespostaDialog(const QJsonObject& solicitacao, QWidget* parent);
    void setSalvar(Acao acao) { m_salvar = std::move(acao); }
    QCoro::Task<void> salvar();
    void setStatus(const QString& status);
    QPlainTextEdit* resposta() const { return m_resposta; }

private:
    Acao m_salvar;
    bool m_salvando = false;
    QComboBox* m_status;
    QPlainTextEdit* m_resposta;
    QPushButton* m_botaoSalvar;
};

// The typed confirmation of a deletion: "Programar exclusão" only once the phrase is typed.
class ConfirmarExclusaoDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    ConfirmarExclusaoDialog(bool admin, QWidget* parent);
    QLineEdit* campo() const { return m_campo; }
    QPushButton* botaoProgramar() const { return m_programar; }
    QString texto() const { return m_textoAviso; }

private:
    QLineEdit* m_campo;
    QPushButton* m_programar;
    QString m_textoAviso;
};
