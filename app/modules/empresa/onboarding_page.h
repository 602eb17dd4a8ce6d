#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class BusyButton;
class QLabel;
class QPushButton;
class QStackedWidget;

// The company's first-run set-up, in four steps (company record, service-order fields, documents, first
// employee); each step reached is stored, so a later sign-in resumes there. The steps are the screens the
// modules registered, embedded as they are.
class OnboardingPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kEtapas = 4;

    OnboardingPage(QString empresaId, int etapa, QWidget* parent = nullptr);

    QCoro::Task<void> avancar();
    QCoro::Task<void> voltar();
    QCoro::Task<void> pularFuncionario();
    void sair();

    QString empresaId() const { return m_empresaId; }
    int etapa() const { return m_etapa; }
    bool ocupado() const { return m_ocupado; }
    QWidget* telaAtual() const;

    static QString tituloDaEtapa(int etapa);
    static QString descricaoDaEtapa(int etapa);

signals:
    void etapaMudou(int etapa);
    void acaoTerminou();

private:
    QWidget* montarCabecalho();
    QWidget* montarAviso(QWidget* cabecalho);
    QWidget* montarBarra();
    void mostrarEtapa();
    void setOcupado(bool on);
    void aplicarBotaoPrincipal();
    void mostrar(const QString& texto);
    QWidget* tela(int etapa);

    QString m_empresaId;
    int m_etapa;
    bool m_ocupado = false;
    QList<QLabel*> m_bolinhas;
    QList<QWidget*> m_conectores;
    QLabel* m_contador;
    QLabel* m_titulo;
    QLabel* m_descricao;
    QWidget* m_aviso;
    QStackedWidget* m_telas;
    QList<QWidget*> m_telasCriadas;
    QPushButton* m_sair;
    QPushButton* m_voltar;
    BusyButton* m_continuar;
    BusyButton* m_sozinho;
};
