/*
 * Gives the test process one QApplication with a temporary HOME. A language switch stores the code
 * in the settings first, because retranslate() reads it from there.
 */
#include "TextTestEnv.h"

#include "ConfigMgr.h"
#include "TextMgr.h"

#include <QApplication>
#include <QTemporaryDir>

void textTestSetup()
{
    static QApplication* app = nullptr;
    if (app)
        return;
    // Removed at exit; the managers that read it are never destroyed.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    // QApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "apptext_test";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
}

void switchLanguage(const QString& code)
{
    textTestSetup();
    ConfigMgr::instance()->language = code;
    TextMgr::retranslate();
}
