// Shows one of the screens (or the preview of a sample document) and saves a picture of it, for looking at them
// by eye: docs_harness documento|formularios|os|preview <out.png> [width height] [sample.pdf]
#include "core/tutorial_service.h"
#include "pages/documento_config_page.h"
#include "pages/form_field_config_page.h"
#include "pages/os_field_config_page.h"
#include "pages/pdf_document_preview_page.h"
#include "platform/app_paths.h"
#include "platform/pdf_layout.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

// Builds the page chosen by the first argument, shows it, and saves a picture to the path in the
// second once the event loop has run for a while. Any mode other than the three settings screens
// gives the preview.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QTemporaryDir root;
    // Set before a page is built, so what goes through the application's paths lands in a folder
    // that is deleted when main returns.
    AppPaths::setRootForTests(root.path());
    for (const char* key : {"personalizacao_documentos", "config_formularios"})
        TutorialService::complete(QLatin1String(key));
    const QString mode = QString::fromLatin1(argv[1]);
    // A size counts only when both numbers are given; a width alone leaves 1100 by 850. The PDF
    // path is the fifth argument, so it too needs both numbers before it.
    const int w = argc > 4 ? atoi(argv[3]) : 1100, h = argc > 4 ? atoi(argv[4]) : 850;
    QWidget* page = nullptr;
    if (mode == QLatin1String("documento"))
        page = new DocumentoConfigPage;
    else if (mode == QLatin1String("formularios"))
        page = new FormFieldConfigPage;
    else if (mode == QLatin1String("os"))
        page = new OsFieldConfigPage;
    else {
        pdf::Document doc;
        QList<QStringList> rows;
        for (int i = 1; i <= 60; ++i)
            rows.append({QStringLiteral("Servico %1").arg(i), QStringLiteral("R$ %1,00").arg(i * 10)});
        pdf::TableStyle style;
        style.headerFill = QColor(0xCF, 0xD8, 0xDC);
        style.borderColor = QColor(0xCF, 0xD8, 0xDC);
        doc.add(pdf::text(QStringLiteral("Oficina Exemplo"), pdf::Font(16, true, QColor(0x0D, 0x47, 0xA1))));
        doc.add(pdf::spacer(14));
        doc.add(pdf::bar(4, QColor(0x1E, 0x3A, 0x8A)));
        doc.add(pdf::spacer(12));
        doc.add(pdf::table({{QStringLiteral("Descricao"), 0, 3, Qt::AlignHCenter, Qt::AlignLeft},
                            {QStringLiteral("Valor"), 0, 1, Qt::AlignRight, Qt::AlignRight}},
                           rows, style));
        const QByteArray bytes = doc.render().bytes;
        // The copy on disk is optional: if it can't be opened, the preview is still shown from the
        // bytes in memory.
        if (argc > 5) {
            QFile f(QString::fromLocal8Bit(argv[5]));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
        page = new PdfDocumentPreviewPage(QStringLiteral("OS 1234"), QStringLiteral("os_1234.pdf"), bytes,
                                          QStringLiteral("Maria da Silva"), QStringLiteral("(11) 98888-7777"),
                                          QStringLiteral("maria@example.com"));
    }
    page->resize(w, h);
    page->show();
    // Fires only inside exec, while main's locals captured by reference are still alive. The delay
    // leaves the page 2.5 seconds to load and paint before it is grabbed.
    QTimer::singleShot(2500, [&] {
        page->grab().save(QString::fromLocal8Bit(argv[2]));
        app.quit();
    });
    return app.exec();
}
