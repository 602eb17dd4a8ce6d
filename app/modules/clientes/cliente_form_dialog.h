#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class BusyButton;
class ClientesPage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The customer form, new or edited. A new customer's id is made when the form opens and inserted with it, so
// a save retried after a lost answer never stores the customer twice.
class ClienteFormDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kLarguraMaxima = 800;

    // Tutorial (new customer), field settings, the form; then the success message and the reload. Completes when
    // all that has run.
    static QCoro::Task<void> abrir(ClientesPage* page, std::optional<QJsonObject> cliente);

    ClienteFormDialog(ClientesPage* page, const QJsonObject& cliente, const QJsonObject& campos);

    QCoro::Task<void> salvar();

    // State, for the page and tests.
    bool editando() const { return m_editando; }
    QString clienteId() const { return m_id; }
    bool salvando() const { return m_salvando; }
    QJsonObject campos() const { return m_campos; }
    QLineEdit* campo(const QString& coluna) const { return m_linhas.value(coluna); }
    QPlainTextEdit* campoObservacao() const { return m_observacao; }
    QComboBox* campoTipo() const { return m_tipo; }
    QCheckBox* campoAtivo() const { return m_ativo; }
    // The row a save would write now.
    QJsonObject linha() const;

private:
    void montar(const QJsonObject& cliente);
    QLineEdit* novaLinha(const QString& coluna, const QJsonObject& cliente, QWidget* parent);
    void setSalvando(bool on);

    QPointer<ClientesPage> m_page;
    bool m_editando = false;
    QString m_id;
    QJsonObject m_campos;
    bool m_salvando = false;

    QHash<QString, QLineEdit*> m_linhas; // one-line text fields by column
    QPlainTextEdit* m_observacao = nullptr;
    QComboBox* m_tipo = nullptr;
    QCheckBox* m_ativo = nullptr;
    QLabel* m_erroNome = nullptr;
    QToolButton* m_ajuda = nullptr;
    QToolButton* m_fechar = nullptr;
    QPushButton* m_cancelar = nullptr;
    BusyButton* m_salvar = nullptr;
};
