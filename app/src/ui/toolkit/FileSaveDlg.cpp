/*
 * Completes the name chosen in a save dialog with a suffix from the selected filter. The
 * constructor collects the suffixes of all filters; exec() runs Qt's dialog, has getSelectedFile()
 * build the final name and asks again if the completed name belongs to an existing file. Callers
 * must go by the value exec() returns, because a refused overwrite turns an accepted dialog into a
 * rejected result.
 */
#include "FileSaveDlg.h"

#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QFileInfo>
#include <QRegularExpression>

FileSaveDlg::FileSaveDlg(QWidget *parent, const QString &caption, const QString &directory,
                         const QString &filter)
    : QFileDialog(parent, caption, directory, filter)
{
    QVector<QStringList> lists;
    Utils::fromQtFilter(filter, lists);
    for (const QStringList &list : lists)
        m_allSuffixes.append(list);
    setAcceptMode(QFileDialog::AcceptSave);
}

QString FileSaveDlg::suffixOfFilter(const QString &filter)
{
    QVector<QStringList> lists;
    Utils::fromQtFilter(filter, lists);
    if (lists.isEmpty() || lists.first().isEmpty())
        return QString();
    // A filter written as "Meshes (*.stl *.obj)" starts its list with the
    // description word; the suffix to append is the first pattern's.
    const QString first = filter.split(QStringLiteral(";;")).first();
    // Captures what follows "*." up to a space or bracket: "Meshes (*.stl *.obj)" gives "stl", and
    // "Archives (*.tar.gz)" gives "tar.gz".
    const QRegularExpressionMatch pattern = QRegularExpression(QStringLiteral("\\*\\.([^\\s()]*)")).match(first);
    if (pattern.hasMatch())
        return pattern.captured(1);
    return lists.first().first();
}

QString FileSaveDlg::getSelectedFile(bool *suffixAdded) const
{
    if (suffixAdded)
        *suffixAdded = false;
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return QString();
    QVector<QStringList> selected;
    Utils::fromQtFilter(selectedNameFilter(), selected);
    if (selected.isEmpty())
        return files.first();
    const QString suffix = QFileInfo(files.first()).suffix();
    // A suffix from any of the filters counts, not just the selected one, and case is ignored:
    // with an stl filter "part.STL" stays as it is, while "part.v2" becomes "part.v2.stl" unless
    // v2 is itself listed.
    if (m_allSuffixes.contains(suffix, Qt::CaseInsensitive))
        return files.first();
    if (suffixAdded)
        *suffixAdded = true;
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the file name is
    // left alone.
    return QStringLiteral("%1.%2").arg(files.first(), suffixOfFilter(selectedNameFilter()));
}

int FileSaveDlg::exec()
{
    const int result = QFileDialog::exec();
    if (result != QDialog::Accepted)
        return result;
    bool suffixAdded = false;
    const QString file = getSelectedFile(&suffixAdded);
    // Qt's own overwrite question concerned the name as typed, so the completed name needs its own
    // check.
    if (suffixAdded && QFileInfo::exists(file)) {
        const int answer = MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(22),
                                            TextMgr::text(430).arg(file));
        // Answer 0 is the consent; any other answer drops the save, and the file dialog is not
        // opened again.
        if (answer != 0)
            return QDialog::Rejected;
    }
    return QDialog::Accepted;
}
