#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QPdfDocument;
class QPrinter;
class QWidget;

// Printing and saving finished PDF documents: the system print dialog (the job named after the file) and a save
// dialog. The pages are printed as they are, scaled to the paper, never laid out again.
class PdfOutput final
{
public:
    PdfOutput() = delete;

    // Loads PDF bytes into `doc`; throws std::runtime_error when they are not a readable document.
    static QCoro::Task<void> loadDocument(QPdfDocument* doc, QByteArray bytes);

    // False when the user cancelled the dialog; throws when the document cannot be read or printed.
    static QCoro::Task<bool> print(QWidget* parent, QByteArray pdf, QString jobName);
    // False when the user cancelled; throws when the file cannot be written.
    static QCoro::Task<bool> saveAs(QWidget* parent, QByteArray pdf, QString fileName);

    static bool canPrint();
    static bool canShare() { return true; }

    // Tests: configure the printer instead of the dialog (return false to cancel), choose the save path
    // instead of the dialog (empty: cancelled).
    static void setPrinterChooserForTests(std::function<bool(QPrinter&)> chooser);
    static void setSavePathChooserForTests(std::function<QString(const QString& suggested)> chooser);
    static QString lastJobName();
};
