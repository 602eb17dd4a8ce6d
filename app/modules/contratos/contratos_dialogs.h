#pragma once

#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <optional>

class BusyButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A dialog closed only by its buttons, and not while it saves.
class ContratoDialogBase : public ThemedDialog
{
    Q_OBJECT
public:
    using ThemedDialog::ThemedDialog;
    bool salvando() const { return m_salvando; }

public slots:
    void reject() override;

protected:
    void setSalvando(bool s);

    bool m_salvando = false;
    QPushButton* m_cancelar = nullptr;
    BusyButton* m_salvar = nullptr;
};

// Creates or edits a contract template: name, document title and the six clauses.
class ModeloContratoDialog final : public ContratoDialogBase
{
    Q_OBJECT
public:
    ModeloContratoDialog(QString empresaId, std::optional<QJsonObject> modelo, QWidget* parent);

    QCoro::Task<void> salvar();
    QLineEdit* campoNome() const { return m_nome; }
    QLineEdit* campoTitulo() const { return m_titulo; }
    QPlainTextEdit* campoClausula(const QString& chave) const { return m_clausulas.value(chave); }
    QString erroNome() const;
    QString erroTitulo() const;

private:
    QString m_empresaId;
    std::optional<QJsonObject> m_modelo;
    QLineEdit* m_nome;
    QLineEdit* m_titulo;
    QLabel* m_nomeErro;
    QLabel* m_tituloErro;
    QMap<QString, QPlainTextEdit*> m_clausulas;
};

// A new recurring contract from an active template for an active customer; it starts as "RASCUNHO".
class ContratoFormDialog final : public ContratoDialogBase
{
    Q_OBJECT
public:
    ContratoFormDialog(QString empresaId, QJsonArray clientes, QJsonArray modelos, QWidget* parent);

    QCoro::Task<void> salvar();
    // The row the form inserts, once its fields pass; none (and the errors shown) otherwise.
    std::optional<QJsonObject> linha();

    QComboBox* campoCliente() const { return m_cliente; }
    QComboBox* campoModelo() const { return m_modelo; }
    QLineEdit* campoInicio() const { return m_inicio; }
    QLineEdit* campoFim() const { return m_fim; }
    QComboBox* campoPeriodicidade() const { return m_periodicidade; }
    QLineEdit* campoDia() const { return m_dia; }
    QLineEdit* campoValor() const { return m_valor; }
    QLineEdit* campoReajuste() const { return m_reajuste; }
    QCheckBox* campoRenovacao() const { return m_renovacao; }
    QString erro(const QString& campo) const; // "cliente", "modelo", "inicio", "fim", "dia", "valor", "reajuste"

private:
    QString m_empresaId;
    QJsonArray m_modelos;
    QComboBox* m_cliente;
    QComboBox* m_modelo;
    QLineEdit* m_inicio;
    QLineEdit* m_fim;
    QComboBox* m_periodicidade;
    QLineEdit* m_dia;
    QLineEdit* m_valor;
    QLineEdit* m_reajuste;
    QCheckBox* m_renovacao;
    QMap<QString, QLabel*> m_erros;
};

// A contract's visit schedule; saving stores it and asks the server to program the visits.
class VisitasContratoDialog final : public ContratoDialogBase
{
    Q_OBJECT
public:
    VisitasContratoDialog(QString empresaId, QJsonObject contrato, std::optional<QJsonObject> config,
                          QJsonArray funcionarios, QJsonArray servicos, QWidget* parent);

    QCoro::Task<void> salvar();
    QCoro::Task<void> escolherData();
    QCoro::Task<void> escolherHora();
    // The server's answer after a save ("3"), and whether generation was on.
    QString resposta() const { return m_resposta; }
    bool geracaoAtiva() const;

    QComboBox* campoTecnico() const { return m_tecnico; }
    QComboBox* campoServico() const { return m_servico; }
    QComboBox* campoFrequencia() const { return m_frequencia; }
    QLineEdit* campoProxima() const { return m_proxima; }
    QLineEdit* campoHora() const { return m_hora; }
    QLineEdit* campoDuracao() const { return m_duracao; }
    QLineEdit* campoDescricao() const { return m_descricao; }
    QCheckBox* campoAtivo() const { return m_ativo; }
    QString erro(const QString& campo) const; // "tecnico", "proxima", "hora", "duracao"

private:
    QString m_empresaId;
    QJsonObject m_contrato;
    QString m_resposta;
    QComboBox* m_tecnico;
    QComboBox* m_servico;
    QComboBox* m_frequencia;
    QLineEdit* m_proxima;
    QLineEdit* m_hora;
    QLineEdit* m_duracao;
    QLineEdit* m_descricao;
    QCheckBox* m_ativo;
    QMap<QString, QLabel*> m_erros;
};
