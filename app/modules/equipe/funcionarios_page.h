#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class UpperCaseTextEditingController;

// The company's users: search, create and edit them, set their module permissions, reset their passwords and
// switch them on or off. Only the administrator changes the team; others holding the key see the list.
class FuncionariosPage final : public QWidget
{
    Q_OBJECT
public:
    explicit FuncionariosPage(QWidget* parent = nullptr);

    QCoro::Task<void> carregar();
    QCoro::Task<void> abrirFormulario(std::optional<QJsonObject> funcionario = std::nullopt);
    QCoro::Task<void> abrirPermissoes(QJsonObject row);
    QCoro::Task<void> abrirResetSenha(QJsonObject row);
    QCoro::Task<void> alternarAtivo(QJsonObject row);

    // State, for the dialogs and tests.
    QString empresaId() const { return m_empresaId; }
    const QJsonArray& linhas() const { return m_linhas; }
    QJsonArray filtradas() const;
    bool carregando() const { return m_carregando; }
    bool podeAlterar() const { return m_podeAlterar; }
    void mostrarMensagem(const QString& texto);

signals:
    void carregado();

private:
    void mostrarLista();
    QWidget* linhaDaLista(const QJsonObject& row, QWidget* parent);

    QString m_empresaId;
    QJsonArray m_linhas;
    bool m_carregando = true;
    bool m_podeAlterar = false;
    QLineEdit* m_busca;
    UpperCaseTextEditingController* m_buscaCtl;
    QPushButton* m_novo;
    QStackedWidget* m_estado;
    QLabel* m_vazio;
    QWidget* m_lista;
    QVBoxLayout* m_listaLayout;
};
