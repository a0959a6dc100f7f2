#pragma once

// Reads PDFs made by the tests back through poppler's command-line tools, as a user's viewer would.

#include <QByteArray>
#include <QString>

namespace fq::test {

bool havePdfTools();
// pdfinfo's report of the document.
QString pdfInfo(const QByteArray &pdf);
// The text of pages first to last (all pages when both are 0).
QString pdfText(const QByteArray &pdf, int first = 0, int last = 0);
// One page as a PNG at 72 dpi under path (without extension); gives the PNG's path.
QString pdfPagePng(const QByteArray &pdf, int page, const QString &path);

} // namespace fq::test
