#pragma once

#include "TextId.h"

#include <QString>

#include <array>

class QTranslator;

// The text table: one text per TextId in the current user-interface language.
// A process-wide single instance made on first use through
// Singleton<TextMgr>; construction loads the translation file of the language
// in the settings and fills every entry. GUI thread only.
class TextMgr {
public:
    TextMgr();
    ~TextMgr();
    TextMgr(const TextMgr&) = delete;
    TextMgr& operator=(const TextMgr&) = delete;

    // The single instance (Singleton<TextMgr>), made on first use.
    static TextMgr* instance();

    // The entry of id in the current language (the single instance's
    // m_textTbl[id]); creates the table on first use.
    static const QString& text(TextId id);

    // The entry of id followed by a colon, or the entry alone when the
    // current language writes labels without colons.
    static QString get_append_colon(TextId id);

    // Drops the current translator, loads the translation file of the
    // language now in the settings and fills the table again. Installing the
    // translator sends the language-change event on which widgets re-read
    // their texts.
    static void retranslate();

    // Translation of a text that is not in the table (names of built-in
    // materials and support profiles) under the given context.
    static QString ts(const char* context, const QString& text);

    // Loads "language_<code>.qm" from the data folder; without the file no
    // translator is installed and the English texts are used.
    void loadQm();
    // Fills every entry from the built-in English texts through the
    // installed translator.
    void setupText();
    // Stops the program when an entry is unset.
    void assertCheck() const;
    // Asks the translator for Qt's own dialog texts and the built-in support
    // profile names, so that translation tools see them.
    void showExtraTs() const;

    bool noColon() const { return m_noColon; }

private:
    QTranslator* m_translator = nullptr;

public:
    std::array<QString, kTextCount> m_textTbl;

private:
    bool m_noColon = false;
};
