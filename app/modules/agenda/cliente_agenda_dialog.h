/*
 * Declares a customer form with two modes that share one set of widgets and one save routine. The
 * caller opens it with the customer's row and the visibility flags, then reads salvo() once it
 * closes. An empty result means nothing was confirmed as stored.
 */
#pragma once

#include "core/endereco_sugestao.h"
#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QPointer>

#include <optional>

class AgendaPage;
class BuscaEndereco;
class BusyButton;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Novo Cliente" (the fields the company keeps visible) and "Dados do cliente" (every contact and address
// field): both write `clientes` straight to the backend and hand the stored row back.
class ClienteAgendaDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    enum class Modo { Novo, Editar };
    ClienteAgendaDialog(AgendaPage* page, Modo modo, const QJsonObject& cliente, const QJsonObject& camposVisiveis,
                        QWidget* parent);
    ~ClienteAgendaDialog() override;

    QLineEdit* campo(const QString& coluna) const { return m_campos.value(coluna); }
    QString erroNome() const;
    // Null when the address field is hidden, because the search is built around that input.
    BuscaEndereco* buscaEndereco() const { return m_busca; }
    std::optional<QJsonObject> salvo() const { return m_salvo; }
    // In edit mode this is the id of the customer being edited, and the update filters by it.
    QString idNovo() const { return m_id; }
    QCoro::Task<void> salvar();
    QCoro::Task<void> escolherEndereco(AddressSuggestion sugestao);

private:
    bool mostrar(const QJsonObject& visiveis, const char* chave) const;
    void linhaCheia(QWidget* w, QGridLayout* grade, int& n);
    QWidget* montarTipoPessoa(QWidget* corpo);
    void montarCampos(const QJsonObject& visiveis, QWidget* corpo, QGridLayout* grade, int& n);
    void montarBuscaEndereco(QLineEdit* end, QWidget* corpo, QGridLayout* grade, int& n);
    QWidget* montarObservacao(const QString& observacao, QWidget* corpo);
    QLineEdit* adicionarCampo(const QString& coluna, const QString& rotulo, bool maiusculas, QGridLayout* grade,
                              int& n);
    QCoro::Task<void> aplicarSugestao(QString placeId, QString descricao);

    // Becomes null by itself if the page is destroyed, so test it again after each wait.
    QPointer<AgendaPage> m_page;
    Modo m_modo;
    QJsonObject m_original;
    QString m_id;
    // Counts insert attempts; updates do not change it.
    int m_tentativas = 0;
    bool m_avisado = false;
    bool m_salvando = false;
    std::optional<QJsonObject> m_salvo;
    // Holds only the inputs that were built, so a lookup for a hidden column gives null.
    QMap<QString, QLineEdit*> m_campos;
    QPlainTextEdit* m_observacao = nullptr;
    QButtonGroup* m_tipo = nullptr;
    QLabel* m_erroNome = nullptr;
    BusyButton* m_salvar = nullptr;
    QPushButton* m_cancelar = nullptr;
    BuscaEndereco* m_busca = nullptr;
};
