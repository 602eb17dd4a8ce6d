#pragma once

#include <QWidget>

class BusyButton;
class QPushButton;

// The company's first-run set-up. For now it lets the administrator mark the set-up as finished or sign out.
class OnboardingPage final : public QWidget
{
    Q_OBJECT
public:
    OnboardingPage(QString empresaId, int etapa, QWidget* parent = nullptr);

    QString empresaId() const { return m_empresaId; }
    int etapa() const { return m_etapa; }

private:
    void concluir();
    void sair();

    QString m_empresaId;
    int m_etapa;
    BusyButton* m_concluir;
    QPushButton* m_sair;
};
