#pragma once

#include "anotacoes/core/anotacoes_regras.h"

#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>

#include <optional>

class BusyButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// Creates or edits one note of the signed-in user. Closes with Accepted ("saved") once the row is written.
class AnotacaoFormDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    AnotacaoFormDialog(const AnotacoesRegras::Usuario& usuario, std::optional<QJsonObject> nota, QWidget* parent);

    QCoro::Task<void> salvar();

    bool editando() const { return m_nota.has_value(); }
    bool salvando() const { return m_salvando; }
    QString corEscolhida() const { return m_cor; } // may be a stored value outside the palette
    void escolherCor(const QString& cor);
    QLineEdit* campoTitulo() const { return m_titulo; }
    QPlainTextEdit* campoConteudo() const { return m_conteudo; }
    QCheckBox* compartilhar() const { return m_compartilhada; }
    QCheckBox* fixar() const { return m_fixada; }
    QString erroTitulo() const;

public slots:
    void reject() override; // not while a save runs

signals:
    // The edited note was removed elsewhere: the save wrote nothing and the dialog stays open with its input.
    void notaRemovida();

private:
    // The form's parts, top to bottom.
    void montarCabecalho();
    void montarConteudo(QWidget* corpo, QVBoxLayout* cl, const QJsonObject& n);
    void montarVisibilidade(QWidget* corpo, QVBoxLayout* cl, const QJsonObject& n);
    void montarAparencia(QWidget* corpo, QVBoxLayout* cl);
    void montarBotoes();
    void setSalvando(bool s);
    void atualizarVisibilidade();

    AnotacoesRegras::Usuario m_usuario;
    std::optional<QJsonObject> m_nota;
    QString m_cor;
    bool m_salvando = false;
    QLineEdit* m_titulo;
    QLabel* m_tituloErro;
    QLabel* m_tituloContador;
    QPlainTextEdit* m_conteudo;
    QLabel* m_conteudoContador;
    QCheckBox* m_compartilhada;
    QLabel* m_compartilhadaTexto;
    QCheckBox* m_fixada;
    QList<QToolButton*> m_swatches;
    QPushButton* m_cancelar;
    QToolButton* m_fechar;
    BusyButton* m_salvar;
};
