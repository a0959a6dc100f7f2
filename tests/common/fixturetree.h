#pragma once

// Builds a folder tree from a small text description, for fixtures that need symbolic links or
// many tiny files (sysfs, udev's database). One entry a line:
//   d <path>                 a folder
//   f <path> = <content>     a file ("\n" in the content is a line break; a line break ends it)
//   l <path> -> <target>     a symbolic link; a target starting with "@/" lies under the root
// Parent folders are made as needed; "#" starts a comment line.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace fq::test {

inline bool buildFixtureTree(const QString &descriptionFile, const QString &root)
{
    QFile description(descriptionFile);
    if (!description.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QDir base(root);
    while (!description.atEnd()) {
        const QString line = QString::fromUtf8(description.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QChar kind = line.at(0);
        const QString rest = line.mid(2);
        if (kind == u'd') {
            if (!base.mkpath(rest))
                return false;
        } else if (kind == u'f') {
            // "f <path> =" with nothing after it is an empty file.
            const QString entry = rest.endsWith(QStringLiteral(" =")) ? rest + u' ' : rest;
            const qsizetype eq = entry.indexOf(QStringLiteral(" = "));
            const QString path = eq < 0 ? entry.trimmed() : entry.left(eq);
            QString content = eq < 0 ? QString() : entry.mid(eq + 3);
            content.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            base.mkpath(QFileInfo(path).path());
            QFile file(base.filePath(path));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(content.toUtf8() + (content.isEmpty() ? QByteArray() : QByteArray("\n")));
        } else if (kind == u'l') {
            const qsizetype arrow = rest.indexOf(QStringLiteral(" -> "));
            if (arrow < 0)
                return false;
            const QString path = rest.left(arrow);
            QString target = rest.mid(arrow + 4);
            if (target.startsWith(QStringLiteral("@/")))
                target = base.absoluteFilePath(target.mid(2));
            base.mkpath(QFileInfo(path).path());
            if (!QFile::link(target, base.filePath(path)))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace fq::test
