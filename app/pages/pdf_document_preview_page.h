#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QToolButton;

// The one view in which every printed document is looked at, printed or saved: the pages one under the other
// with zoom, the customer's contacts, printing through the system dialog and sharing as a saved file.
class PdfDocumentPreviewPage final : public QWidget
{
    Q_OBJECT
public:
    PdfDocumentPreviewPage(QString titulo, QString nomeArquivo, QByteArray bytesPdf,
                           std::optional<QString> clienteNome = std::nullopt,
                           std::optional<QString> clienteTelefone = std::nullopt,
                           std::optional<QString> clienteEmail = std::nullopt, QWidget* parent = nullptr);

    // Pushes the preview over the current screen and waits until it is closed.
    static QCoro::Task<void> open(QString titulo, QString nomeArquivo, QByteArray bytesPdf,
                                  std::optional<QString> clienteNome, std::optional<QString> clienteTelefone,
                                  std::optional<QString> clienteEmail);

    static QString contactSummary(const std::optional<QString>& nome, const std::optional<QString>& telefone,
                                  const std::optional<QString>& email);

    QString titulo() const { return m_titulo; }
    QString nomeArquivo() const { return m_nomeArquivo; }
    QPdfDocument* document() const { return m_document; }
    bool compactShare() const; // the icon-only share control (narrow windows)

signals:
    void documentReady();
    void closeRequested();
    void shareFinished(bool ok);
    void printFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void share();
    void print();
    void zoomBy(double factor);
    void updateShareControl();

    QString m_titulo;
    QString m_nomeArquivo;
    QByteArray m_bytes;
    QPdfDocument* m_document;
    QPdfView* m_view;
    QLabel* m_title;
    QToolButton* m_shareIcon;
    QPushButton* m_shareButton;
    QLabel* m_zoomLabel;
};
