// Lays out a 200-line document (logo, header, table) to PDF and reports milliseconds per page and file size.
// Usage: QT_QPA_PLATFORM=offscreen pdf_layout_bench [repetitions]
#include "platform/pdf_layout.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds the same document again and again from an in-memory logo and times each build as a whole.
// The logo is drawn and encoded to PNG once, but every build loads it from those bytes again, so
// decoding it is part of the measured time, as are layout and rendering. Each time is divided by
// the page count of its own result, and the sorted figures give median, minimum and maximum.
QByteArray logoPng()
{
    QImage img(600, 240, QImage::Format_RGB32);
    // A colour gradient rather than a flat fill: red rises from 0 to 254 across the width and blue
    // from 0 to 253 down the height.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 255) / img.width(), 0x3A, (y * 255) / img.height()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// Holds nothing between calls: document, rows and style are made anew, so each repetition does the
// full work.
pdf::RenderResult build(const QByteArray& logo)
{
    pdf::Document doc;
    doc.add(pdf::row(
        {{pdf::sized(pdf::image(pdf::loadImage(logo), 150, 90), 150, 90, Qt::AlignLeft | Qt::AlignVCenter), 150},
         {nullptr, 24},
         {pdf::column({pdf::text(QStringLiteral("Oficina Exemplo Ltda"), pdf::Font(15, true), Qt::AlignRight),
                       pdf::text(QStringLiteral("CPF/CNPJ: 12.345.678/0001-90"), pdf::Font(9.5), Qt::AlignRight),
                       pdf::text(QStringLiteral("Rua das Flores, 100 - Centro - Sao Paulo - SP"), pdf::Font(9.5),
                                 Qt::AlignRight)})}}));
    doc.add(pdf::spacer(14));
    doc.add(pdf::bar(4, QColor(0x1E, 0x3A, 0x8A)));
    doc.add(pdf::spacer(12));
    QList<QStringList> rows;
    // The number in each description and the changing amounts make every row's text different. Row
    // 200 reads quantity 5, R$ 600,50 and R$ 4200,00.
    for (int i = 1; i <= 200; ++i)
        rows.append({QStringLiteral("Item %1 - peca de reposicao com descricao um pouco mais longa").arg(i),
                     QString::number(i % 7 + 1), QStringLiteral("R$ %1,50").arg(i * 3),
                     QStringLiteral("R$ %1,00").arg(i * 21)});
    pdf::TableStyle style;
    style.headerFill = QColor(0xCF, 0xD8, 0xDC);
    style.borderColor = QColor(0xCF, 0xD8, 0xDC);
    doc.add(pdf::table({{QStringLiteral("Descricao"), 0, 1, Qt::AlignHCenter, Qt::AlignLeft},
                        {QStringLiteral("Qtd"), 50, 1, Qt::AlignRight, Qt::AlignRight},
                        {QStringLiteral("Vlr unit."), 80, 1, Qt::AlignRight, Qt::AlignRight},
                        {QStringLiteral("Total"), 80, 1, Qt::AlignRight, Qt::AlignRight}},
                       rows, style));
    doc.add(pdf::text(QStringLiteral("Agradecemos a preferencia."), pdf::Font(11), Qt::AlignHCenter));
    return doc.render();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QByteArray logo = logoPng();
    build(logo); // warm-up: fonts and caches
    std::vector<double> msPerPage;
    pdf::RenderResult last;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer t;
        t.start();
        last = build(logo);
        // Relies on the result having at least one page. A build of 30 ms with 6 pages counts as 5
        // ms per page.
        msPerPage.push_back(double(t.nsecsElapsed()) / 1e6 / last.pages);
    }
    // The printed figures depend on this order: front is the minimum, back the maximum, and the
    // middle index the median, the upper of the two middle values for an even count.
    std::sort(msPerPage.begin(), msPerPage.end());
    std::printf("pages: %d  size: %lld bytes  ms/page: median %.2f  min %.2f  max %.2f  (%d runs, goal < 20)\n",
                last.pages, static_cast<long long>(last.bytes.size()), msPerPage[msPerPage.size() / 2],
                msPerPage.front(), msPerPage.back(), repetitions);
    return 0;
}
