#pragma once

#include "core/endereco_sugestao.h"
#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class AddressAutocompleteService;
class BusyButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QVBoxLayout;
class UpperCaseTextEditingController;

// "Novo cliente" from the quote editor: the fields the company keeps visible for customers, an address search
// that fills the address from the service's details, and one insert. The row's id is made when the dialog
// opens, so a retry after a lost answer reads the stored row back instead of inserting a second one.
class ClienteRapidoDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    ClienteRapidoDialog(const QJsonObject& campos, QString empresaId, AddressAutocompleteService* enderecos,
                        QWidget* parent);

    // The stored row's `id` and `nome`, once saved.
    std::optional<QJsonObject> salvo() const { return m_salvo; }
    QString clienteId() const { return m_id; }
    QString logradouro() const;

    QCoro::Task<void> cadastrar();
    QCoro::Task<void> buscarEndereco(QString texto);
    QCoro::Task<void> escolherSugestao(int linha);

public slots:
    void reject() override; // not while saving

private:
    // A line of the form, kept under `nome` (typed in capitals when `maiusculas`).
    QLineEdit* linha(QWidget* corpo, const QString& nome, bool maiusculas);
    void montarEndereco(QWidget* corpo, QVBoxLayout* l);
    QLineEdit* campo(const QString& nome) const { return m_campos.value(nome); }

    QString m_empresaId;
    AddressAutocompleteService* m_enderecos;
    QString m_id;
    int m_tentativas = 0;
    bool m_salvando = false;
    std::optional<QJsonObject> m_salvo;
    QString m_logradouro; // the street value the address search feeds
    QHash<QString, QLineEdit*> m_campos;
    QHash<QString, UpperCaseTextEditingController*> m_maiusculas;
    QComboBox* m_tipo = nullptr;
    QLineEdit* m_busca = nullptr;
    QListWidget* m_sugestoes = nullptr;
    QLabel* m_erroNome = nullptr;
    QLabel* m_erroEmail = nullptr;
    QPushButton* m_cancelar = nullptr;
    BusyButton* m_cadastrar = nullptr;
    QList<AddressSuggestion> m_lista;
};
