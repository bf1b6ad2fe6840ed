/*
 * Sets up the process-wide look and handles application events. prepareApplication must run before
 * an Application is constructed; the constructor then loads the font and builds the style sheet
 * from the current language and font size. A font-size signal rebuilds only the sheet, a language
 * change reloads the font as well. tryTs and onException stand apart and turn an exception into a
 * message box.
 */
#include "Application.h"

#include "ConfigMgr.h"
#include "ConfigResources.h"
#include "MainResources.h"
#include "PanelsResources.h"
#include "PrinterUiResources.h"
#include "ServiceResources.h"
#include "ToolkitResources.h"
#include "LoadDlgMgr.h"
#include "MsgDlg.h"
#include "PathMgr.h"
#include "Style.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QFileOpenEvent>
#include <QFontDatabase>
#include <QSurfaceFormat>

#include <graph/OpenGLFunctions.h>

#include <cstdio>
#include <new>
#include <typeinfo>

namespace {
bool usesCjkFont(const QString& language)
{
    return language == "ja_JP" || language == "zh_CN" || language == "zh_TW";
}
}

void prepareApplication()
{
    // Qt uses these attributes while the application object is being created, so setting them
    // afterwards would come too late.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    // The task thread's and the 3D view's contexts share the scene's objects
    // through Qt's global share context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QSurfaceFormat::setDefaultFormat(graph::sceneSurfaceFormat());
    initConfigResources();
    initMainResources();
    initPanelsResources();
    initToolkitResources();
    initServiceResources();
    initPrinterUiResources();
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    updateFont();
    updateStyleSheet();
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this, &Application::updateStyleSheet);
}

QString Application::fontFileFor(const QString& language)
{
    return usesCjkFont(language) ? "Alibaba-PuHuiTi-Regular.ttf" : "Poppins-Regular.ttf";
}

QString Application::fontFamilyFor(const QString& language)
{
    return usesCjkFont(language) ? "Alibaba PuHuiTi R" : "Poppins";
}

int Application::controlHeight(int level)
{
    // The fraction is cut off, not rounded: a factor of 1.2 would give 38.4 and thus 38.
    return int(32 * float(Utils::fontScaleFactor(level)));
}

void Application::updateFont()
{
    // Drops every font added to the application, so the previous language's file does not stay
    // loaded.
    QFontDatabase::removeAllApplicationFonts();
    const QString language = ConfigMgr::instance()->language;
    const QString path = Utils::joinPath(PathMgr::instance()->m_fontDir, fontFileFor(language));
    // A font that fails to load is not fatal: the sheet still names the family and Qt picks a
    // substitute.
    if (QFontDatabase::addApplicationFont(path) == -1)
        std::printf("load language (%s) font fail\n", language.toLocal8Bit().constData());
}

void Application::updateStyleSheet()
{
    const int h = controlHeight(UiStateMgr::instance()->m_fontSize);
    // The font rule goes last, since among style rules of equal specificity the later one wins.
    setStyleSheet(styleSheet(h) + fontStyleSheet());
}

QString Application::styleSheet(int h)
{
    return Style::dialogStyle() + Style::spinBoxStyle(h) + Style::checkBoxStyle() + Style::radioStyle()
        + Style::tabWidgetStyle(h) + Style::sliderStyle() + Style::progressStyle(4) + Style::buttonStyle(h)
        + Style::editStyle(h) + Style::listStyle(h) + Style::scrollStyle() + Style::menuStyle(h)
        + Style::labelStyle() + Style::toolTipStyle(32);
}

QString Application::fontStyleSheet()
{
    UiStateMgr* state = UiStateMgr::instance();
    // The level indexes the size table, so it is clamped to 0..2; a level of 5 would read entry 2.
    const int level = qBound(0, int(state->m_fontSize), 2);
    return QString("QWidget{font-family: %1;font-size:%2px;}")
        .arg(fontFamilyFor(ConfigMgr::instance()->language))
        .arg(state->m_fontPixelSizes[size_t(level)]);
}

bool Application::event(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        updateFont();
        updateStyleSheet();
    } else if (e->type() == QEvent::Quit && m_quitRequest) {
        m_quitRequest();
    } else if (e->type() == QEvent::FileOpen) {
        LoadDlgMgr::instance()->loadFile(static_cast<QFileOpenEvent*>(e)->file());
        return true;
    }
    return QApplication::event(e);
}

QString tryTs(int id, const char* fallback)
{
    // A throw from the lookup must not replace the error being reported, so the fallback text is
    // used instead.
    try {
        return TextMgr::text(id);
    } catch (...) {
        return QString::fromLatin1(fallback);
    }
}

void onException(const std::exception* e)
{
    const QString title = tryTs(12, "error");
    QString text;
    // A null pointer stands for an unknown exception. The typeid test matches bad_alloc exactly,
    // so a class derived from it is reported by its own what() text.
    if (!e)
        text = tryTs(474, "unknown error");
    else if (typeid(*e) == typeid(std::bad_alloc))
        text = tryTs(452, "out of memory");
    else
        text = QString::fromLatin1(e->what());
    MsgDlg::critical(nullptr, title, text);
}
