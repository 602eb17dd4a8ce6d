#include "pdf_output.h"

#include "file_dialogs.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>

#include <memory>
#include <stdexcept>

namespace {

std::function<bool(QPrinter&)>& printerChooser()
{
    static std::function<bool(QPrinter&)> f;
    return f;
}

std::function<QString(const QString&)>& savePathChooser()
{
    static std::function<QString(const QString&)> f;
    return f;
}

QString& lastJob()
{
    static QString s;
    return s;
}

QString safeFileName(QString name)
{
    // The suggested name comes from document numbers; keep it a plain file name.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("documento.pdf");
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name += QStringLiteral(".pdf");
    return name;
}

} // namespace

QCoro::Task<void> PdfOutput::loadDocument(QPdfDocument* doc, QByteArray bytes)
{
    QPointer<QPdfDocument> guard(doc);
    auto* buffer = new QBuffer(doc);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    doc->load(buffer);
    while (guard && doc->status() == QPdfDocument::Status::Loading)
        co_await qCoro(doc, &QPdfDocument::statusChanged);
    if (!guard || doc->status() != QPdfDocument::Status::Ready)
        throw std::runtime_error("Nao foi possivel abrir o documento PDF.");
}

bool PdfOutput::canPrint()
{
    // The system dialog can always print to a file, even on a computer without printers.
    return true;
}

QCoro::Task<bool> PdfOutput::print(QWidget* parent, QByteArray pdf, QString jobName)
{
    auto doc = std::make_unique<QPdfDocument>();
    co_await loadDocument(doc.get(), pdf);

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setPageSize(QPageSize(doc->pagePointSize(0).toSize(), QPageSize::Point));
    printer.setFullPage(true);
    if (printerChooser()) {
        if (!printerChooser()(printer))
            co_return false;
    } else {
        QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, parent);
        dialog->setWindowTitle(QStringLiteral("Imprimir"));
        dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (dialog)
            dialog->deleteLater();
        if (result != QDialog::Accepted)
            co_return false;
    }
    printer.setDocName(jobName);
    lastJob() = jobName;

    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("Nao foi possivel iniciar a impressao.");
    const int pages = doc->pageCount();
    // 300 dpi is plenty for text and keeps each page image small.
    const double dpi = std::min(300, printer.resolution());
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.newPage();
        const QSizeF points = doc->pagePointSize(i);
        const QImage image = doc->render(i, (points * dpi / 72.0).toSize());
        const QRectF target = painter.viewport();
        QSizeF fitted = QSizeF(image.size());
        fitted.scale(target.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(target.topLeft() + QPointF((target.width() - fitted.width()) / 2, 0), fitted), image);
    }
    painter.end();
    co_return true;
}

QCoro::Task<bool> PdfOutput::saveAs(QWidget* parent, QByteArray pdf, QString fileName)
{
    const QString suggested = safeFileName(fileName);
    QString path;
    if (savePathChooser()) {
        path = savePathChooser()(suggested);
    } else {
        QPointer<QFileDialog> dialog = FileDialogs::create(parent, QStringLiteral("Salvar documento"), {},
                                                           QStringLiteral("Documento PDF (*.pdf)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(QStringLiteral("pdf"));
        dialog->selectFile(suggested);
        dialog->open();
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (dialog) {
            if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
                path = dialog->selectedFiles().first();
            dialog->deleteLater();
        }
    }
    if (path.isEmpty())
        co_return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("nao foi possivel gravar %1").arg(path).toStdString());
    co_return true;
}

void PdfOutput::setPrinterChooserForTests(std::function<bool(QPrinter&)> chooser)
{
    printerChooser() = std::move(chooser);
}

void PdfOutput::setSavePathChooserForTests(std::function<QString(const QString&)> chooser)
{
    savePathChooser() = std::move(chooser);
}

QString PdfOutput::lastJobName()
{
    return lastJob();
}
