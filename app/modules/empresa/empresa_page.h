#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPixmap>
#include <QWidget>

class BusyButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The signed-in user's company record: identification, contact, address, service mode and logo. These data head
// the documents the company shares with its customers.
class EmpresaPage final : public QWidget
{
    Q_OBJECT
public:
    explicit EmpresaPage(QWidget* parent = nullptr);

    QCoro::Task<void> carregar();
    QCoro::Task<void> salvar();
    // The save behind "Salvar", giving whether the row was written.
    QCoro::Task<bool> salvarAlteracoes();
    // Whether the form differs from what was loaded or last saved.
    bool alterada() const;
    QCoro::Task<void> uploadLogo();

    // State, for the wizard and tests.
    QString empresaId() const { return m_empresaId; }
    bool carregando() const { return m_carregando; }
    bool salvando() const { return m_salvando; }
    bool enviando() const { return m_enviando; }
    QString previewUrl() const { return m_previewUrl; }
    bool temLogo() const { return !m_logo.isNull(); }
    QLineEdit* campo(const QString& coluna) const { return m_campos.value(coluna); }
    QString tipoPessoa() const;
    QString modoOs() const;

signals:
    void carregado();
    void salvo(bool ok);
    void logoEnviada(bool ok);

private:
    void mostrarLogo(const QPixmap& logo);
    QCoro::Task<void> baixarLogo(QString url);
    QWidget* montarForm(QWidget* parent);
    // The card's parts, top to bottom.
    void montarCabecalho(QWidget* card, QVBoxLayout* v);
    void montarLogo(QWidget* card, QVBoxLayout* v);
    void montarIdentificacao(QWidget* card, QVBoxLayout* v);
    void montarContatoEndereco(QWidget* card, QVBoxLayout* v);
    void montarBotoes(QWidget* card, QVBoxLayout* v);
    QJsonObject valoresDoFormulario() const;
    QLineEdit* novoCampo(const QString& coluna, bool maiusculas, QWidget* parent);

    QString m_empresaId;
    QString m_previewUrl;
    QString m_logoUrl; // as stored, without the query
    QPixmap m_logo;
    QJsonObject m_valoresSalvos; // the form as loaded or last saved
    bool m_carregando = true;
    bool m_salvando = false;
    bool m_enviando = false;
    QHash<QString, QLineEdit*> m_campos;
    QStackedWidget* m_estado;
    QLabel* m_logoLabel;
    QLabel* m_razaoErro;
    QPushButton* m_alterarLogo;
    QComboBox* m_tipoPessoa;
    QComboBox* m_modoOs;
    BusyButton* m_salvar;
};
