/*
 * Lets tests wait for a condition while events are still handled, and reads a PDF's text back one
 * string per page.
 */
#include "docs_test_support.h"

#include "platform_ui/pdf_output.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTest>

#include <gtest/gtest.h>

namespace dt {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // timeout.
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

QStringList pdfPagesText(const QByteArray& pdf)
{
    QPdfDocument doc;
    run(PdfOutput::loadDocument(&doc, pdf));
    QStringList pages;
    for (int i = 0; i < doc.pageCount(); ++i)
        pages.append(doc.getAllText(i).text());
    return pages;
}

} // namespace dt
