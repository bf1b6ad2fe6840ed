#include "SliceTexts.h"

#include "TextMgr.h"
#include "TextTable.h"

#include <QHash>
#include <cstring>

QString sliceText(const char* english)
{
    // The table does not move while the program runs, so the row of a text
    // is looked up once; the translation is read at every call.
    static QHash<QByteArray, int> rows;
    const QByteArray key(english);
    auto it = rows.constFind(key);
    if (it == rows.constEnd()) {
        int found = -1;
        for (TextId id = 0; id < kTextCount; ++id) {
            const TextSource& row = textSource(id);
            if (row.text && std::strcmp(row.text, english) == 0) {
                found = id;
                break;
            }
        }
        it = rows.insert(key, found);
    }
    return *it >= 0 ? TextMgr::text(*it) : QString::fromUtf8(english);
}
