#pragma once

#include <QString>
#include <QStringList>

// The warning for files chosen to be opened of which none can be opened.
// One file is named as a file that could not be loaded; only a choice of
// several is told that those files do not open together.
QString importRejectionText(const QStringList& chosen);
