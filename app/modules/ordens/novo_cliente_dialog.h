#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QJsonObject>

#include <optional>

class BusyButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The order form's quick customer: the fields the customers' field settings show, two per line, saved in one
// insert.
class NovoClienteDialog final : public QDialog
{
    Q_OBJECT
public:
    NovoClienteDialog(QWidget* parent, const QJsonObject& campos, QString empresaId);

    // The stored customer row, once saved.
    const std::optional<QJsonObject>& salvo() const { return m_salvo; }

private:
    void montarCorpo(QVBoxLayout* layout);
    void montarDados();
    void montarContato();
    void montarEndereco();
    void montarObservacoes();
    void montarBotoes(QVBoxLayout* layout);
    bool mostra(const char* chave) const;
    // The next cell of the grid: the caption, the field and the error under it.
    void colocar(const QString& rotulo, QWidget* w, QLabel* erro = nullptr);
    QLineEdit* texto(const char* coluna, const QString& rotulo, bool maiuscula, QLabel* erro = nullptr);
    QJsonObject linha(const QString& nome) const;
    QCoro::Task<void> salvar();
    void setOcupado(bool on);

    QJsonObject m_campos;
    QString m_empresaId;
    std::optional<QJsonObject> m_salvo;
    QToolButton* m_fechar = nullptr;
    QWidget* m_corpo = nullptr;
    QGridLayout* m_grid = nullptr;
    int m_n = 0;
    QHash<QString, QLineEdit*> m_textos;
    QComboBox* m_tipo = nullptr;
    QLabel* m_erroNome = nullptr;
    QPlainTextEdit* m_observacao = nullptr;
    QCheckBox* m_ativo = nullptr;
    QPushButton* m_cancelar = nullptr;
    BusyButton* m_salvar = nullptr;
};
