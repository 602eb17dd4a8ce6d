/*
 * Holds the state of a two-step form: the step, the two choices and a sending flag, next to the
 * widgets that show them. Changes of step go through setEtapa.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class BusyButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Someone without an account asks for one: to start a new company or to join an existing one.
class SolicitarAcessoPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFadeMs = 220;
    static constexpr int kLarguraEstreita = 700;

    explicit SolicitarAcessoPage(QWidget* parent = nullptr);

    int etapa() const { return m_etapa; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* dadosPessoais();
    QWidget* confirmacao();
    void avancar();
    void voltar();
    void setEtapa(int etapa);
    void atualizarTipo();
    void enviar();
    QCoro::Task<void> abrirDocumentoLegal(QString asset, QString titulo);
    void aparecer(QWidget* card);
    static void mensagem(const QString& text);

    int m_etapa = 0;
    // Kept for resizeEvent, which changes the margins of both layouts.
    QVBoxLayout* m_conteudoLayout = nullptr;
    QVBoxLayout* m_confirmacaoLayout = nullptr;
    // Must match the button that segmented checks first, as no signal reports that initial choice.
    QString m_tipo = QStringLiteral("NOVA_EMPRESA");
    QString m_canal = QStringLiteral("WHATSAPP");
    // Set by enviar and cleared after a failure only; after a success it stays true until the page
    // is popped.
    bool m_enviando = false;

    // The widget pointers from here on have no initial value; the constructor has to set them
    // before setEtapa reads them.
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
