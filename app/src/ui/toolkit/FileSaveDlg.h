#pragma once

#include <QFileDialog>
#include <QStringList>

// Save-file dialog that appends the selected filter's suffix to a name typed
// without a known suffix, and then asks before overwriting an existing file
// of the completed name. Read the final name with getSelectedFile() after
// exec() returned 1.
class FileSaveDlg : public QFileDialog {
    Q_OBJECT
public:
    FileSaveDlg(QWidget *parent, const QString &caption, const QString &directory, const QString &filter);

    // The file to use; *suffixAdded (may be null) tells whether a suffix was
    // appended.
    QString getSelectedFile(bool *suffixAdded) const;

    // The suffix appended for a name without a known one: the first pattern
    // of the filter (a description word before the patterns is skipped).
    static QString suffixOfFilter(const QString &filter);

public slots:
    int exec() override;

private:
    QStringList m_allSuffixes;
};
