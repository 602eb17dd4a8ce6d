#pragma once

#include "core/auth_service.h"

#include <QWidget>

#include <functional>

class BusyButton;
class QLabel;
class QLineEdit;
class QPushButton;

// Replaces the signed-in user's password. Forced on first access (the only other way out is "Sair"),
// or voluntary from the main screen, where it closes with true once changed.
class AlterarSenhaPage final : public QWidget
{
    Q_OBJECT
public:
    explicit AlterarSenhaPage(bool forced = false, std::function<QWidget*()> followUp = {}, QWidget* parent = nullptr);

    bool isForced() const { return m_forced; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool validar();
    void salvar();
    void sair();
    void setSaving(bool saving);

    bool m_forced;
    std::function<QWidget*()> m_followUp;
    QLineEdit* m_senha;
    QLineEdit* m_confirmacao;
    QLabel* m_senhaError;
    QLabel* m_confirmacaoError;
    BusyButton* m_salvar;
    QPushButton* m_sair = nullptr;
    QPushButton* m_voltar = nullptr;
    bool m_saving = false;
};
