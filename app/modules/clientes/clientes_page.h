#pragma once

#include "clientes/core/cliente_filtro.h"
#include "core/contador_cargas.h"
#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class AddressAutocompleteService;
class ClienteFormDialog;
class ClienteHistoricoDialog;
class ClientesListaModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class UpperCaseTextEditingController;

// The customers of the signed-in user's company: search, the list (active and inactive), the form, the
// history and the active switch. Works against the backend only.
class ClientesPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ClientesPage(QWidget* parent = nullptr);
    ~ClientesPage() override;

    static QList<AppTutorialStep> tutorial();
    static QString tituloTutorial() { return QStringLiteral("Como cadastrar um cliente"); }
    static QString chaveTutorial() { return QStringLiteral("cadastro_clientes"); }

    // Loads the company's customers; the newest load wins. Never fails: failures reach the message bar.
    QCoro::Task<void> carregarClientes();
    QCoro::Task<void> abrirFormulario(std::optional<QJsonObject> cliente = {});
    QCoro::Task<void> abrirHistorico(QJsonObject cliente);
    QCoro::Task<void> alternarAtivo(QJsonObject cliente);

    // Entries of a customer's actions menu: value, label, icon.
    struct Acao
    {
        QString valor;
        QString rotulo;
        QString icone;
    };
    static QList<Acao> acoes(const QJsonObject& cliente);
    void executarAcao(const QString& valor, const QJsonObject& cliente);

    // State read by the form, the history and tests.
    QString empresaId() const { return m_empresaId; }
    bool carregando() const { return m_carregando; }
    QList<QJsonObject> clientesFiltrados() const;
    int totalClientes() const { return m_filtro.size(); }
    QLineEdit* campoBusca() const { return m_busca; }
    // The address search shared by every customer form this screen opens (one session token at a time).
    std::shared_ptr<AddressAutocompleteService> servicoEndereco() const { return m_enderecos; }
    QListView* lista() const { return m_lista; }
    void aplicarFiltro();

signals:
    void carregamentoConcluido();
    void formularioAberto(ClienteFormDialog* form);
    void historicoAberto(ClienteHistoricoDialog* dialog);

private:
    void montarTela();
    void escolherVisao();
    void abrirMenuAcoes(const QJsonObject& cliente, const QPoint& global);

    bool m_carregando = true;
    ContadorCargas m_cargas;
    QSet<QString> m_alternando; // ids whose active switch is being written
    QString m_empresaId;
    ClienteFiltro m_filtro;
    std::shared_ptr<AddressAutocompleteService> m_enderecos;

    QLineEdit* m_busca = nullptr;
    UpperCaseTextEditingController* m_buscaMaiusculas = nullptr;
    QPushButton* m_novo = nullptr;
    QStackedWidget* m_resultado = nullptr;
    QLabel* m_vazio = nullptr;
    QListView* m_lista = nullptr;
    ClientesListaModel* m_model = nullptr;
};
