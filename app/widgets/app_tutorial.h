#pragma once

#include "platform_ui/themed_dialog.h"
#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <optional>

class QLabel;
class QScrollArea;
class QPushButton;
class QToolButton;
class QWidget;

// One step of a screen's first-use tutorial.
struct AppTutorialStep
{
    QString titulo;
    QString texto;
    QString icone; // Material Icons name
    std::optional<QString> dica;
};

// Shows the steps once per user and key (or always with force); completes when the dialog has closed.
// Finishing or skipping marks the key as seen.
QCoro::Task<void> showAppTutorial(QWidget* context, QList<AppTutorialStep> steps, QString titulo, QString chave,
                                  bool force = false);

// The step-by-step dialog; exposed so tests can drive it.
class AppTutorialDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    AppTutorialDialog(QList<AppTutorialStep> steps, const QString& titulo, const QString& chave, QWidget* parent);

    int passoAtual() const { return m_passo; }

public slots:
    void reject() override; // Escape skips, as the close icon does

private:
    void mostrarPasso();
    void ajustarAltura();
    void concluir();

    QList<AppTutorialStep> m_steps;
    QString m_chave;
    int m_passo = 0;
    bool m_concluido = false;
    QLabel* m_titulo;
    QList<QWidget*> m_segmentos;
    QLabel* m_icone;
    QLabel* m_passoLabel;
    QLabel* m_texto;
    QWidget* m_dicaPainel; // light blue, a light bulb before the tip's text
    QLabel* m_dica;
    QWidget* m_corpo;
    QScrollArea* m_rolagem;
    QPushButton* m_anterior;
    QPushButton* m_proximo;
};
