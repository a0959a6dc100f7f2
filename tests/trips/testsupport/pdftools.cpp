/*
 * Hands PDF bytes to poppler's programs by way of a temporary file and collects what they print or
 * draw. Failures are not told apart from empty results: a program that does not start gives empty
 * text, so callers check the content.
 */
#include "testsupport/pdftools.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace fq::test {

namespace {

QString run(const QString &program, QStringList arguments, const QByteArray &pdf)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(pdf);
    // The other process reads the file by name and would miss bytes still held in this one's
    // buffer.
    file.flush();
    arguments.append(file.fileName());
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

bool havePdfTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

QString pdfInfo(const QByteArray &pdf)
{
    return run(QStringLiteral("pdfinfo"), {}, pdf);
}

QString pdfText(const QByteArray &pdf, int first, int last)
{
    QStringList arguments{QStringLiteral("-layout")};
    // Zero leaves the option out, and pdftotext then uses its own default for that end.
    if (first > 0)
        arguments << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        arguments << QStringLiteral("-l") << QString::number(last);
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(pdf);
    file.flush();
    QProcess process;
    // The closing dash sends the text to standard output and must follow the file name, which
    // run() would put last.
    process.start(QStringLiteral("pdftotext"), arguments << file.fileName() << QStringLiteral("-"));
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfPagePng(const QByteArray &pdf, int page, const QString &path)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    file.write(pdf);
    file.flush();
    QProcess process;
    process.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                   QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                   QStringLiteral("-l"), QString::number(page), file.fileName(), path});
    process.waitForFinished(20000);
    // pdftoppm adds the extension itself, and -singlefile keeps a page number out of the name.
    return path + QStringLiteral(".png");
}

} // namespace fq::test
