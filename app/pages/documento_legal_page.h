#pragma once

#include <QString>
#include <QWidget>

class QStackedWidget;
class QTextDocument;
class QTextEdit;

// One of the legal documents shipped with the application, as formatted, selectable text in a centred card.
class DocumentoLegalPage final : public QWidget
{
    Q_OBJECT
public:
    DocumentoLegalPage(QString title, QString assetPath, QWidget* parent = nullptr);

    // The text of a shipped document (":/<assetPath>"); empty when it cannot be read.
    static QString lerDocumento(const QString& assetPath);
    // The display lines laid out as a rich text document.
    static void preencher(QTextDocument* doc, const QString& texto);

    bool carregado() const { return m_carregado; }
    QTextEdit* texto() const { return m_texto; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void carregar();
    void ajustarAltura();

    QString m_assetPath;
    QStackedWidget* m_stack = nullptr;
    QTextEdit* m_texto = nullptr;
    bool m_carregado = false;
};
