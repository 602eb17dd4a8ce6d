#pragma once

#include <QWidget>

class BusyButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Someone without an account asks for one: to start a new company or to join an existing one.
class SolicitarAcessoPage final : public QWidget
{
    Q_OBJECT
public:
    explicit SolicitarAcessoPage(QWidget* parent = nullptr);

    int etapa() const { return m_etapa; }

private:
    QWidget* dadosPessoais();
    QWidget* confirmacao();
    void avancar();
    void voltar();
    void setEtapa(int etapa);
    void atualizarTipo();
    void enviar();
    void abrirDocumentoLegal(const QString& asset, const QString& titulo);
    static void mensagem(const QString& text);

    int m_etapa = 1;
    QString m_tipo = QStringLiteral("NOVA_EMPRESA");
    QString m_canal = QStringLiteral("WHATSAPP");
    bool m_enviando = false;

    QWidget* m_dadosCard;
    QWidget* m_confirmacaoCard;
    QLabel* m_passo1Circle;
    QLabel* m_passo2Circle;
    QLabel* m_passo1Label;
    QLabel* m_passo2Label;
    QWidget* m_passoLinha;

    QLineEdit* m_nome;
    QLineEdit* m_empresa;
    QLineEdit* m_telefone;
    QLineEdit* m_email;
    QLabel* m_nomeError;
    QLabel* m_empresaError;
    QLabel* m_telefoneError;
    QLabel* m_emailError;
    QLabel* m_empresaCaption;
    QLabel* m_tipoHint;
    QLabel* m_empresaExistenteAviso;
    QWidget* m_empresaExistenteCard;
    QCheckBox* m_termos;
    QPushButton* m_voltarButton;
    BusyButton* m_enviar;
};
