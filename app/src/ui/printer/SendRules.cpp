/*
 * Labels failed printers uniquely for the result table and shortens file names for reporting.
 */
#include "SendRules.h"

#include <QFileInfo>

std::map<QString, QString> failedPrinterRows(const std::vector<SentPrinter>& failed, const QString& fileName)
{
    std::map<QString, int> uses;
    for (const SentPrinter& p : failed)
        ++uses[p.name];
    std::map<QString, QString> rows;
    for (const SentPrinter& p : failed) {
        QString key = p.name;
        if (uses[p.name] > 1 || key.isEmpty())
            key = QStringLiteral("%1 (%2)").arg(p.name, p.address.isEmpty() ? QString::number(p.id) : p.address);
        rows[key] = fileName;
    }
    return rows;
}

QString taskBaseName(const QString& fileName)
{
    return QFileInfo(fileName).baseName();
}
