#pragma once

#include "core/endereco_sugestao.h"
#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPointer>

#include <memory>
#include <optional>

class AddressAutocompleteService;
class BusyButton;
class ClientesPage;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class Spinner;
class QVBoxLayout;

// The customer form, new or edited. A new customer's id is made when the form opens and inserted with it, so
// a save retried after a lost answer never stores the customer twice.
class ClienteFormDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    static constexpr int kLarguraMaxima = 800;

    // Tutorial (new customer), field settings, the form; then the success message and the reload. Completes when
    // all that has run.
    static QCoro::Task<void> abrir(ClientesPage* page, std::optional<QJsonObject> cliente);

    ClienteFormDialog(ClientesPage* page, const QJsonObject& cliente, const QJsonObject& campos);

    QCoro::Task<void> salvar();
    // "Logradouro": a search 400 ms after the user's last edit, and the fill from a picked suggestion.
    void buscarEndereco(const QString& texto);
    QCoro::Task<void> aplicarSugestao(AddressSuggestion sugestao);

    // State, for the page and tests.
    bool editando() const { return m_editando; }
    QString clienteId() const { return m_id; }
    bool salvando() const { return m_salvando; }
    QJsonObject campos() const { return m_campos; }
    QLineEdit* campo(const QString& coluna) const { return m_linhas.value(coluna); }
    QPlainTextEdit* campoObservacao() const { return m_observacao; }
    QComboBox* campoTipo() const { return m_tipo; }
    QCheckBox* campoAtivo() const { return m_ativo; }
    bool buscandoEndereco() const { return m_buscando; }
    QListWidget* listaSugestoes() const { return m_sugestoes; }
    const QList<AddressSuggestion>& sugestoes() const { return m_listaSugestoes; }
    // The row a save would write now.
    QJsonObject linha() const;

    // A one-line field: the field settings' key that shows it, its column and its label.
    struct CampoLinha
    {
        const char* chave;
        const char* coluna;
        const char* rotulo;
    };

private:
    void montar(const QJsonObject& cliente);
    void dimensionar();
    void montarCabecalho();
    void montarCorpo();
    void montarDadosPrincipais(const QJsonObject& cliente);
    void montarContato(const QJsonObject& cliente);
    void montarEndereco(const QJsonObject& cliente);
    void montarObservacoes(const QJsonObject& cliente);
    void montarBotoes();
    void conectar();
    // The section being built: a shown field joins it, a hidden one is kept aside with its value.
    void incluir(bool visivel, QWidget* campo);
    void fecharSecao();
    void incluirLinha(const CampoLinha& campo, const QJsonObject& cliente);
    QLineEdit* novaLinha(const QString& coluna, const QJsonObject& cliente, QWidget* parent);
    void setSalvando(bool on);
    QWidget* montarLogradouro(const QJsonObject& cliente, QWidget* parent);
    QCoro::Task<void> executarBusca(QString texto);
    void setBuscando(bool on);
    void setSugestoes(const QList<AddressSuggestion>& lista);

    QPointer<ClientesPage> m_page;
    bool m_editando = false;
    QString m_id;
    QJsonObject m_campos;
    bool m_salvando = false;
    std::shared_ptr<AddressAutocompleteService> m_enderecos;
    bool m_buscando = false;
    bool m_congelado = false; // a save runs: no search starts and no answer or fill reaches the fields
    QTimer* m_espera = nullptr;
    QList<AddressSuggestion> m_listaSugestoes;
    QListWidget* m_sugestoes = nullptr;
    QLabel* m_pino = nullptr;
    Spinner* m_indicador = nullptr;

    QWidget* m_corpo = nullptr;
    QVBoxLayout* m_corpoLayout = nullptr;
    QWidget* m_guarda = nullptr;
    QList<QWidget*> m_camposSecao;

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
