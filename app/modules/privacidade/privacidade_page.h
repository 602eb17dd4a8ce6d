#pragma once

#include "core/contador_cargas.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The deletion card of the "Zona de risco": texts beside the button from 620 px inside the card, else stacked.
class CartaoRisco final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kLarguraLinha = 620;

    explicit CartaoRisco(QWidget* parent = nullptr);
    void mostrar(bool admin, const std::optional<QJsonObject>& pendente);
    bool emLinha() const { return m_emLinha; }
    int larguraInterna() const; // the width inside the card's padding
    QPushButton* botao() const { return m_botao; }
    QLabel* linha() const { return m_linha; }

signals:
    void solicitar();
    void cancelar(QJsonObject solicitacao);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrumar();

    QBoxLayout* m_layout;
    QLabel* m_titulo;
    QLabel* m_linha;
    QPushButton* m_botao;
    std::optional<QJsonObject> m_pendente;
    bool m_emLinha = false;
};

// The privacy centre: legal documents and their acceptance, data-subject requests, the privacy contact, and the
// deletion of the account (or, for the administrator, of the company).
class PrivacidadePage final : public QWidget
{
    Q_OBJECT
public:
    explicit PrivacidadePage(QWidget* parent = nullptr);

    QCoro::Task<void> carregar();
    QCoro::Task<void> abrirDocumento(QJsonObject documento);
    QCoro::Task<void> novaSolicitacao();
    QCoro::Task<void> gerenciarSolicitacao(QJsonObject solicitacao);
    QCoro::Task<void> solicitarExclusao();
    QCoro::Task<void> cancelarExclusao(QJsonObject solicitacao);

    bool isAdmin() const;
    bool carregando() const { return m_carregando; }
    const QJsonArray& documentos() const { return m_documentos; }
    const QJsonArray& solicitacoes() const { return m_solicitacoes; }
    const QSet<QString>& aceitos() const { return m_aceitos; }
    std::optional<QJsonObject> exclusaoPendente() const;
    CartaoRisco* cartaoRisco() const { return m_risco; }

signals:
    void carregamentoConcluido();
    void dialogoAberto(QDialog* dialogo);

private:
    // Opens a dialog and waits for it; true when it closed accepted.
    QCoro::Task<bool> mostrar(QDialog* dialogo);
    bool concluirExclusao(const QString& erro, const QString& prefixoErro);
    void montar();
    void mostrarConteudo();

    bool m_carregando = true;
    ContadorCargas m_cargas;
    std::optional<QJsonObject> m_registro;
    QString m_authUserId;
    QJsonArray m_documentos;
    QSet<QString> m_aceitos;
    QJsonArray m_solicitacoes;

    QStackedWidget* m_stack = nullptr;
    QVBoxLayout* m_documentosLayout = nullptr;
    QVBoxLayout* m_solicitacoesLayout = nullptr;
    QLabel* m_solicitacoesTitulo = nullptr;
    CartaoRisco* m_risco = nullptr;
};
