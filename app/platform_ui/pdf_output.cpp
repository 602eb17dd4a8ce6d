/*
 * Loads, prints and saves PDF documents held in memory. Printing first loads the bytes to prove
 * them readable and learn the page size, lets the user set up the printer, then takes the first
 * route that applies: the bytes written to a file, the PDF piped to the "lp" command, or pages
 * drawn as images. Saving writes the bytes unchanged to the path chosen. Choosers installed by
 * tests replace the dialogs, and cancelling gives false while failures throw.
 */
#include "pdf_output.h"

#include "file_dialogs.h"

#include "dialog_wait.h"

#include <QBuffer>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>
#include <stdexcept>

namespace {

// An empty function means the real dialog is used; the save path chooser follows the same rule.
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

// "12/2024" becomes "12_2024.pdf" and an empty name "documento.pdf"; a name already ending in
// ".PDF" keeps its ending.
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

// CUPS prints PDF itself: the job goes through its "lp" with the choices made in the dialog. False when there is
// no such command (the caller then prints page images); throws when CUPS refuses the job.
QCoro::Task<bool> enviarAoCups(const QPrinter& printer, QByteArray pdf, QString jobName)
{
#ifdef Q_OS_UNIX
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty() || printer.printerName().isEmpty())
        co_return false;
    QStringList args{QStringLiteral("-d"), printer.printerName(),
                     QStringLiteral("-t"), jobName,
                     QStringLiteral("-n"), QString::number(std::max(1, printer.copyCount()))};
    // A first page of 0 means no range was set, so the option is left out and the whole document
    // goes; pages 2 to 5 give "-P 2-5".
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0)
        args << QStringLiteral("-P") << QStringLiteral("%1-%2").arg(printer.fromPage()).arg(printer.toPage());
    // Automatic duplex is sent as long edge. With duplex off no option is sent, which leaves the
    // sides to the queue's own default.
    if (printer.duplex() == QPrinter::DuplexLongSide || printer.duplex() == QPrinter::DuplexAuto)
        args << QStringLiteral("-o") << QStringLiteral("sides=two-sided-long-edge");
    else if (printer.duplex() == QPrinter::DuplexShortSide)
        args << QStringLiteral("-o") << QStringLiteral("sides=two-sided-short-edge");
    QProcess processo;
    processo.start(lp, args); // no file: lp reads the document from its input
    // A command that does not start within ten seconds counts as absent, so the caller can still
    // print images.
    if (!co_await qCoro(processo).waitForStarted(10000))
        co_return false;
    processo.write(pdf);
    // Tells lp that the document is complete; without it lp would keep waiting for input until the
    // time limit below.
    processo.closeWriteChannel();
    co_await qCoro(processo).waitForFinished(60000);
    // The state is checked first: a process still running after sixty seconds has no exit code to
    // judge, and is treated as a refusal.
    if (processo.state() != QProcess::NotRunning || processo.exitStatus() != QProcess::NormalExit ||
        processo.exitCode() != 0)
        throw std::runtime_error("A impressora recusou o documento.");
    co_return true;
#else
    Q_UNUSED(printer);
    Q_UNUSED(pdf);
    Q_UNUSED(jobName);
    co_return false;
#endif
}

} // namespace

QCoro::Task<void> PdfOutput::loadDocument(QPdfDocument* doc, QByteArray bytes)
{
    QPointer<QPdfDocument> guard(doc);
    // The document reads from the buffer after load returns, so the buffer is made its child and
    // lives as long as it does.
    auto* buffer = new QBuffer(doc);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    doc->load(buffer);
    // The status is tested before waiting, since a load that has already ended would send no
    // further signal. The guard covers a document deleted during the wait.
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
    // The first page sets the paper for the whole job; pages of another size are scaled to fit it
    // when drawn as images.
    printer.setPageSize(QPageSize(doc->pagePointSize(0).toSize(), QPageSize::Point));
    printer.setFullPage(true);
    if (printerChooser()) {
        if (!printerChooser()(printer))
            co_return false;
    } else {
        // The parent may be closed and delete the dialog during the wait, hence the QPointer. The
        // choices land in the printer, which lives in this coroutine's frame.
        QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, parent);
        dialog->setWindowTitle(QStringLiteral("Imprimir"));
        dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
        dialog->open();
        const int result = co_await DialogWait::finished(dialog.data());
        if (dialog)
            dialog->deleteLater();
        if (result != QDialog::Accepted)
            co_return false;
    }
    printer.setDocName(jobName);
    // Recorded once the user has accepted, so a cancelled job leaves the earlier name in place.
    lastJob() = jobName;

    // The document's own pages, text and vectors as built: to a file its bytes, to a CUPS printer the PDF as it
    // is. Only a printer reached otherwise gets page images.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // QSaveFile replaces the target only on commit, so a failed write leaves an existing file
        // as it was.
        QSaveFile arquivo(printer.outputFileName());
        if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(pdf) != pdf.size() || !arquivo.commit())
            throw std::runtime_error("Nao foi possivel gravar o arquivo da impressao.");
        co_return true;
    }
    // False falls through to page images, but a refusal throws, so a job CUPS rejected is not
    // printed a second way.
    if (co_await enviarAoCups(printer, pdf, jobName))
        co_return true;

    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("Nao foi possivel iniciar a impressao.");
    const int pages = doc->pageCount();
    // 300 dpi is plenty for text and keeps each page image small.
    const double dpi = std::min(300, printer.resolution());
    for (int i = 0; i < pages; ++i) {
        // Beginning the painter already opened the first page; a new page here for i = 0 would put
        // out a blank sheet.
        if (i > 0)
            printer.newPage();
        const QSizeF points = doc->pagePointSize(i);
        // Points are 1/72 inch: a 595 x 842 page at 300 dpi renders as 2479 x 3508 pixels.
        const QImage image = doc->render(i, (points * dpi / 72.0).toSize());
        const QRectF target = painter.viewport();
        QSizeF fitted = QSizeF(image.size());
        // Keeps the proportions, centred across and aligned to the top: a 1000 x 2000 image on a
        // 2000 x 2000 area stays that size and starts at x = 500.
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
        const int result = co_await DialogWait::finished(dialog.data());
        // A dialog destroyed during the wait leaves the path empty, which is handled below as a
        // cancel.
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

// Name of the last job accepted for printing, even if its output failed afterwards; empty before
// the first.
QString PdfOutput::lastJobName()
{
    return lastJob();
}
