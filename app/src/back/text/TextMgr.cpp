/*
 * Holds every visible text in the current language, in a table indexed by TextId. The constructor
 * and retranslate() both load the translator first and then fill the table from the source rows,
 * because filling goes through the installed translator. Lookups afterwards only read the table.
 */
#include "TextMgr.h"

#include "ConfigMgr.h"
#include "DataMgr.h"
#include "PathMgr.h"
#include "Singleton.h"
#include "TextTable.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// Invariants stay checked in release builds too.
void checkTable(bool ok, const char* file, int line, const char* cond)
{
    if (!ok) {
        std::fprintf(stderr, "Assertion failed: %s, line %d: %s\n", file, line, cond);
        std::abort();
    }
}

} // namespace

TextMgr::TextMgr()
{
    loadQm();
    setupText();
    assertCheck();
}

TextMgr::~TextMgr()
{
    // Deleting the translator also removes it from the application.
    delete m_translator;
}

TextMgr* TextMgr::instance()
{
    return Singleton<TextMgr>::instance();
}

const QString& TextMgr::text(TextId id)
{
    // Valid ids run from 0 to 530; anything else ends the program with a message.
    checkTable(id >= 0 && id < kTextCount, "src/back/TextMgr", __LINE__, "id >= 0 && id < kTextCount");
    return instance()->m_textTbl[id];
}

QString TextMgr::get_append_colon(TextId id)
{
    TextMgr* mgr = instance();
    // A copy, so the colon never reaches the table row.
    QString s = text(id);
    if (!mgr->m_noColon)
        s += QLatin1Char(':');
    return s;
}

// Refills the table after the configured language has changed. A text copied out earlier keeps the
// old language and has to be fetched again.
void TextMgr::retranslate()
{
    TextMgr* mgr = instance();
    if (mgr->m_translator)
        QCoreApplication::removeTranslator(mgr->m_translator);
    mgr->loadQm();
    mgr->setupText();
}

QString TextMgr::ts(const char* context, const QString& text)
{
    // The translator takes its source texts as UTF-8; any narrower encoding
    // would turn a custom material name outside Latin-1 into question marks.
    const QByteArray source = text.toUtf8();
    // Gives back the source text itself when there is no translation for it.
    return QCoreApplication::translate(context, source.constData());
}

void TextMgr::loadQm()
{
    delete m_translator;
    m_translator = new QTranslator;

    const QString code = ConfigMgr::instance()->language;
    const QString path = Utils::joinPath(PathMgr::instance()->m_dataDir,
                                         QStringLiteral("language_%1.qm").arg(code));
    if (m_translator->load(path)) {
        QCoreApplication::installTranslator(m_translator);
        try {
            m_noColon = DataMgr::language(code).noColon;
        } catch (const std::exception&) {
            // A language that DataMgr cannot look up keeps its translation and gets the usual
            // colon.
            m_noColon = false;
        }
    } else {
        // With no language file loaded, no translator is installed by this object and the table
        // falls back to the source texts.
        delete m_translator;
        m_translator = nullptr;
        m_noColon = false;
    }
}

void TextMgr::setupText()
{
    for (TextId id = 0; id < kTextCount; ++id) {
        const TextSource& row = textSource(id);
        // A row with an empty context is taken as it stands and is never looked up.
        if (row.context[0] == '\0')
            m_textTbl[id] = QString::fromUtf8(row.text);
        else
            m_textTbl[id] = QCoreApplication::translate(row.context, row.text);
    }
}

void TextMgr::assertCheck() const
{
    // Tests for null, not for empty: a row holding an empty string passes.
    for (TextId i = 0; i < kTextCount; ++i)
        checkTable(!m_textTbl[i].isNull(), "src/back/TextMgr", 20, "!m_textTbl[i].isNull()");
}

void TextMgr::showExtraTs() const
{
    for (int i = 0; i < extraSourceCount(); ++i)
        QCoreApplication::translate(extraSource(i).context, extraSource(i).text);
}
