/*
 * Checks the PDF builder by rendering short and long documents and reading their text back page by
 * page, and checks printing by sending such a document to a PDF file. sampleReceipt feeds most of
 * the layout tests and the printing test; the number of table rows it is given decides how many
 * pages come out. Rows and words are numbered, so the extracted text shows a lost, doubled or
 * misplaced one. The printer chooser is state shared through PdfOutput, so the test that sets it
 * clears it at the end.
 */
#include "docs_test_support.h"
#include "platform/pdf_layout.h"
#include "platform_ui/pdf_output.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Encodes a one-colour image as PNG in memory, so loadImage gets real file bytes without a file on
// disk.
QByteArray pngBytes(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// The content depends on lines alone, with no date or random value, which the byte comparison
// below relies on. Row 5 reads "Linha 5 de serviço", "5", "R$ 50,00".
pdf::RenderResult sampleReceipt(int lines)
{
    pdf::Document doc;
    doc.setTitle(QStringLiteral("Recibo"));
    const QImage logo = pdf::loadImage(pngBytes(300, 120, QColor(0x1E, 0x3A, 0x8A)));
    doc.add(pdf::row(
        {{pdf::sized(pdf::image(logo, 150, 90), 150, 90, Qt::AlignLeft | Qt::AlignVCenter), 150},
         {nullptr, 24},
         {pdf::column({pdf::text(QStringLiteral("Oficina São João"), pdf::Font(15, true), Qt::AlignRight),
                       pdf::text(QStringLiteral("CPF/CNPJ: 12.345.678/0001-90"), pdf::Font(9.5), Qt::AlignRight)})}}));
    doc.add(pdf::spacer(14));
    doc.add(pdf::bar(4, QColor(0x1E, 0x3A, 0x8A)));
    doc.add(pdf::spacer(12));
    doc.add(pdf::box(pdf::text(QStringLiteral("Cliente"), pdf::Font(11, true)), [] {
        auto s = pdf::BoxStyle::padded(8, 6);
        s.fill = QColor(0xEC, 0xEF, 0xF1);
        return s;
    }()));
    doc.add(pdf::richText(
        {{QStringLiteral("Nome: "), pdf::Font(10, true)}, {QStringLiteral("Maria da Silva"), pdf::Font(10)}}));
    QList<QStringList> rows;
    for (int i = 1; i <= lines; ++i)
        rows.append({QStringLiteral("Linha %1 de serviço").arg(i), QStringLiteral("%1").arg(i),
                     QStringLiteral("R$ %1,00").arg(i * 10)});
    pdf::TableStyle style;
    style.headerFill = QColor(0xCF, 0xD8, 0xDC);
    style.borderColor = QColor(0xCF, 0xD8, 0xDC);
    doc.add(pdf::table({{QStringLiteral("Descricao"), 0, 3, Qt::AlignHCenter, Qt::AlignLeft},
                        {QStringLiteral("Qtd"), 60, 1, Qt::AlignRight, Qt::AlignRight},
                        {QStringLiteral("Valor"), 90, 1, Qt::AlignRight, Qt::AlignRight}},
                       rows, style));
    doc.add(pdf::text(QStringLiteral("Agradecemos a preferencia."), pdf::Font(11), Qt::AlignHCenter));
    return doc.render();
}

} // namespace

TEST(PdfLayout, SampleDocumentHasItsPagesAndText)
{
    const pdf::RenderResult r = sampleReceipt(5);
    ASSERT_EQ(r.pages, 1);
    const QStringList pages = dt::pdfPagesText(r.bytes);
    ASSERT_EQ(pages.size(), 1);
    for (const char* expected : {"Oficina São João", "CPF/CNPJ: 12.345.678/0001-90", "Cliente", "Nome: Maria da Silva",
                                 "Descricao", "Linha 5 de serviço", "R$ 50,00", "Agradecemos a preferencia."})
        EXPECT_TRUE(pages[0].contains(QString::fromUtf8(expected))) << expected;
}

TEST(PdfLayout, LongTableBreaksAcrossPagesRepeatingItsHeader)
{
    const pdf::RenderResult r = sampleReceipt(300);
    const QStringList pages = dt::pdfPagesText(r.bytes);
    ASSERT_GT(pages.size(), 3);
    EXPECT_EQ(pages.size(), r.pages);
    // Runs on across the pages without a reset, so a row lost or repeated at a break puts the
    // later comparisons out of step. After row 300 it stands at 301.
    int expected = 1;
    for (int p = 0; p < pages.size(); ++p) {
        if (p > 0) { // the page starts with the repeated header row
            EXPECT_TRUE(pages[p].trimmed().startsWith(QStringLiteral("Descricao"))) << "page " << p + 1;
        }
        EXPECT_EQ(pages[p].count(QStringLiteral("Descricao")), 1) << "page " << p + 1;
        // Every row appears exactly once, in order, across the pages.
        static const QRegularExpression line(QStringLiteral("Linha (\\d+) de serviço"));
        for (auto it = line.globalMatch(pages[p]); it.hasNext();)
            EXPECT_EQ(it.next().captured(1).toInt(), expected++);
    }
    EXPECT_EQ(expected, 301);
    EXPECT_TRUE(pages.last().contains(QStringLiteral("Agradecemos a preferencia.")));
}

TEST(PdfLayout, SameContentGivesSameBytes)
{
    const QByteArray a = sampleReceipt(40).bytes;
    const QByteArray b = sampleReceipt(40).bytes;
    // Fails if the output picks up anything that varies between renders, such as the creation date
    // or random id PDF writers commonly add. The render with 41 rows shows that the bytes do
    // follow the content.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, sampleReceipt(41).bytes);
}

TEST(PdfLayout, ParagraphTallerThanAPageContinuesOnTheNext)
{
    pdf::Document doc(pdf::PageSetup{QPageSize(QPageSize::A4), QMarginsF(30, 30, 30, 30), true});
    QStringList words;
    for (int i = 0; i < 3000; ++i)
        words.append(QStringLiteral("palavra%1").arg(i));
    doc.add(pdf::text(words.join(QLatin1Char(' ')), pdf::Font(10)));
    const pdf::RenderResult r = doc.render();
    ASSERT_GE(r.pages, 2);
    const QStringList pages = dt::pdfPagesText(r.bytes);
    // The paragraph holds no such text, so it comes from the renderer, and the first page already
    // has to name the total.
    EXPECT_TRUE(pages.first().contains(QStringLiteral("Pagina 1 de %1").arg(r.pages)));
    EXPECT_TRUE(pages.last().contains(QStringLiteral("Pagina %1 de %1").arg(r.pages)));
    // Every word once, in order: nothing lost or doubled at the page breaks.
    static const QRegularExpression word(QStringLiteral("palavra(\\d+)"));
    int next = 0;
    for (auto it = word.globalMatch(pages.join(QLatin1Char(' '))); it.hasNext();) {
        const int n = it.next().captured(1).toInt();
        // Stops at the first gap; with EXPECT, one lost word would report a failure for each word
        // after it.
        ASSERT_EQ(n, next);
        ++next;
    }
    EXPECT_EQ(next, 3000);
}

TEST(PdfLayout, BadImagesAndColoursAreRefusedWithAMessage)
{
    EXPECT_THROW(pdf::loadImage(QByteArray("not an image")), std::runtime_error);
    EXPECT_FALSE(pdf::loadImage(pngBytes(4, 4, Qt::red)).isNull());

    struct Case
    {
        const char* text;
        QColor expected;
    };
    // The # is optional and case does not matter. Three digits are doubled one by one, #abc giving
    // AA BB CC. Eight digits end in the alpha, here 80, unlike Qt's own eight-digit form, which
    // puts it first.
    for (const Case& c : {Case{"#1E3A8A", QColor(0x1E, 0x3A, 0x8A)}, Case{"1e3a8a", QColor(0x1E, 0x3A, 0x8A)},
                          Case{"#abc", QColor(0xAA, 0xBB, 0xCC)}, Case{"#11223380", QColor(0x11, 0x22, 0x33, 0x80)}})
        EXPECT_EQ(pdf::parseColor(QString::fromLatin1(c.text)), c.expected) << c.text;
    // The empty text and those with two and seven digits have a wrong length; #GGGGGG has a right
    // one but is not hexadecimal.
    for (const char* bad : {"", "#12", "#GGGGGG", "#1234567"})
        EXPECT_THROW(pdf::parseColor(QString::fromLatin1(bad)), std::runtime_error) << bad;
}

TEST(PdfOutput, PrintsTheGivenPagesUnderTheFileName)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("impresso.pdf"));
    // Takes the place of the print dialog: it points the printer at a file in the temporary
    // folder, and returning true lets the job go ahead.
    PdfOutput::setPrinterChooserForTests([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        return true;
    });
    const QByteArray bytes = sampleReceipt(120).bytes;
    const int pages = int(dt::pdfPagesText(bytes).size());
    EXPECT_TRUE(dt::run(PdfOutput::print(nullptr, bytes, QStringLiteral("os_42.pdf"))));
    EXPECT_EQ(PdfOutput::lastJobName(), QStringLiteral("os_42.pdf"));
    QFile printed(out);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    QPdfDocument doc;
    const QByteArray impresso = printed.readAll();
    dt::run(PdfOutput::loadDocument(&doc, impresso));
    EXPECT_EQ(doc.pageCount(), pages);
    // The pages as built, with their text, not pictures of them.
    EXPECT_EQ(dt::pdfPagesText(impresso), dt::pdfPagesText(bytes));
    // Two blank extractions would also compare equal above, so there must be some text.
    EXPECT_FALSE(dt::pdfPagesText(impresso).join(QString()).trimmed().isEmpty());

    // A chooser that returns false is a cancelled print: the result is false, not an exception.
    PdfOutput::setPrinterChooserForTests([](QPrinter&) { return false; });
    EXPECT_FALSE(dt::run(PdfOutput::print(nullptr, bytes, QStringLiteral("os_42.pdf"))));
    PdfOutput::setPrinterChooserForTests({});
}

TEST(PdfOutput, UnreadableBytesAreReported)
{
    QPdfDocument doc;
    // The bytes open like a PDF, so a look at the header alone would not be enough to refuse them.
    EXPECT_THROW(dt::run(PdfOutput::loadDocument(&doc, QByteArray("%PDF-1.4 garbage"))), std::runtime_error);
}
