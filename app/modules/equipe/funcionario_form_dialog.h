#pragma once

#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class BusyButton;
class FuncionariosPage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class UpperCaseTextEditingController;

// The employee form: a new employee (made with its login by `criar-funcionario`) or an edit of a row. The
// operation id is made when the form opens, so a retried creation answers the row the first one made.
class FuncionarioFormDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    static QList<AppTutorialStep> tutorial();
    FuncionarioFormDialog(FuncionariosPage* page, std::optional<QJsonObject> funcionario);

    QCoro::Task<void> salvar();

    bool editando() const { return m_row.has_value(); }
    QString operacaoId() const { return m_operacaoId; }
    QString cargo() const;
    QString corAgenda() const { return m_cor; }
    void setCorAgenda(const QString& cor);
    bool salvando() const { return m_salvando; }
    // After a creation: the new row, when the backend gave one.
    std::optional<QJsonObject> criado() const { return m_criado; }

private:
    bool validar();
    void setSalvando(bool on);
    QWidget* seletorCor(QWidget* parent);
    void atualizarCores();

    QPointer<FuncionariosPage> m_page;
    std::optional<QJsonObject> m_row;
    std::optional<QJsonObject> m_criado;
    QString m_operacaoId;
    QString m_cor;
    bool m_salvando = false;
    QLineEdit* m_nome;
    UpperCaseTextEditingController* m_nomeCtl;
    QLineEdit* m_email;
    QLineEdit* m_telefone;
    QLineEdit* m_senha = nullptr;
    QLabel* m_nomeErro;
    QLabel* m_emailErro;
    QLabel* m_senhaErro = nullptr;
    QLabel* m_cargoErro;
    QComboBox* m_cargo;
    QComboBox* m_status;
    QCheckBox* m_ativo;
    QLabel* m_perfil;
    QList<QPushButton*> m_swatches;
    QToolButton* m_fechar;
    QPushButton* m_cancelar;
    BusyButton* m_salvar;
};
